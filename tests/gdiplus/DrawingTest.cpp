// What surfaces draw: line pixels as GDI+ covers them, texture tiling and its transform order,
// image drawing, surfaces on device contexts, and the lifetime contract.
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/ImageFixtures.h"
#include "gdiplus/engine/Engine.h"
#include "platform/DeviceContext.h"
#include "tests/gdiplus/EngineTestSupport.h"

namespace {

// Draws through the flat GDI+ calls into small pixel buffers and compares the premultiplied values
// read back with results worked out by hand. Drawing keeps one transparent 16 x 16 bitmap and a
// surface on it, which its tests use as canvas or as source. Presenting keeps an opaque and a
// translucent picture, and its test paints bitmaps with them before showing those on a window.
// Window surfaces are made from an HDC__ laid over a plain vector, so their output is read
// straight from that vector. Surfaces go before the bitmaps they draw on, and all objects go
// before EngineTest::TearDown, which expects none to be alive.
class Drawing : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        bitmap_ = NewBitmap(16, 16);
        ASSERT_EQ(GdipGetImageGraphicsContext(bitmap_, &graphics_), Ok);
    }
    // The surface is deleted before its bitmap because builds without NDEBUG stop with a message
    // when an image is disposed under a live surface. The base class comes last, since it requires
    // that no object is left.
    void TearDown() override {
        GdipDeleteGraphics(graphics_);
        GdipDisposeImage(bitmap_);
        EngineTest::TearDown();
    }

    // A pixel counts as covered as soon as its value is not 0, however faint it is, so the result
    // means something only if the bitmap was all zero before the drawing under test.
    std::set<std::pair<int, int>> CoveredPixels() const {
        std::set<std::pair<int, int>> covered;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (PixelAt(bitmap_, x, y) != 0) {
                    covered.insert({x, y});
                }
            }
        }
        return covered;
    }

    // A 2 x 2 texture: red, green / blue, white.
    GpTexture* NewCheckerTexture() {
        GpBitmap* source = NewBitmap(2, 2);
        SetPixel(source, 0, 0, RED);
        SetPixel(source, 1, 0, GREEN);
        SetPixel(source, 0, 1, BLUE);
        SetPixel(source, 1, 1, WHITE);
        GpTexture* texture = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns one. The caller owns the texture and ends it with GdipDeleteBrush.
        EXPECT_EQ(GdipCreateTexture(source, WrapModeTile, &texture), Ok);
        GdipDisposeImage(source);  // the texture keeps what it needs
        return texture;
    }

    static constexpr std::uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF,
                                   WHITE = 0xFFFFFFFF;
    GpBitmap* bitmap_ = nullptr;
    GpGraphics* graphics_ = nullptr;
};

// Rows of a picture, '#' for a covered pixel, as Wine's GDI+ draws these lines with a 2-pixel pen.
std::set<std::pair<int, int>> Picture(const std::vector<const char*>& rows) {
    std::set<std::pair<int, int>> covered;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // A row ends at its terminating zero, so rows may differ in length. An empty string is a
        // blank row, and rows left out at the bottom are blank too.
        for (std::size_t x = 0; rows[y][x] != 0; ++x) {
            if (rows[y][x] == '#') {
                covered.insert({static_cast<int>(x), static_cast<int>(y)});
            }
        }
    }
    return covered;
}

TEST_F(Drawing, LinePixelsFollowGdiPlusCoverage) {
    struct Case {
        const char* name;
        INT x1, y1, x2, y2;
        std::vector<const char*> rows;
    };
    // A 2-pixel pen lies half to each side of the line, and the far end is not covered: from (2,
    // 5) to (10, 5) it fills rows 4 and 5, columns 2 to 9. Swapping the end points must give the
    // same picture, and a line of no length gives an empty one.
    const Case cases[] = {
        {"horizontal", 2, 5, 10, 5, {"", "", "", "", "..########", "..########"}},
        {"vertical", 5, 2, 5, 5, {"", "", "....##", "....##", "....##"}},
        {"diagonal", 2, 2, 6, 6, {"", "", "..##", ".####", "..####", "...####", "....##"}},
        {"shallow", 2, 2, 12, 5, {"", "", "..####", "..#######", "......######", ".........###"}},
        {"reversed shallow",
         12,
         5,
         2,
         2,
         {"", "", "..####", "..#######", "......######", ".........###"}},
        {"one pixel long", 2, 2, 3, 2, {"", "..#", "..#"}},
        {"zero length", 3, 3, 3, 3, {}},
    };
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(0xFF00FF00, 2.0f, UnitWorld, &pen), Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one bitmap, so it is cleared first; pixels left by the case before would
        // count as covered.
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                SetPixel(bitmap_, x, y, 0);
            }
        }
        ASSERT_EQ(GdipDrawLineI(graphics_, pen, c.x1, c.y1, c.x2, c.y2), Ok);
        EXPECT_EQ(CoveredPixels(), Picture(c.rows));
    }
    GdipDeletePen(pen);
}

