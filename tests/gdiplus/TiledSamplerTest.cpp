// The specialised tiled sampler against cairo's general path for the same brush, over a table of
// poses, on opaque and translucent tiles.
//
// Both weigh the four texels in 1/128 steps. pixman walks its coordinates in 16.16 fixed point,
// the sampler in 32.32, so now and then the two pick neighbouring weights: a difference of at most
// the step between two texels / 128, plus one for rounding. On a seamless tile like the shipped
// picture that stays within one level; across a hard 0-to-255 edge it can reach three. Blended over
// a backdrop, a translucent texel one level off in alpha as well as in colour may move the result
// by one more.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/Animation.h"
#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/TiledSampler.h"
#include "render/Owners.h"
#include "tests/gdiplus/EngineTestSupport.h"

namespace {

constexpr int TILE_WIDTH = 37;  // no power of two, so that wrapping cannot rely on a mask
constexpr int TILE_HEIGHT = 23;
constexpr int TARGET_WIDTH = 96;
constexpr int TARGET_HEIGHT = 80;

struct Pose {
    const char* name;
    float offsetX;
    float offsetY;
    float rotationDegrees;
    float scale;
};

const BackgroundMotion TICK_ZERO = ComputeBackgroundMotion(0);

const Pose POSES[] = {
    {"identity", 0.0f, 0.0f, 0.0f, 1.0f},
    {"tick 0", TICK_ZERO.offsetX, TICK_ZERO.offsetY, TICK_ZERO.rotationDegrees, TICK_ZERO.scale},
    {"quarter texel", 0.25f, 0.75f, 0.0f, 1.0f},
    {"offsets near the tile's edges", 36.999f, -22.998f, 0.0f, 1.0f},
    {"just past an edge", 37.001f, 23.0001f, 0.0f, 1.0f},
    {"scale 0.5", 3.5f, -7.25f, 0.0f, 0.5f},
    {"scale 2.5", -64.0f, 64.0f, 0.0f, 2.5f},
    {"small rotation", 10.0f, 5.0f, 3.7f, 1.3f},
    {"half turn", -12.3f, 40.1f, 180.0f, 1.0f},
    {"large rotation", 63.9f, -63.9f, 1234.5f, 0.7f},
    {"negative rotation at 2.5", -0.5f, 0.5f, -7211.25f, 2.5f},
    {"big offset", 64.0f, -64.0f, 45.0f, 0.5f},
};

class TiledSampler : public EngineTest {
  protected:
    // `seamless`: waves of the tile's own period with a fine checker on top, neighbours at most
    // about 60 levels apart, so that a texel taken from the wrong side of a tile edge shows at
    // once. Otherwise ramps from 0 to 255 with a hard edge where the tile wraps. `translucent`
    // makes the alpha a wave too, or on a hard-edged tile 128 in the left half; premultiplied.
    GpBitmap* NewTile(bool seamless, bool translucent) {
        constexpr double TURN = 6.283185307179586;
        GpBitmap* tile = NewBitmap(TILE_WIDTH, TILE_HEIGHT);
        for (int y = 0; y < TILE_HEIGHT; ++y) {
            for (int x = 0; x < TILE_WIDTH; ++x) {
                const double u = TURN * x / TILE_WIDTH;
                const double v = TURN * y / TILE_HEIGHT;
                const int checker = (x + y) % 2 == 0 ? 20 : -20;
                std::uint32_t alpha = 255;
                if (translucent) {
                    alpha = seamless ? static_cast<std::uint32_t>(150 + 60 * std::sin(u))
                                     : (x < TILE_WIDTH / 2 ? 128 : 255);
                }
                const auto level = [&alpha](double value) {
                    return static_cast<std::uint32_t>(std::clamp(value, 0.0, 255.0)) * alpha / 255;
                };
                const std::uint32_t red = level(seamless ? 128 + 100 * std::sin(u) + checker
                                                         : x * 255.0 / (TILE_WIDTH - 1));
                const std::uint32_t green = level(seamless ? 128 + 100 * std::cos(v) - checker
                                                           : y * 255.0 / (TILE_HEIGHT - 1));
                const std::uint32_t blue = level(128 + 100 * std::sin(u + v) + checker);
                SetPixel(tile, x, y, alpha << 24 | red << 16 | green << 8 | blue);
            }
        }
        return tile;
    }

