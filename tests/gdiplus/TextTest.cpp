// Font families by name, fonts, and the title's text layout and ink.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Fonts.h"
#include "tests/gdiplus/EngineTestSupport.h"

// fontconfig 2.14 leaks one block while it parses the system's configuration, before any call of
// ours returns; LeakSanitizer builds should not blame the engine for it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

using gdiplus_engine::ResolveFamilyName;

TEST(FamilyResolution, MetricAliasesCountGenericFallbacksDoNot) {
    FcConfig* const config = FcConfigGetCurrent();
    EXPECT_EQ(ResolveFamilyName(config, "Arial"), "Liberation Sans");
    EXPECT_EQ(ResolveFamilyName(config, "arial"), "Liberation Sans");
    EXPECT_EQ(ResolveFamilyName(config, "Liberation Sans"), "Liberation Sans");
    EXPECT_EQ(ResolveFamilyName(config, "No Such Family Qv"), std::nullopt);
    EXPECT_EQ(ResolveFamilyName(config, "sans-serif"), std::nullopt);
    EXPECT_EQ(ResolveFamilyName(config, ""), std::nullopt);
}

// The system's rules with the fonts of one directory only: DejaVu Sans's, so that Arial and all
// its metric-compatible substitutes are missing and only generic fallbacks remain.
class GenericOnlyFonts : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string dejaVuDirectory = FontDirectoryOf("DejaVu Sans");
        ASSERT_FALSE(dejaVuDirectory.empty()) << "DejaVu Sans is not installed";
        const FcChar8* const systemFile = FcConfigFilename(nullptr);
        ASSERT_NE(systemFile, nullptr);
        const std::string xml =
            "<fontconfig><include>" + std::string(reinterpret_cast<const char*>(systemFile)) +
            "</include><reset-dirs/><dir>" + dejaVuDirectory + "</dir></fontconfig>";
        FcStrFree(const_cast<FcChar8*>(systemFile));
        config_ = FcConfigCreate();
        ASSERT_TRUE(FcConfigParseAndLoadFromMemory(
            config_, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue));
        ASSERT_TRUE(FcConfigBuildFonts(config_));
    }
    void TearDown() override { FcConfigDestroy(config_); }

    static std::string FontDirectoryOf(const char* family) {
        FcPattern* const pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* const match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        std::string directory;
        FcChar8* file = nullptr;
        if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            directory =
                std::filesystem::path(reinterpret_cast<const char*>(file)).parent_path().string();
        }
        FcPatternDestroy(match);
        return directory;
    }

    FcConfig* config_ = nullptr;
};

TEST_F(GenericOnlyFonts, ArialIsNotFound) {
    EXPECT_EQ(ResolveFamilyName(config_, "DejaVu Sans"), "DejaVu Sans");
    EXPECT_EQ(ResolveFamilyName(config_, "Arial"), std::nullopt);
    EXPECT_EQ(ResolveFamilyName(config_, "Liberation Sans"), std::nullopt);
}

TEST_F(GenericOnlyFonts, FlatCallFollowsTheCurrentConfiguration) {
    const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    ULONG_PTR token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    FcConfig* const system = FcConfigReference(nullptr);
    GpFontFamily* family = nullptr;
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
    EXPECT_EQ(GdipDeleteFontFamily(family), Ok);

    ASSERT_TRUE(FcConfigSetCurrent(config_));
    family = reinterpret_cast<GpFontFamily*>(1);
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), FontFamilyNotFound);
    EXPECT_EQ(family, nullptr);

    FcConfigSetCurrent(system);
    FcConfigDestroy(system);
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
    EXPECT_EQ(GdipDeleteFontFamily(family), Ok);
    EXPECT_EQ(GdipEngineLiveObjectCount(), 0u);
    GdiplusShutdown(token);
}

