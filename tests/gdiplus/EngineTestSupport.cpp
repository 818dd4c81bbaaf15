/*
 * Starts the engine for a test and stops it afterwards, and gives tests bitmaps, a scaled window
 * and direct access to pixels. Whatever a test creates must be released before TearDown, which
 * counts the objects still alive. PixelAt and SetPixel both go through PixelAddress, which turns
 * an image handle and a position into an address in the image's cairo surface.
 */
#include "tests/gdiplus/EngineTestSupport.h"

#include <cstdlib>
#include <filesystem>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"

void EngineTest::SetUp() {
    const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
}

void EngineTest::TearDown() {
    // Counted while the engine still runs; EXPECT rather than ASSERT, so that a leak does not skip
    // the shutdown.
    EXPECT_EQ(GdipEngineLiveObjectCount(), 0u) << "objects left alive";
    GdiplusShutdown(token_);
}

GpBitmap* EngineTest::NewBitmap(int width, int height) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap),
              Ok);
    return bitmap;
}

ScaledWindow::ScaledWindow(int logicalWidth, int logicalHeight, int dotsPerInch) {
    const DeviceScale scale{dotsPerInch};
    const int width = scale.DeviceEdge(logicalWidth);
    const int height = scale.DeviceEdge(logicalHeight);
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
    // The device context points into the vector's buffer, so `pixels` must not be resized while
    // the surface lives. Rows are width * 4 bytes, without padding.
    dc = HDC__{pixels.data(), width, height, width * 4, scale};
    EXPECT_EQ(GdipCreateFromHDC(&dc, &surface), Ok);
}

ScaledWindow::~ScaledWindow() {
    GdipDeleteGraphics(surface);
}

namespace {

std::uint32_t* PixelAddress(GpImage* image, int x, int y) {
    gdiplus_engine::Image* const object = gdiplus_engine::ImageFromHandle(image);
    if (object == nullptr || x < 0 || y < 0 || x >= object->PixelWidth() ||
        y >= object->PixelHeight()) {
        ADD_FAILURE() << "no pixel (" << x << ", " << y << ")";
        // A bad position fails the test but still yields a writable address, so callers need no
        // null check.
        static std::uint32_t dummy = 0;
        return &dummy;
    }
    // Drawing that cairo still holds back must reach memory before the bytes are used directly.
    cairo_surface_flush(object->Pixels());
    unsigned char* const data = cairo_image_surface_get_data(object->Pixels());
    const int stride = cairo_image_surface_get_stride(object->Pixels());
    return reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
}

}  // namespace

std::uint32_t PixelAt(GpImage* image, int x, int y) {
    return *PixelAddress(image, x, y);
}

void SetPixel(GpImage* image, int x, int y, std::uint32_t premultipliedArgb) {
    if (gdiplus_engine::Image* const object = gdiplus_engine::ImageFromHandle(image)) {
        object->PixelsForDrawing();  // a loaded picture may be shared with the decoder's memo
    }
    *PixelAddress(image, x, y) = premultipliedArgb;
    // Tells cairo that its memory was written directly, so that it does not go on using anything
    // cached from the old pixels.
    cairo_surface_mark_dirty(gdiplus_engine::ImageFromHandle(image)->Pixels());
}

int ImageWidth(GpImage* image) {
    return gdiplus_engine::ImageFromHandle(image)->Width();
}
int ImageHeight(GpImage* image) {
    return gdiplus_engine::ImageFromHandle(image)->Height();
}

// Makes one code unit of each byte, which suits ASCII text only.
std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string MakeTemporaryDirectory() {
    // mkdtemp writes the real name over the six X in place, so this same string is the directory's
    // path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "gdiplus-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    return pattern;
}
