// The program on Wayland, in its own folder, under a private headless sway (run as nobody, the
// program as the test's user) and under weston: its window as the compositor has it, what it
// shows, the keys, clicks and closes that end it and those that do not, its sharpness at scale 2,
// the close box alone in libdecor's frame, and a compositor that goes away. Input is real
// (wtype's virtual keyboard, the seat's cursor over a virtual pointer), and the pixels are the
// compositor's (grim, weston-screenshooter).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProjectIdentity.h"
#include "tests/e2e/Pictures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Sway.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/Weston.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::BoundingBox;
using e2e::CountPixels;
using e2e::FractionOfPixels;
using e2e::IsNear;
using e2e::IsStrongFanGreen;
using e2e::Rgb;
using test_support::Capture;
using test_support::ChildProcess;
using test_support::SwayCompositor;
using test_support::SwayOptions;
using test_support::SwayRect;
using test_support::SwayWindow;
using test_support::WaitUntil;
using test_support::WestonCompositor;

constexpr const char* CAPTION = "ZK Quorvantide GDI+";
// The client area that the template gives at 96 dpi, and its OK button's middle.
constexpr int CLIENT_WIDTH = 248;
constexpr int CLIENT_HEIGHT = 272;
constexpr int OK_X = 130 + 60 / 2;
constexpr int OK_Y = 90 + 22 / 2;
// A close ends the program within milliseconds; the deadline is what a loaded machine may need.
constexpr auto EXIT_DEADLINE = 30s;
// How long a case waits to see that what is no close has not ended the program.
constexpr auto NO_EXIT_PAUSE = 1s;
constexpr auto WINDOW_DEADLINE = 20s;
constexpr Rgb RED{255, 0, 0};
// JPEG's colour conversion and rounding move a solid colour by a few levels.
constexpr int DECODED_TOLERANCE = 40;
// The fan's end points lie in 0..254 logical pixels.
constexpr int FAN_REACH = 255;

// The program in a folder of its own below the build tree, with a solid red picture as
// data/image.jpg unless a case wants none, on the compositor of the given environment.
class Program {
  public:
    Program(const std::map<std::string, std::string>& compositor, bool withPicture) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder_ = fs::path(WAYLAND_WORK_ROOT) / name;
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "data");
        if (withPicture) {
            pictureWritten_ =
                e2e::WriteSolidImage(folder_ / "data" / "image.jpg", e2e::ImageFormat::Jpeg, RED);
        }
        std::map<std::string, std::string> environment = compositor;
        environment["QUORVANTIDE_PLATFORM"] = "wayland";
        process_ = std::make_unique<ChildProcess>(
            "env", std::vector<std::string>{"-C", folder_.string(), WAYLAND_PROGRAM}, environment);
    }

    bool pictureWritten() const { return pictureWritten_; }
    ChildProcess& process() { return *process_; }
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = EXIT_DEADLINE) {
        return process_->waitForExit(timeout);
    }

  private:
    fs::path folder_;
    bool pictureWritten_ = false;
    std::unique_ptr<ChildProcess> process_;
};

// Every 2 x 2 block of device pixels alike is what a window drawn at scale 1 and enlarged by the
// compositor shows; the share of blocks that differ within tells a window drawn at the scale.
double FractionOfMixedBlocks(const Capture& capture) {
    int mixed = 0, blocks = 0;
    for (int y = 0; y + 1 < capture.height; y += 2) {
        for (int x = 0; x + 1 < capture.width; x += 2) {
            const std::uint32_t pixel = capture.at(x, y);
            mixed += capture.at(x + 1, y) != pixel || capture.at(x, y + 1) != pixel ||
                             capture.at(x + 1, y + 1) != pixel
                         ? 1
                         : 0;
            ++blocks;
        }
    }
    return blocks > 0 ? static_cast<double>(mixed) / blocks : 0;
}

class OnSway : public ::testing::Test {
  protected:
    explicit OnSway(const SwayOptions& options = {}) : sway_(options) {}

    void SetUp() override { ASSERT_TRUE(sway_.running()) << sway_.failure(); }

