// Surfaces at a desktop's scale: bitmaps made for a scaled window, and what fills, lines and
// image draws put on their device pixels.
#include <cstdint>
#include <vector>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"
#include "tests/gdiplus/EngineTestSupport.h"

namespace {

constexpr int SCALES[] = {120, 144, 168, 192, 384};  // 1.25, 1.5, 1.75, 2 and 4

int PixelWidthOf(GpImage* image) {
    return gdiplus_engine::ImageFromHandle(image)->PixelWidth();
}
int PixelHeightOf(GpImage* image) {
    return gdiplus_engine::ImageFromHandle(image)->PixelHeight();
}

// Draws through a surface on `bitmap` and deletes it.
template <typename Draw>
void OnBitmap(GpBitmap* bitmap, Draw draw) {
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
    draw(graphics);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
}

// A 2 x 2 texture: red, green / blue, white, with `transform` applied. Made while no scaled
// window lives, so that its picture has a pixel to each of its logical ones.
template <typename Transform>
GpTexture* CheckerTexture(Transform transform, GpWrapMode wrap = WrapModeTile) {
    GpBitmap* source = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppARGB, nullptr, &source), Ok);
    SetPixel(source, 0, 0, 0xFFFF0000);
    SetPixel(source, 1, 0, 0xFF00FF00);
    SetPixel(source, 0, 1, 0xFF0000FF);
    SetPixel(source, 1, 1, 0xFFFFFFFF);
    GpTexture* texture = nullptr;
    EXPECT_EQ(GdipCreateTexture(source, wrap, &texture), Ok);
    GdipDisposeImage(source);
    transform(texture);
    return texture;
}

TEST_F(EngineTest, BitmapsMadeForAScaledWindowKeepTheirLogicalSize) {
    for (const int dpi : SCALES) {
        SCOPED_TRACE(dpi);
        const DeviceScale scale{dpi};
        GpBitmap* scaled = nullptr;
        {
            const ScaledWindow window(248, 272, dpi);
            EXPECT_EQ(window.dc.width, scale.DeviceEdge(248));
            scaled = NewBitmap(248, 272);
        }
        UINT width = 0;
        UINT height = 0;
        ASSERT_EQ(GdipGetImageWidth(scaled, &width), Ok);
        ASSERT_EQ(GdipGetImageHeight(scaled, &height), Ok);
        EXPECT_EQ(width, 248u);
        EXPECT_EQ(height, 272u);
        EXPECT_EQ(PixelWidthOf(scaled), scale.DeviceEdge(248));
        EXPECT_EQ(PixelHeightOf(scaled), scale.DeviceEdge(272));
        // Once the window's surface has gone, a bitmap's pixels are its logical ones again.
        GpBitmap* plain = NewBitmap(248, 272);
        EXPECT_EQ(PixelWidthOf(plain), 248);
        EXPECT_EQ(PixelHeightOf(plain), 272);
        EXPECT_EQ(GdipDisposeImage(plain), Ok);
        EXPECT_EQ(GdipDisposeImage(scaled), Ok);
    }
    UINT side = 0;
    EXPECT_EQ(GdipGetImageWidth(nullptr, &side), InvalidParameter);
}

// The program's background fill covers its whole client. Each rounding of the fractional scales
// must still leave no column or row unpainted: the sampler's fill and cairo's (the mirroring tile)
// alike.
TEST_F(EngineTest, AFillOfTheWholeClientCoversEveryDevicePixel) {
    for (const GpWrapMode wrap : {WrapModeTile, WrapModeTileFlipXY}) {
        for (const int dpi : SCALES) {
            for (const auto& [w, h] : {std::pair{248, 272}, std::pair{7, 5}, std::pair{101, 33}}) {
                SCOPED_TRACE(testing::Message()
                             << "dpi " << dpi << ", " << w << "x" << h << ", wrap " << wrap);
                GpTexture* const texture = CheckerTexture(
                    [](GpTexture* t) {
                        GdipRotateTextureTransform(t, 30.0f, MatrixOrderPrepend);
                        GdipScaleTextureTransform(t, 3.0f, 3.0f, MatrixOrderPrepend);
                    },
                    wrap);
                const ScaledWindow window(w, h, dpi);
                GpBitmap* const bitmap = NewBitmap(w, h);
                OnBitmap(bitmap, [&](GpGraphics* g) {
                    EXPECT_EQ(GdipFillRectangleI(g, texture, 0, 0, w, h), Ok);
                });
                int unpainted = 0;
                for (int y = 0; y < PixelHeightOf(bitmap); ++y) {
                    for (int x = 0; x < PixelWidthOf(bitmap); ++x) {
                        unpainted += PixelAt(bitmap, x, y) >> 24 != 0xFF ? 1 : 0;
                    }
                }
                EXPECT_EQ(unpainted, 0);
                // Presented on its window, the frame covers the window edge to edge as well.
                ASSERT_EQ(GdipDrawImageRectI(window.surface, bitmap, 0, 0, w, h), Ok);
                EXPECT_EQ(window.At(window.dc.width - 1, window.dc.height - 1),
                          PixelAt(bitmap, PixelWidthOf(bitmap) - 1, PixelHeightOf(bitmap) - 1));
                EXPECT_EQ(GdipDeleteBrush(texture), Ok);
                EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
            }
        }
    }
}

