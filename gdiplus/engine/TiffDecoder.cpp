// TIFF through libtiff, read from memory band by band straight into the engine's pixels: one
// strip's or one row of tiles' rows at a time, so that nothing but the picture itself and one
// strip or tile row's decoded samples is ever held.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "gdiplus/engine/Decoders.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "gdiplus/engine/PixelMemory.h"

namespace gdiplus_engine {
namespace {

// The file's bytes as libtiff reads them, through the client procedures below.
struct MemoryFile {
    const unsigned char* bytes;
    std::size_t size;
    toff_t position;
};

tmsize_t ReadMemory(thandle_t handle, void* into, tmsize_t count) {
    auto* const file = static_cast<MemoryFile*>(handle);
    if (count <= 0 || file->position >= file->size) {
        return 0;
    }
    const std::size_t left = file->size - static_cast<std::size_t>(file->position);
    const std::size_t taken = std::min(left, static_cast<std::size_t>(count));
    std::memcpy(into, file->bytes + file->position, taken);
    file->position += taken;
    return static_cast<tmsize_t>(taken);
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* const file = static_cast<MemoryFile*>(handle);
    const toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size : 0;
    if (offset > UINT64_MAX - base) {
        return static_cast<toff_t>(-1);
    }
    file->position = base + offset;
    return file->position;
}

int CloseMemory(thandle_t) {
    return 0;
}

toff_t SizeOfMemory(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->size;
}

// The bytes are already in memory: libtiff reads uncompressed strips in place instead of copying.
int MapMemory(thandle_t handle, void** base, toff_t* size) {
    const auto* const file = static_cast<MemoryFile*>(handle);
    *base = const_cast<unsigned char*>(file->bytes);
    *size = file->size;
    return 1;
}

void UnmapMemory(thandle_t, void*, toff_t) {}

// libtiff reports damage through these as well as through its return values; a frame must not
// fill stderr.
int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Closes the TIFF and frees its options together.
struct OpenTiff {
    TIFFOpenOptions* options = nullptr;
    TIFF* tiff = nullptr;
    MemoryFile file;

    OpenTiff(const unsigned char* bytes, std::size_t size, std::uint64_t maxAllocation)
        : options(TIFFOpenOptionsAlloc()), file{bytes, size, 0} {
        if (options == nullptr) {
            return;
        }
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(maxAllocation));
        TIFFOpenOptionsSetErrorHandlerExtR(options, IgnoreMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreMessage, nullptr);
        tiff = TIFFClientOpenExt("image", "r", &file, ReadMemory, RefuseWrite, SeekMemory,
                                 CloseMemory, SizeOfMemory, MapMemory, UnmapMemory, options);
    }
    ~OpenTiff() {
        if (tiff != nullptr) {
            TIFFClose(tiff);
        }
        TIFFOpenOptionsFree(options);
    }
    OpenTiff(const OpenTiff&) = delete;
    OpenTiff& operator=(const OpenTiff&) = delete;
};

// Messages libtiff gives before a TIFF handle exists (a header it cannot read) go to the
// process-wide handlers; this engine is the only reader of TIFF in the process.
void SilenceProcessWideMessages() {
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
}

constexpr std::uint64_t SLACK_BYTES = std::uint64_t{1} << 20;

// The most that one allocation may take while a picture of `pixels` pixels is read from `size`
// bytes: the picture's own ARGB32 memory, the file's size and a mebibyte.
std::uint64_t AllocationBound(std::uint64_t pixels, std::size_t size) {
    return 4 * pixels + size + SLACK_BYTES;
}

// What libtiff's RGBA reader allocates at once for one strip or tile: its decoded samples, for
// each of the colour and alpha planes when they are stored apart.
std::uint64_t BandBufferBytes(TIFF* tiff, const TIFFRGBAImage& image) {
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const std::uint64_t one = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? (image.alpha != 0 ? 4 : 3) : 1;
    return one * planes;
}

// Rows read at once: a strip's, or a row of tiles', so that each is decoded only once.
std::uint32_t BandRows(TIFF* tiff, std::uint32_t height) {
    std::uint32_t rows = height;
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &rows);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    }
    return std::clamp<std::uint32_t>(rows, 1, height);
}