    // A destination that is not transparent, so that SourceOver has something to blend with.
    GpBitmap* NewBackdrop() {
        GpBitmap* backdrop = NewBitmap(TARGET_WIDTH, TARGET_HEIGHT);
        for (int y = 0; y < TARGET_HEIGHT; ++y) {
            for (int x = 0; x < TARGET_WIDTH; ++x) {
                SetPixel(backdrop, x, y, (x / 8 + y / 8) % 2 == 0 ? 0xFF204060u : 0x80402000u);
            }
        }
        return backdrop;
    }

    static int LargestDifference(GpImage* a, GpImage* b, int width = TARGET_WIDTH,
                                 int height = TARGET_HEIGHT) {
        int largest = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int shift = 0; shift < 32; shift += 8) {
                    const int pa = static_cast<int>(PixelAt(a, x, y) >> shift & 0xFF);
                    const int pb = static_cast<int>(PixelAt(b, x, y) >> shift & 0xFF);
                    largest = std::max(largest, std::abs(pa - pb));
                }
            }
        }
        return largest;
    }
};

// cairo's general path: the brush as a cairo source, filled over the box.
void FillThroughCairo(GpGraphics* surface, GpTexture* texture, int box[4]) {
    cairo_t* const context = gdiplus_engine::GraphicsFromHandle(surface)->Context();
    cairo_save(context);
    gdiplus_engine::BrushFromHandle(texture)->ApplyAsSource(context);
    cairo_rectangle(context, box[0] - 0.5, box[1] - 0.5, box[2], box[3]);
    cairo_fill(context);
    cairo_restore(context);
}

struct TileCase {
    bool seamless;
    bool translucent;
    int tolerance;
};

TEST_F(TiledSampler, MatchesCairosBilinearPath) {
    const TileCase cases[] = {
        {true, false, 1}, {true, true, 1}, {false, false, 3}, {false, true, 3}};
    for (const TileCase& c : cases) {
        const bool translucent = c.translucent;
        GpBitmap* const tile = NewTile(c.seamless, translucent);
        for (const Pose& pose : POSES) {
            for (const bool overBackdrop : {false, true}) {
                SCOPED_TRACE(std::string(pose.name) + (c.seamless ? "" : ", hard edges") +
                             (translucent ? ", translucent" : "") +
                             (overBackdrop ? ", over a backdrop" : ""));
                TextureOwner texture;
                ASSERT_EQ(GdipCreateTexture(tile, WrapModeTile, &texture.handle), Ok);
                GdipTranslateTextureTransform(texture.handle, pose.offsetX, pose.offsetY,
                                              MatrixOrderPrepend);
                GdipRotateTextureTransform(texture.handle, pose.rotationDegrees,
                                           MatrixOrderPrepend);
                GdipScaleTextureTransform(texture.handle, pose.scale, pose.scale,
                                          MatrixOrderPrepend);
                BitmapOwner fast;
                BitmapOwner general;
                fast.handle = overBackdrop ? NewBackdrop() : NewBitmap(TARGET_WIDTH, TARGET_HEIGHT);
                general.handle =
                    overBackdrop ? NewBackdrop() : NewBitmap(TARGET_WIDTH, TARGET_HEIGHT);
                GraphicsOwner fastSurface;
                GraphicsOwner generalSurface;
                ASSERT_EQ(GdipGetImageGraphicsContext(fast.handle, &fastSurface.handle), Ok);
                ASSERT_EQ(GdipGetImageGraphicsContext(general.handle, &generalSurface.handle), Ok);
                // Part of the target, so that the box's own offset is exercised too.
                int box[4] = {3, 2, TARGET_WIDTH - 5, TARGET_HEIGHT - 4};
                ASSERT_EQ(GdipFillRectangleI(fastSurface.handle, texture.handle, box[0], box[1],
                                             box[2], box[3]),
                          Ok);
                FillThroughCairo(generalSurface.handle, texture.handle, box);
                cairo_surface_flush(cairo_get_target(
                    gdiplus_engine::GraphicsFromHandle(generalSurface.handle)->Context()));
                const int blendSlack = translucent && overBackdrop ? 1 : 0;
                EXPECT_LE(LargestDifference(fast.handle, general.handle), c.tolerance + blendSlack);
            }
        }
        GdipDisposeImage(tile);
    }
}