// At scale 2, device pixel d lies on world point (d - 0.5) / 2: a texture scaled by 2 there
// samples exactly what one scaled by 4 and moved by half a pixel samples at scale 1, texel for
// texel: twice the density of the same picture.
TEST_F(EngineTest, TheTextureIsSampledAtTheDeviceDensity) {
    GpBitmap* scaled = nullptr;
    GpTexture* const twice = CheckerTexture([](GpTexture* t) {
        GdipRotateTextureTransform(t, 20.0f, MatrixOrderPrepend);
        GdipScaleTextureTransform(t, 2.0f, 2.0f, MatrixOrderPrepend);
    });
    {
        const ScaledWindow window(20, 20, 192);
        scaled = NewBitmap(20, 20);
        OnBitmap(scaled, [&](GpGraphics* g) { GdipFillRectangleI(g, twice, 0, 0, 20, 20); });
    }
    GpBitmap* const plain = NewBitmap(40, 40);
    GpTexture* const fourTimes = CheckerTexture([](GpTexture* t) {
        GdipTranslateTextureTransform(t, 0.5f, 0.5f, MatrixOrderPrepend);
        GdipRotateTextureTransform(t, 20.0f, MatrixOrderPrepend);
        GdipScaleTextureTransform(t, 4.0f, 4.0f, MatrixOrderPrepend);
    });
    OnBitmap(plain, [&](GpGraphics* g) { GdipFillRectangleI(g, fourTimes, 0, 0, 40, 40); });
    ASSERT_EQ(PixelWidthOf(scaled), 40);
    int differing = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            differing += PixelAt(scaled, x, y) != PixelAt(plain, x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    GdipDeleteBrush(fourTimes);
    GdipDeleteBrush(twice);
    GdipDisposeImage(plain);
    GdipDisposeImage(scaled);
}

// The pen's width of 2 becomes 2 s device pixels, each covered fully or not at all.
TEST_F(EngineTest, PensAreScaledWithHardEdges) {
    struct Case {
        int dpi;
        int across;  // device pixels across a line of width 2
    };
    for (const Case c : {Case{96, 2}, Case{144, 3}, Case{192, 4}, Case{384, 8}}) {
        SCOPED_TRACE(c.dpi);
        GpBitmap* bitmap = nullptr;
        {
            const ScaledWindow window(32, 32, c.dpi);
            bitmap = NewBitmap(32, 32);
        }
        GpPen* pen = nullptr;
        ASSERT_EQ(GdipCreatePen1(0xFF00FF00, 2.0f, UnitWorld, &pen), Ok);
        OnBitmap(bitmap, [&](GpGraphics* g) {
            EXPECT_EQ(GdipDrawLineI(g, pen, 4, 10, 28, 10), Ok);   // across the rows
            EXPECT_EQ(GdipDrawLineI(g, pen, 20, 14, 20, 30), Ok);  // down the columns
        });
        const DeviceScale scale{c.dpi};
        const int middle = scale.DeviceEdge(16);
        int down = 0;
        int across = 0;
        int partial = 0;
        for (int i = 0; i < PixelWidthOf(bitmap); ++i) {
            down += PixelAt(bitmap, middle, i) == 0xFF00FF00 ? 1 : 0;
            across += PixelAt(bitmap, i, scale.DeviceEdge(22)) == 0xFF00FF00 ? 1 : 0;
            for (const std::uint32_t p :
                 {PixelAt(bitmap, middle, i), PixelAt(bitmap, i, scale.DeviceEdge(22))}) {
                partial += p != 0 && p != 0xFF00FF00 ? 1 : 0;
            }
        }
        EXPECT_EQ(down, c.across) << "the horizontal line, down one column";
        EXPECT_EQ(across, c.across) << "the vertical line, across one row";
        EXPECT_EQ(partial, 0);
        GdipDeletePen(pen);
        GdipDisposeImage(bitmap);
    }
}

// A frame made for its window is presented pixel for pixel, through the plain copy of an opaque
// bitmap and through the blend of one with transparency alike; a bitmap of scale 1 on the same
// window is spread over its device pixels instead.
TEST_F(EngineTest, AScaledBitmapIsPresentedOneToOneOnItsWindow) {
    for (const int dpi : SCALES) {
        for (const bool opaque : {true, false}) {
            SCOPED_TRACE(testing::Message() << "dpi " << dpi << (opaque ? ", opaque" : ""));
            const ScaledWindow window(30, 20, dpi);
            GpBitmap* const bitmap = NewBitmap(30, 20);
            GpTexture* const texture = CheckerTexture(
                [](GpTexture* t) { GdipRotateTextureTransform(t, 10.0f, MatrixOrderPrepend); });
            GpPen* pen = nullptr;
            ASSERT_EQ(GdipCreatePen1(0x8000FF00, 2.0f, UnitWorld, &pen), Ok);
            OnBitmap(bitmap, [&](GpGraphics* g) {
                if (opaque) {
                    GdipFillRectangleI(g, texture, 0, 0, 30, 20);
                }
                GdipDrawLineI(g, pen, 2, 3, 25, 17);
            });
            ASSERT_EQ(GdipDrawImageRectI(window.surface, bitmap, 0, 0, 30, 20), Ok);
            int differing = 0;
            for (int y = 0; y < window.dc.height; ++y) {
                for (int x = 0; x < window.dc.width; ++x) {
                    // SourceOver onto opaque black keeps a premultiplied pixel's colour.
                    const std::uint32_t expected = PixelAt(bitmap, x, y) | 0xFF000000u;
                    differing += window.At(x, y) != expected ? 1 : 0;
                }
            }
            EXPECT_EQ(differing, 0);
            GdipDeletePen(pen);
            GdipDeleteBrush(texture);
            GdipDisposeImage(bitmap);
        }
    }
}

TEST_F(EngineTest, AnUnscaledBitmapIsSpreadOverAScaledWindow) {
    GpBitmap* const bitmap = NewBitmap(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            SetPixel(bitmap, x, y, 0xFFFF0000);
        }
    }
    const ScaledWindow window(4, 4, 192);
    ASSERT_EQ(GdipDrawImageRectI(window.surface, bitmap, 0, 0, 4, 4), Ok);
    EXPECT_EQ(window.At(1, 1), 0xFFFF0000u);
    EXPECT_EQ(window.At(6, 6), 0xFFFF0000u);
    GdipDisposeImage(bitmap);
}

