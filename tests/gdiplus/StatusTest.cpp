// Statuses of the flat calls: before start-up, for null and stale handles, for bad arguments.
#include <functional>
#include <vector>

#include "gdiplus/engine/Engine.h"
#include "tests/gdiplus/EngineTestSupport.h"

namespace {

// Checks which status the flat calls return when they must refuse, in three engine states: never
// started, shut down again, and running. One table of calls with null arguments serves them all;
// it must give GdiplusNotInitialized while the engine is down and InvalidParameter while it runs,
// which shows that the start-up check comes before the argument checks. The plain tests start and
// stop the engine themselves, while those on the fixture need it already running. The later tests
// make real objects, so that a single bad argument or a stale handle is the sole reason for a
// refusal.
struct NamedCall {
    const char* name;
    std::function<GpStatus()> call;
};

// Calls with nothing valid in them; GDI+ must refuse each without touching anything.
std::vector<NamedCall> CallsOnNothing() {
    // Static, so that the captureless lambdas can name them and the out pointers stay valid after
    // this function has returned its table.
    static GpBitmap* bitmap = nullptr;
    static GpGraphics* graphics = nullptr;
    static GpImage* image = nullptr;
    static GpTexture* texture = nullptr;
    static GpPen* pen = nullptr;
    static GpLineGradient* gradient = nullptr;
    static GpFontFamily* family = nullptr;
    static GpFont* font = nullptr;
    static UINT side = 0;
    return {
        {"CreateBitmapFromScan0",
         [] { return GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, nullptr); }},
        {"CreateFromHDC", [] { return GdipCreateFromHDC(nullptr, &graphics); }},
        {"GetImageGraphicsContext", [] { return GdipGetImageGraphicsContext(nullptr, &graphics); }},
        {"DeleteGraphics", [] { return GdipDeleteGraphics(nullptr); }},
        {"LoadImageFromFile", [] { return GdipLoadImageFromFile(nullptr, &image); }},
        {"DisposeImage", [] { return GdipDisposeImage(nullptr); }},
        {"GetImageWidth", [] { return GdipGetImageWidth(nullptr, &side); }},
        {"GetImageHeight", [] { return GdipGetImageHeight(nullptr, &side); }},
        {"CreateTexture", [] { return GdipCreateTexture(nullptr, WrapModeTile, &texture); }},
        {"TranslateTextureTransform",
         [] { return GdipTranslateTextureTransform(nullptr, 1, 1, MatrixOrderPrepend); }},
        {"RotateTextureTransform",
         [] { return GdipRotateTextureTransform(nullptr, 1, MatrixOrderPrepend); }},
        {"ScaleTextureTransform",
         [] { return GdipScaleTextureTransform(nullptr, 1, 1, MatrixOrderPrepend); }},
        {"CreateLineBrushFromRectWithAngleI",
         [] {
             return GdipCreateLineBrushFromRectWithAngleI(nullptr, 0, 0, 0, FALSE, WrapModeTile,
                                                          &gradient);
         }},
        {"DeleteBrush", [] { return GdipDeleteBrush(nullptr); }},
        {"CreatePen1", [] { return GdipCreatePen1(0xFF000000, 2, UnitWorld, nullptr); }},
        {"DeletePen", [] { return GdipDeletePen(nullptr); }},
        {"CreateFontFamilyFromName",
         [] { return GdipCreateFontFamilyFromName(nullptr, nullptr, &family); }},
        {"DeleteFontFamily", [] { return GdipDeleteFontFamily(nullptr); }},
        {"CreateFont", [] { return GdipCreateFont(nullptr, 12, 0, UnitPixel, &font); }},
        {"DeleteFont", [] { return GdipDeleteFont(nullptr); }},
        {"FillRectangleI", [] { return GdipFillRectangleI(nullptr, nullptr, 0, 0, 1, 1); }},
        {"DrawLineI", [] { return GdipDrawLineI(nullptr, pen, 0, 0, 1, 1); }},
        {"DrawImageRectI", [] { return GdipDrawImageRectI(nullptr, bitmap, 0, 0, 1, 1); }},
        {"DrawString",
         [] { return GdipDrawString(nullptr, u"x", 1, nullptr, nullptr, nullptr, nullptr); }},
    };
}