TEST_F(Drawing, LinesBlendSourceOverWithThePensAlpha) {
    GpPen* pen = nullptr;
    // Pen colours are not premultiplied, but the pixels read back are: alpha 0x80 scales green
    // 0xFF down to 0x80, hence 0x80008000 over an empty pixel.
    ASSERT_EQ(GdipCreatePen1(0x8000FF00, 2.0f, UnitWorld, &pen), Ok);
    ASSERT_EQ(GdipDrawLineI(graphics_, pen, 0, 1, 8, 1), Ok);
    EXPECT_EQ(PixelAt(bitmap_, 3, 1), 0x80008000u);
    ASSERT_EQ(GdipDrawLineI(graphics_, pen, 0, 1, 8, 1), Ok);
    // The second pass adds to what the first one left: 128 + 128 * 127 / 255 is about 191.7. The
    // tolerance leaves room for rounding.
    EXPECT_NEAR(static_cast<double>(PixelAt(bitmap_, 3, 1) >> 24), 192.0, 1.0);
    // Far outside the surface: nothing drawn, nothing wrong.
    EXPECT_EQ(GdipDrawLineI(graphics_, pen, -2000000000, 5, 2000000000, 9), Ok);
    GdipDeletePen(pen);
}

TEST_F(Drawing, UntransformedTextureCopiesTexelsAndCoversEveryPixel) {
    GpTexture* texture = NewCheckerTexture();
    // The rectangle covers pixels 1 to 10 both ways, so (0, 0) and (11, 11) stay empty. The tiling
    // starts at the surface's origin and not at the rectangle's corner: (1, 1) shows texel (1, 1),
    // white, and (2, 2) wraps round to texel (0, 0), red.
    ASSERT_EQ(GdipFillRectangleI(graphics_, texture, 1, 1, 10, 10), Ok);
    // Texel (i, j) sits on pixel (i, j): no half-pixel blur.
    EXPECT_EQ(PixelAt(bitmap_, 2, 2), RED);
    EXPECT_EQ(PixelAt(bitmap_, 3, 2), GREEN);
    EXPECT_EQ(PixelAt(bitmap_, 2, 3), BLUE);
    EXPECT_EQ(PixelAt(bitmap_, 1, 1), WHITE);
    EXPECT_EQ(PixelAt(bitmap_, 0, 0), 0u);
    EXPECT_EQ(PixelAt(bitmap_, 11, 11), 0u);
    EXPECT_EQ(PixelAt(bitmap_, 10, 10), RED);

    // Rotated and scaled, the tiling stays seamless: every pixel opaque.
    ASSERT_EQ(GdipRotateTextureTransform(texture, 33.0f, MatrixOrderPrepend), Ok);
    ASSERT_EQ(GdipScaleTextureTransform(texture, 1.7f, 1.7f, MatrixOrderPrepend), Ok);
    ASSERT_EQ(GdipFillRectangleI(graphics_, texture, 0, 0, 16, 16), Ok);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Only alpha is compared, since a rotated and scaled texture mixes neighbouring texels
            // into other colours. Mixing opaque texels must still give an opaque pixel, also where
            // one tile meets the next.
            ASSERT_EQ(PixelAt(bitmap_, x, y) >> 24, 0xFFu) << x << ", " << y;
        }
    }
    GdipDeleteBrush(texture);
}