// The engine's bounds hold for a bitmap's pixels, which a scale multiplies.
TEST_F(EngineTest, BitmapsTooLargeAtTheWindowsScaleAreRefused) {
    const ScaledWindow window(8, 8, 384);
    struct Case {
        int width;
        int height;
        GpStatus status;
    };
    // 8192 logical pixels are 32768 device pixels, one past the widest image; 4096 x 4096 are
    // 2^28 device pixels, four times the most.
    for (const Case c : {Case{8192, 1, OutOfMemory}, Case{1, 8192, OutOfMemory},
                         Case{4096, 4096, OutOfMemory}, Case{8191, 1, Ok}, Case{100, 100, Ok}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        GpBitmap* bitmap = nullptr;
        EXPECT_EQ(
            GdipCreateBitmapFromScan0(c.width, c.height, 0, PixelFormat32bppARGB, nullptr, &bitmap),
            c.status);
        EXPECT_EQ(bitmap == nullptr, c.status != Ok);
        GdipDisposeImage(bitmap);
    }
}

TEST_F(EngineTest, DeviceContextsOfNoScaleAreRefused) {
    std::vector<std::uint32_t> pixels(16, 0xFF000000u);
    for (const int dpi : {0, -96, 96 * 9}) {
        HDC__ dc{pixels.data(), 4, 4, 16, DeviceScale{dpi}};
        GpGraphics* graphics = nullptr;
        EXPECT_EQ(GdipCreateFromHDC(&dc, &graphics), InvalidParameter) << dpi;
    }
}

}  // namespace