// libtiff's RGBA holds red in the low byte; the surface wants blue there. Colours are already
// multiplied by alpha (the reader premultiplies unassociated alpha); a colour above its alpha
// would break the drawing code's arithmetic, so it is held to it. False when any alpha is below
// 255.
bool ToPremultipliedArgb(std::uint32_t* pixels, std::size_t count) {
    std::uint32_t everyAlpha = 255;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t abgr = pixels[i];
        const std::uint32_t alpha = abgr >> 24;
        everyAlpha &= alpha;
        const auto channel = [&](int shift) { return std::min(abgr >> shift & 0xFF, alpha); };
        pixels[i] = alpha << 24 | channel(0) << 16 | channel(8) << 8 | channel(16);
    }
    return everyAlpha == 255;
}

// The orientations that libtiff's reader turns upside down to put the first row on top; it does
// so within each band it is asked for, so each band goes to the mirrored place.
bool FlipsVertically(std::uint16_t orientation) {
    return orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
           orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
}

GpStatus ReadBands(TIFFRGBAImage& image, TIFF* tiff, cairo_surface_t* surface) {
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    if (cairo_image_surface_get_stride(surface) != static_cast<int>(width * 4)) {
        return UnknownImageFormat;
    }
    auto* const pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    image.req_orientation = ORIENTATION_TOPLEFT;
    const bool flipped = FlipsVertically(image.orientation);
    const std::uint32_t band = BandRows(tiff, height);
    bool opaque = true;
    for (std::uint32_t top = 0; top < height; top += band) {
        const std::uint32_t rows = std::min(band, height - top);
        const std::uint32_t placed = flipped ? height - top - rows : top;
        std::uint32_t* const raster = pixels + static_cast<std::size_t>(placed) * width;
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        if (TIFFRGBAImageGet(&image, raster, width, rows) == 0) {
            return UnknownImageFormat;
        }
        opaque = ToPremultipliedArgb(raster, static_cast<std::size_t>(rows) * width) && opaque;
    }
    cairo_surface_mark_dirty(surface);
    if (opaque) {
        MarkOpaque(surface);
    }
    return Ok;
}

// The first directory's size, read with no allocation beyond the file's size and a mebibyte; or
// false when libtiff cannot read it.
bool DeclaredSize(const unsigned char* bytes, std::size_t size, std::uint32_t& width,
                  std::uint32_t& height) {
    const OpenTiff header(bytes, size, size + SLACK_BYTES);
    return header.tiff != nullptr && TIFFGetField(header.tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
           TIFFGetField(header.tiff, TIFFTAG_IMAGELENGTH, &height) == 1;
}

}  // namespace

GpStatus DecodeTiff(const unsigned char* bytes, std::size_t size, cairo_surface_t** pixels) {
    *pixels = nullptr;
    SilenceProcessWideMessages();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!DeclaredSize(bytes, size, width, height)) {
        return UnknownImageFormat;
    }
    if (!FitsImageBound(width, height)) {
        return OutOfMemory;
    }
    const std::uint64_t bound = AllocationBound(std::uint64_t{width} * height, size);
    const OpenTiff opened(bytes, size, bound);
    TIFF* const tiff = opened.tiff;
    char message[1024] = "";
    TIFFRGBAImage image;
    if (tiff == nullptr || TIFFRGBAImageOK(tiff, message) == 0 ||
        TIFFRGBAImageBegin(&image, tiff, 1, message) == 0) {
        return UnknownImageFormat;
    }
    const std::uint64_t bandBytes = BandBufferBytes(tiff, image);
    GpStatus status = UnknownImageFormat;
    if (image.width != width || image.height != height || bandBytes == 0) {
        status = UnknownImageFormat;
    } else if (bandBytes > bound) {
        status = OutOfMemory;
    } else if (cairo_surface_t* const surface =
                   CreatePixels(static_cast<int>(width), static_cast<int>(height))) {
        status = ReadBands(image, tiff, surface);
        if (status == Ok) {
            *pixels = surface;
        } else {
            cairo_surface_destroy(surface);
        }
    } else {
        status = OutOfMemory;
    }
    TIFFRGBAImageEnd(&image);
    return status;
}

}  // namespace gdiplus_engine
