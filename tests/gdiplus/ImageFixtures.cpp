/*
 * Makes image files in memory for the decoder tests, some through gdk-pixbuf and TurboJPEG, some
 * byte by byte. Pixel is the one source of the large picture's colours: the encoders are fed from
 * it and ExpectedArgb returns it, so a test can compare decoded pixels with the formula.
 * SmallIndex and PaletteArgb play the same part for the small bitmaps, shared by SmallBmp and
 * SmallBmpArgb. The Declaring functions take a good file and overwrite the size in its header.
 * Encoders that fail throw, so a test never goes on with a broken fixture.
 */
#include "tests/gdiplus/ImageFixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <turbojpeg.h>

#include <cstdio>
#include <stdexcept>

namespace fixtures {
namespace {

// Red rises from 0 in the first column to 255 in the last, green likewise down the rows, and blue
// stays at 64. With alpha, the left half is 128. The colours are not premultiplied, which is how
// gdk-pixbuf takes them.
std::uint32_t Pixel(int x, int y, bool withAlpha) {
    const std::uint32_t alpha = withAlpha && x < WIDTH / 2 ? 128 : 255;
    const auto red = static_cast<std::uint32_t>(x * 255 / (WIDTH - 1));
    const auto green = static_cast<std::uint32_t>(y * 255 / (HEIGHT - 1));
    return alpha << 24 | red << 16 | green << 8 | 64;
}

GdkPixbuf* Picture(bool withAlpha) {
    // The pixbuf has an alpha channel in either case; without alpha it is simply 255 throughout.
    // The caller owns the reference returned.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, WIDTH, HEIGHT);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const std::uint32_t argb = Pixel(x, y, withAlpha);
            // Rows are found by the rowstride, which may be wider than WIDTH * 4. The bytes of a
            // pixel go red, green, blue, alpha, whatever the machine's byte order.
            guchar* p = pixels + y * stride + x * 4;
            p[0] = static_cast<guchar>(argb >> 16);
            p[1] = static_cast<guchar>(argb >> 8);
            p[2] = static_cast<guchar>(argb);
            p[3] = static_cast<guchar>(argb >> 24);
        }
    }
    return pixbuf;
}

Bytes Save(const char* type, bool withAlpha) {
    GdkPixbuf* pixbuf = Picture(withAlpha);
    gchar* buffer = nullptr;
    gsize size = 0;
    const gboolean saved =
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
    // Released before the result is looked at, so that the throw below does not leak it.
    g_object_unref(pixbuf);
    if (!saved) {
        throw std::runtime_error(std::string("cannot encode ") + type);
    }
    Bytes bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

// The CRC that PNG chunks carry, worked out bit by bit without a table, lowest bit first.
std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void PutLittleEndian(Bytes& bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// The palette index of a small bitmap's pixel (at most 40, so that a table of 41 colours serves
// at 8 bits), and the colour of palette entry i.
unsigned SmallIndex(int bits, int x, int y) {
    // At 4 bits, pixel (3, 2) gives (9 + 14) % 16 = 7.
    return static_cast<unsigned>(x * 3 + y * 7) % (1u << bits);
}
std::uint32_t PaletteArgb(unsigned i) {
    // Entry 1 is 0xFF255B0D. As 37 is odd, the 256 possible entries all differ in red.
    return 0xFF000000u | (i * 37 % 256) << 16 | (i * 91 % 256) << 8 | (i * 13 % 256);
}

std::uint32_t LittleEndian32At(const Bytes& bytes, std::size_t at) {
    // Each byte is widened before the shift; otherwise a top byte of 128 or more would be shifted
    // into the sign bit of an int. The caller makes sure that at + 3 is inside the file.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void PutBigEndian32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
}

}  // namespace

std::uint32_t ExpectedArgb(int x, int y, bool withAlpha) {
    return Pixel(x, y, withAlpha);
}

Bytes Png() {
    return Save("png", true);
}
Bytes Bmp() {
    return Save("bmp", false);
}
Bytes Ico() {
    return Save("ico", true);
}
Bytes Tiff() {
    return Save("tiff", true);
}

// The clear code in the middle restarts the table before it fills up to eight codes; without it
// the code size would grow to 4 bits and the later codes would be misread.
Bytes Gif() {
    // GIF89a, 2 x 2, a four-colour table, LZW codes (3 bits each): clear 0 1 clear 2 3 end.
    return {'G',  'I', 'F',  '8',  '9',  'a', 2, 0, 2,    0,    0xF1, 0,    0,  // screen
            0xFF, 0,   0,    0,    0xFF, 0,   0, 0, 0xFF, 0xFF, 0xFF, 0xFF,     // colour table
            ',',  0,   0,    0,    0,    2,   0, 2, 0,    0,                    // image descriptor
            2,    3,   0x44, 0xA8, 0x15, 0,                                     // image data
            ';'};
}

Bytes Jpeg(JpegKind kind) {
    tjhandle compressor = tjInitCompress();
    std::vector<unsigned char> source(static_cast<std::size_t>(WIDTH * HEIGHT * 4));
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const std::uint32_t argb = Pixel(x, y, false);
            unsigned char* p = &source[static_cast<std::size_t>((y * WIDTH + x) * 4)];
            // In Adobe's inverted CMYK, with no black ink, C M Y hold R G B as they are.
            p[0] = static_cast<unsigned char>(argb >> 16);
            p[1] = static_cast<unsigned char>(argb >> 8);
            p[2] = static_cast<unsigned char>(argb);
            p[3] = 255;
        }
    }
    // A null buffer makes tjCompress2 allocate one, which is given back with tjFree once its bytes
    // are copied.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int format = kind == JpegKind::Cmyk ? TJPF_CMYK : TJPF_RGBX;
    // 4:4:4 keeps colour at full resolution, so that quality 95 is the main loss and pixels stay
    // near ExpectedArgb. Both input formats take 4 bytes a pixel, so one source serves every kind.
    const int sampling = kind == JpegKind::Gray ? TJSAMP_GRAY : TJSAMP_444;
    const int flags = kind == JpegKind::Progressive ? TJFLAG_PROGRESSIVE : 0;
    const int result = tjCompress2(compressor, source.data(), WIDTH, 0, HEIGHT, format, &jpeg,
                                   &size, sampling, 95, flags);
    tjDestroy(compressor);
    if (result != 0) {
        throw std::runtime_error("cannot encode JPEG");
    }
    Bytes bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    return bytes;
}