TEST_F(Drawing, TextureTransformOrder) {
    // translate (1, 0), rotate 90, scale 2. Prepended, a texture point is scaled first:
    // world = T(R(S(u))), so u = (wy / 2, (1 - wx) / 2). Appended, it is translated first:
    // world = S(R(T(u))), so u = (wy / 2 - 1, -wx / 2).
    struct Case {
        GpMatrixOrder order;
        // Gives the texel, column first, that lands on a surface pixel. Its integer divisions have
        // no remainder only where `exact` holds; elsewhere the pixel falls between texels and is a
        // blend, so the loop leaves it out.
        std::pair<int, int> (*texelAt)(int wx, int wy);
        bool (*exact)(int wx, int wy);
    };
    const Case cases[] = {
        {MatrixOrderPrepend,
         [](int wx, int wy) {
             return std::pair{wy / 2, (1 - wx) / 2};
         },
         [](int wx, int wy) { return wy % 2 == 0 && wx % 2 != 0; }},
        {MatrixOrderAppend,
         [](int wx, int wy) {
             return std::pair{wy / 2 - 1, -wx / 2};
         },
         [](int wx, int wy) { return wy % 2 == 0 && wx % 2 == 0; }},
    };
    // Indexed by row and then column, the reverse of the (u, v) order that texelAt returns.
    const std::uint32_t texels[2][2] = {{RED, GREEN}, {BLUE, WHITE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        GpTexture* texture = NewCheckerTexture();
        ASSERT_EQ(GdipTranslateTextureTransform(texture, 1, 0, c.order), Ok);
        ASSERT_EQ(GdipRotateTextureTransform(texture, 90, c.order), Ok);
        ASSERT_EQ(GdipScaleTextureTransform(texture, 2, 2, c.order), Ok);
        // The fill covers the whole bitmap with opaque texels, so the second case needs no
        // clearing of what the first one drew.
        ASSERT_EQ(GdipFillRectangleI(graphics_, texture, 0, 0, 16, 16), Ok);
        for (int wy = 0; wy < 16; ++wy) {
            for (int wx = 0; wx < 16; ++wx) {
                if (c.exact(wx, wy)) {
                    const auto [u, v] = c.texelAt(wx, wy);
                    // Texel coordinates can be negative and % keeps the sign, so 2 is added before
                    // the second remainder. Prepended, pixel (3, 2) gives u = 1 and v = -1; v
                    // becomes 1, and the texel is white.
                    EXPECT_EQ(PixelAt(bitmap_, wx, wy), texels[(v % 2 + 2) % 2][(u % 2 + 2) % 2])
                        << wx << ", " << wy;
                }
            }
        }
        GdipDeleteBrush(texture);
    }
}

TEST_F(Drawing, ImagesAreCopiedAtTheirSizeAndBlendedWhenScaled) {
    GpBitmap* source = NewBitmap(2, 2);
    SetPixel(source, 0, 0, RED);
    SetPixel(source, 1, 0, GREEN);
    SetPixel(source, 0, 1, BLUE);
    SetPixel(source, 1, 1, 0x80808080);  // half-transparent white
    // Drawn at its own size, the image lands texel for pixel. The half-transparent texel arrives
    // unchanged because the bitmap under it is still empty.
    ASSERT_EQ(GdipDrawImageRectI(graphics_, source, 3, 4, 2, 2), Ok);
    EXPECT_EQ(PixelAt(bitmap_, 3, 4), RED);
    EXPECT_EQ(PixelAt(bitmap_, 4, 4), GREEN);
    EXPECT_EQ(PixelAt(bitmap_, 4, 5), 0x80808080u);
    EXPECT_EQ(PixelAt(bitmap_, 2, 4), 0u);

    // Doubled: the first destination pixel is texel (0, 0); the next lies halfway; past the
    // last texel the picture fades to transparent.
    ASSERT_EQ(GdipDrawImageRectI(graphics_, source, 8, 8, 4, 4), Ok);
    EXPECT_EQ(PixelAt(bitmap_, 8, 8), RED);
    // Column 9 is one pixel into a picture drawn at twice its size, which is texel position 0.5:
    // half red and half green, 127.5 each, so 127 and 128 are both accepted.
    const std::uint32_t between = PixelAt(bitmap_, 9, 8);
    EXPECT_NEAR(static_cast<double>(between >> 16 & 0xFF), 127.5, 1.5);
    EXPECT_NEAR(static_cast<double>(between >> 8 & 0xFF), 127.5, 1.5);
    // Column 11 is at texel position 1.5, half a texel past the last one, so half of its alpha is
    // gone. Column 12 is already outside the rectangle of columns 8 to 11.
    EXPECT_NEAR(static_cast<double>(PixelAt(bitmap_, 11, 8) >> 24), 127.5, 1.5);
    EXPECT_EQ(PixelAt(bitmap_, 12, 8), 0u);
    GdipDisposeImage(source);
}

TEST_F(Drawing, SurfaceOnADeviceContext) {
    std::vector<std::uint32_t> pixels(5 * 3, 0xFF000000u);
    // The context describes memory that the vector owns: 5 x 3 pixels in rows of 5 * 4 bytes. The
    // vector must therefore outlive the surface made on it.
    HDC__ dc{pixels.data(), 5, 3, 5 * 4};
    GpGraphics* window = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(&dc, &window), Ok);
    // The context counts the surfaces on it: creating one raises the count to 1, and deleting it
    // must bring it back to 0.
    EXPECT_EQ(dc.gdiplusSurfaces, 1);
    SetPixel(bitmap_, 1, 1, 0x80800000);  // half-transparent red over opaque black
    // The bitmap is larger than the window, so the part beyond 5 x 3 must be cut off and not
    // written past the vector's end.
    ASSERT_EQ(GdipDrawImageRectI(window, bitmap_, 0, 0, 16, 16), Ok);
    // Source over: red 0x80 plus nothing from the black below, and alpha 0x80 + 0x7F = 0xFF. Pixel
    // 0 lies under an empty bitmap pixel and stays as it was.
    EXPECT_EQ(pixels[1 * 5 + 1], 0xFF800000u);
    EXPECT_EQ(pixels[0], 0xFF000000u);
    ASSERT_EQ(GdipDeleteGraphics(window), Ok);
    EXPECT_EQ(dc.gdiplusSurfaces, 0);
}