    // Starts the program and waits until sway has placed its window.
    ::testing::AssertionResult start(bool withPicture = true) {
        program_ = std::make_unique<Program>(sway_.clientEnvironment(), withPicture);
        if (withPicture && !program_->pictureWritten()) {
            return ::testing::AssertionFailure() << "cannot write the picture";
        }
        const auto found = sway_.waitForWindow(QUORVANTIDE_APP_ID, WINDOW_DEADLINE);
        if (!found) {
            program_->process().kill();
            return ::testing::AssertionFailure()
                   << "no window with app id " << QUORVANTIDE_APP_ID
                   << "; stderr: " << program_->process().standardError();
        }
        window_ = *found;
        return ::testing::AssertionSuccess();
    }

    // The client area's point, on the layout.
    bool clickAt(int x, int y) {
        return sway_.click(window_.content().x + x, window_.content().y + y);
    }

    void expectEndsWithZero(const std::string& how) {
        const auto status = program_->waitForExit();
        ASSERT_TRUE(status) << "still running after " << how;
        EXPECT_EQ(*status, 0) << "after " << how
                              << "; stderr: " << program_->process().standardError();
    }

    void expectStillRunning(const std::string& after) {
        EXPECT_FALSE(program_->waitForExit(NO_EXIT_PAUSE)) << after << " ended the program";
    }

    SwayCompositor sway_;
    std::unique_ptr<Program> program_;
    SwayWindow window_;
};

TEST_F(OnSway, WindowFloatsWithItsTitleAppIdAndTheTemplatesClientSize) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(window_.floating) << "a window of a fixed size is not tiled";
    EXPECT_EQ(window_.title, CAPTION);
    EXPECT_EQ(window_.appId, QUORVANTIDE_APP_ID);
    EXPECT_EQ(window_.pid, program_->process().pid());
    EXPECT_EQ(window_.windowRect.width, CLIENT_WIDTH);
    EXPECT_EQ(window_.windowRect.height, CLIENT_HEIGHT);
    // sway draws the frame: the container is larger than the client by its border and title.
    EXPECT_GT(window_.rect.height, window_.windowRect.height);
}

TEST_F(OnSway, AGrabShowsThePictureAndTheFan) {
    ASSERT_TRUE(start());
    std::optional<Capture> shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = sway_.grab(window_.content());
            return shot && CountPixels(*shot, IsStrongFanGreen) > 300;
        },
        10s))
        << "no fan in view";
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, CLIENT_WIDTH);
    EXPECT_EQ(shot->height, CLIENT_HEIGHT);
    EXPECT_GT(FractionOfPixels(*shot, IsNear(RED, DECODED_TOLERANCE)), 0.4) << "no picture";
}

// Ways of ending the dialog: the keys of its rules, a click on OK, the compositor's close.
struct Close {
    const char* name;
    bool (*act)(OnSway& test);
};

class OnSwayClose : public OnSway, public ::testing::WithParamInterface<Close> {
  public:
    bool focusAndType(const std::string& key, const std::vector<std::string>& modifiers = {}) {
        return sway_.focus(QUORVANTIDE_APP_ID) && sway_.typeKey(key, modifiers);
    }
    bool clickOk() { return clickAt(OK_X, OK_Y); }
    bool closeByCompositor() { return sway_.focus(QUORVANTIDE_APP_ID) && sway_.closeFocused(); }
};

const Close CLOSES[] = {
    {"Enter", [](OnSway& t) { return static_cast<OnSwayClose&>(t).focusAndType("Return"); }},
    {"KeypadEnter",
     [](OnSway& t) { return static_cast<OnSwayClose&>(t).focusAndType("KP_Enter"); }},
    {"Escape", [](OnSway& t) { return static_cast<OnSwayClose&>(t).focusAndType("Escape"); }},
    // The focused OK button, pressed by keyboard.
    {"SpaceOnOk", [](OnSway& t) { return static_cast<OnSwayClose&>(t).focusAndType("space"); }},
    {"AltF4", [](OnSway& t) { return static_cast<OnSwayClose&>(t).focusAndType("F4", {"alt"}); }},
    {"ClickOnOk", [](OnSway& t) { return static_cast<OnSwayClose&>(t).clickOk(); }},
    // swaymsg kill: xdg_toplevel.close, as a close box or a window list's close sends it.
    {"CompositorClose", [](OnSway& t) { return static_cast<OnSwayClose&>(t).closeByCompositor(); }},
};

TEST_P(OnSwayClose, EndsWithZero) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(GetParam().act(*this));
    expectEndsWithZero(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Ways, OnSwayClose, ::testing::ValuesIn(CLOSES),
                         [](const ::testing::TestParamInfo<Close>& close) {
                             return std::string(close.param.name);
                         });

