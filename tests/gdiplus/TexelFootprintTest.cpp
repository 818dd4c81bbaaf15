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
};

// World to texture, as a texture brush turned and scaled about its origin and then moved.
cairo_matrix_t WorldToTexture(const FootprintCase& c) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, c.offsetX, c.offsetY);
    cairo_matrix_rotate(&m, c.degrees * 3.14159265358979323846 / 180.0);
    cairo_matrix_scale(&m, c.scale, c.scale);
    cairo_matrix_invert(&m);
    return m;
}

int Wrap(double value, int size) {
    const auto whole = static_cast<std::int64_t>(std::floor(value));
    return static_cast<int>(((whole % size) + size) % size);
}

class TexelFootprint : public ::testing::TestWithParam<FootprintCase> {};

TEST_P(TexelFootprint, CoversEveryTexelTheWalkReadsAndStaysInsideTheTile) {
    const FootprintCase c = GetParam();
    const cairo_matrix_t m = WorldToTexture(c);
    constexpr int BOX_X = 7;
    constexpr int BOX_Y = 40;
    constexpr int BOX_WIDTH = 248;
    constexpr int BOX_HEIGHT = 32;
    const auto at = [&c](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) +
               static_cast<std::size_t>(x);
    };
    std::vector<char> fetched(static_cast<std::size_t>(c.width) *
                              static_cast<std::size_t>(c.height));
    bool inside = true;
    gdiplus_engine::ForEachFootprintRow(
        m, BOX_X, BOX_Y, BOX_WIDTH, BOX_HEIGHT, c.width, c.height,
        [&](int row, int first, int last) {
            if (row < 0 || row >= c.height || first < 0 || first > last || last >= c.width) {
                inside = false;
                return;
            }
            for (int x = first; x <= last; ++x) {
                fetched[at(x, row)] = 1;
            }
        });
    ASSERT_TRUE(inside);
    std::vector<char> read(fetched.size());
    for (int y = BOX_Y; y < BOX_Y + BOX_HEIGHT; ++y) {
        for (int x = BOX_X; x < BOX_X + BOX_WIDTH; ++x) {
            const double u = m.xx * x + m.xy * y + m.x0;
            const double v = m.yx * x + m.yy * y + m.y0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    read[at(Wrap(u + dx, c.width), Wrap(v + dy, c.height))] = 1;
                }
            }
        }
    }
    std::size_t missed = 0;
    std::size_t readCount = 0;
    std::size_t fetchedCount = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        missed += read[i] != 0 && fetched[i] == 0 ? 1u : 0u;
        readCount += read[i] != 0 ? 1u : 0u;
        fetchedCount += fetched[i] != 0 ? 1u : 0u;
    }
    EXPECT_EQ(missed, 0u);
    // A texel of margin round a band of a few dozen texture rows, no more.
    EXPECT_LE(fetchedCount, readCount * 3 / 2 + 64) << "of " << readCount << " read";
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
                      // The band runs off the tile's edges and over its seam.
                      FootprintCase{"AcrossTheSeam", 300, 200, 20.0, 1.0, -150.0, -90.0},
                      // Wider and taller than the tile: rows visited whole, some twice.
                      FootprintCase{"ManyTiles", 37, 23, 45.0, 0.5, 5.0, 7.0}),
    [](const ::testing::TestParamInfo<FootprintCase>& test) {
        return std::string(test.param.name);
    });

}  // namespace