// One surface after another on device contexts of the same size, as frames make them: each draws
// on its own DC's pixels as they are now, whoever wrote them since the last surface.
TEST_F(Drawing, SurfacesOnDeviceContextsDrawOnTheirPixelsAsTheyAre) {
    SetPixel(bitmap_, 1, 1, 0x80800000);  // half-transparent red
    std::vector<std::uint32_t> first(5 * 3, 0xFF000000u);
    std::vector<std::uint32_t> second(5 * 3, 0xFF0000FFu);
    struct Step {
        std::vector<std::uint32_t>* pixels;
        std::uint32_t before;  // what the DC's owner writes at (1, 1) first
        std::uint32_t after;
    };
    // The pixel below keeps 0x7F / 0xFF of its value: green 0xFF becomes 0x7F beside the added red
    // 0x80, giving 0xFF807F00. The last step goes back to the first buffer after the second was
    // used, so a surface that still held earlier pixels would give a wrong blend.
    const Step steps[] = {{&first, 0xFF000000u, 0xFF800000u},
                          {&first, 0xFF00FF00u, 0xFF807F00u},
                          {&second, 0xFF0000FFu, 0xFF80007Fu},
                          {&first, 0xFFFFFFFFu, 0xFFFF7F7Fu}};
    for (const Step& step : steps) {
        (*step.pixels)[1 * 5 + 1] = step.before;
        // A copy, taken before drawing, of the buffer that this step does not use. Comparing it
        // afterwards shows whether the drawing reached the wrong context's pixels.
        const std::vector<std::uint32_t> untouched =
            step.pixels == &first ? second : first;  // the other DC's
        HDC__ dc{step.pixels->data(), 5, 3, 5 * 4};
        GpGraphics* window = nullptr;
        ASSERT_EQ(GdipCreateFromHDC(&dc, &window), Ok);
        ASSERT_EQ(GdipDrawImageRectI(window, bitmap_, 0, 0, 16, 16), Ok);
        ASSERT_EQ(GdipDeleteGraphics(window), Ok);
        EXPECT_EQ((*step.pixels)[1 * 5 + 1], step.after);
        EXPECT_EQ(step.pixels == &first ? second : first, untouched);
    }
}

