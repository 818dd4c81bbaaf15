#include "tests/gdiplus/ImageFixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <turbojpeg.h>

#include <cstdio>
#include <stdexcept>

namespace fixtures {
namespace {

std::uint32_t Pixel(int x, int y, bool withAlpha) {
    const std::uint32_t alpha = withAlpha && x < WIDTH / 2 ? 128 : 255;
    const auto red = static_cast<std::uint32_t>(x * 255 / (WIDTH - 1));
    const auto green = static_cast<std::uint32_t>(y * 255 / (HEIGHT - 1));
    return alpha << 24 | red << 16 | green << 8 | 64;
}

GdkPixbuf* Picture(bool withAlpha) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, WIDTH, HEIGHT);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const std::uint32_t argb = Pixel(x, y, withAlpha);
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
    g_object_unref(pixbuf);
    if (!saved) {
        throw std::runtime_error(std::string("cannot encode ") + type);
    }
    Bytes bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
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
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int format = kind == JpegKind::Cmyk ? TJPF_CMYK : TJPF_RGBX;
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

Bytes PngDeclaring(std::uint32_t width, std::uint32_t height) {
    Bytes png = Png();
    // The IHDR chunk follows the 8-byte signature: length, type, width, height, ..., CRC.
    PutBigEndian32(&png[16], width);
    PutBigEndian32(&png[20], height);
    PutBigEndian32(&png[29], Crc32(&png[12], 17));
    png.resize(png.size() / 2);
    return png;
}

Bytes JpegDeclaring(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = Jpeg(JpegKind::Rgb);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // baseline frame header
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            return jpeg;
        }
    }
    throw std::runtime_error("no frame header in JPEG");
}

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
