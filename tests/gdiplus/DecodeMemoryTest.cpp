// What decoding takes from the heap: for a file of `size` bytes declaring P pixels, no single
// allocation beyond 4·P + size + 1 MiB, and never more than twice that live at once. This binary
// replaces the C allocator's entry points with counting ones that hand on to glibc's, so that
// every allocation of the decoders' libraries is seen; it cannot run under a sanitizer, which
// replaces them itself.
// Our headers first: GLib defines TRUE and FALSE as macros, which Win32.h declares as constants.
#include "fixtures/ImageFixtures.h"
#include "gdiplus/engine/Decoders.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* memory);
}

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};
std::atomic<std::size_t> largestRequest{0};

// Every request counts, granted or refused: a decoder that asks for gigabytes is at fault even
// where the allocator turns it down.
void NoteRequest(std::size_t requested) {
    std::size_t largest = largestRequest.load(std::memory_order_relaxed);
    while (requested > largest && !largestRequest.compare_exchange_weak(largest, requested)) {
    }
}

void Note(void* memory, std::size_t requested) {
    NoteRequest(requested);
    if (memory == nullptr) {
        return;
    }
    const std::int64_t live =
        liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(memory))) +
        static_cast<std::int64_t>(malloc_usable_size(memory));
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
}

void Forget(void* memory) {
    if (memory != nullptr) {
        liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(memory)));
    }
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    void* const memory = __libc_malloc(size);
    Note(memory, size);
    return memory;
}
void* calloc(std::size_t count, std::size_t size) {
    void* const memory = __libc_calloc(count, size);
    // A product that wraps asks for more than there is.
    Note(memory, count != 0 && size > SIZE_MAX / count ? SIZE_MAX : count * size);
    return memory;
}
void* realloc(void* old, std::size_t size) {
    const std::size_t oldSize = old != nullptr ? malloc_usable_size(old) : 0;
    void* const memory = __libc_realloc(old, size);
    NoteRequest(size);
    if (memory != nullptr || size == 0) {
        liveBytes.fetch_sub(static_cast<std::int64_t>(oldSize));
        Note(memory, size);
    }
    return memory;
}
void free(void* memory) {
    Forget(memory);
    __libc_free(memory);
}
void* memalign(std::size_t alignment, std::size_t size) {
    void* const memory = __libc_memalign(alignment, size);
    Note(memory, size);
    return memory;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
    *memory = memalign(alignment, size);
    return *memory != nullptr || size == 0 ? 0 : ENOMEM;
}
}

namespace {

using fixtures::Bytes;

struct MemoryCase {
    const char* name;
    std::function<Bytes()> bytes;
    std::int64_t declaredPixels;
};

Bytes Finding(const char* name) {
    std::ifstream in(std::filesystem::path(QUORVANTIDE_FUZZ_CORPUS) / "image" / name,
                     std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr int LARGE = 2048;

// A LARGE x LARGE picture saved by gdk-pixbuf as `type`.
Bytes LargeSaved(const char* type) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, LARGE, LARGE);
    gdk_pixbuf_fill(pixbuf, 0x30609080);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
    g_object_unref(pixbuf);
    Bytes bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

int AppendToBytes(GifFileType* gif, const GifByteType* data, int count) {
    auto* const bytes = static_cast<Bytes*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + count);
    return count;
}

// A screen of `side` x `side` with an image of `image` x `image` pixels in its corner.
Bytes GifOnScreen(int side, int image) {
    Bytes bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendToBytes, &error);
    const GifColorType colours[2] = {{0, 0, 0}, {255, 128, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, side, side, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, image, image, false, nullptr);
    std::vector<GifPixelType> line(static_cast<std::size_t>(image), 1);
    for (int y = 0; y < image; ++y) {
        EGifPutLine(gif, line.data(), image);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

// A LARGE x LARGE RGBA TIFF in strips of `rowsPerStrip` rows, deflated.
Bytes LargeTiff(std::uint32_t rowsPerStrip) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("decode-memory-" + std::to_string(getpid()) + ".tif"))
                                 .string();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, LARGE);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, LARGE);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<unsigned char> row(LARGE * 4, 0x80);
    for (int y = 0; y < LARGE; ++y) {
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return bytes;
}

