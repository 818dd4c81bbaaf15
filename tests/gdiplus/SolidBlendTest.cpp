// The line fan's own blend against cairo's fill of the same colour over the same pixels, and the
// blend of a bitmap's pixels against cairo's paint of them: equal bit for bit, for every alpha and
// a spread of colours and destinations.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gdiplus/engine/SolidBlend.h"

namespace {

// Premultiplied destinations: transparent, opaque, translucent, and channels above alpha.
const std::vector<std::uint32_t> DESTINATIONS = {0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFF123456,
                                                 0x80402010, 0x807F0080, 0x01010000, 0xFE7F80FE,
                                                 0x40404040, 0xC0A0B0C0, 0x20FF00FF, 0xFF808080};

std::vector<std::uint32_t> CairoBlend(std::uint32_t color,
                                      const std::vector<std::uint32_t>& destinations) {
    std::vector<std::uint32_t> pixels = destinations;
    const int width = static_cast<int>(pixels.size());
    cairo_surface_t* const surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, 1, width * 4);
    cairo_t* const context = cairo_create(surface);
    const auto channel = [color](int shift) {
        return static_cast<double>(color >> shift & 0xFF) / 255.0;
    };
    cairo_set_source_rgba(context, channel(16), channel(8), channel(0), channel(24));
    cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(context, 0, 0, width, 1);
    cairo_fill(context);
    cairo_destroy(context);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return pixels;
}

TEST(SolidBlend, MatchesCairoForEveryAlpha) {
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha) {
        for (const std::uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x00FF00u, 0x7F80FEu, 0x123456u}) {
            const std::uint32_t color = alpha << 24 | rgb;
            const std::vector<std::uint32_t> expected = CairoBlend(color, DESTINATIONS);
            // Every span length, so that both the four-pixel steps and the rest are taken.
            for (std::size_t count = 1; count <= DESTINATIONS.size(); ++count) {
                std::vector<std::uint32_t> ours = DESTINATIONS;
                gdiplus_engine::BlendSolidSpan(ours.data(), static_cast<int>(count),
                                               gdiplus_engine::PremultipliedSolid(color));
                std::vector<std::uint32_t> wanted = DESTINATIONS;
                std::copy_n(expected.begin(), count, wanted.begin());
                ASSERT_EQ(ours, wanted)
                    << std::hex << "colour 0x" << color << std::dec << ", " << count << " pixels";
            }
        }
    }
}

// Each run in a buffer of its own size, so that a read or write past either end of the run is
// caught (by the sanitizers' build): short runs are blended in whole blocks of pixels, which
// must never reach beyond the run.
TEST(SolidBlend, TouchesOnlyTheRunsOwnPixels) {
    const std::uint32_t color = 0x80FF8000;
    const std::vector<std::uint32_t> expected = CairoBlend(color, DESTINATIONS);
    for (std::size_t count = 1; count <= DESTINATIONS.size(); ++count) {
        const auto from = static_cast<std::ptrdiff_t>(DESTINATIONS.size() - count);
        std::vector<std::uint32_t> run(DESTINATIONS.begin() + from, DESTINATIONS.end());
        gdiplus_engine::BlendSolidSpan(run.data(), static_cast<int>(count),
                                       gdiplus_engine::PremultipliedSolid(color));
        ASSERT_TRUE(std::equal(run.begin(), run.end(), expected.begin() + from))
            << count << " pixels";
    }
}

// Every destination byte under every alpha, so that no product of the two escapes; the odd
// length takes the four-pixel steps, the pair and the single pixel at the end.
TEST(SolidBlend, MatchesCairoForEveryDestinationByte) {
    std::vector<std::uint32_t> destinations;
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        destinations.push_back(byte * 0x01010101u);
        destinations.push_back(0xFFu << 24 | byte << 16 | (255 - byte) << 8 | (byte ^ 0x5A));
    }
    destinations.resize(destinations.size() - 1);
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha) {
        for (const std::uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x00FF00u}) {
            const std::uint32_t color = alpha << 24 | rgb;
            std::vector<std::uint32_t> ours = destinations;
            gdiplus_engine::BlendSolidSpan(ours.data(), static_cast<int>(ours.size()),
                                           gdiplus_engine::PremultipliedSolid(color));
            ASSERT_EQ(ours, CairoBlend(color, destinations)) << std::hex << "colour 0x" << color;
        }
    }
}

// cairo's SourceOver of `sources` onto `destinations`, pixel onto pixel.
std::vector<std::uint32_t> CairoPaint(std::vector<std::uint32_t> sources,
                                      std::vector<std::uint32_t> destinations) {
    const int width = static_cast<int>(destinations.size());
    cairo_surface_t* const from = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(sources.data()), CAIRO_FORMAT_ARGB32, width, 1, width * 4);
    cairo_surface_t* const to =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(destinations.data()),
                                            CAIRO_FORMAT_ARGB32, width, 1, width * 4);
    cairo_t* const context = cairo_create(to);
    cairo_set_source_surface(context, from, 0, 0);
    cairo_paint(context);
    cairo_destroy(context);
    cairo_surface_destroy(to);
    cairo_surface_destroy(from);
    return destinations;
}