TEST_F(EngineTest, FamilyAndFontStatuses) {
    GpFontFamily* family = reinterpret_cast<GpFontFamily*>(1);
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"No Such Family Qv", nullptr, &family),
              FontFamilyNotFound);
    EXPECT_EQ(family, nullptr);
    EXPECT_EQ(GdipCreateFontFamilyFromName(nullptr, nullptr, &family), InvalidParameter);
    EXPECT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, nullptr), InvalidParameter);
    EXPECT_EQ(GdipDeleteFontFamily(nullptr), InvalidParameter);
    EXPECT_EQ(GdipDeleteFont(nullptr), InvalidParameter);

    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
    GpFont* font = reinterpret_cast<GpFont*>(1);
    for (const REAL size : {0.0f, -3.0f, NAN, INFINITY}) {
        EXPECT_EQ(GdipCreateFont(family, size, FontStyleBoldItalic, UnitPixel, &font),
                  InvalidParameter)
            << size;
        EXPECT_EQ(font, nullptr);
    }
    EXPECT_EQ(GdipCreateFont(family, 35.0f, FontStyleBoldItalic, UnitDisplay, &font),
              InvalidParameter);
    EXPECT_EQ(GdipCreateFont(nullptr, 35.0f, FontStyleBoldItalic, UnitPixel, &font),
              InvalidParameter);
    EXPECT_EQ(GdipCreateFont(family, 35.0f, FontStyleBoldItalic, UnitPixel, nullptr),
              InvalidParameter);
    for (const GpUnit unit : {UnitPixel, UnitPoint, UnitWorld, UnitMillimeter}) {
        ASSERT_EQ(GdipCreateFont(family, 35.0f, FontStyleBoldItalic, unit, &font), Ok) << unit;
        EXPECT_EQ(GdipDeleteFont(font), Ok);
    }
    EXPECT_EQ(GdipDeleteFontFamily(family), Ok);
    EXPECT_EQ(GdipDeleteFontFamily(family), InvalidParameter) << "deleted twice";
}

struct InkBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};

// The title's font and gradient, created per frame as the program does, on a bitmap of the
// program's typical client size.
class Title : public EngineTest {
  protected:
    static constexpr int W = 300;
    static constexpr int H = 200;

    void SetUp() override {
        EngineTest::SetUp();
        bitmap_ = NewBitmap(W, H);
        ASSERT_EQ(GdipGetImageGraphicsContext(bitmap_, &graphics_), Ok);
        ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family_), Ok);
        ASSERT_EQ(GdipCreateFont(family_, 35.0f, FontStyleBoldItalic, UnitPixel, &font_), Ok);
        const GpRect client{0, 0, W, H};
        ASSERT_EQ(GdipCreateLineBrushFromRectWithAngleI(&client, 0x80FFFF00, 0xFF0000FF, -10.0f,
                                                        TRUE, WrapModeTile, &brush_),
                  Ok);
    }
    void TearDown() override {
        GdipDeleteBrush(brush_);
        GdipDeleteFont(font_);
        GdipDeleteFontFamily(family_);
        GdipDeleteGraphics(graphics_);
        GdipDisposeImage(bitmap_);
        EngineTest::TearDown();
    }

    GpStatus Draw(const char16_t* text, INT length = -1, GpRectF layout = {5.0f, 55.0f, 0, 0}) {
        return GdipDrawString(graphics_, text, length, font_, &layout, nullptr, brush_);
    }

    InkBox Ink() const {
        InkBox box;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if ((PixelAt(bitmap_, x, y) >> 24) != 0) {
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                           std::max(box.bottom, y)};
                }
            }
        }
        return box;
    }

    GpBitmap* bitmap_ = nullptr;
    GpGraphics* graphics_ = nullptr;
    GpFontFamily* family_ = nullptr;
    GpFont* font_ = nullptr;
    GpLineGradient* brush_ = nullptr;
};

// Wine's GDI+ with Arial mapped to Liberation Sans inks the pixels (10, 63) to (214, 132); its
// second line sits 39 px below the first where the family's line spacing is 40.25 px, so ours ends
// one row lower.
TEST_F(Title, InkLiesWhereGdiPlusPutsIt) {
    ASSERT_EQ(Draw(u"ZK\nQuorvantide"), Ok);
    const InkBox box = Ink();
    EXPECT_NEAR(box.left, 10, 2);
    EXPECT_NEAR(box.top, 63, 2);
    EXPECT_NEAR(box.right, 214, 2);
    EXPECT_NEAR(box.bottom, 132, 2);
}

