// The texels the tiled sampler fetches ahead of its walk: every one the walk reads, inside the
// tile, and not much more than that.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gdiplus/engine/TexelFootprint.h"

namespace {

struct FootprintCase {
    const char* name;
    int width;  // of the tile
    int height;
    double degrees;
    double scale;  // texture to world
    double offsetX;
    double offsetY;
    bool mirrored = false;  // left and right swapped before the turn, which reverses its corners
};

// World to texture, as a texture brush turned and scaled about its origin and then moved.
cairo_matrix_t WorldToTexture(const FootprintCase& c) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, c.offsetX, c.offsetY);
    cairo_matrix_rotate(&m, c.degrees * 3.14159265358979323846 / 180.0);
    cairo_matrix_scale(&m, c.mirrored ? -c.scale : c.scale, c.scale);
    cairo_matrix_invert(&m);
    return m;
}

int Wrap(double value, int size) {
    const auto whole = static_cast<std::int64_t>(std::floor(value));
    return static_cast<int>(((whole % size) + size) % size);
}

struct Box {
    int x, y, width, height;
};

// What the footprint of `box` asks for, against the texels its bilinear samples read.
struct Coverage {
    bool inside = true;  // every run within the tile
    std::size_t missed = 0;
    std::size_t read = 0;
    std::size_t fetched = 0;
};

Coverage Measure(const FootprintCase& c, const Box& box) {
    const cairo_matrix_t m = WorldToTexture(c);
    const auto at = [&c](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) +
               static_cast<std::size_t>(x);
    };
    Coverage coverage;
    std::vector<char> fetched(static_cast<std::size_t>(c.width) *
                              static_cast<std::size_t>(c.height));
    gdiplus_engine::ForEachFootprintRow(
        m, box.x, box.y, box.width, box.height, c.width, c.height,
        [&](int row, int first, int last) {
            if (row < 0 || row >= c.height || first < 0 || first > last || last >= c.width) {
                coverage.inside = false;
                return;
            }
            for (int x = first; x <= last; ++x) {
                fetched[at(x, row)] = 1;
            }
        });
    std::vector<char> read(fetched.size());
    for (int y = box.y; y < box.y + box.height; ++y) {
        for (int x = box.x; x < box.x + box.width; ++x) {
            const double u = m.xx * x + m.xy * y + m.x0;
            const double v = m.yx * x + m.yy * y + m.y0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    read[at(Wrap(u + dx, c.width), Wrap(v + dy, c.height))] = 1;
                }
            }
        }
    }
    for (std::size_t i = 0; i < read.size(); ++i) {
        coverage.missed += read[i] != 0 && fetched[i] == 0 ? 1u : 0u;
        coverage.read += read[i] != 0 ? 1u : 0u;
        coverage.fetched += fetched[i] != 0 ? 1u : 0u;
    }
    return coverage;
}

class TexelFootprint : public ::testing::TestWithParam<FootprintCase> {};

TEST_P(TexelFootprint, CoversEveryTexelTheWalkReadsAndStaysInsideTheTile) {
    const Coverage coverage = Measure(GetParam(), Box{7, 40, 248, 32});
    ASSERT_TRUE(coverage.inside);
    EXPECT_EQ(coverage.missed, 0u);
    // A texel of margin round a band of a few dozen texture rows, no more.
    EXPECT_LE(coverage.fetched, coverage.read * 3 / 2 + 64) << "of " << coverage.read << " read";
}

// Boxes whose samples lie on a line or a point: their corners coincide, and some edges have no
// length.
TEST_P(TexelFootprint, CoversBoxesOfOneRowOneColumnOrOnePixel) {
    for (const Box& box : {Box{7, 40, 248, 1}, Box{7, 40, 1, 32}, Box{7, 40, 1, 1}}) {
        const Coverage coverage = Measure(GetParam(), box);
        EXPECT_TRUE(coverage.inside) << box.width << " x " << box.height;
        EXPECT_EQ(coverage.missed, 0u) << box.width << " x " << box.height;
    }
}

// The walk asks for a band's rows a few at a time: any share of them is what the whole visit
// gives for those rows, each share starting on the right row of the tile.
TEST_P(TexelFootprint, RowsVisitedInSharesAreTheRowsOfOneVisit) {
    const FootprintCase c = GetParam();
    const gdiplus_engine::TexelFootprint footprint(WorldToTexture(c), 7, 40, 248, 32, c.width,
                                                   c.height);
    using Run = std::array<int, 3>;
    std::vector<Run> whole;
    footprint.VisitRows(0, footprint.Rows(), [&whole](int row, int first, int last) {
        whole.push_back({row, first, last});
    });
    for (const std::int64_t share : {1, 7, 64}) {
        std::vector<Run> shared;
        for (std::int64_t from = 0; from < footprint.Rows(); from += share) {
            footprint.VisitRows(from, std::min(from + share, footprint.Rows()),
                                [&shared](int row, int first, int last) {
                                    shared.push_back({row, first, last});
                                });
        }
        EXPECT_EQ(shared, whole) << "in shares of " << share;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Poses, TexelFootprint,
    ::testing::Values(FootprintCase{"Unturned", 1920, 1080, 0.0, 1.0, 0.0, 0.0},
                      FootprintCase{"TurnedShrunk", 1920, 1080, 33.0, 0.5, 12.5, -40.25},
                      FootprintCase{"SteepEnlarged", 1920, 1080, 100.0, 2.5, -64.0, 64.0},
                      FootprintCase{"UpsideDown", 1920, 1080, 180.0, 1.5, 3.0, 5.0},
                      FootprintCase{"NegativeTurn", 1920, 1080, -135.0, 0.7, 0.0, 0.0},
                      FootprintCase{"Mirrored", 1920, 1080, 33.0, 0.5, 12.5, -40.25, true},
                      FootprintCase{"MirroredSteep", 1920, 1080, 100.0, 1.5, -64.0, 64.0, true},
                      // The band runs off the tile's edges and over its seam.
                      FootprintCase{"AcrossTheSeam", 300, 200, 20.0, 1.0, -150.0, -90.0},
                      // Wider and taller than the tile: rows visited whole, some twice.
                      FootprintCase{"ManyTiles", 37, 23, 45.0, 0.5, 5.0, 7.0}),
    [](const ::testing::TestParamInfo<FootprintCase>& test) {
        return std::string(test.param.name);
    });

}  // namespace
