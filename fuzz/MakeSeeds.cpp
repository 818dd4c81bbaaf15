// Writes the image fuzzer's seeds: one small file for each decoder path a frame can take.
#include <cstdio>
#include <exception>
#include <string>

#include "tests/gdiplus/ImageFixtures.h"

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
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz-make-seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