// A wide target under a walk that climbs through the tile is drawn square by square; each square
// starts its rows afresh, and must meet its neighbours as cairo's single pass does.
TEST_F(TiledSampler, SquaresOfASteepWalkMatchCairosPath) {
    constexpr int WIDTH = 300;
    constexpr int HEIGHT = 270;
    BitmapOwner tile;
    tile.handle = NewTile(true, false);
    for (const float degrees : {45.0f, 80.0f, 120.0f, 270.0f}) {
        SCOPED_TRACE(degrees);
        TextureOwner texture;
        ASSERT_EQ(GdipCreateTexture(tile.handle, WrapModeTile, &texture.handle), Ok);
        GdipTranslateTextureTransform(texture.handle, 11.5f, -3.25f, MatrixOrderPrepend);
        GdipRotateTextureTransform(texture.handle, degrees, MatrixOrderPrepend);
        GdipScaleTextureTransform(texture.handle, 0.6f, 0.6f, MatrixOrderPrepend);
        BitmapOwner fast;
        BitmapOwner general;
        fast.handle = NewBitmap(WIDTH, HEIGHT);
        general.handle = NewBitmap(WIDTH, HEIGHT);
        GraphicsOwner fastSurface;
        GraphicsOwner generalSurface;
        ASSERT_EQ(GdipGetImageGraphicsContext(fast.handle, &fastSurface.handle), Ok);
        ASSERT_EQ(GdipGetImageGraphicsContext(general.handle, &generalSurface.handle), Ok);
        int box[4] = {0, 0, WIDTH, HEIGHT};
        ASSERT_EQ(GdipFillRectangleI(fastSurface.handle, texture.handle, 0, 0, WIDTH, HEIGHT), Ok);
        FillThroughCairo(generalSurface.handle, texture.handle, box);
        cairo_surface_flush(
            cairo_get_target(gdiplus_engine::GraphicsFromHandle(generalSurface.handle)->Context()));
        EXPECT_LE(LargestDifference(fast.handle, general.handle, WIDTH, HEIGHT), 1);
    }
}