// A bitmap drawn 1:1 is copied outright only while every pixel of it is known to be opaque. Each
// case prepares a bitmap through the flat calls and draws it, shifted and cut off at the left
// and bottom, over an opaque window: wherever the bitmap is not opaque the window must show
// through, so the drawn pixel cannot equal the bitmap's.
class Presenting : public EngineTest {
  protected:
    static constexpr int W = 12;
    static constexpr int H = 10;
    // With these shifts the window's column x shows bitmap column x + 3 and its row y shows row y
    // - 2. Bitmap columns 0 to 2 and rows 8 and 9 are never seen, so a case must place its
    // non-opaque pixels outside them to test anything.
    static constexpr INT SHIFT_X = -3;
    static constexpr INT SHIFT_Y = 2;
    static constexpr std::uint32_t WINDOW = 0xFF204060;

    void SetUp() override {
        EngineTest::SetUp();
        directory_ = MakeTemporaryDirectory();
        jpeg_ = Load("opaque.jpg", fixtures::Jpeg(fixtures::JpegKind::Rgb));
        png_ = Load("translucent.png", fixtures::Png());
    }
    // Both pictures are disposed before the base class checks that no object is left alive.
    void TearDown() override {
        GdipDisposeImage(png_);
        GdipDisposeImage(jpeg_);
        std::filesystem::remove_all(directory_);
        EngineTest::TearDown();
    }

    // Writes the bytes to a file in the test's directory and loads it from there. The files share
    // that directory, so each needs its own name. The fixture owns the image returned.
    GpImage* Load(const std::string& name, const fixtures::Bytes& bytes) {
        const std::string path = directory_ + "/" + name;
        fixtures::WriteFile(path, bytes);
        GpImage* image = nullptr;
        EXPECT_EQ(GdipLoadImageFromFile(Utf16(path).c_str(), &image), Ok);
        return image;
    }

    // Paints columns 0 to width - 1 over the full height, with the texture moved by `shift` along
    // both axes. It is static because the cases call it from lambdas that capture nothing and so
    // have no fixture object. A failed ASSERT leaves only this helper, not the test.
    static void Fill(GpGraphics* graphics, GpImage* picture, GpWrapMode wrap, INT width,
                     float shift = 0.0f) {
        GpTexture* texture = nullptr;
        ASSERT_EQ(GdipCreateTexture(picture, wrap, &texture), Ok);
        ASSERT_EQ(GdipTranslateTextureTransform(texture, shift, shift, MatrixOrderPrepend), Ok);
        EXPECT_EQ(GdipFillRectangleI(graphics, texture, 0, 0, width, H), Ok);
        GdipDeleteBrush(texture);
    }

    static void Line(GpGraphics* graphics, ARGB color) {
        GpPen* pen = nullptr;
        ASSERT_EQ(GdipCreatePen1(color, 2.0f, UnitWorld, &pen), Ok);
        EXPECT_EQ(GdipDrawLineI(graphics, pen, 0, 0, W, H), Ok);
        GdipDeletePen(pen);
    }

    std::string directory_;
    GpImage* jpeg_ = nullptr;
    GpImage* png_ = nullptr;
};