TEST_F(Title, GlyphsAreAntialiased) {
    ASSERT_EQ(Draw(u"Z"), Ok);
    int partial = 0;
    for (int y = 55; y < 100; ++y) {
        for (int x = 0; x < 60; ++x) {
            const std::uint32_t alpha = PixelAt(bitmap_, x, y) >> 24;
            partial += alpha > 0 && alpha < 0x80 ? 1 : 0;  // the brush's own alpha is >= 0x80
        }
    }
    EXPECT_GT(partial, 10);
}

// Liberation Sans: cell ascent 1854, line spacing 2355 of 2048 units per em.
TEST_F(Title, LinesStartAtTheCellAscentAndFollowAtTheLineSpacing) {
    ASSERT_EQ(Draw(u"ZK"), Ok);
    const InkBox first = Ink();
    EXPECT_EQ(first.bottom, 86) << "Z's base lies on the baseline, 55 + 31.7";
    EXPECT_NEAR(first.left, 5 + 35.0 / 6, 1.5) << "the leading padding";

    ASSERT_EQ(Draw(u"\nZK"), Ok);
    const InkBox both = Ink();
    const double spacing = 35.0 * 2355 / 2048;
    EXPECT_EQ(both.top, 63);
    EXPECT_NEAR(both.bottom - 86, spacing, 1.0);
    EXPECT_NEAR(both.left, 10, 0) << "both lines start at the same place";
}

TEST_F(Title, LengthAndLayoutRectangleLimitTheInk) {
    ASSERT_EQ(Draw(u"ZK\nQuorvantide", 2), Ok);
    EXPECT_LE(Ink().bottom, 90) << "only the first two characters";
    ASSERT_EQ(Draw(u"ZK\nQuorvantide", 0), Ok);
    ASSERT_EQ(Draw(u"Quorvantide", -1, {100.0f, 100.0f, 40.0f, 20.0f}), Ok);
    const InkBox box = Ink();
    EXPECT_LE(box.right, 140);
    EXPECT_LE(box.bottom, 120);
}

TEST_F(Title, NullArgumentsAreRefused) {
    const GpRectF layout{5.0f, 55.0f, 0, 0};
    EXPECT_EQ(GdipDrawString(nullptr, u"ZK", -1, font_, &layout, nullptr, brush_),
              InvalidParameter);
    EXPECT_EQ(GdipDrawString(graphics_, nullptr, -1, font_, &layout, nullptr, brush_),
              InvalidParameter);
    EXPECT_EQ(GdipDrawString(graphics_, u"ZK", -1, nullptr, &layout, nullptr, brush_),
              InvalidParameter);
    EXPECT_EQ(GdipDrawString(graphics_, u"ZK", -1, font_, nullptr, nullptr, brush_),
              InvalidParameter);
    EXPECT_EQ(GdipDrawString(graphics_, u"ZK", -1, font_, &layout, nullptr, nullptr),
              InvalidParameter);
    EXPECT_EQ(GdipDrawString(graphics_, u"ZK", -2, font_, &layout, nullptr, brush_),
              InvalidParameter);
    EXPECT_TRUE(Ink().Empty());
}

// The title is drawn through the gradient's own span code; a layout rectangle, which clips, sends
// it through cairo instead. Both must ink the same pixels in the same colours, wherever the text
// lies on the bitmap and whatever is under it. The span code blends the two colours exactly
// premultiplied where cairo's pattern approximates that blend with stops, so a source channel
// may differ by one level; where alpha and colour both do, the blend over the background can
// show two.
struct CoveragePathCase {
    const char* name;
    int width, height;
    float x, y;  // layout point
    float angle;
    GpWrapMode wrap;
    bool background;  // a semi-transparent fill under the text, or the bitmap's transparent black
};