// Sources of every kind in runs of every length, each run in buffers of its own size: transparent
// black blocks that are skipped, opaque ones that are copied, translucent ones, and channels above
// alpha, which pixman saturates.
TEST(SolidBlend, ImagePixelsBlendAsCairoPaintsThem) {
    const std::vector<std::vector<std::uint32_t>> sourceRows = {
        std::vector<std::uint32_t>(DESTINATIONS.size(), 0),
        std::vector<std::uint32_t>(DESTINATIONS.size(), 0xFF102030),
        {0, 0, 0, 0, 0xFF00FF00, 0, 0, 0, 0x80400000, 0, 0, 0},
        {0x80808080, 0x01000000, 0xFEFEFEFE, 0x40302010, 0xFF000000, 0x7F7F7F7F, 0x20FF00FF,
         0x00FFFFFF, 0xC0C0C0C0, 0x10101010, 0x80FF0000, 0xFFFFFFFF},
    };
    for (const std::vector<std::uint32_t>& sources : sourceRows) {
        const std::vector<std::uint32_t> expected = CairoPaint(sources, DESTINATIONS);
        for (std::size_t count = 0; count <= DESTINATIONS.size(); ++count) {
            const auto from = static_cast<std::ptrdiff_t>(DESTINATIONS.size() - count);
            std::vector<std::uint32_t> run(DESTINATIONS.begin() + from, DESTINATIONS.end());
            const std::vector<std::uint32_t> source(sources.begin() + from, sources.end());
            gdiplus_engine::BlendPixelsOver(run.data(), source.data(), static_cast<int>(count));
            ASSERT_TRUE(std::equal(run.begin(), run.end(), expected.begin() + from))
                << std::hex << "sources from 0x" << sources.front() << std::dec << ", " << count
                << " pixels";
        }
    }
}

// Each kernel the processor runs against cairo on a row long enough for every block width and
// their masked or leftover ends, at every start within a cache line, so that a block that
// reaches past its run, skips a pixel it must blend or blends a transparent block's pixels
// shows. Sources mix every kind in blocks of every width: empty ones, one lone pixel, opaque
// ones, translucent ones and channels above alpha.
TEST(SolidBlend, KernelsBlendImagePixelsAsCairoPaintsThem) {
    using gdiplus_engine::VectorKernel;
    struct Kernel {
        const char* name;
        VectorKernel kernel;
    };
    const Kernel kernels[] = {{"SSE2", VectorKernel::Sse2},
                              {"AVX2", VectorKernel::Avx2},
                              {"AVX-512", VectorKernel::Avx512}};
    constexpr std::ptrdiff_t ROW = 97;   // blocks of 4, 8 and 16 and a ragged end
    constexpr std::ptrdiff_t LINE = 16;  // pixels in a cache line
    std::vector<std::uint32_t> sources(ROW, 0);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::size_t block = i / 16;
        if (block == 1 && i % 16 == 9) {
            sources[i] = 0x40000000;  // a lone translucent black in an otherwise empty block
        } else if (block == 2) {
            sources[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010203);
        } else if (block >= 3) {
            sources[i] = DESTINATIONS[(i * 7) % DESTINATIONS.size()] ^
                         static_cast<std::uint32_t>(i % 5 == 0 ? 0x00FFFFFF : 0);
        }
    }
    std::vector<std::uint32_t> destinations(ROW + LINE);
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        destinations[i] = DESTINATIONS[(i * 5 + 3) % DESTINATIONS.size()];
    }
    for (const Kernel& kernel : kernels) {
        if (!gdiplus_engine::HasVectorKernel(kernel.kernel)) {
            continue;
        }
        for (std::ptrdiff_t offset = 0; offset < LINE; ++offset) {
            for (std::ptrdiff_t count = 0; count <= ROW; count += (count < 40 ? 1 : 19)) {
                // A row of its own in memory aligned to a cache line, `offset` pixels into it.
                alignas(64) std::uint32_t row[ROW + LINE];
                std::copy(destinations.begin(), destinations.end(), row);
                const std::vector<std::uint32_t> source(sources.begin(), sources.begin() + count);
                std::vector<std::uint32_t> expected = destinations;
                const std::vector<std::uint32_t> painted = CairoPaint(
                    source, {destinations.begin() + offset, destinations.begin() + offset + count});
                std::copy(painted.begin(), painted.end(), expected.begin() + offset);
                gdiplus_engine::BlendPixelsOver(row + offset, source.data(),
                                                static_cast<int>(count), kernel.kernel);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), row))
                    << kernel.name << ", " << count << " pixels from " << offset;
                // The same blend read from other memory: every pixel of the run is written,
                // those under transparent blocks copied, and none beyond it.
                alignas(64) std::uint32_t moved[ROW + LINE];
                std::fill(std::begin(moved), std::end(moved), 0xDEADBEEFu);
                gdiplus_engine::BlendPixelsOverInto(moved + offset, destinations.data() + offset,
                                                    source.data(), static_cast<int>(count),
                                                    kernel.kernel);
                for (std::ptrdiff_t i = 0; i < ROW + LINE; ++i) {
                    const bool inRun = i >= offset && i < offset + count;
                    ASSERT_EQ(moved[i], inRun ? expected[static_cast<std::size_t>(i)] : 0xDEADBEEFu)
                        << kernel.name << " into other memory, " << count << " pixels from "
                        << offset << ", pixel " << i;
                }
            }
        }
    }
}

}  // namespace