TEST_F(Presenting, OnlyAnOpaqueBitmapIsCopied) {
    // Hands the fixture's pictures to the cases, whose plain function pointers cannot reach its
    // members. They are borrowed, so a case must not dispose them.
    struct Pictures {
        GpImage* opaque;
        GpImage* translucent;
    };
    struct Case {
        const char* name;
        void (*prepare)(const Pictures& pictures, GpBitmap* bitmap, GpGraphics* graphics);
    };
    const Case cases[] = {
        {"covered by an opaque picture, lines over it",
         [](const Pictures& t, GpBitmap*, GpGraphics* g) {
             // The line's alpha is only 0x40, but source over on an opaque pixel stays opaque, so
             // the whole bitmap must still show up unchanged.
             Fill(g, t.opaque, WrapModeTile, W);
             Line(g, 0x40FF00FF);
         }},
        {"half covered", [](const Pictures& t, GpBitmap*,
                            GpGraphics* g) { Fill(g, t.opaque, WrapModeTile, W / 2); }},
        {"covered by a translucent picture",
         [](const Pictures& t, GpBitmap*, GpGraphics* g) {
             Fill(g, t.translucent, WrapModeTile, W);
         }},
        {"an opaque picture clamped short of the corner",
         [](const Pictures& t, GpBitmap*, GpGraphics* g) {
             // Clamping does not repeat the picture, so moving it by 3.5 leaves the top rows and
             // left columns empty and makes its first edge a half-transparent blend. The empty
             // rows are within the visible part.
             Fill(g, t.opaque, WrapModeClamp, W, 3.5f);
         }},
        {"opaque, then a pixel written directly",
         [](const Pictures& t, GpBitmap* b, GpGraphics* g) {
             // The fill makes the bitmap opaque first, so the write after it must undo whatever is
             // known about that. Pixel (5, 4) shows in the window at (2, 6).
             Fill(g, t.opaque, WrapModeTile, W);
             SetPixel(b, 5, 4, 0x40102030);
         }},
        {"never covered, a line drawn",
         [](const Pictures&, GpBitmap*, GpGraphics* g) { Line(g, 0xFF00FF00); }},
        {"opaque, then covered again by a translucent picture",
         [](const Pictures& t, GpBitmap*, GpGraphics* g) {
             // Here the order matters: a translucent picture over an opaque one leaves alpha at
             // 0xFF, whereas the same picture on an empty bitmap does not.
             Fill(g, t.opaque, WrapModeTile, W);
             Fill(g, t.translucent, WrapModeTile, W);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpBitmap* bitmap = NewBitmap(W, H);
        GpGraphics* graphics = nullptr;
        ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
        // The surface that `prepare` drew with stays open while the bitmap is shown, so the window
        // must see its drawing without the surface being deleted first.
        c.prepare({jpeg_, png_}, bitmap, graphics);
        std::vector<std::uint32_t> pixels(W * H, WINDOW);
        HDC__ dc{pixels.data(), W, H, W * 4};
        GpGraphics* window = nullptr;
        ASSERT_EQ(GdipCreateFromHDC(&dc, &window), Ok);
        ASSERT_EQ(GdipDrawImageRectI(window, bitmap, SHIFT_X, SHIFT_Y, W, H), Ok);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const std::uint32_t drawn = pixels[static_cast<std::size_t>(y * W + x)];
                const int u = x - SHIFT_X;
                const int v = y - SHIFT_Y;
                // These two tests are enough: x + 3 is never negative, and y - 2 is at most 7,
                // below H. Column 9 gives u = 12 and row 1 gives v = -1, both outside, where the
                // window keeps its colour.
                if (u >= W || v < 0) {
                    EXPECT_EQ(drawn, WINDOW) << x << ", " << y << " lies outside the bitmap";
                    continue;
                }
                const std::uint32_t own = PixelAt(bitmap, u, v);
                // Tests both directions at once. An opaque pixel must arrive exactly. Any other
                // one blends with the opaque window to alpha 0xFF, for example 0x40 + 0xBF, and so
                // cannot equal its own value; a plain copy would make the two equal and fail here.
                EXPECT_EQ(drawn == own, own >> 24 == 0xFF)
                    << std::hex << "bitmap 0x" << own << " drawn 0x" << drawn << " at " << std::dec
                    << u << ", " << v;
                EXPECT_EQ(drawn >> 24, 0xFFu);
            }
        }
        GdipDeleteGraphics(window);
        GdipDeleteGraphics(graphics);
        GdipDisposeImage(bitmap);
    }
}

#ifdef NDEBUG
// With NDEBUG defined, disposing the bitmap succeeds and the surface can still be drawn on and
// deleted. Deleting it must release what remains, since the fixture expects no live object at the
// end.
TEST_F(Drawing, DisposingABitmapUnderItsSurfaceLeavesTheSurfaceSafe) {
    GpBitmap* target = NewBitmap(4, 4);
    GpGraphics* surface = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(target, &surface), Ok);
    ASSERT_EQ(GdipDisposeImage(target), Ok);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(0xFF00FF00, 2, UnitWorld, &pen), Ok);
    EXPECT_EQ(GdipDrawLineI(surface, pen, 0, 0, 4, 4), Ok);  // the pixels are still alive
    GdipDeletePen(pen);
    GdipDeleteGraphics(surface);
}
#else
TEST_F(Drawing, DisposingABitmapUnderItsSurfaceIsReported) {
    GpBitmap* target = NewBitmap(4, 4);
    GpGraphics* surface = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(target, &surface), Ok);
    // The death test runs the statement in a child process, so the bitmap and its surface are
    // still alive in this one and have to be released below, the surface first.
    EXPECT_DEATH(GdipDisposeImage(target), "image disposed while a surface draws on it");
    GdipDeleteGraphics(surface);
    GdipDisposeImage(target);
}
#endif

}  // namespace