const CoveragePathCase COVERAGE_PATH_CASES[] = {
    {"title", 248, 272, 5.0f, 55.0f, -10.0f, WrapModeTile, true},
    {"onto transparent", 248, 272, 5.0f, 55.0f, 200.0f, WrapModeTile, false},
    {"cut off right and bottom", 160, 90, 40.0f, 40.0f, 75.0f, WrapModeTile, true},
    {"cut off left and top", 200, 120, -70.0f, -30.0f, 33.0f, WrapModeTileFlipXY, true},
    {"mirrored", 300, 200, 5.0f, 55.0f, 135.0f, WrapModeTileFlipXY, true},
};

TEST_F(EngineTest, TitleThroughCoverageMatchesCairo) {
    GpFontFamily* family = nullptr;
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
    GpFont* font = nullptr;
    ASSERT_EQ(GdipCreateFont(family, 35.0f, FontStyleBoldItalic, UnitPixel, &font), Ok);
    for (const CoveragePathCase& c : COVERAGE_PATH_CASES) {
        SCOPED_TRACE(c.name);
        const GpRect client{0, 0, c.width, c.height};
        GpLineGradient* title = nullptr;
        ASSERT_EQ(GdipCreateLineBrushFromRectWithAngleI(&client, 0x80FFFF00, 0xFF0000FF, c.angle,
                                                        TRUE, c.wrap, &title),
                  Ok);
        GpLineGradient* under = nullptr;
        ASSERT_EQ(GdipCreateLineBrushFromRectWithAngleI(&client, 0x60FF0000, 0xC000A040, 20.0f,
                                                        TRUE, WrapModeTile, &under),
                  Ok);
        GpBitmap* bitmaps[2] = {NewBitmap(c.width, c.height), NewBitmap(c.width, c.height)};
        const GpRectF layouts[2] = {{c.x, c.y, 0.0f, 0.0f}, {c.x, c.y, 1e5f, 1e5f}};
        for (int i = 0; i < 2; ++i) {
            GpGraphics* graphics = nullptr;
            ASSERT_EQ(GdipGetImageGraphicsContext(bitmaps[i], &graphics), Ok);
            if (c.background) {
                EXPECT_EQ(GdipFillRectangleI(graphics, under, 0, 0, c.width, c.height), Ok);
            }
            EXPECT_EQ(
                GdipDrawString(graphics, u"ZK\nQuorvantide", -1, font, &layouts[i], nullptr, title),
                Ok);
            EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
        }
        int inked = 0;
        int worst = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t ours = PixelAt(bitmaps[0], x, y);
                const std::uint32_t cairos = PixelAt(bitmaps[1], x, y);
                inked += (ours != 0 && !c.background) ? 1 : 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const int a = static_cast<int>(ours >> shift & 0xFF);
                    const int b = static_cast<int>(cairos >> shift & 0xFF);
                    worst = std::max(worst, std::abs(a - b));
                }
            }
        }
        EXPECT_LE(worst, 2);
        if (!c.background) {
            EXPECT_GT(inked, 1000) << "the text is drawn";
        }
        for (GpBitmap* bitmap : bitmaps) {
            EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
        }
        EXPECT_EQ(GdipDeleteBrush(under), Ok);
        EXPECT_EQ(GdipDeleteBrush(title), Ok);
    }
    EXPECT_EQ(GdipDeleteFont(font), Ok);
    EXPECT_EQ(GdipDeleteFontFamily(family), Ok);
}

// A frame's text is rasterised once and kept: drawing something else afterwards must not be
// served the mask of what was drawn before. Each row draws `first`, then `second` through the
// kept masks and through cairo (a clipping layout rectangle), which must agree as above.
struct Drawing {
    const char16_t* text;
    float emSize;
    INT style;
    float x, y;
    int width, height;  // of the bitmap
};

struct MaskChangeCase {
    const char* name;
    Drawing first, second;
};

constexpr Drawing TITLE_DRAWING{
    u"ZK\nQuorvantide", 35.0f, FontStyleBoldItalic, 5.0f, 55.0f, 248, 272};

constexpr Drawing With(Drawing d, const char16_t* text) {
    d.text = text;
    return d;
}
constexpr Drawing WithFont(Drawing d, float emSize, INT style) {
    d.emSize = emSize;
    d.style = style;
    return d;
}
constexpr Drawing At(Drawing d, float x, float y) {
    d.x = x;
    d.y = y;
    return d;
}
constexpr Drawing On(Drawing d, int width, int height) {
    d.width = width;
    d.height = height;
    return d;
}

