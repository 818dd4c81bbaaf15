// The image file replaced by someone else while frames render: by writing a new file and renaming
// it over the old one, and by rewriting the old file in place. Every frame shows one whole picture
// or, where a read caught a rewrite half done, none: never a mixture, never a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "fixtures/ImageFixtures.h"
#include "render/RenderFrame.h"
#include "tests/render/FrameTestSupport.h"
#include "tests/render/LiveObjects.h"
#include "tools/framedump/PngWriter.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

constexpr std::uint32_t BLACK = 0xFF000000;
constexpr std::uint32_t COLOR_A = 0xFF2080C0;
constexpr std::uint32_t COLOR_B = 0xFFC08020;
constexpr int SIDE = 320;
constexpr int PICTURE_SIDE = 64;
constexpr int FRAMES = 400;
// Points outside the fan and the title, spread over the rest of the client area.
constexpr int PROBES[][2] = {{300, 300}, {300, 20}, {20, 300}, {160, 300}, {300, 160}};

Bytes SolidPng(std::uint32_t color) {
    const fs::path file = fs::current_path() / "solid.png";
    std::string error;
    EXPECT_TRUE(WritePng(file.string(), PICTURE_SIDE, PICTURE_SIDE,
                         std::vector<std::uint32_t>(PICTURE_SIDE * PICTURE_SIDE, color), error))
        << error;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    Bytes bytes(static_cast<std::size_t>(fs::file_size(file)));
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
    std::fclose(in);
    return bytes;
}

Bytes SolidJpeg(std::uint32_t color) {
    std::vector<unsigned char> rgb;
    for (int i = 0; i < PICTURE_SIDE * PICTURE_SIDE; ++i) {
        rgb.insert(rgb.end(),
                   {static_cast<unsigned char>(color >> 16), static_cast<unsigned char>(color >> 8),
                    static_cast<unsigned char>(color)});
    }
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, rgb.data(), PICTURE_SIDE, 0, PICTURE_SIDE, TJPF_RGB, &jpeg, &size,
                TJSAMP_444, 95, 0);
    Bytes bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return bytes;
}

void WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// A whole new file, then rename: readers see the old file or the new one.
void ReplaceByRename(const Bytes& bytes) {
    const int fd = open("data/next.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    WriteAll(fd, bytes.data(), bytes.size());
    close(fd);
    std::rename("data/next.tmp", "data/image.jpg");
}

// Truncated, then written in two halves with a pause between: readers may see it empty or half.
void RewriteInPlace(const Bytes& bytes) {
    const int fd = open("data/image.jpg", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::size_t half = bytes.size() / 2;
    WriteAll(fd, bytes.data(), half);
    std::this_thread::yield();
    WriteAll(fd, bytes.data() + half, bytes.size() - half);
    close(fd);
}

enum class Shown { A, B, None, Torn };

Shown WhatTheFrameShows(const platform::headless::Window& window) {
    const std::vector<std::uint32_t> pixels = window.readPixels();
    std::optional<Shown> shown;
    for (const auto& probe : PROBES) {
        const std::uint32_t pixel = PixelAt(window, pixels, probe[0], probe[1]);
        const Shown here = pixel == BLACK                         ? Shown::None
                           : ChannelDistance(pixel, COLOR_A) <= 2 ? Shown::A
                           : ChannelDistance(pixel, COLOR_B) <= 2 ? Shown::B
                                                                  : Shown::Torn;
        if (here == Shown::Torn || (shown && *shown != here)) {
            return Shown::Torn;
        }
        shown = here;
    }
    return *shown;
}

class ImageSwap : public FrameTest {
  protected:
    // Renders frames while a writer thread replaces the picture, each fourth time by rename
    // or, with `inPlace`, every other pair of times by rewriting it in place.
    void RenderWhileSwapping(const Bytes (&pictures)[2], bool inPlace) {
        fs::create_directory("data");
        ReplaceByRename(pictures[0]);
        std::atomic<bool> stop = false;
        std::atomic<int> swaps = 0;
        std::thread writer([&] {
            for (int i = 0; !stop; ++i) {
                if (inPlace && i % 4 >= 2) {
                    RewriteInPlace(pictures[i % 2]);
                } else {
                    ReplaceByRename(pictures[i % 2]);
                }
                ++swaps;
            }
        });
        int counts[4] = {};
        for (int frame = 0; frame < FRAMES; ++frame) {
            // A fresh window each time, so that a frame without a background shows as none.
            platform::headless::Window window(SIDE, SIDE, BLACK);
            RenderFrame(window.handle());
            const Shown shown = WhatTheFrameShows(window);
            ++counts[static_cast<int>(shown)];
            EXPECT_NE(shown, Shown::Torn) << "frame " << frame << " shows neither picture";
            if (const auto live = LiveGdiplusObjects()) {
                EXPECT_EQ(*live, 0u);
            }
        }
        stop = true;
        writer.join();
        std::cout << "frames showing A " << counts[0] << ", B " << counts[1] << ", none "
                  << counts[2] << "; " << swaps << " replacements\n";
        // Both pictures were seen: the frames did follow the file.
        EXPECT_GT(counts[0], 0);
        EXPECT_GT(counts[1], 0);
    }
};

// A read caught mid-rewrite is refused whole: PNG checks itself (chunk CRCs, the end chunk), and
// a JPEG that ends early is refused rather than shown with its missing part filled in.
TEST_F(ImageSwap, PngRenamedOrRewrittenInPlaceShowsOnePictureOrNone) {
    EnterWorkingFolder("image-swap-png", false);
    const Bytes pictures[2] = {SolidPng(COLOR_A), SolidPng(COLOR_B)};
    RenderWhileSwapping(pictures, true);
}

TEST_F(ImageSwap, JpegRenamedOrRewrittenInPlaceShowsOnePictureOrNone) {
    EnterWorkingFolder("image-swap-jpeg", false);
    const Bytes pictures[2] = {SolidJpeg(COLOR_A), SolidJpeg(COLOR_B)};
    RenderWhileSwapping(pictures, true);
}

}  // namespace
