// Whatever sits at data/image.jpg, a frame is drawn: with the picture where the file serves as
// one, without a background where it cannot, the line fan always, nothing left alive afterwards,
// no growth of memory over many frames, and no wait on a file that never delivers (a FIFO
// without a writer must not block; ctest's timeout catches a hang).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "anim/Animation.h"
#include "fixtures/ImageFixtures.h"
#include "render/RenderFrame.h"
#include "tests/reliability/ResidentMemory.h"
#include "tests/render/FrameTestSupport.h"
#include "tests/render/LiveObjects.h"
#include "tools/framedump/PngWriter.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::JpegKind;

constexpr std::uint32_t BLACK = 0xFF000000;
constexpr int SIDE = 320;
// Beyond the fan's 257 x 257 pixels and below the title.
constexpr int PROBE_X = 300;
constexpr int PROBE_Y = 300;
constexpr std::uint32_t TINY_COLOR = 0xFF6040A0;

enum class Background { Absent, Present, Either };

struct HostileCase {
    const char* name;
    std::function<void(const fs::path& image)> make;
    Background background;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) {
    return out << c.name;
}

std::function<void(const fs::path&)> Content(std::function<Bytes()> bytes) {
    return [bytes](const fs::path& image) { fixtures::WriteFile(image.string(), bytes()); };
}

Bytes Cut(Bytes bytes, double keep) {
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * keep));
    return bytes;
}

// Bytes turned over from `from` on, every third one: headers stay, data is wrong.
Bytes Corrupt(Bytes bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); i += 3) {
        bytes[i] = static_cast<unsigned char>(bytes[i] ^ 0x5A);
    }
    return bytes;
}

Bytes TinyJpeg() {
    const unsigned char rgb[3] = {0x60, 0x40, 0xA0};
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, rgb, 1, 0, 1, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0);
    Bytes bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return bytes;
}

void WriteTinyPng(const fs::path& image) {
    std::string error;
    const std::vector<std::uint32_t> pixel = {TINY_COLOR};
    ASSERT_TRUE(WritePng(image.string(), 1, 1, pixel, error)) << error;
}