const MaskChangeCase MASK_CHANGE_CASES[] = {
    {"the same again", TITLE_DRAWING, TITLE_DRAWING},
    {"other text", TITLE_DRAWING, With(TITLE_DRAWING, u"ZK\nQuorvantidf")},
    {"shorter text", TITLE_DRAWING, With(TITLE_DRAWING, u"ZK\nQuorvant")},
    {"other size", TITLE_DRAWING, WithFont(TITLE_DRAWING, 36.0f, FontStyleBoldItalic)},
    {"other style", TITLE_DRAWING, WithFont(TITLE_DRAWING, 35.0f, FontStyleRegular)},
    {"one pixel right", TITLE_DRAWING, At(TITLE_DRAWING, 6.0f, 55.0f)},
    {"one pixel down", TITLE_DRAWING, At(TITLE_DRAWING, 5.0f, 56.0f)},
    // Points of their own, so that the first drawing makes its mask whatever the rows before left;
    // the narrow bitmap cuts through both lines.
    {"a wider bitmap", On(At(TITLE_DRAWING, 5.0f, 60.0f), 60, 272), At(TITLE_DRAWING, 5.0f, 60.0f)},
    {"a narrower bitmap", At(TITLE_DRAWING, 5.0f, 64.0f),
     On(At(TITLE_DRAWING, 5.0f, 64.0f), 60, 272)},
};

TEST_F(EngineTest, KeptMasksFollowTextFontPositionAndSurface) {
    GpFontFamily* family = nullptr;
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
    const GpRect gradientRect{0, 0, 248, 272};
    GpLineGradient* brush = nullptr;
    ASSERT_EQ(GdipCreateLineBrushFromRectWithAngleI(&gradientRect, 0x80FFFF00, 0xFF0000FF, 30.0f,
                                                    TRUE, WrapModeTile, &brush),
              Ok);
    // Draws `d` on a new bitmap, through cairo when `clip`.
    auto draw = [&](const Drawing& d, bool clip) {
        GpFont* font = nullptr;
        EXPECT_EQ(GdipCreateFont(family, d.emSize, d.style, UnitPixel, &font), Ok);
        GpBitmap* const bitmap = NewBitmap(d.width, d.height);
        GpGraphics* graphics = nullptr;
        EXPECT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
        const GpRectF layout{d.x, d.y, clip ? 1e5f : 0.0f, clip ? 1e5f : 0.0f};
        EXPECT_EQ(GdipDrawString(graphics, d.text, -1, font, &layout, nullptr, brush), Ok);
        EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
        EXPECT_EQ(GdipDeleteFont(font), Ok);
        return bitmap;
    };
    for (const MaskChangeCase& c : MASK_CHANGE_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GdipDisposeImage(draw(c.first, false)), Ok);
        GpBitmap* const kept = draw(c.second, false);
        GpBitmap* const cairos = draw(c.second, true);
        int worst = 0;
        int inked = 0;
        for (int y = 0; y < c.second.height; ++y) {
            for (int x = 0; x < c.second.width; ++x) {
                const std::uint32_t ours = PixelAt(kept, x, y);
                const std::uint32_t theirs = PixelAt(cairos, x, y);
                inked += ours != 0 ? 1 : 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    worst = std::max(worst, std::abs(static_cast<int>(ours >> shift & 0xFF) -
                                                     static_cast<int>(theirs >> shift & 0xFF)));
                }
            }
        }
        EXPECT_LE(worst, 2);
        EXPECT_GT(inked, 300) << "the text is drawn";
        EXPECT_EQ(GdipDisposeImage(kept), Ok);
        EXPECT_EQ(GdipDisposeImage(cairos), Ok);
    }
    EXPECT_EQ(GdipDeleteBrush(brush), Ok);
    EXPECT_EQ(GdipDeleteFontFamily(family), Ok);
}

