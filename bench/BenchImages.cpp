/*
 * Makes the benchmarks' picture files on first request and moves the process into the directory
 * that holds one. WorkingDirectoryWith goes through a single Directories object, which takes the
 * bytes from PictureBytes, writes them out and remembers the path; ImageBytes reads the written
 * file back. The bytes come from an existing file or are painted and compressed here, and two of
 * the altered variants are the original with a segment spliced in. ScopedWorkingDirectory does not
 * use that cache: it only switches the current directory and restores it.
 */
#include "bench/BenchImages.h"

#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr int FULL_HD_WIDTH = 1920;
constexpr int FULL_HD_HEIGHT = 1080;
constexpr int JPEG_QUALITY = 90;

// Soft waves with fine detail, so that the file is as costly to decode as a photograph of its
// size; `phase` makes a second picture of the same size whose bytes differ throughout.
std::vector<unsigned char> PaintPattern(int width, int height, double phase) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) * 3);
    // The fixed start value makes every run paint the same noise, so timings compare across runs.
    // The sequence carries on from row to row and wraps modulo 2^32.
    std::uint32_t noise = 0x9E3779B9u;
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // The top five bits give 0 .. 31, so the jitter is -16 .. 15. All three channels of a
            // pixel share it.
            const double jitter = static_cast<double>(noise >> 27) - 16.0;
            const double u = x * 0.013 + phase;
            const double v = y * 0.021 - phase;
            const double channels[3] = {128 + 90 * std::sin(u + std::cos(v)),
                                        128 + 90 * std::sin(v * 1.7 + std::sin(u * 0.6)),
                                        128 + 90 * std::cos((u + v) * 0.8)};
            for (const double c : channels) {
                // The waves span 38 .. 218, so with jitter the values stay within 22 .. 233; the
                // clamp matters only if those constants grow.
                rgb[at++] = static_cast<unsigned char>(std::clamp(c + jitter, 0.0, 255.0));
            }
        }
    }
    return rgb;
}

std::vector<unsigned char> EncodeJpeg(const std::vector<unsigned char>& rgb, int width,
                                      int height) {
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Pitch 0 means tightly packed rows, as PaintPattern lays them out. With a null buffer the
    // library allocates the output itself, which is why it has to be released with tjFree.
    const int result = tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                                   TJSAMP_420, JPEG_QUALITY, 0);
    tjDestroy(compressor);
    if (result != 0) {
        tjFree(jpeg);
        throw std::runtime_error("cannot encode the benchmark picture");
    }
    std::vector<unsigned char> bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    return bytes;
}

// The same picture in other bytes: a comment segment right after the start-of-image marker.
std::vector<unsigned char> WithComment(std::vector<unsigned char> jpeg) {
    // The length field, 4, counts its own two bytes as well as the two of text. The file grows by
    // six bytes and decodes to the same pixels.
    static constexpr unsigned char COMMENT[] = {0xFF, 0xFE, 0x00, 0x04, 'Z', 'K'};
    jpeg.insert(jpeg.begin() + 2, std::begin(COMMENT), std::end(COMMENT));
    return jpeg;
}

// A file that cannot be opened yields an empty vector, which MadePhoto turns into an exception.
std::vector<unsigned char> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> MadePhoto(const char* path) {
    if (std::vector<unsigned char> bytes = ReadFile(path); !bytes.empty()) {
        return bytes;
    }
    throw std::runtime_error(std::string("no photograph at ") + path);
}

std::vector<unsigned char> PictureBytes(Picture picture) {
    switch (picture) {
        case Picture::Shipped:
            return ReadFile(QUORVANTIDE_SHIPPED_IMAGE);
        case Picture::FullHd:
            return EncodeJpeg(PaintPattern(FULL_HD_WIDTH, FULL_HD_HEIGHT, 0.0), FULL_HD_WIDTH,
                              FULL_HD_HEIGHT);
        case Picture::ShippedAltered:
            return WithComment(ReadFile(QUORVANTIDE_SHIPPED_IMAGE));
        case Picture::Photo:
            return MadePhoto(QUORVANTIDE_PHOTO_IMAGE);
        case Picture::Photo24:
            return MadePhoto(QUORVANTIDE_PHOTO24_IMAGE);
        case Picture::Photo24Altered:
            return WithComment(MadePhoto(QUORVANTIDE_PHOTO24_IMAGE));
        // Leaves the switch for the return below it, which paints with phase 1.3 instead of 0.
        case Picture::FullHdOther:
            break;
        case Picture::None:
            return {};
    }
    return EncodeJpeg(PaintPattern(FULL_HD_WIDTH, FULL_HD_HEIGHT, 1.3), FULL_HD_WIDTH,
                      FULL_HD_HEIGHT);
}

// The temporary root and one working directory per picture, removed when the process ends.
class Directories {
  public:
    Directories() {
        std::string pattern = (fs::temp_directory_path() / "quorvantide-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real name only after the call.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        root_ = pattern;
    }
    ~Directories() {
        // With an error code, a failed removal is dropped instead of throwing out of a destructor.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would delete the same root a second time, while the other object still hands out
    // paths in it.
    Directories(const Directories&) = delete;
    Directories& operator=(const Directories&) = delete;

    // Directories are named by enum value, so Shipped lives in "0" under the root. The returned
    // reference stays valid as more pictures are added, because map nodes do not move; a caller
    // may hold two at once.
    const std::string& For(Picture picture) {
        auto found = made_.find(picture);
        if (found == made_.end()) {
            const fs::path directory = root_ / std::to_string(static_cast<int>(picture));
            fs::create_directories(directory);
            if (picture != Picture::None) {
                fs::create_directories(directory / "data");
                WriteFile(directory / "data" / "image.jpg", PictureBytes(picture));
            }
            // Recorded only after the file is written: if making the picture throws, no entry
            // remains and the next request tries again.
            found = made_.emplace(picture, directory.string()).first;
        }
        return found->second;
    }

  private:
    fs::path root_;
    std::map<Picture, std::string> made_;
};

// Built on first use, so the temporary root appears only once a picture is asked for, and
// destroyed at normal process exit, which removes it.
Directories& AllDirectories() {
    static Directories directories;
    return directories;
}

}  // namespace

const std::string& WorkingDirectoryWith(Picture picture) {
    return AllDirectories().For(picture);
}

// Creates the directory first if need be. For None there is no file, so the result is empty.
std::vector<unsigned char> ImageBytes(Picture picture) {
    return ReadFile(fs::path(WorkingDirectoryWith(picture)) / "data" / "image.jpg");
}

// The old directory is saved before the change, so nested scopes unwind in reverse order. The
// current directory belongs to the whole process, not to one thread. If the change throws, the
// destructor does not run and nothing has moved.
ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& directory)
    : previous_(fs::current_path().string()) {
    fs::current_path(directory);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

}  // namespace bench