// Runs the whole table, then one creation with a real out pointer. `when` only labels the failure
// messages, as the same checks run before start-up and after shutdown.
void ExpectEveryCallNotInitialized(const char* when) {
    for (const NamedCall& entry : CallsOnNothing()) {
        EXPECT_EQ(entry.call(), GdiplusNotInitialized) << entry.name << " " << when;
    }
    // The table's own bitmap call passes a null out pointer; this one does not, so its refusal
    // cannot be put down to a missing argument.
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &bitmap),
              GdiplusNotInitialized)
        << when;
    EXPECT_EQ(bitmap, nullptr) << when;
    // Counts objects across the engine, so a call that reported failure but still left an object
    // behind would show here.
    EXPECT_EQ(GdipEngineLiveObjectCount(), 0u) << when;
}

// A plain TEST, because the first round needs an engine that is not running.
TEST(EngineNotStarted, EveryCallReportsNotInitializedAndCreatesNothing) {
    ExpectEveryCallNotInitialized("before start-up");
    const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    ULONG_PTR token = 0;
    // An assertion, since the shutdown below needs a token from a successful start.
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    GdiplusShutdown(token);
    ExpectEveryCallNotInitialized("after shutdown");
}

TEST(EngineStartup, RefusesBadInputAndPairsStartsWithShutdowns) {
    ULONG_PTR token = 0;
    const GdiplusStartupInput version2{2, nullptr, FALSE, FALSE};
    const GdiplusStartupInput suppressed{1, nullptr, TRUE, FALSE};
    const GdiplusStartupInput good{1, nullptr, FALSE, FALSE};
    EXPECT_EQ(GdiplusStartup(&token, &version2, nullptr), UnsupportedGdiplusVersion);
    EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), InvalidParameter);
    EXPECT_EQ(GdiplusStartup(nullptr, &good, nullptr), InvalidParameter);
    // The input asks for the background thread to be suppressed, which requires an output
    // structure for the hook functions; the null third argument makes it invalid.
    EXPECT_EQ(GdiplusStartup(&token, &suppressed, nullptr), InvalidParameter);
    // None of the four refused starts may count as a start, or the pairing below would be off by
    // one.
    EXPECT_FALSE(gdiplus_engine::IsStarted());

    // Two starts need two shutdowns: after the first the engine still runs, and only the second
    // stops it.
    ULONG_PTR second = 0;
    ASSERT_EQ(GdiplusStartup(&token, &good, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&second, &good, nullptr), Ok);
    EXPECT_NE(token, 0u);
    GdiplusShutdown(second);
    EXPECT_TRUE(gdiplus_engine::IsStarted());
    GdiplusShutdown(token);
    EXPECT_FALSE(gdiplus_engine::IsStarted());
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class EngineStatus : public EngineTest {};

TEST_F(EngineStatus, NullHandlesAndOutPointersAreRefused) {
    for (const NamedCall& entry : CallsOnNothing()) {
        EXPECT_EQ(entry.call(), InvalidParameter) << entry.name;
    }
    // Live objects from here on, so that each call below has just one null argument to be refused
    // for.
    GpBitmap* bitmap = NewBitmap(4, 4);
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(0xFF00FF00, 2, UnitWorld, &pen), Ok);
    EXPECT_EQ(GdipGetImageGraphicsContext(bitmap, nullptr), InvalidParameter);
    EXPECT_EQ(GdipCreateTexture(bitmap, WrapModeTile, nullptr), InvalidParameter);
    EXPECT_EQ(GdipLoadImageFromFile(u"x.png", nullptr), InvalidParameter);
    EXPECT_EQ(GdipDrawLineI(graphics, nullptr, 0, 0, 1, 1), InvalidParameter);
    EXPECT_EQ(GdipDrawImageRectI(graphics, nullptr, 0, 0, 1, 1), InvalidParameter);
    EXPECT_EQ(GdipFillRectangleI(graphics, nullptr, 0, 0, 1, 1), InvalidParameter);
    GdipDeletePen(pen);
    GdipDeleteGraphics(graphics);
    GdipDisposeImage(bitmap);
}