// On a bitmap made for a scaled window the title keeps its place and size in logical pixels and
// is rasterised at the device's size: its ink box is the scale-1 box scaled, and the fill through
// the glyph mask (the gradient walked along device pixels) agrees with cairo's fill of the same
// glyphs with the gradient in world space.
TEST_F(EngineTest, TitleAtADesktopScaleIsDrawnAtTheDeviceSize) {
    GpFontFamily* family = nullptr;
    ASSERT_EQ(GdipCreateFontFamilyFromName(u"Arial", nullptr, &family), Ok);
    GpFont* font = nullptr;
    ASSERT_EQ(GdipCreateFont(family, 35.0f, FontStyleBoldItalic, UnitPixel, &font), Ok);
    const GpRect client{0, 0, 248, 272};
    GpLineGradient* brush = nullptr;
    ASSERT_EQ(GdipCreateLineBrushFromRectWithAngleI(&client, 0x80FFFF00, 0xFF0000FF, 40.0f, TRUE,
                                                    WrapModeTile, &brush),
              Ok);
    struct Drawn {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        int inked = 0;
        int worst = 0;  // between the two fills
    };
    const auto draw = [&](int dpi) {
        const ScaledWindow window(248, 272, dpi);
        GpBitmap* const bitmaps[2] = {NewBitmap(248, 272), NewBitmap(248, 272)};
        const GpRectF layouts[2] = {{5.0f, 55.0f, 0.0f, 0.0f}, {5.0f, 55.0f, 1e5f, 1e5f}};
        for (int i = 0; i < 2; ++i) {
            GpGraphics* graphics = nullptr;
            EXPECT_EQ(GdipGetImageGraphicsContext(bitmaps[i], &graphics), Ok);
            EXPECT_EQ(
                GdipDrawString(graphics, u"ZK\nQuorvantide", -1, font, &layouts[i], nullptr, brush),
                Ok);
            EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
        }
        Drawn drawn;
        for (int y = 0; y < window.dc.height; ++y) {
            for (int x = 0; x < window.dc.width; ++x) {
                const std::uint32_t ours = PixelAt(bitmaps[0], x, y);
                const std::uint32_t cairos = PixelAt(bitmaps[1], x, y);
                if (ours != 0) {
                    ++drawn.inked;
                    drawn.left = std::min(drawn.left, x);
                    drawn.top = std::min(drawn.top, y);
                    drawn.right = std::max(drawn.right, x + 1);
                    drawn.bottom = std::max(drawn.bottom, y + 1);
                }
                for (int shift = 0; shift < 32; shift += 8) {
                    drawn.worst =
                        std::max(drawn.worst, std::abs(static_cast<int>(ours >> shift & 0xFF) -
                                                       static_cast<int>(cairos >> shift & 0xFF)));
                }
            }
        }
        for (GpBitmap* bitmap : bitmaps) {
            EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
        }
        return drawn;
    };
    const Drawn plain = draw(96);
    for (const int dpi : {120, 192, 384}) {
        SCOPED_TRACE(dpi);
        const double s = dpi / 96.0;
        const Drawn scaled = draw(dpi);
        EXPECT_LE(scaled.worst, 2);
        const double slack = 2.0 * s + 1.0;  // a pixel's rounding of each, and the hinting
        EXPECT_NEAR(scaled.left, plain.left * s, slack);
        EXPECT_NEAR(scaled.top, plain.top * s, slack);
        EXPECT_NEAR(scaled.right, plain.right * s, slack);
        EXPECT_NEAR(scaled.bottom, plain.bottom * s, slack);
        EXPECT_NEAR(scaled.inked / (s * s), plain.inked, plain.inked * 0.15);
    }
    // The title's mask at the largest scale is still kept from frame to frame.
    const std::size_t made = GdipEngineGlyphMasksMade();
    draw(384);
    EXPECT_EQ(GdipEngineGlyphMasksMade(), made);
    EXPECT_EQ(GdipDeleteBrush(brush), Ok);
    EXPECT_EQ(GdipDeleteFont(font), Ok);
    EXPECT_EQ(GdipDeleteFontFamily(family), Ok);
}

}  // namespace
