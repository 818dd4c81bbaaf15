// Any bytes as data/image.jpg: loaded the way a frame loads it (from a file, by content), then
// tiled into a small bitmap through a texture brush, plain and turned, as a frame draws it.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gdiplus/GdiPlusFlat.h"

namespace {

// A small square canvas keeps each run cheap while both fills still cover it edge to edge.
constexpr int CANVAS_SIDE = 48;
std::string imagePath;
std::u16string imagePathWide;

// Opening with "wb" truncates the file, so no tail of a longer earlier input stays behind the new
// bytes.
bool WriteImageFile(const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(imagePath.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // An empty input skips fwrite, since its data pointer may be null, and still leaves an empty
    // file to load.
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose stands first so that the file is closed even after a short write; it also flushes, so
    // its result counts.
    return std::fclose(file) == 0 && written;
}

void FillWithTexture(GpGraphics* canvas, GpImage* image, bool turned) {
    GpTexture* texture = nullptr;
    GdipCreateTexture(image, WrapModeTile, &texture);
    if (turned) {
        // Prepending makes the last call act first: a texture point is scaled, then turned, then
        // moved. (8, 0) becomes (5, 0), then about (4.19, 2.72), then (-33.31, 14.97).
        GdipTranslateTextureTransform(texture, -37.5f, 12.25f, MatrixOrderPrepend);
        GdipRotateTextureTransform(texture, 33.0f, MatrixOrderPrepend);
        GdipScaleTextureTransform(texture, 0.625f, 0.625f, MatrixOrderPrepend);
    }
    GdipFillRectangleI(canvas, texture, 0, 0, CANVAS_SIDE, CANVAS_SIDE);
    GdipDeleteBrush(texture);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ULONG_PTR token = 0;
    const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    if (GdiplusStartup(&token, &input, nullptr) != Ok) {
        std::fputs("image fuzzer: GDI+ did not start\n", stderr);
        std::abort();
    }
    std::string folder = (std::filesystem::temp_directory_path() / "qv-image-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("image fuzzer: mkdtemp");
        std::abort();
    }
    imagePath = folder + "/image.jpg";
    imagePathWide.assign(imagePath.begin(), imagePath.end());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Going on after a failed write would test bytes other than this input.
    if (!WriteImageFile(data, size)) {
        std::abort();
    }
    GpImage* image = nullptr;
    GdipLoadImageFromFile(reinterpret_cast<const WCHAR*>(imagePathWide.c_str()), &image);
    GpBitmap* bitmap = nullptr;
    GdipCreateBitmapFromScan0(CANVAS_SIDE, CANVAS_SIDE, 0, PixelFormat32bppARGB, nullptr, &bitmap);
    GpGraphics* canvas = nullptr;
    GdipGetImageGraphicsContext(bitmap, &canvas);
    FillWithTexture(canvas, image, false);
    FillWithTexture(canvas, image, true);
    // The graphics goes before its bitmap: GdipDisposeImage reports a contract violation while a
    // surface still draws on the image.
    GdipDeleteGraphics(canvas);
    GdipDisposeImage(bitmap);
    GdipDisposeImage(image);
    return 0;
}
