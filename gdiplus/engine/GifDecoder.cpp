// GIF through giflib's record reader: the first image's lines go straight into the picture's
// pixels, which start transparent black, so that nothing but the picture and one line is held,
// and a small image on a large logical screen touches only its own rows.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gdiplus/engine/Decoders.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "gdiplus/engine/PixelMemory.h"

namespace gdiplus_engine {
namespace {

struct MemoryFile {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t position;
};

int ReadMemory(GifFileType* gif, GifByteType* into, int count) {
    auto* const file = static_cast<MemoryFile*>(gif->UserData);
    const std::size_t taken =
        std::min(file->size - file->position, static_cast<std::size_t>(std::max(count, 0)));
    std::memcpy(into, file->bytes + file->position, taken);
    file->position += taken;
    return static_cast<int>(taken);
}

struct OpenGif {
    MemoryFile file;
    GifFileType* gif;

    OpenGif(const unsigned char* bytes, std::size_t size) : file{bytes, size, 0} {
        int error = 0;
        gif = DGifOpen(&file, ReadMemory, &error);
    }
    ~OpenGif() {
        if (gif != nullptr) {
            DGifCloseFile(gif, nullptr);
        }
    }
    OpenGif(const OpenGif&) = delete;
    OpenGif& operator=(const OpenGif&) = delete;
};

constexpr int NO_TRANSPARENCY = -1;

// The transparent colour index of a graphic control extension, read with the extension's data
// blocks; false when the file ends inside them.
bool SkipExtension(GifFileType* gif, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        return false;
    }
    constexpr int GRAPHICS_CONTROL = 0xF9;
    if (code == GRAPHICS_CONTROL && block != nullptr && block[0] >= 4) {
        transparent = (block[1] & 1) != 0 ? block[4] : NO_TRANSPARENCY;
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
            return false;
        }
    }
    return true;
}

// The picture's rows in the order an interlaced image stores them: every eighth from 0, every
// eighth from 4, every fourth from 2, every second from 1.
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) {
            rows.push_back(y);
        }
        return rows;
    }
    static constexpr int START[] = {0, 4, 2, 1};
    static constexpr int STEP[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = START[pass]; y < height; y += STEP[pass]) {
            rows.push_back(y);
        }
    }
    return rows;
}

// The first image's lines, each entry looked up in its colour table, written where the image
// lies on the screen; what lies beyond the screen is read and dropped.
GpStatus ReadImage(GifFileType* gif, int transparent, cairo_surface_t* surface) {
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* const colours =
        image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    if (colours == nullptr || image.Width <= 0 || image.Height <= 0) {
        return UnknownImageFormat;
    }
    std::uint32_t palette[256] = {};
    for (int i = 0; i < std::min(colours->ColorCount, 256); ++i) {
        const GifColorType& c = colours->Colors[i];
        palette[i] =
            0xFF000000u | std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
    }
    if (transparent != NO_TRANSPARENCY) {
        palette[transparent] = 0;
    }
    const int screenWidth = cairo_image_surface_get_width(surface);
    const int screenHeight = cairo_image_surface_get_height(surface);
    const int left = std::min(image.Left, screenWidth);
    const int columns = std::clamp(screenWidth - image.Left, 0, image.Width);
    unsigned char* const pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<GifPixelType> line(static_cast<std::size_t>(image.Width));
    std::uint32_t everyAlpha = 0xFF;
    for (const int row : RowOrder(image.Height, image.Interlace)) {
        if (DGifGetLine(gif, line.data(), image.Width) == GIF_ERROR) {
            return UnknownImageFormat;
        }
        const int y = image.Top + row;
        if (y >= screenHeight) {
            continue;
        }
        auto* const out =
            reinterpret_cast<std::uint32_t*>(pixels + std::ptrdiff_t{y} * stride) + left;
        for (int x = 0; x < columns; ++x) {
            out[x] = palette[line[static_cast<std::size_t>(x)]];
            everyAlpha &= out[x] >> 24;
        }
    }
    cairo_surface_mark_dirty(surface);
    const bool coversScreen = image.Left == 0 && image.Top == 0 && image.Width >= screenWidth &&
                              image.Height >= screenHeight;
    if (coversScreen && everyAlpha == 0xFF) {
        MarkOpaque(surface);
    }
    return Ok;
}

// giflib keeps a record of every image descriptor read, which would grow with the number of
// frames; only the current one (GifFileType::Image) is needed.
void ForgetSavedImages(GifFileType* gif) {
    GifFreeSavedImages(gif);
    gif->SavedImages = nullptr;
    gif->ImageCount = 0;
}

enum class NextRecord { Image, Trailer, Damaged };

// Reads on to the next image's descriptor or to the trailer, passing over extensions; a graphic
// control extension on the way sets `transparent`.
NextRecord ReadToNextImage(GifFileType* gif, int& transparent) {
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            return NextRecord::Damaged;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            return NextRecord::Trailer;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            if (!SkipExtension(gif, transparent)) {
                return NextRecord::Damaged;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) {
            return NextRecord::Damaged;
        }
        ForgetSavedImages(gif);
        return NextRecord::Image;
    }
}

// A GIF is whole when its records run to the trailer: the later frames are passed over, their
// data read but not decoded. A file cut anywhere before it is refused: a picture may be read while
// it is still being written, and a part of one is not shown.
bool ReachesTrailer(GifFileType* gif) {
    int unused = NO_TRANSPARENCY;
    for (;;) {
        const NextRecord next = ReadToNextImage(gif, unused);
        if (next != NextRecord::Image) {
            return next == NextRecord::Trailer;
        }
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) {
            return false;
        }
        while (block != nullptr) {
            if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
                return false;
            }
        }
    }
}

}  // namespace

GpStatus DecodeGif(const unsigned char* bytes, std::size_t size, cairo_surface_t** pixels) {
    *pixels = nullptr;
    const OpenGif opened(bytes, size);
    GifFileType* const gif = opened.gif;
    if (gif == nullptr) {
        return UnknownImageFormat;
    }
    if (!FitsImageBound(gif->SWidth, gif->SHeight)) {
        return gif->SWidth > 0 && gif->SHeight > 0 ? OutOfMemory : UnknownImageFormat;
    }
    int transparent = NO_TRANSPARENCY;
    if (ReadToNextImage(gif, transparent) != NextRecord::Image) {
        return UnknownImageFormat;
    }
    cairo_surface_t* const surface = CreatePixels(gif->SWidth, gif->SHeight);
    if (surface == nullptr) {
        return OutOfMemory;
    }
    GpStatus status = ReadImage(gif, transparent, surface);
    if (status == Ok && !ReachesTrailer(gif)) {
        status = UnknownImageFormat;
    }
    if (status != Ok) {
        cairo_surface_destroy(surface);
        return status;
    }
    *pixels = surface;
    return Ok;
}

}  // namespace gdiplus_engine
