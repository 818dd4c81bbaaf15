// On Windows the pixels are a 32-bit top-down DIB section, selected into a memory device context
// that lives as long as the window, so that what one frame drew is there for the next.
#include "platform/headless/HeadlessSurface.h"

// The few GDI32 names this file needs, declared from their documentation.
extern "C" {

typedef void* HGDIOBJ;
typedef struct HBITMAP__* HBITMAP;
typedef void* HANDLE;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                HANDLE section, DWORD offset);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
BOOL WINAPI GdiFlush(void);

}  // extern "C"

namespace {
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
}  // namespace

namespace platform::headless {

struct Surface::Native {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    std::uint32_t* pixels = nullptr;
};

// The Windows program declares no DPI awareness: Windows itself scales what it draws at 96 dpi,
// so a window in memory is never drawn at another scale.
bool Surface::Supports(const DeviceScale& scale) {
    return scale.IsIdentity();
}

Surface::Surface(int width, int height, DeviceScale scale) : native_(std::make_unique<Native>()) {
    (void)scale;  // only scale 1, as Supports says
    native_->dc = CreateCompatibleDC(nullptr);
    if (width <= 0 || height <= 0) {
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: rows run top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    native_->bitmap = CreateDIBSection(native_->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (native_->bitmap == nullptr || bits == nullptr) {
        return;
    }
    native_->pixels = static_cast<std::uint32_t*>(bits);
    native_->previousBitmap = SelectObject(native_->dc, native_->bitmap);
}

Surface::~Surface() {
    if (native_->previousBitmap != nullptr) {
        SelectObject(native_->dc, native_->previousBitmap);
    }
    if (native_->bitmap != nullptr) {
        DeleteObject(native_->bitmap);
    }
    if (native_->dc != nullptr) {
        DeleteDC(native_->dc);
    }
}

HDC Surface::deviceContext() const {
    return native_->dc;
}

std::uint32_t* Surface::pixels() const {
    return native_->pixels;
}

void Surface::flush() const {
    GdiFlush();
}

void Surface::checkReleasedDeviceContext() const {}

}  // namespace platform::headless
