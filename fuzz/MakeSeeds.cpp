// Writes the image fuzzer's seeds: one small file for each decoder path a frame can take.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "fixtures/ImageFixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz-make-seeds FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    using fixtures::JpegKind;
    try {
        fixtures::WriteFile(folder + "/rgb.jpg", fixtures::Jpeg(JpegKind::Rgb));
        fixtures::WriteFile(folder + "/gray.jpg", fixtures::Jpeg(JpegKind::Gray));
        fixtures::WriteFile(folder + "/cmyk.jpg", fixtures::Jpeg(JpegKind::Cmyk));
        fixtures::WriteFile(folder + "/progressive.jpg", fixtures::Jpeg(JpegKind::Progressive));
        fixtures::WriteFile(folder + "/picture.png", fixtures::Png());
        fixtures::WriteFile(folder + "/picture.gif", fixtures::Gif());
        fixtures::WriteFile(folder + "/picture.bmp", fixtures::Bmp());
        fixtures::WriteFile(folder + "/picture.ico", fixtures::Ico());
        fixtures::WriteFile(folder + "/picture.tif", fixtures::Tiff());
        // Bitmaps of every header and depth, and an icon of three images, so that the header
        // checks' every branch starts with a file that passes them.
        struct SmallBmp {
            const char* name;
            int bits;
            std::uint32_t infoSize;
        };
        for (const SmallBmp& bmp :
             {SmallBmp{"1-bit", 1, 40}, SmallBmp{"4-bit-core", 4, 12}, SmallBmp{"8-bit-v5", 8, 124},
              SmallBmp{"16-bit", 16, 40}, SmallBmp{"32-bit-v4", 32, 108}}) {
            fixtures::WriteFile(folder + "/" + bmp.name + ".bmp",
                                fixtures::SmallBmp(bmp.bits, bmp.infoSize, 0));
        }
        fixtures::WriteFile(folder + "/three-images.ico", fixtures::IcoOfDepths({24, 32, 16}));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz-make-seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