// Keys a dialog with only an OK button does nothing with, Alt alone and F4 without it included;
// then the keyboard still works. Each wtype run also replaces the seat's keyboard and keymap.
TEST_F(OnSway, KeysThatAreNoCommandLeaveItOpen) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(sway_.focus(QUORVANTIDE_APP_ID));
    for (const char* key : {"Tab", "a", "F4", "Alt_L", "Delete", "Left", "BackSpace", "F1"}) {
        ASSERT_TRUE(sway_.typeKey(key)) << key;
    }
    expectStillRunning("a key that is no command");
    ASSERT_TRUE(sway_.typeKey("Escape"));
    expectEndsWithZero("Escape after the other keys");
}

// A press on OK released outside it is no click; a click afterwards still is one.
TEST_F(OnSway, PressOnOkReleasedOutsideLeavesItOpen) {
    ASSERT_TRUE(start());
    const SwayRect content = window_.content();
    ASSERT_TRUE(sway_.movePointer(content.x + OK_X, content.y + OK_Y));
    ASSERT_TRUE(sway_.pressButton());
    ASSERT_TRUE(sway_.movePointer(content.x + 20, content.y + CLIENT_HEIGHT - 20));
    ASSERT_TRUE(sway_.releaseButton());
    expectStillRunning("a release outside OK");
    ASSERT_TRUE(clickAt(OK_X, OK_Y));
    expectEndsWithZero("a click on OK");
}

TEST_F(OnSway, LostCompositorEndsItWithOneAndAMessage) {
    ASSERT_TRUE(start());
    sway_.kill();
    const auto status = program_->waitForExit();
    ASSERT_TRUE(status) << "still running without its compositor";
    EXPECT_EQ(*status, 1);
    const std::string errors = program_->process().standardError();
    EXPECT_EQ(errors.rfind("quorvantide: ", 0), 0u) << errors;
}

// The columns of a title bar where its symbols are drawn, in runs apart from each other by more
// than a symbol's own gaps; each run with whether any of its pixels is bright, as an available
// button's symbol and the title are drawn on an active window.
struct SymbolRun {
    int left, right;
    bool bright;
};

int ChannelsApart(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) {
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                       static_cast<int>((b >> shift) & 0xFF)));
    }
    return most;
}

std::vector<SymbolRun> SymbolRunsOfTitleBar(const Capture& shot, int barHeight) {
    constexpr int GAP = 6;
    constexpr std::uint32_t WHITE = 0xFFFFFF;
    const std::uint32_t background = shot.at(0, barHeight / 2);
    std::vector<SymbolRun> runs;
    int lastDrawn = -GAP - 1;
    for (int x = 0; x < shot.width; ++x) {
        bool drawn = false, bright = false;
        for (int y = 0; y < barHeight; ++y) {
            const std::uint32_t pixel = shot.at(x, y);
            drawn |= ChannelsApart(pixel, background) > 16;
            bright |= ChannelsApart(pixel, WHITE) < 0x40;
        }
        if (!drawn) {
            continue;
        }
        if (x - lastDrawn > GAP) {
            runs.push_back({x, x, false});
        }
        runs.back().right = x;
        runs.back().bright |= bright;
        lastDrawn = x;
    }
    return runs;
}

// libdecor draws the frame where the compositor leaves it to the client (weston, GNOME; sway on
// `border csd`). The dialog's caption has a close box alone: libdecor 0.1 still lays out its
// minimize and maximize buttons, but draws an unavailable button's symbol dark on an active
// window, and only the close box's bright.
TEST_F(OnSway, LibdecorsFrameOffersTheCloseBoxAlone) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(sway_.command("[app_id=\"" + std::string(QUORVANTIDE_APP_ID) + "\"] border csd"));
    ASSERT_TRUE(sway_.focus(QUORVANTIDE_APP_ID));
    std::optional<SwayWindow> framed;
    ASSERT_TRUE(WaitUntil(
        [&] {
            framed = sway_.waitForWindow(QUORVANTIDE_APP_ID);
            return framed && framed->windowRect.height > CLIENT_HEIGHT;
        },
        WINDOW_DEADLINE))
        << "libdecor draws no title bar of its own";
    std::vector<SymbolRun> runs;
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto shot = sway_.grab(framed->content());
            runs = shot ? SymbolRunsOfTitleBar(*shot, shot->height - CLIENT_HEIGHT)
                        : std::vector<SymbolRun>{};
            return runs.size() >= 4 && runs.back().bright;
        },
        10s))
        << "no title and buttons in the title bar: " << runs.size() << " runs of symbols";
    ASSERT_GE(runs.size(), 4u);
    const SymbolRun& close = runs[runs.size() - 1];
    const SymbolRun& maximize = runs[runs.size() - 2];
    const SymbolRun& minimize = runs[runs.size() - 3];
    EXPECT_TRUE(close.bright) << "the close box";
    EXPECT_FALSE(maximize.bright) << "a maximize box at " << maximize.left;
    EXPECT_FALSE(minimize.bright) << "a minimize box at " << minimize.left;
}