std::uint32_t SmallBmpArgb(int bits, int x, int y) {
    if (bits <= 8) {
        return PaletteArgb(SmallIndex(bits, x, y));
    }
    // Exact for 24 and 32 bits. A 16-bit file keeps less: red 60 is stored as 60 >> 3 = 7 of 31,
    // so a decoded value may differ a little.
    const auto red = static_cast<std::uint32_t>(x * 60);
    const auto green = static_cast<std::uint32_t>(y * 60);
    return 0xFF000000u | red << 16 | green << 8 | 0x80u;
}

// An infoSize of 12 gives the old core header, with 2-byte sizes and 3-byte palette entries; 40
// gives the info header, and more than 40 the later ones. `colours` of 0 means a full palette.
Bytes SmallBmp(int bits, std::uint32_t infoSize, std::uint32_t colours) {
    const bool core = infoSize == 12;
    const std::uint32_t tableEntries = bits <= 8 ? (colours != 0 ? colours : 1u << bits) : 0;
    const bool bitFields = bits == 16 || bits == 32;
    const std::uint32_t masks = bitFields && infoSize == 40 ? 12 : 0;
    const std::uint32_t tableBytes = tableEntries * (core ? 3 : 4);
    // With 8 bits, a 40-byte header and 41 colours the pixels start at 14 + 40 + 0 + 41 * 4 = 218;
    // with 16 bits and the same header, at 14 + 40 + 12 = 66.
    const std::uint32_t pixelOffset = 14 + infoSize + masks + tableBytes;
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32
    // * 4 = 16 bytes.
    const int stride = (SMALL_SIDE * bits + 31) / 32 * 4;
    Bytes bmp = {'B', 'M'};
    PutLittleEndian(bmp, pixelOffset + static_cast<std::uint32_t>(stride * SMALL_SIDE), 4);
    PutLittleEndian(bmp, 0, 4);
    PutLittleEndian(bmp, pixelOffset, 4);
    PutLittleEndian(bmp, infoSize, 4);
    PutLittleEndian(bmp, SMALL_SIDE, core ? 2 : 4);
    PutLittleEndian(bmp, SMALL_SIDE, core ? 2 : 4);
    PutLittleEndian(bmp, 1, 2);
    PutLittleEndian(bmp, static_cast<std::uint32_t>(bits), 2);
    if (!core) {
        constexpr std::uint32_t BITFIELDS = 3;
        const Bytes::size_type infoStart = 14;
        PutLittleEndian(bmp, bitFields ? BITFIELDS : 0, 4);
        PutLittleEndian(bmp, static_cast<std::uint32_t>(stride * SMALL_SIDE), 4);
        PutLittleEndian(bmp, 2835, 4);
        PutLittleEndian(bmp, 2835, 4);
        PutLittleEndian(bmp, colours, 4);
        PutLittleEndian(bmp, 0, 4);
        const std::uint32_t red = bits == 16 ? 0xF800 : 0xFF0000;
        const std::uint32_t green = bits == 16 ? 0x07E0 : 0x00FF00;
        const std::uint32_t blue = bits == 16 ? 0x001F : 0x0000FF;
        // The V4 and V5 headers hold the masks themselves; the info header has them after it.
        for (const std::uint32_t mask : {red, green, blue}) {
            // A larger header without bit fields still gets zeros here, as the masks have a fixed
            // place in it. A plain 40-byte header gets nothing.
            if (bitFields || infoSize > 40) {
                PutLittleEndian(bmp, bitFields ? mask : 0, 4);
            }
        }
        // Fills the rest of a larger header with zeros, so that the palette or pixels begin at the
        // offset written above.
        bmp.resize(infoStart + infoSize + masks, 0);
    }
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        const std::uint32_t argb = PaletteArgb(i);
        // Low byte first gives blue, green, red; the 4-byte form ends in a zero because the alpha
        // is masked off.
        PutLittleEndian(bmp, argb & 0xFFFFFF, core ? 3 : 4);
    }
    // A positive height in the header means that the bottom row is stored first.
    for (int row = SMALL_SIDE - 1; row >= 0; --row) {
        Bytes line(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < SMALL_SIDE; ++x) {
            const std::uint32_t argb = SmallBmpArgb(bits, x, row);
            const std::uint32_t r = argb >> 16 & 0xFF;
            const std::uint32_t g = argb >> 8 & 0xFF;
            const std::uint32_t b = argb & 0xFF;
            if (bits <= 8) {
                const unsigned index = SmallIndex(bits, x, row);
                const int bit = x * bits;
                // The leftmost pixel takes the highest bits of a byte: at 4 bits, x = 0 shifts by
                // 4 and x = 1 by 0. The line starts as zeros, so OR is enough.
                line[static_cast<std::size_t>(bit / 8)] |=
                    static_cast<unsigned char>(index << (8 - bits - bit % 8));
            } else if (bits == 16) {
                // Red 120, green 60 and blue 128 become 15, 15 and 16, packed as 0x79F0 and stored
                // as F0 79.
                const std::uint32_t packed = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
                line[static_cast<std::size_t>(x * 2)] = static_cast<unsigned char>(packed);
                line[static_cast<std::size_t>(x * 2 + 1)] = static_cast<unsigned char>(packed >> 8);
            } else {
                // At 32 bits the fourth byte is written as 0, since the header declares no alpha
                // mask.
                for (int i = 0; i < bits / 8; ++i) {
                    line[static_cast<std::size_t>(x * bits / 8 + i)] =
                        static_cast<unsigned char>((argb & 0xFFFFFF) >> (8 * i));
                }
            }
        }
        bmp.insert(bmp.end(), line.begin(), line.end());
    }
    return bmp;
}

