// Our engine's frames against an independent GDI+: the same frames dumped by the Linux frame dump
// and by the Windows one under Wine, compared layer by layer.
//
// Where they may differ by design, and the thresholds allow for it:
// - Antialiasing: both antialias lines, text and the texture's filtering, but with rasterizers of
//   their own, so line pixels are matched within 1 px, not exactly.
// - Glyphs: Wine renders "Arial" through Liberation Sans (mapped in the test's prefix) with its
//   own hinting and layout rounding; ours uses the same font through FreeType and cairo. The
//   title's ink box is matched within 2 px on each side.
// - Background: the texture is resampled by each with its own interpolation, so only the mean
//   difference away from lines and title is bounded (3/255 per channel).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // ARGB, opaque in every dump here
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

int Channel(std::uint32_t argb, int shift) {
    return static_cast<int>((argb >> shift) & 0xFF);
}

std::optional<Image> LoadPng(const fs::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    Image image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        image.pixels.insert(image.pixels.end(), row, row + image.width);
    }
    cairo_surface_destroy(surface);
    return image;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct Box {
    int left, top, right, bottom;  // right and bottom exclusive; empty when right <= left
    bool Contains(int x, int y, int margin) const {
        return x >= left - margin && x < right + margin && y >= top - margin && y < bottom + margin;
    }
};

// Over a black window without image the lines are pure green; the title has red or blue in it.
bool IsTitleInk(std::uint32_t argb) {
    return Channel(argb, 16) > 24 || Channel(argb, 0) > 24;
}
bool IsLineInk(std::uint32_t argb, int minimumGreen) {
    return !IsTitleInk(argb) && Channel(argb, 8) >= minimumGreen;
}

Box TitleBox(const Image& image) {
    Box box{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (IsTitleInk(image.At(x, y))) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
    }
    return box;
}

bool HasLineInkNear(const Image& image, int x, int y, int radius) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < image.width && ny < image.height &&
                IsLineInk(image.At(nx, ny), 8)) {
                return true;
            }
        }
    }
    return false;
}

// Clearly visible line pixels of `from` (outside the title) with no line ink within 1 px in `to`.
int UnmatchedLinePixels(const Image& from, const Image& to, const Box& title, int& total) {
    int unmatched = 0;
    total = 0;
    for (int y = 0; y < from.height; ++y) {
        for (int x = 0; x < from.width; ++x) {
            if (title.Contains(x, y, 2) || !IsLineInk(from.At(x, y), 64)) {
                continue;
            }
            ++total;
            unmatched += HasLineInkNear(to, x, y, 1) ? 0 : 1;
        }
    }
    return unmatched;
}

struct FidelityCase {
    const char* name;
    const char* size;
    unsigned tick;
    unsigned tick2;
    int phase;
    int frames;
};

std::ostream& operator<<(std::ostream& out, const FidelityCase& c) {
    return out << c.name;
}

const FidelityCase FIDELITY_CASES[] = {
    {"first_frame", "248x272", 1000, 1000, 0, 1},
    {"turned", "248x272", 50000, 50013, 12345, 1},
    {"large", "400x320", 200000, 200000, -5000, 1},
    {"three_frames", "248x272", 7000, 7000, 400, 3},
};

class Fidelity : public ::testing::TestWithParam<FidelityCase> {
  protected:
    static void SetUpTestSuite() {
        if (!fs::exists(QUORVANTIDE_WINDOWS_FRAMEDUMP)) {
            return;
        }
        // Wine has no Arial of its own; Liberation Sans is the face our engine uses for it too.
        const std::string command =
            Quoted(QUORVANTIDE_WINE_RUN) + " " + Quoted(QUORVANTIDE_FIDELITY_PREFIX) +
            " reg add 'HKCU\\Software\\Wine\\Fonts\\Replacements' /v Arial /d 'Liberation Sans'"
            " /f >/dev/null 2>&1";
        prefixReady_ = std::system(command.c_str()) == 0;
    }

    void SetUp() override {
        if (!fs::exists(QUORVANTIDE_WINDOWS_FRAMEDUMP)) {
            GTEST_SKIP() << "no Windows frame dump at " << QUORVANTIDE_WINDOWS_FRAMEDUMP
                         << ": build the windows preset (or set QUORVANTIDE_WINDOWS_BUILD_DIR)";
        }
        ASSERT_TRUE(prefixReady_) << "could not prepare the Wine prefix";
    }