class OnSwayAtScaleTwo : public OnSway {
  protected:
    OnSwayAtScaleTwo() : OnSway(SwayOptions{2}) {}

    // Without a picture the frames pile up, and the fan's lines soon cover its whole square.
    void expectSharpFanAcrossItsSquare() {
        std::optional<Capture> shot;
        std::optional<e2e::Box> fan;
        const int reach = static_cast<int>(0.85 * FAN_REACH * 2);
        EXPECT_TRUE(WaitUntil(
            [&] {
                shot = sway_.grab(window_.content());
                fan = shot ? BoundingBox(*shot, IsStrongFanGreen) : std::nullopt;
                return fan && fan->right >= reach && fan->bottom >= reach;
            },
            10s))
            << "the fan reaches " << (fan ? fan->right : -1) << ", " << (fan ? fan->bottom : -1)
            << " device pixels, not " << reach;
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->width, 2 * CLIENT_WIDTH);
        EXPECT_EQ(shot->height, 2 * CLIENT_HEIGHT);
        EXPECT_GT(FractionOfMixedBlocks(*shot), 0.02) << "drawn at scale 1 and enlarged";
    }
};

TEST_F(OnSwayAtScaleTwo, DrawsItsClientAtTwiceThePixelsWhenStartedThere) {
    ASSERT_TRUE(start(false));
    EXPECT_EQ(window_.windowRect.width, CLIENT_WIDTH);
    EXPECT_EQ(window_.windowRect.height, CLIENT_HEIGHT);
    expectSharpFanAcrossItsSquare();
}

TEST_F(OnSway, FollowsTheOutputToScaleTwo) {
    ASSERT_TRUE(start(false));
    ASSERT_TRUE(sway_.setOutputScale(2));
    const auto moved = sway_.waitForWindow(QUORVANTIDE_APP_ID);
    ASSERT_TRUE(moved);
    window_ = *moved;
    std::optional<Capture> shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = sway_.grab(window_.content());
            return shot && FractionOfMixedBlocks(*shot) > 0.02;
        },
        10s))
        << "still drawn at scale 1 and enlarged";
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 2 * CLIENT_WIDTH);
}

// weston draws no decorations: libdecor's own title bar must show above the client, and weston
// places the window where it likes, so the case finds the picture in the grab.
TEST(OnWeston, WindowShowsThePictureUnderLibdecorsTitleBar) {
    WestonCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.failure();
    Program program(weston.clientEnvironment(), true);
    ASSERT_TRUE(program.pictureWritten());
    std::optional<Capture> shot;
    std::optional<e2e::Box> picture;
    const auto isRed = IsNear(RED, DECODED_TOLERANCE);
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = weston.grab();
            picture = shot ? BoundingBox(*shot, isRed) : std::nullopt;
            return picture && picture->right - picture->left + 1 >= CLIENT_WIDTH - 2;
        },
        WINDOW_DEADLINE))
        << "no picture in the grab; stderr: " << program.process().standardError();
    ASSERT_TRUE(picture);
    EXPECT_NEAR(picture->right - picture->left + 1, CLIENT_WIDTH, 2);
    EXPECT_NEAR(picture->bottom - picture->top + 1, CLIENT_HEIGHT, 2);
    // Above the client, across its width: the title bar, neither the black desktop nor the picture.
    int barRows = 0;
    for (int y = picture->top - 1; y >= 0; --y) {
        int drawn = 0;
        for (int x = picture->left; x <= picture->right; ++x) {
            const std::uint32_t pixel = shot->at(x, y);
            drawn += (pixel & 0xFFFFFFu) != 0 && !isRed(pixel) ? 1 : 0;
        }
        if (drawn < (picture->right - picture->left) / 2) {
            break;
        }
        ++barRows;
    }
    EXPECT_GE(barRows, 20) << "no title bar above the client";
}

}  // namespace