// Each wider kernel the processor runs against the SSE2 one, bit for bit, on raw pixels: they
// share the arithmetic, so any difference is a fault in how one of them walks or gathers.
TEST_F(TiledSampler, KernelsDrawTheSamePixels) {
    using gdiplus_engine::VectorKernel;
    struct Kernel {
        const char* name;
        VectorKernel kernel;
    };
    const Kernel kernels[] = {{"AVX2", VectorKernel::Avx2}, {"AVX-512", VectorKernel::Avx512}};
    constexpr int WIDE = 203;
    const Pose extraPoses[] = {{"shrunk a lot", 1.5f, 2.5f, 10.0f, 0.05f},
                               {"near a quarter turn", 7.0f, 3.0f, 89.99f, 1.7f}};
    std::vector<Pose> poses(std::begin(POSES), std::end(POSES));
    poses.insert(poses.end(), std::begin(extraPoses), std::end(extraPoses));
    // Long rows, and rows of every length up to two steps of the widest kernel, so that every
    // run's last step, masked, keeps to the run and the box.
    std::vector<gdiplus_engine::PixelBox> boxes = {{1, 2, WIDE - 2, TARGET_HEIGHT - 3}};
    for (int width = 1; width <= 33; ++width) {
        boxes.push_back({WIDE - width - 1, 3, width, 7});
    }
    int tested = 0;
    for (const Kernel& kernel : kernels) {
        if (!gdiplus_engine::HasVectorKernel(kernel.kernel)) {
            continue;
        }
        ++tested;
        for (const bool translucent : {false, true}) {
            BitmapOwner tile;
            tile.handle = NewTile(false, translucent);
            cairo_surface_t* const tilePixels =
                gdiplus_engine::ImageFromHandle(tile.handle)->Pixels();
            cairo_surface_flush(tilePixels);
            const gdiplus_engine::TexelTile texels = {
                reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(tilePixels)),
                TILE_WIDTH, TILE_HEIGHT, cairo_image_surface_get_stride(tilePixels) / 4};
            for (const Pose& pose : poses) {
                SCOPED_TRACE(std::string(kernel.name) + ", " + pose.name +
                             (translucent ? ", translucent" : ""));
                cairo_matrix_t worldToTexture;
                cairo_matrix_init_translate(&worldToTexture, pose.offsetX, pose.offsetY);
                cairo_matrix_rotate(&worldToTexture,
                                    pose.rotationDegrees * 3.14159265358979 / 180.0);
                cairo_matrix_scale(&worldToTexture, pose.scale, pose.scale);
                ASSERT_EQ(cairo_matrix_invert(&worldToTexture), CAIRO_STATUS_SUCCESS);
                using gdiplus_engine::TexelWrite;
                for (const gdiplus_engine::PixelBox& box : boxes) {
                    for (const TexelWrite write : {TexelWrite::SourceOver, TexelWrite::Replace}) {
                        // A backdrop, so that translucent texels are blended, not only stored,
                        // and a pixel written beside the box shows.
                        std::vector<std::uint32_t> wide(WIDE * TARGET_HEIGHT, 0x80402000u);
                        std::vector<std::uint32_t> narrow = wide;
                        ASSERT_TRUE(gdiplus_engine::FillTiledBilinear(
                            texels, worldToTexture, wide.data(), WIDE, box, write, kernel.kernel));
                        ASSERT_TRUE(gdiplus_engine::FillTiledBilinear(texels, worldToTexture,
                                                                      narrow.data(), WIDE, box,
                                                                      write, VectorKernel::Sse2));
                        EXPECT_TRUE(wide == narrow)
                            << box.width << " wide"
                            << (write == TexelWrite::Replace ? ", replacing" : "");
                    }
                }
            }
        }
    }
    if (tested == 0) {
        GTEST_SKIP() << "no kernel wider than SSE2 on this processor";
    }
}

// A new bitmap filled whole is not cleared first: the fill stores its texels in place of the
// clear. Translucent and empty texels must come out as SourceOver onto transparent black.
TEST_F(TiledSampler, FillOfAWholeNewBitmapEqualsSourceOverOntoTransparentBlack) {
    BitmapOwner tile;
    tile.handle = NewTile(false, true);
    SetPixel(tile.handle, 5, 5, 0);  // an empty texel as well
    TextureOwner texture;
    ASSERT_EQ(GdipCreateTexture(tile.handle, WrapModeTile, &texture.handle), Ok);
    GdipRotateTextureTransform(texture.handle, 12.5f, MatrixOrderPrepend);
    BitmapOwner fresh;
    BitmapOwner cleared;
    fresh.handle = NewBitmap(TARGET_WIDTH, TARGET_HEIGHT);
    cleared.handle = NewBitmap(TARGET_WIDTH, TARGET_HEIGHT);
    GraphicsOwner freshSurface;
    GraphicsOwner clearedSurface;
    ASSERT_EQ(GdipGetImageGraphicsContext(fresh.handle, &freshSurface.handle), Ok);
    ASSERT_EQ(GdipGetImageGraphicsContext(cleared.handle, &clearedSurface.handle), Ok);
    ASSERT_EQ(
        GdipFillRectangleI(freshSurface.handle, texture.handle, 0, 0, TARGET_WIDTH, TARGET_HEIGHT),
        Ok);
    // The same fill in two halves: each one blends onto pixels cleared first.
    ASSERT_EQ(GdipFillRectangleI(clearedSurface.handle, texture.handle, 0, 0, TARGET_WIDTH,
                                 TARGET_HEIGHT / 2),
              Ok);
    ASSERT_EQ(GdipFillRectangleI(clearedSurface.handle, texture.handle, 0, TARGET_HEIGHT / 2,
                                 TARGET_WIDTH, TARGET_HEIGHT - TARGET_HEIGHT / 2),
              Ok);
    EXPECT_EQ(LargestDifference(fresh.handle, cleared.handle), 0);
}

}  // namespace