    // Dumps the case with both frame dumps in a folder of its own, with or without the image.
    std::pair<Image, Image> Dump(bool withImage) {
        const FidelityCase& c = GetParam();
        const fs::path folder =
            fs::current_path() / "fidelity" / c.name / (withImage ? "image" : "no-image");
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (withImage) {
            fs::create_directories(folder / "data");
            fs::copy_file(QUORVANTIDE_DATA_IMAGE, folder / "data" / "image.jpg");
        }
        const std::string options = std::string(" --size ") + c.size + " --tick " +
                                    std::to_string(c.tick) + " --tick2 " + std::to_string(c.tick2) +
                                    " --phase " + std::to_string(c.phase) + " --frames " +
                                    std::to_string(c.frames) + " --fill FF000000";
        const std::string enter = "cd " + Quoted(folder.string()) + " && ";
        const std::string linux =
            enter + Quoted(QUORVANTIDE_LINUX_FRAMEDUMP) + options + " --out linux.png";
        const std::string windows =
            enter + Quoted(QUORVANTIDE_WINE_RUN) + " " + Quoted(QUORVANTIDE_FIDELITY_PREFIX) + " " +
            Quoted(QUORVANTIDE_WINDOWS_FRAMEDUMP) + options + " --out windows.png >/dev/null 2>&1";
        EXPECT_EQ(std::system(linux.c_str()), 0) << linux;
        EXPECT_EQ(std::system(windows.c_str()), 0) << windows;
        auto ours = LoadPng(folder / "linux.png");
        auto theirs = LoadPng(folder / "windows.png");
        EXPECT_TRUE(ours && theirs) << "a frame dump wrote no PNG in " << folder;
        return {ours.value_or(Image{}), theirs.value_or(Image{})};
    }

    static inline bool prefixReady_ = false;
};

TEST_P(Fidelity, LinesTitleAndBackgroundMatchWine) {
    const auto [ours, theirs] = Dump(false);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    ASSERT_FALSE(ours.pixels.empty());

    const Box ourTitle = TitleBox(ours);
    const Box wineTitle = TitleBox(theirs);
    std::cout << GetParam().name << ": title ours " << ourTitle.left << "," << ourTitle.top << "-"
              << ourTitle.right << "," << ourTitle.bottom << ", Wine's " << wineTitle.left << ","
              << wineTitle.top << "-" << wineTitle.right << "," << wineTitle.bottom << "\n";
    EXPECT_NEAR(ourTitle.left, wineTitle.left, 2);
    EXPECT_NEAR(ourTitle.top, wineTitle.top, 2);
    EXPECT_NEAR(ourTitle.right, wineTitle.right, 2);
    EXPECT_NEAR(ourTitle.bottom, wineTitle.bottom, 2);

    const Box title{std::min(ourTitle.left, wineTitle.left), std::min(ourTitle.top, wineTitle.top),
                    std::max(ourTitle.right, wineTitle.right),
                    std::max(ourTitle.bottom, wineTitle.bottom)};
    int oursTotal = 0;
    int theirsTotal = 0;
    const int oursUnmatched = UnmatchedLinePixels(ours, theirs, title, oursTotal);
    const int theirsUnmatched = UnmatchedLinePixels(theirs, ours, title, theirsTotal);
    std::cout << GetParam().name << ": line pixels ours " << oursTotal << " (" << oursUnmatched
              << " unmatched), Wine's " << theirsTotal << " (" << theirsUnmatched
              << " unmatched)\n";
    EXPECT_GT(oursTotal, 100);
    EXPECT_EQ(oursUnmatched, 0);
    EXPECT_EQ(theirsUnmatched, 0);

    if (GetParam().frames > 1) {
        return;  // several frames over one another: the background would hide the pile-up
    }
    const auto [ourFrame, wineFrame] = Dump(true);
    ASSERT_EQ(ourFrame.pixels.size(), wineFrame.pixels.size());
    ASSERT_FALSE(ourFrame.pixels.empty());
    // Away from lines and title: outside the title box and two pixels away from any line ink.
    double difference[3] = {0, 0, 0};
    int counted = 0;
    for (int y = 0; y < ourFrame.height; ++y) {
        for (int x = 0; x < ourFrame.width; ++x) {
            if (title.Contains(x, y, 2) || HasLineInkNear(ours, x, y, 2) ||
                HasLineInkNear(theirs, x, y, 2)) {
                continue;
            }
            ++counted;
            for (int c = 0; c < 3; ++c) {
                difference[c] += std::abs(Channel(ourFrame.At(x, y), 16 - 8 * c) -
                                          Channel(wineFrame.At(x, y), 16 - 8 * c));
            }
        }
    }
    ASSERT_GT(counted, 0);
    for (int c = 0; c < 3; ++c) {
        const double mean = difference[c] / counted;
        std::cout << GetParam().name << ": background mean difference, channel "
                  << "RGB"[c] << ": " << mean << "/255\n";
        EXPECT_LE(mean, 3.0) << "channel "
                             << "RGB"[c];
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, Fidelity, ::testing::ValuesIn(FIDELITY_CASES),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