// The fixture GIF's two-by-two picture as the first of two frames of a looping animation.
Bytes AnimatedGif() {
    const Bytes still = fixtures::Gif();
    const auto header = still.begin() + 25;  // signature, screen and colour table
    const Bytes frame(header, still.end() - 1);
    static constexpr unsigned char LOOP[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                             'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
    static constexpr unsigned char DELAY[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
    Bytes gif(still.begin(), header);
    gif.insert(gif.end(), std::begin(LOOP), std::end(LOOP));
    for (int i = 0; i < 2; ++i) {
        gif.insert(gif.end(), std::begin(DELAY), std::end(DELAY));
        gif.insert(gif.end(), frame.begin(), frame.end());
    }
    gif.push_back(';');
    return gif;
}

// Inputs the fuzzers found, kept in the repository.
std::function<void(const fs::path&)> FuzzFinding(const char* name) {
    return [name](const fs::path& image) {
        fs::copy_file(fs::path(QUORVANTIDE_FUZZ_CORPUS) / "image" / name, image,
                      fs::copy_options::overwrite_existing);
    };
}

const HostileCase HOSTILE_CASES[] = {
    {"empty_file", Content([] { return Bytes{}; }), Background::Absent},
    {"text_named_jpeg", Content([] { return Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'}; }),
     Background::Absent},
    {"truncated_jpeg", Content([] { return Cut(fixtures::Jpeg(JpegKind::Rgb), 0.6); }),
     Background::Either},
    {"jpeg_cut_in_header", Content([] { return Cut(fixtures::Jpeg(JpegKind::Rgb), 0.05); }),
     Background::Absent},
    {"corrupt_jpeg", Content([] { return Corrupt(fixtures::Jpeg(JpegKind::Rgb), 300); }),
     Background::Either},
    {"truncated_png", Content([] { return Cut(fixtures::Png(), 0.6); }), Background::Absent},
    {"corrupt_png", Content([] { return Corrupt(fixtures::Png(), 40); }), Background::Either},
    {"truncated_gif", Content([] { return Cut(fixtures::Gif(), 0.6); }), Background::Either},
    {"corrupt_gif", Content([] { return Corrupt(fixtures::Gif(), 13); }), Background::Either},
    {"truncated_bmp", Content([] { return Cut(fixtures::Bmp(), 0.6); }), Background::Either},
    {"corrupt_bmp", Content([] { return Corrupt(fixtures::Bmp(), 10); }), Background::Either},
    {"jpeg_declaring_65535_square", Content([] { return fixtures::JpegDeclaring(65535, 65535); }),
     Background::Absent},
    {"png_declaring_65535_square", Content([] { return fixtures::PngDeclaring(65535, 65535); }),
     Background::Absent},
    {"progressive_jpeg", Content([] { return fixtures::Jpeg(JpegKind::Progressive); }),
     Background::Present},
    {"cmyk_jpeg", Content([] { return fixtures::Jpeg(JpegKind::Cmyk); }), Background::Present},
    {"one_pixel_jpeg", Content(TinyJpeg), Background::Present},
    {"one_pixel_png", WriteTinyPng, Background::Present},
    {"animated_gif", Content(AnimatedGif), Background::Present},
    {"directory", [](const fs::path& image) { fs::create_directory(image); }, Background::Absent},
    {"fifo_without_writer",
     [](const fs::path& image) { ASSERT_EQ(mkfifo(image.c_str(), 0600), 0); }, Background::Absent},
    {"symlink_loop", [](const fs::path& image) { fs::create_symlink(image.filename(), image); },
     Background::Absent},
    {"dangling_symlink", [](const fs::path& image) { fs::create_symlink("nowhere.jpg", image); },
     Background::Absent},
    {"bmp_with_huge_info_header", FuzzFinding("bmp-huge-info-header"), Background::Absent},
    {"bmp_with_no_plane_and_280_bits", FuzzFinding("bmp-bad-planes-and-depth"), Background::Absent},
    {"bmp_cut_inside_its_info_header", FuzzFinding("bmp-cut-inside-info-header"),
     Background::Absent},
    {"gif_with_huge_logical_screen", FuzzFinding("gif-huge-logical-screen"), Background::Absent},
    // A two-by-two image on an 8192 x 8192 screen in 42 bytes: gdk-pixbuf's loader held its
    // picture of the screen beside the engine's copy, 520 MiB at the peak.
    {"gif_with_8192_square_screen", FuzzFinding("gif-8192-square-screen"), Background::Either},
    // Colour counts of 0xFFFFFFFF, for which the BMP loader would allocate a 4 GiB table.
    {"bmp_asking_4g_colour_table_at_1_bit", FuzzFinding("bmp-4g-colour-table-1-bit"),
     Background::Absent},
    {"bmp_asking_4g_colour_table_at_8_bits", FuzzFinding("bmp-4g-colour-table-8-bit"),
     Background::Absent},
    {"bmp_asking_4g_colour_table_122_wide", FuzzFinding("bmp-4g-colour-table-8-bit-wide"),
     Background::Absent},
    // An icon entry at offset 0x7FFFFF00, for which the ICO loader would allocate 2 GiB.
    {"ico_with_entry_past_its_end", FuzzFinding("ico-entry-offset-past-end"), Background::Absent},
    {"ico", Content(fixtures::Ico), Background::Present},
    {"tiff", Content(fixtures::Tiff), Background::Present},
    // 8192 x 8192 pixels of 64 16-bit samples in one deflated strip of a few bytes, for which
    // libtiff's whole-picture reader would allocate 8 GiB.
    {"tiff_with_an_8_gib_strip", FuzzFinding("tiff-8192-square-64-samples-one-strip"),
     Background::Absent},
};

class HostileFile : public FrameTest, public ::testing::WithParamInterface<HostileCase> {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        EnterWorkingFolder(std::string("hostile-") + GetParam().name, false);
        fs::create_directory("data");
        GetParam().make(fs::path("data") / "image.jpg");
    }
};

// A frame over a black window: the fan's green ink is there, and the probe pixel tells whether a
// background was drawn.
struct FrameOutcome {
    bool fanDrawn;
    bool backgroundDrawn;
};

FrameOutcome RenderOneFrame() {
    platform::headless::Window window(SIDE, SIDE, BLACK);
    const std::int32_t phase = linePhase + 50;
    RenderFrame(window.handle());
    const std::vector<std::uint32_t> pixels = window.readPixels();
    const PixelBox fan = FanBox(phase, SIDE, SIDE);
    int greenInk = 0;
    for (int y = fan.top; y < fan.bottom; ++y) {
        for (int x = fan.left; x < fan.right; ++x) {
            greenInk += Green(PixelAt(window, pixels, x, y)) >= 200 ? 1 : 0;
        }
    }
    EXPECT_EQ(window.outstandingDcs(), 0);
    return {greenInk > 20, PixelAt(window, pixels, PROBE_X, PROBE_Y) != BLACK};
}

void ExpectFrame(const FrameOutcome& outcome, Background expected) {
    EXPECT_TRUE(outcome.fanDrawn) << "no line fan";
    if (expected == Background::Absent) {
        EXPECT_FALSE(outcome.backgroundDrawn) << "a background where the file cannot serve";
    } else if (expected == Background::Present) {
        EXPECT_TRUE(outcome.backgroundDrawn) << "no background from a decodable picture";
    }
    if (const auto live = LiveGdiplusObjects()) {
        EXPECT_EQ(*live, 0u);
    }
}

TEST_P(HostileFile, FrameDrawnWithoutWhatTheFileCannotGive) {
    testing::internal::CaptureStderr();
    ExpectFrame(RenderOneFrame(), GetParam().background);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a frame wrote to stderr";
}

TEST_P(HostileFile, ManyFramesLeaveNothingBehind) {
    constexpr int WARM_UP = 30;
    // Under AddressSanitizer a frame costs ten times as much and memory is not measured.
    constexpr int FRAMES = RESIDENT_MEMORY_MEANINGFUL ? 300 : 2 * WARM_UP;
    // Generous: allocator caches and fontconfig's may grow a little; a leak of even one picture
    // per frame would be hundreds of megabytes.
    constexpr std::size_t GROWTH_BOUND = 24u << 20;
    std::size_t warm = 0;
    for (int frame = 0; frame < FRAMES; ++frame) {
        ExpectFrame(RenderOneFrame(), GetParam().background);
        if (frame + 1 == WARM_UP) {
            warm = ResidentBytes();
        }
        if (HasFailure()) {
            return;
        }
    }
    if (!RESIDENT_MEMORY_MEANINGFUL) {
        GTEST_SKIP() << "resident memory is not measured under AddressSanitizer (quarantine)";
    }
    const std::size_t last = ResidentBytes();
    EXPECT_LE(last, warm + GROWTH_BOUND) << "resident memory grew from " << warm << " to " << last;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

class UnreadableFile : public FrameTest {};

// Permission bits do not stop root, which CI runs as: there the frame is drawn by a child that
// has given up root first.
TEST_F(UnreadableFile, FrameDrawnWithoutBackground) {
    EnterWorkingFolder("hostile-unreadable", false);
    fs::create_directory("data");
    fixtures::WriteFile("data/image.jpg", fixtures::Jpeg(JpegKind::Rgb));
    ASSERT_EQ(chmod("data/image.jpg", 0), 0);
    if (geteuid() != 0) {
        ExpectFrame(RenderOneFrame(), Background::Absent);
        return;
    }
    // Nobody must be able to reach the folder for the test to mean anything.
    fs::permissions(fs::current_path(), fs::perms::others_exec, fs::perm_options::add);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t NOBODY = 65534;
        if (setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0) {
            _exit(77);
        }
        const FrameOutcome outcome = RenderOneFrame();
        const auto live = LiveGdiplusObjects();
        _exit(outcome.fanDrawn && !outcome.backgroundDrawn && live.value_or(0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "running as root without the right to become nobody: permission bits "
                        "do not stop root from reading, so no file is unreadable here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the frame as nobody had a background or no fan";
}

}  // namespace