constexpr std::int64_t SQUARE_8192 = std::int64_t{8192} * 8192;
constexpr std::int64_t LARGE_PIXELS = std::int64_t{LARGE} * LARGE;

// Refused files count as declaring nothing: they may take no more than their size and 1 MiB.
const MemoryCase CASES[] = {
    {"bmp asking a 4 GiB colour table at 1 bit",
     [] { return Finding("bmp-4g-colour-table-1-bit"); }, 8 * 23614},
    {"bmp asking a 4 GiB colour table at 8 bits",
     [] { return Finding("bmp-4g-colour-table-8-bit"); }, 10 * 4158},
    {"bmp asking a 4 GiB colour table, 122 wide",
     [] { return Finding("bmp-4g-colour-table-8-bit-wide"); }, 122 * 26},
    {"bmp with no plane and 280 bits", [] { return Finding("bmp-bad-planes-and-depth"); }, 0},
    {"bmp cut inside its info header", [] { return Finding("bmp-cut-inside-info-header"); }, 0},
    {"bmp with a huge info header", [] { return Finding("bmp-huge-info-header"); }, 0},
    {"ico with an entry at 0x7FFFFF00", [] { return Finding("ico-entry-offset-past-end"); }, 0},
    {"gif with a screen beyond the bound", [] { return Finding("gif-huge-logical-screen"); }, 0},
    {"gif of 42 bytes on an 8192 x 8192 screen", [] { return Finding("gif-8192-square-screen"); },
     SQUARE_8192},
    {"tiff with an 8 GiB strip", [] { return Finding("tiff-8192-square-64-samples-one-strip"); },
     SQUARE_8192},
    {"png declaring 8192 x 8192, cut short", [] { return fixtures::PngDeclaring(8192, 8192); },
     SQUARE_8192},
    {"jpeg declaring 8192 x 8192", [] { return fixtures::JpegDeclaring(8192, 8192); }, SQUARE_8192},
    {"png 2048 x 2048", [] { return LargeSaved("png"); }, LARGE_PIXELS},
    {"bmp 2048 x 2048", [] { return LargeSaved("bmp"); }, LARGE_PIXELS},
    {"tiff 2048 x 2048 in one strip", [] { return LargeTiff(LARGE); }, LARGE_PIXELS},
    {"tiff 2048 x 2048 in strips of 16 rows", [] { return LargeTiff(16); }, LARGE_PIXELS},
    {"gif 2048 x 2048", [] { return GifOnScreen(LARGE, LARGE); }, LARGE_PIXELS},
    {"gif of 2 x 2 on a 2048 x 2048 screen", [] { return GifOnScreen(LARGE, 2); }, LARGE_PIXELS},
};

TEST(DecodeMemory, NoFileMakesTheDecoderTakeMoreThanItsPicture) {
    for (const MemoryCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.bytes();
        ASSERT_FALSE(bytes.empty());
        const std::int64_t bound = 4 * c.declaredPixels + static_cast<std::int64_t>(bytes.size()) +
                                   (std::int64_t{1} << 20);
        const std::int64_t before = liveBytes.load();
        peakBytes.store(before);
        largestRequest.store(0);
        cairo_surface_t* pixels = nullptr;
        gdiplus_engine::DecodeImage(bytes.data(), bytes.size(), &pixels);
        const std::int64_t peak = peakBytes.load() - before;
        const auto largest = static_cast<std::int64_t>(largestRequest.load());
        if (pixels != nullptr) {
            cairo_surface_destroy(pixels);
        }
        EXPECT_LE(largest, bound) << "one allocation beyond the bound";
        EXPECT_LE(peak, 2 * bound) << "more than twice the bound live at once";
    }
}

}  // namespace