Bytes IcoOfDepths(const std::vector<int>& depths) {
    // gdk-pixbuf writes one image a file; the entries of several are put into one directory.
    std::vector<Bytes> images;
    for (const int depth : depths) {
        GdkPixbuf* pixbuf = Picture(true);
        gchar* buffer = nullptr;
        gsize size = 0;
        const std::string depthText = std::to_string(depth);
        const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "ico", nullptr,
                                                         "depth", depthText.c_str(), nullptr);
        g_object_unref(pixbuf);
        if (!saved) {
            throw std::runtime_error("cannot encode an icon of depth " + depthText);
        }
        images.emplace_back(buffer, buffer + size);
        g_free(buffer);
    }
    constexpr std::size_t ENTRY = 16;
    // The count goes into a single byte, so at most 255 images fit.
    Bytes ico = {0, 0, 1, 0, static_cast<unsigned char>(images.size()), 0};
    // Image data starts after the whole directory: for two images at 6 + 2 * 16 = 38.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + ENTRY * images.size());
    for (const Bytes& image : images) {
        const std::uint32_t imageSize = LittleEndian32At(image, 14);
        // The first 12 bytes of an entry, its length included, stay true in the joined file; only
        // the offset that follows must be new.
        ico.insert(ico.end(), image.begin() + 6, image.begin() + 6 + 12);
        PutLittleEndian(ico, offset, 4);
        offset += imageSize;
    }
    for (const Bytes& image : images) {
        // Read from the source file, whose own offset still applies there. The images must go in
        // the order of the entries, as the offsets above were summed that way.
        const std::uint32_t imageOffset = LittleEndian32At(image, 18);
        ico.insert(ico.end(), image.begin() + imageOffset,
                   image.begin() + imageOffset + LittleEndian32At(image, 14));
    }
    return ico;
}

Bytes PngDeclaring(std::uint32_t width, std::uint32_t height) {
    Bytes png = Png();
    // The IHDR chunk follows the 8-byte signature: length, type, width, height, ..., CRC.
    PutBigEndian32(&png[16], width);
    PutBigEndian32(&png[20], height);
    // Taken after both sizes are in place, over the 4-byte type and the 13 bytes of data, so that
    // a decoder accepts the header and goes by the declared size.
    PutBigEndian32(&png[29], Crc32(&png[12], 17));
    // The second half is dropped, and the closing chunk with it.
    png.resize(png.size() / 2);
    return png;
}

Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = Jpeg(JpegKind::Rgb);
    // Starts after the two-byte start marker; the bound keeps i + 8, the last byte written, inside
    // the file. JPEG headers have no checksum, so changing the bytes is enough.
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // baseline frame header
            // The marker, a 2-byte length and the precision come first, then the height before the
            // width, high byte first: 9000 is 0x23 0x28.
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            return jpeg;
        }
    }
    throw std::runtime_error("no frame header in JPEG");
}

// An existing file is truncated and rewritten under the same inode, not replaced. Empty `bytes`
// leave an empty file.
void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fclose(file);
}

}  // namespace fixtures
