// The images the benchmarks draw: the shipped picture, a 1920 x 1080 JPEG painted at start-up and
// photograph-like JPEGs made by scripts/make-photo at build time (1920 x 1080, and a camera's
// 6000 x 4000), each as data/image.jpg in a working directory of its own under a fresh temporary
// directory.
#pragma once

#include <string>
#include <vector>

namespace bench {

// ShippedAltered, FullHdOther and Photo24Altered differ from Shipped, FullHd and Photo24 in every
// frame's bytes read, for the benchmarks of an image that changes every frame. None is no file at
// all: frames without a background.
enum class Picture {
    Shipped,
    ShippedAltered,
    FullHd,
    FullHdOther,
    Photo,
    Photo24,
    Photo24Altered,
    None
};

// A directory whose data/image.jpg is `picture` (for None, a directory without data/); made once
// per process, removed at exit.
const std::string& WorkingDirectoryWith(Picture picture);
// The bytes of that data/image.jpg.
std::vector<unsigned char> ImageBytes(Picture picture);
// Changes the working directory for the scope; the frame reads ./data/image.jpg from there.
class ScopedWorkingDirectory {
  public:
    explicit ScopedWorkingDirectory(const std::string& directory);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  private:
    std::string previous_;
};

}  // namespace bench