TEST_F(EngineStatus, StaleAndForeignHandlesAreRefused) {
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(0xFF00FF00, 2, UnitWorld, &pen), Ok);
    GpBitmap* bitmap = NewBitmap(2, 2);
    // A handle of another kind, or one already deleted, is never dereferenced.
    EXPECT_EQ(GdipDeleteBrush(reinterpret_cast<GpBrush*>(pen)), InvalidParameter);
    EXPECT_EQ(GdipDeleteGraphics(reinterpret_cast<GpGraphics*>(bitmap)), InvalidParameter);
    // Succeeds only if the refused brush deletion above left the pen alive.
    EXPECT_EQ(GdipDeletePen(pen), Ok);
    EXPECT_EQ(GdipDeletePen(pen), InvalidParameter);
    // A non-null address that never came from the engine, unlike the stale and wrong-kind handles
    // around it.
    int notAnObject = 0;
    EXPECT_EQ(GdipDisposeImage(reinterpret_cast<GpImage*>(&notAnObject)), InvalidParameter);
    EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
    EXPECT_EQ(GdipDisposeImage(bitmap), InvalidParameter);
}

TEST_F(EngineStatus, BitmapCreation) {
    struct Case {
        INT width, height, stride;
        PixelFormat format;
        bool withScan0;
        GpStatus expected;
    };
    // The fourth row is well formed, 4 pixels of 4 bytes making its stride of 16, so it is refused
    // as unsupported and not as invalid. The fifth would take about 17 GB. The last needs only
    // 160,000 bytes, so its refusal comes from the width and not from the total size.
    const Case cases[] = {
        {0, 4, 0, PixelFormat32bppARGB, false, InvalidParameter},
        {4, -1, 0, PixelFormat32bppARGB, false, InvalidParameter},
        {4, 4, 0, 0x00021808 /* 24bppRGB */, false, InvalidParameter},
        {4, 4, 16, PixelFormat32bppARGB, true, NotImplemented},
        {65535, 65535, 0, PixelFormat32bppARGB, false, OutOfMemory},
        {40000, 1, 0, PixelFormat32bppARGB, false, OutOfMemory},
    };
    // Exactly 4 rows of 16 bytes, as the row with caller memory describes.
    BYTE memory[64] = {};
    for (const Case& c : cases) {
        // Starts as a non-null marker, so the null check after the call proves that a failed
        // creation clears the out pointer.
        GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(&memory);
        EXPECT_EQ(GdipCreateBitmapFromScan0(c.width, c.height, c.stride, c.format,
                                            c.withScan0 ? memory : nullptr, &bitmap),
                  c.expected)
            << c.width << " x " << c.height;
        EXPECT_EQ(bitmap, nullptr);
    }
}

TEST_F(EngineStatus, NewBitmapIsTransparentBlack) {
    GpBitmap* bitmap = NewBitmap(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Zero means all four channels are zero, alpha included.
            EXPECT_EQ(PixelAt(bitmap, x, y), 0u);
        }
    }
    GdipDisposeImage(bitmap);
}

TEST_F(EngineStatus, TextureAndPenArguments) {
    GpBitmap* bitmap = NewBitmap(2, 2);
    GpTexture* texture = nullptr;
    // The wrap modes run from 0 to 4, so 7 lies outside the enumeration; the order 5 and the unit
    // 42 below are out of range likewise.
    EXPECT_EQ(GdipCreateTexture(bitmap, static_cast<GpWrapMode>(7), &texture), InvalidParameter);
    ASSERT_EQ(GdipCreateTexture(bitmap, WrapModeTile, &texture), Ok);
    EXPECT_EQ(GdipTranslateTextureTransform(texture, 1, 1, static_cast<GpMatrixOrder>(5)),
              InvalidParameter);
    GpPen* pen = nullptr;
    EXPECT_EQ(GdipCreatePen1(0xFF000000, 2, static_cast<GpUnit>(42), &pen), InvalidParameter);
    EXPECT_EQ(pen, nullptr);
    // A texture is deleted through the general brush call; Ok also shows that the refused
    // translation left it alive.
    EXPECT_EQ(GdipDeleteBrush(texture), Ok);
    GdipDisposeImage(bitmap);
}

}  // namespace
