#include <string>
#include <vector>

#include "gdiplus/GdiPlusFlat.h"
#include "tools/framedump/PngWriter.h"

// The encoder calls and the code page conversion, declared from their documentation; the program
// itself never saves an image, so they are not part of the shared GDI+ declarations.
extern "C" {

struct CLSID {
    DWORD data1;
    WORD data2;
    WORD data3;
    BYTE data4[8];
};
struct EncoderParameters;

GpStatus WINGDIPAPI GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* encoder,
                                        const EncoderParameters* encoderParams);
INT WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, const char* multiByte,
                               INT multiByteLength, WCHAR* wideChar, INT wideCharLength);

}  // extern "C"

namespace {

// The built-in PNG encoder.
constexpr CLSID PNG_ENCODER = {
    0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr UINT CP_UTF8 = 65001;

std::u16string Utf16FromUtf8(const std::string& text) {
    const INT length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, std::span<const std::uint32_t> pixels,
              std::string& error) {
    const std::u16string widePath = Utf16FromUtf8(path);
    if (widePath.empty()) {
        error = "the file name is not valid UTF-8";
        return false;
    }
    // GDI+ reads the caller's memory as it is; a copy keeps the input const.
    std::vector<std::uint32_t> copy(pixels.begin(), pixels.end());
    GpBitmap* bitmap = nullptr;
    GpStatus status = GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB,
                                                reinterpret_cast<BYTE*>(copy.data()), &bitmap);
    if (status == Ok) {
        status = GdipSaveImageToFile(bitmap, widePath.c_str(), &PNG_ENCODER, nullptr);
        GdipDisposeImage(bitmap);
    }
    if (status != Ok) {
        error = "GDI+ status " + std::to_string(static_cast<int>(status));
        return false;
    }
    return true;
}
