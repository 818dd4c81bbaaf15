// The whole program in a real window on a private Xvfb: the Linux build and the Windows build
// under Wine, each case in a folder of its own, driven by real input through XTest and judged by
// what the window shows. The cases about the window itself run under window managers as well.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/e2e/Pictures.h"
#include "tests/e2e/ProgramUnderTest.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::Capture;
using test_support::WaitUntil;

// A close ends the program: the wait returns as soon as the process has gone, so the deadline is
// only what a loaded machine may need, not a measure of speed (the time taken is recorded).
constexpr auto EXIT_DEADLINE = 30s;
// How long a case waits to see that something which is no close has not ended the program. The
// Linux program ends within a few milliseconds of a close. Under Wine a frame of the program
// takes about 40 ms, longer than the timer's period, so a message is always waiting and Wine reads
// the X server's input events only now and then: a key, click or close request reaches the dialog
// about 2 s late (measured: 2.04 to 2.13 s, every way of closing alike).
constexpr auto NO_EXIT_PAUSE = 1s;
constexpr auto WINE_NO_EXIT_PAUSE = 5s;
// A frame every 20 ms: "a few frames" polled against a deadline that a loaded machine meets.
constexpr auto NEW_PICTURE_DEADLINE = 2s;
constexpr auto GRAB_INTERVAL = 200ms;
// The line fan's end points lie in 0..254; the pen's width adds a pixel or two around them.
constexpr int FAN_LIMIT = 256;
constexpr int FAN_IN_VIEW = 300;
// The title's ink ends near row 134 (layout origin y 55, two lines of 35 px bold italic).
constexpr int BELOW_TITLE = 140;

constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};
// JPEG's colour conversion and rounding move a solid colour by a few levels.
constexpr int DECODED_TOLERANCE = 40;

std::string Describe(const std::optional<Box>& box) {
    if (!box) {
        return "none";
    }
    return "(" + std::to_string(box->left) + ", " + std::to_string(box->top) + ") to (" +
           std::to_string(box->right) + ", " + std::to_string(box->bottom) + ")";
}

// Where a case runs: the program, and the window manager on its server.
struct Desktop {
    Platform platform;
    WindowManagerKind windowManager;
};

void PrintTo(const Desktop& desktop, std::ostream* stream) {
    *stream << PlatformName(desktop.platform);
    if (desktop.windowManager != WindowManagerKind::Absent) {
        *stream << "_" << test_support::WindowManagerName(desktop.windowManager);
    }
}

Desktop DesktopIn(Platform platform) {
    return Desktop{platform, WindowManagerKind::Absent};
}
Desktop DesktopIn(const Desktop& desktop) {
    return desktop;
}
template <typename Case>
Desktop DesktopIn(const std::tuple<Platform, Case>& parameter) {
    return DesktopIn(std::get<0>(parameter));
}
template <typename Case>
Desktop DesktopIn(const std::tuple<Desktop, Case>& parameter) {
    return std::get<0>(parameter);
}

// A case on one platform: the program in its own folder and on its own server.
template <typename Parameter>
class ProgramCase : public ::testing::TestWithParam<Parameter> {
  protected:
    void SetUp() override {
        const Desktop desktop = DesktopIn(this->GetParam());
        if (auto missing = MissingProgram(desktop.platform)) {
            GTEST_SKIP() << *missing;
        }
        program_ = std::make_unique<ProgramUnderTest>(desktop.platform, desktop.windowManager);
    }

    ProgramUnderTest& program() { return *program_; }

    // The fan's end points roam a square larger than the client area, so at moments most of it
    // lies outside; a grab to compare with waits for a moment when enough of it is in view.
    Capture GrabWithFanInView() {
        Capture shot;
        WaitUntil(
            [&] {
                shot = program_->grab();
                return CountPixels(shot, IsStrongFanGreen) >= FAN_IN_VIEW;
            },
            10s);
        return shot;
    }

    Capture GrabLater(std::chrono::milliseconds interval = GRAB_INTERVAL) {
        std::this_thread::sleep_for(interval);
        return program_->grab();
    }

    void ExpectEndsWithZero(const std::string& how) {
        const auto before = std::chrono::steady_clock::now();
        const auto exitCode = program_->waitForExit(EXIT_DEADLINE);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - before);
        ASSERT_TRUE(exitCode) << "still running " << EXIT_DEADLINE.count() << " s after " << how;
        EXPECT_EQ(*exitCode, 0) << "after " << how << "; stderr: " << program_->standardError();
        ::testing::Test::RecordProperty("exit_ms", static_cast<int>(took.count()));
    }

    void PressEscapeAndExpectZero() {
        ASSERT_TRUE(program_->waitForKeyboardFocus());
        program_->client().typeKey(XK_Escape);
        ExpectEndsWithZero("Escape");
    }

    // The time after which a dialog that is still there has not taken something for a close.
    std::chrono::milliseconds noExitPause() const {
        return program_->platform() == Platform::Wine ? WINE_NO_EXIT_PAUSE : NO_EXIT_PAUSE;
    }

    // The fan keeps moving: its pixels are elsewhere a moment later.
    void ExpectFanMoves(const Capture& earlier, const Capture& later) {
        EXPECT_GT(CountChangedMembership(earlier, later, IsStrongFanGreen), 50)
            << "the line fan did not move";
    }

    std::unique_ptr<ProgramUnderTest> program_;
};

using EndToEnd = ProgramCase<Platform>;
// The cases about the window, on each desktop.
using EndToEndWindow = ProgramCase<Desktop>;

TEST_P(EndToEndWindow, AppearsWithItsCaptionAndTheTemplatesClientSize) {
    ASSERT_TRUE(program().start());
    test_support::XClient& client = program().client();
    EXPECT_EQ(client.textProperty(program().window(), "WM_NAME", "STRING"), CAPTION);
    const Size shown = program().clientSize();
    const Size expected = program().expectedClientSize();
    EXPECT_EQ(shown, expected) << "shown " << shown.width << " x " << shown.height
                               << ", the dialog manager makes " << expected.width << " x "
                               << expected.height;
    RecordProperty("client_size", std::to_string(shown.width) + "x" + std::to_string(shown.height));
    const Window outer = client.outermostAncestor(program().window());
    const auto placed = client.geometry(outer);
    RecordProperty("window_origin", std::to_string(placed.x) + "," + std::to_string(placed.y));
    if (program().windowManager() == WindowManagerKind::Absent) {
        // The top-level window is the client area itself, where the dialog manager placed it.
        EXPECT_EQ(outer, program().window());
        return;
    }
    EXPECT_NE(outer, program().window()) << "the window manager put no frame around the window";
    // Left, right, top, bottom: a title bar makes the top far taller than the other edges.
    const auto extents =
        client.cardinalProperty(program().window(), "_NET_FRAME_EXTENTS", "CARDINAL");
    ASSERT_EQ(extents.size(), 4u) << "no _NET_FRAME_EXTENTS";
    EXPECT_GE(extents[2], 15) << "no title bar";
    EXPECT_GT(extents[2], extents[3]) << "no title bar";
    EXPECT_EQ(placed.width, shown.width + extents[0] + extents[1]);
    EXPECT_EQ(placed.height, shown.height + extents[2] + extents[3]);
    program().keep(client.captureScreen(placed.x, placed.y, placed.width, placed.height), "framed");
}

TEST_P(EndToEnd, AnimatesBackgroundAndFanWithinTheTopLeftSquare) {
    ASSERT_TRUE(program().start());
    const Capture earlier = GrabWithFanInView();
    const Capture later = GrabLater();
    ExpectFanMoves(earlier, later);
    // Below the title, whose gradient turns whatever the background does.
    const double moved = FractionChangedOutside(earlier, later, IsStrongFanGreen, BELOW_TITLE);
    std::cout << "background changed in " << moved << " of the pixels\n";
    EXPECT_GT(moved, 0.2) << "the background did not move";
    for (const Capture* shot : {&earlier, &later}) {
        const auto fan = BoundingBox(*shot, IsStrongFanGreen);
        ASSERT_TRUE(fan);
        EXPECT_LE(fan->right, FAN_LIMIT) << Describe(fan);
        EXPECT_LE(fan->bottom, FAN_LIMIT) << Describe(fan);
    }
    program().keep(earlier, "earlier");
    program().keep(later, "later");
}

// Over a black picture each layer shows in colours of its own.
TEST_P(EndToEnd, TitleBeginsNearItsLayoutOriginOverTheBackground) {
    ASSERT_TRUE(WriteSolidImage(program().imagePath(), ImageFormat::Jpeg, BLACK));
    ASSERT_TRUE(program().start({.copyImage = false}));
    const Capture shot = program().grab();
    program().keep(shot, "layers");
    EXPECT_GT(FractionOfPixels(shot, IsNear(BLACK, 8)), 0.3) << "no black background";
    const auto fan = BoundingBox(shot, IsFanOverBlack);
    ASSERT_TRUE(fan);
    EXPECT_LE(fan->right, FAN_LIMIT);
    EXPECT_LE(fan->bottom, FAN_LIMIT);
    const auto title = BoundingBox(shot, IsTitleOverBlack);
    ASSERT_TRUE(title) << "no title";
    RecordProperty("title_box", Describe(title));
    EXPECT_GT(CountPixels(shot, IsTitleOverBlack), 500);
    // Bold italic Arial at 35 px: the glyphs' ink starts a little right of and below the layout
    // origin (5, 55), by the string's leading margin and the space above the capitals.
    EXPECT_GE(title->left, 5) << Describe(title);
    EXPECT_LE(title->left, 20) << Describe(title);
    EXPECT_GE(title->top, 55) << Describe(title);
    EXPECT_LE(title->top, 72) << Describe(title);
}

TEST_P(EndToEnd, WithoutArialDrawsNoTitleAndTheRestAsBefore) {
    ASSERT_TRUE(WriteSolidImage(program().imagePath(), ImageFormat::Jpeg, BLACK));
    ASSERT_TRUE(program().start({.copyImage = false, .withArial = false}));
    const Capture earlier = GrabWithFanInView();
    const Capture later = GrabLater();
    program().keep(later, "without-arial");
    ExpectFanMoves(earlier, later);
    EXPECT_GT(FractionOfPixels(later, IsNear(BLACK, 8)), 0.3) << "no black background";
    EXPECT_LE(CountPixels(later, IsTitleOverBlack), 5)
        << "a title at " << Describe(BoundingBox(later, IsTitleOverBlack));
    PressEscapeAndExpectZero();
}

TEST_P(EndToEnd, WithoutImageLinesAndTitlesPileUpOverTheFace) {
    ASSERT_TRUE(program().start({.copyImage = false}));
    const Capture earlier = program().grab();
    const Capture later = GrabLater(500ms);
    program().keep(earlier, "earlier");
    program().keep(later, "later");
    const Mode face = MostCommonPixel(earlier);
    EXPECT_EQ(face.pixel, program().faceColour()) << "most of the window is not the face colour";
    // Judged once frames have piled up: the first grab may hold a single frame, whose title,
    // half transparent over the face, is mostly grey.
    EXPECT_GT(CountPixels(later, IsTitleHue), 300) << "no title";
    EXPECT_GT(CountPixels(later, IsStrongFanGreen), 50) << "no lines";
    // Nothing clears the window between frames: what one frame drew stays under the next.
    const auto isFace = [&](std::uint32_t pixel) { return pixel == face.pixel; };
    int uncovered = 0;
    for (std::size_t i = 0; i < earlier.pixels.size(); ++i) {
        uncovered += !isFace(earlier.pixels[i]) && isFace(later.pixels[i]) ? 1 : 0;
    }
    EXPECT_EQ(uncovered, 0) << "drawn pixels turned back into the face colour";
    EXPECT_LT(CountPixels(later, isFace), CountPixels(earlier, isFace) - 500)
        << "the lines did not pile up";
    PressEscapeAndExpectZero();
}

// The client area as Windows lays the template out in its System font, 248 x 272 at 96 dpi, on a
// desktop scaled by Xft.dpi / 96 as many times larger, in device pixels (the program still sees
// 248 x 272). Wine keeps a resolution of its own, in its registry.
struct Resolution {
    const char* name;
    const char* resources;
    Size client;
};

const Resolution RESOLUTIONS[] = {
    {"Standard", "", {248, 272}},
    {"XftDpi120", "Xft.dpi: 120\n", {310, 340}},
    {"XftDpi144", "Xft.dpi: 144\n", {372, 408}},
    {"XftDpi192", "Xft.dpi: 192\n", {496, 544}},
};

using EndToEndResolution = ProgramCase<std::tuple<Platform, Resolution>>;

TEST_P(EndToEndResolution, ClientAreaHasTheSizeWindowsGivesItAndOkWorksWhereItShows) {
    const Resolution& resolution = std::get<1>(GetParam());
    ASSERT_TRUE(program().start({.resources = resolution.resources}));
    const Size shown = program().clientSize();
    EXPECT_EQ(shown, resolution.client) << shown.width << " x " << shown.height;
    EXPECT_EQ(program().expectedClientSize(), resolution.client);
    program().keep(program().grab(), resolution.name);
    const auto button = program().okButton();
    program().client().click(program().window(), button.x + button.width / 2,
                             button.y + button.height / 2);
    ExpectEndsWithZero("a click on OK");
}

// At 200 % the frame is the 100 % composition drawn at twice the resolution: the fan's end points,
// which roam 0..254 logical pixels, reach far into the window's 496 device pixels each way, where
// a frame drawn in 1:1 pixels would fill only its top-left quarter. Without a picture the lines
// pile up, so the grab holds where they have been.
TEST(EndToEndLinux, At200PercentTheFanSpansTwiceItsReach) {
    if (auto missing = MissingProgram(Platform::Linux)) {
        GTEST_SKIP() << *missing;
    }
    ProgramUnderTest program(Platform::Linux);
    ASSERT_TRUE(program.start({.copyImage = false, .resources = "Xft.dpi: 192\n"}));
    ASSERT_EQ(program.clientSize(), (Size{496, 544}));
    constexpr int REACH = static_cast<int>(0.85 * 255 * 2);
    std::optional<Box> fan;
    Capture shot;
    EXPECT_TRUE(WaitUntil(
        [&] {
            shot = program.grab();
            fan = BoundingBox(shot, IsStrongFanGreen);
            return fan && fan->right >= REACH && fan->bottom >= REACH;
        },
        20s))
        << "the fan reached " << Describe(fan);
    program.keep(shot, "fan_at_200_percent");
    ASSERT_TRUE(fan);
    EXPECT_LE(fan->right, 2 * FAN_LIMIT) << Describe(fan);
    EXPECT_LE(fan->bottom, 2 * FAN_LIMIT) << Describe(fan);
    program.client().focus(program.window());
    program.client().typeKey(XK_Escape);
    EXPECT_EQ(program.waitForExit(EXIT_DEADLINE), 0) << program.standardError();
}

// A desktop whose scale changes to 200 % while the program runs: from the next frame on the window
// is twice the size where its top-left corner was, under a window manager too, which the size
// hints let resize it, and the program goes on animating and closes.
using EndToEndScaleChange = ProgramCase<Desktop>;

TEST_P(EndToEndScaleChange, TheWindowFollowsWhereItWasAndKeepsWorking) {
    ASSERT_TRUE(program().start({.copyImage = false}));
    test_support::XClient& client = program().client();
    const auto before = client.geometry(client.outermostAncestor(program().window()));
    client.setResources("Xft.dpi: 192\n");
    EXPECT_TRUE(WaitUntil([&] {
        return program().clientSize() == Size{496, 544};
    })) << program().clientSize().width
        << " x " << program().clientSize().height;
    const auto after = client.geometry(client.outermostAncestor(program().window()));
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    // Still animating: the fan moves.
    const Capture earlier = program().grab();
    const Capture later = GrabLater();
    program().keep(later, "after_the_change");
    ExpectFanMoves(earlier, later);
    PressEscapeAndExpectZero();
}

TEST_P(EndToEndWindow, FramesCoverTheOkButtonAndAClickStillEndsTheProgram) {
    ASSERT_TRUE(program().start());
    const auto button = program().okButton();
    const Box area{button.x, button.y, button.x + button.width - 1, button.y + button.height - 1};
    // The button shows in greys when it paints itself; the frames put the picture over it.
    EXPECT_TRUE(
        WaitUntil([&] { return FractionInBox(program().grab(), area, IsNeutral) < 0.3; }, 5s))
        << "the OK button was never covered by a frame";
    program().client().click(program().window(), button.x + button.width / 2,
                             button.y + button.height / 2);
    ExpectEndsWithZero("a click on OK");
}

// The cases that type into the window, on the desktops where the window gets the keyboard focus.
using EndToEndKeyboard = ProgramCase<Desktop>;

// Keys that a dialog with only an OK button does nothing with, Alt alone and F4 without it
// included: typed one after another, none of them ends the program, and the keyboard still
// works afterwards.
TEST_P(EndToEndKeyboard, KeysThatAreNoCommandLeaveItOpen) {
    ASSERT_TRUE(program().start());
    ASSERT_TRUE(program().waitForKeyboardFocus());
    constexpr unsigned long KEYS[] = {XK_Tab,  XK_a,         XK_F4,      XK_Alt_L, XK_Delete,
                                      XK_Left, XK_BackSpace, XK_Shift_L, XK_F1};
    for (const unsigned long key : KEYS) {
        program().client().typeKey(key);
    }
    // Waiting on its exit is the pause: it returns at once should any key have closed it.
    EXPECT_FALSE(program().waitForExit(noExitPause()))
        << "a key that is no command ended the program";
    const Capture earlier = GrabWithFanInView();
    ExpectFanMoves(earlier, GrabLater());
    PressEscapeAndExpectZero();
}

// Ways of closing the dialog, by keyboard and by the close requests of a window manager.
struct Close {
    const char* name;
    void (*act)(ProgramUnderTest& program);
    bool byKeyboard;
    bool needsWindowManager;
};

// The keys go where the window manager put the focus; without one the case gives it itself.
void Type(ProgramUnderTest& program, unsigned long key) {
    ASSERT_TRUE(program.waitForKeyboardFocus());
    program.client().typeKey(key);
}

const Close CLOSES[] = {
    {"Enter", [](ProgramUnderTest& p) { Type(p, XK_Return); }, true, false},
    {"Escape", [](ProgramUnderTest& p) { Type(p, XK_Escape); }, true, false},
    // The focused OK button, pressed by keyboard while the frames cover it.
    {"SpaceOnOk", [](ProgramUnderTest& p) { Type(p, XK_space); }, true, false},
    // WM_DELETE_WINDOW, as a window manager sends it for the close box.
    {"CloseRequest", [](ProgramUnderTest& p) { p.client().sendDeleteWindow(p.window()); }, false,
     false},
    // The window manager's own close, asked for by another client (_NET_CLOSE_WINDOW).
    {"WindowManagerClose",
     [](ProgramUnderTest& p) {
         ASSERT_TRUE(p.runClient("wmctrl", {"-i", "-c", "{window}"}));
     },
     false, true},
};

using EndToEndClose = ProgramCase<std::tuple<Desktop, Close>>;

TEST_P(EndToEndClose, EndsWithZero) {
    ASSERT_TRUE(program().start());
    std::get<1>(GetParam()).act(program());
    if (HasFatalFailure()) {
        return;
    }
    ExpectEndsWithZero(std::get<1>(GetParam()).name);
}

// Requests by other clients to give the window another size, which a dialog without a sizing
// border does not take: its client area keeps the template's size.
struct Resize {
    const char* name;
    std::vector<std::string> command;
};

const Resize RESIZES[] = {
    {"ResizeRequest", {"xdotool", "windowsize", "{window}", "400", "300"}},
    {"MaximiseRequest",
     {"wmctrl", "-i", "-r", "{window}", "-b", "add,maximized_vert,maximized_horz"}},
    {"FullscreenRequest", {"wmctrl", "-i", "-r", "{window}", "-b", "add,fullscreen"}},
};

using EndToEndResize = ProgramCase<std::tuple<Desktop, Resize>>;

// Once the request is handled, the window gets its size back within a moment; it must then keep
// it for a while, and not trade sizes with the window manager.
constexpr auto SIZE_STEADY = 500ms;
constexpr auto SIZE_DEADLINE = 20s;

// A window manager handles requests in the order they come, so once it has answered a later one
// it has handled the request before it too: here it marks the window to be kept above others,
// which leaves the size alone.
::testing::AssertionResult WaitUntilTheWindowManagerHasCaughtUp(ProgramUnderTest& program) {
    if (program.windowManager() == WindowManagerKind::Absent) {
        return ::testing::AssertionSuccess();
    }
    if (auto sent = program.runClient("wmctrl", {"-i", "-r", "{window}", "-b", "add,above"});
        !sent) {
        return sent;
    }
    const bool answered = WaitUntil(
        [&] {
            const auto states = program.client().atomProperty(program.window(), "_NET_WM_STATE");
            return std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end();
        },
        SIZE_DEADLINE);
    return answered ? ::testing::AssertionSuccess()
                    : ::testing::AssertionFailure() << "the window manager never answered";
}

TEST_P(EndToEndResize, LeavesTheClientSizeAsItWas) {
    ASSERT_TRUE(program().start());
    const Size expected = program().expectedClientSize();
    ASSERT_EQ(program().clientSize(), expected);
    const std::vector<std::string>& command = std::get<1>(GetParam()).command;
    ASSERT_TRUE(program().runClient(command[0], {command.begin() + 1, command.end()}));
    ASSERT_TRUE(WaitUntilTheWindowManagerHasCaughtUp(program()));
    auto steadySince = std::chrono::steady_clock::now();
    Size last = expected;
    const bool steady = WaitUntil(
        [&] {
            last = program().clientSize();
            const auto now = std::chrono::steady_clock::now();
            if (last != expected) {
                steadySince = now;
            }
            return now - steadySince >= SIZE_STEADY;
        },
        SIZE_DEADLINE);
    EXPECT_TRUE(steady) << "the client area is " << last.width << " x " << last.height
                        << " instead of " << expected.width << " x " << expected.height;
    // It goes on showing frames, over the whole of it.
    const Capture shot = GrabWithFanInView();
    program().keep(shot, "after-request");
    EXPECT_EQ(shot.width, expected.width);
    const Capture later = GrabLater();
    ExpectFanMoves(shot, later);
    PressEscapeAndExpectZero();
}

// Minimized by the window manager, the program has an empty client area and draws nothing, and
// its frames go on; restored, it shows the frame of the moment over the whole client area, moving
// on, and takes keys again.
using EndToEndMinimize = ProgramCase<Desktop>;

TEST_P(EndToEndMinimize, RestoredShowsFramesOverTheWholeClientAreaAndTakesKeys) {
    ASSERT_TRUE(program().start());
    const Size expected = program().expectedClientSize();
    ASSERT_TRUE(program().runClient("xdotool", {"windowminimize", "--sync", "{window}"}));
    EXPECT_TRUE(WaitUntil([&] {
        const auto states = program().client().atomProperty(program().window(), "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), "_NET_WM_STATE_HIDDEN") != states.end();
    })) << "the window manager did not minimize the window";
    std::this_thread::sleep_for(GRAB_INTERVAL);
    ASSERT_TRUE(program().running()) << program().standardError();

    ASSERT_TRUE(program().runClient("xdotool", {"windowactivate", "--sync", "{window}"}));
    const Capture shot = GrabWithFanInView();
    program().keep(shot, "restored");
    ASSERT_EQ(shot.width, expected.width);
    ASSERT_EQ(shot.height, expected.height);
    // The picture reaches the client area's far corner: the frame was made at its full size.
    const std::uint32_t face = program().faceColour();
    int faceInCorner = 0;
    for (int y = shot.height - 20; y < shot.height; ++y) {
        for (int x = shot.width - 20; x < shot.width; ++x) {
            faceInCorner += shot.at(x, y) == face ? 1 : 0;
        }
    }
    EXPECT_EQ(faceInCorner, 0) << "the dialog's face shows in the bottom-right corner";
    ExpectFanMoves(shot, GrabLater());
    ASSERT_TRUE(program().waitForKeyboardFocus());
    program().client().typeKey(XK_Return);
    ExpectEndsWithZero("Enter after the restore");
}

// Replacing the picture while the program runs.
enum class Rewrite {
    ByRename,      // a new file renamed over the old one
    InPlace,       // the old file truncated and written again
    ThroughALink,  // the old file's bytes overwritten through a hard link in another folder,
                   // its size and modification time left as they were: only the bytes differ
};

struct Replacement {
    const char* name;
    ImageFormat format;  // of the replacement; of the first picture too where the size is kept
    Rewrite rewrite;
};

const Replacement REPLACEMENTS[] = {
    {"JpegByRename", ImageFormat::Jpeg, Rewrite::ByRename},
    {"JpegRewrittenInPlace", ImageFormat::Jpeg, Rewrite::InPlace},
    {"PngByRename", ImageFormat::Png, Rewrite::ByRename},
    {"BmpByRename", ImageFormat::Bmp, Rewrite::ByRename},
    {"BmpRewrittenThroughALinkKeepingSizeAndTime", ImageFormat::Bmp, Rewrite::ThroughALink},
};

using EndToEndReplacement = ProgramCase<std::tuple<Platform, Replacement>>;

void Replace(const fs::path& target, const fs::path& incoming, Rewrite rewrite) {
    if (rewrite == Rewrite::ByRename) {
        fs::rename(incoming, target);
        return;
    }
    std::ifstream input(incoming, std::ios::binary);
    if (rewrite == Rewrite::InPlace) {
        std::ofstream(target, std::ios::binary | std::ios::trunc) << input.rdbuf();
        return;
    }
    const fs::path link = target.parent_path().parent_path() / "elsewhere" / "link";
    fs::create_directories(link.parent_path());
    fs::create_hard_link(target, link);
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    {
        std::fstream output(link, std::ios::binary | std::ios::in | std::ios::out);
        output << input.rdbuf();
    }
    ASSERT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(before.st_size));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, link.c_str(), times, 0), 0);
}

TEST_P(EndToEndReplacement, ShowsTheNewPictureWithinAFewFrames) {
    const Replacement& replacement = std::get<1>(GetParam());
    const ImageFormat first =
        replacement.rewrite == Rewrite::ThroughALink ? replacement.format : ImageFormat::Jpeg;
    ASSERT_TRUE(WriteSolidImage(program().imagePath(), first, RED));
    ASSERT_TRUE(program().start({.copyImage = false}));
    const auto showsMostly = [&](Rgb colour) {
        return FractionOfPixels(program().grab(), IsNear(colour, DECODED_TOLERANCE)) > 0.3;
    };
    ASSERT_TRUE(showsMostly(RED)) << "the first picture does not show";
    const fs::path incoming = program().folder() / "data" / "incoming";
    ASSERT_TRUE(WriteSolidImage(incoming, replacement.format, BLUE));
    const auto before = std::chrono::steady_clock::now();
    Replace(program().imagePath(), incoming, replacement.rewrite);
    EXPECT_TRUE(WaitUntil([&] { return showsMostly(BLUE); }, NEW_PICTURE_DEADLINE))
        << "the new picture did not show";
    RecordProperty("shown_after_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - before)
                                        .count()));
    program().keep(program().grab(), "replaced");
    PressEscapeAndExpectZero();
}

// Something under the picture's name that is no picture.
struct Unreadable {
    const char* name;
    bool (*make)(const fs::path& path);
};

const Unreadable UNREADABLES[] = {
    {"Text",
     [](const fs::path& path) {
         std::ofstream(path) << "This is not a picture, whatever its name says.\n";
         return fs::exists(path);
     }},
    {"TruncatedJpeg",
     [](const fs::path& path) { return WriteTruncatedJpeg(path, E2E_SOURCE_IMAGE); }},
    {"Directory", [](const fs::path& path) { return fs::create_directory(path); }},
};

using EndToEndUnreadable = ProgramCase<std::tuple<Platform, Unreadable>>;

TEST_P(EndToEndUnreadable, KeepsAnimatingWithoutBackgroundAndResponding) {
    ASSERT_TRUE(std::get<1>(GetParam()).make(program().imagePath()));
    ASSERT_TRUE(program().start({.copyImage = false}));
    const std::uint32_t face = program().faceColour();
    Capture earlier = program().grab();
    program().keep(earlier, "first");
    EXPECT_EQ(MostCommonPixel(earlier).pixel, face) << "a background is drawn";
    for (int round = 0; round < 4; ++round) {
        const Capture later = GrabLater();
        ExpectFanMoves(earlier, later);
        // Lines and titles pile up, but most of the face still shows through.
        EXPECT_EQ(MostCommonPixel(later).pixel, face) << "a background is drawn";
        earlier = later;
    }
    PressEscapeAndExpectZero();
}

// Names the case on its platform, as in Linux_Enter, or Wine_Openbox_Enter.
template <typename Case>
void PrintTo(const std::tuple<Platform, Case>& parameter, std::ostream* stream) {
    *stream << PlatformName(std::get<0>(parameter)) << "_" << std::get<1>(parameter).name;
}
template <typename Case>
void PrintTo(const std::tuple<Desktop, Case>& parameter, std::ostream* stream) {
    PrintTo(std::get<0>(parameter), stream);
    *stream << "_" << std::get<1>(parameter).name;
}

constexpr WindowManagerKind WINDOW_MANAGERS[] = {
    WindowManagerKind::Absent, WindowManagerKind::Openbox, WindowManagerKind::Icewm};

std::vector<Desktop> Desktops(std::initializer_list<Platform> platforms) {
    std::vector<Desktop> desktops;
    for (const Platform platform : platforms) {
        for (const WindowManagerKind windowManager : WINDOW_MANAGERS) {
            desktops.push_back(Desktop{platform, windowManager});
        }
    }
    return desktops;
}

// Wine's window says it takes the focus only when offered it (no input hint, WM_TAKE_FOCUS), and
// icewm offers it none when the window appears: there the keyboard reaches it only after a click,
// which is Wine's and icewm's affair, not the program's.
bool GetsTheKeyboardFocus(const Desktop& desktop) {
    return desktop.platform == Platform::Linux || desktop.windowManager != WindowManagerKind::Icewm;
}

std::vector<Desktop> KeyboardDesktops() {
    std::vector<Desktop> desktops = Desktops({Platform::Linux, Platform::Wine});
    std::erase_if(desktops, [](const Desktop& desktop) { return !GetsTheKeyboardFocus(desktop); });
    return desktops;
}

// Each close on each desktop: the window manager's own only where there is one, the keys where
// the window gets the keyboard focus.
std::vector<std::tuple<Desktop, Close>> CloseCases() {
    std::vector<std::tuple<Desktop, Close>> cases;
    for (const Desktop& desktop : Desktops({Platform::Linux, Platform::Wine})) {
        for (const Close& close : CLOSES) {
            const bool applies =
                (!close.needsWindowManager || desktop.windowManager != WindowManagerKind::Absent) &&
                (!close.byKeyboard || GetsTheKeyboardFocus(desktop));
            if (applies) {
                cases.emplace_back(desktop, close);
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Program, EndToEnd, ::testing::Values(Platform::Linux, Platform::Wine));
INSTANTIATE_TEST_SUITE_P(Program, EndToEndWindow,
                         ::testing::ValuesIn(Desktops({Platform::Linux, Platform::Wine})));
INSTANTIATE_TEST_SUITE_P(Program, EndToEndResolution,
                         ::testing::Combine(::testing::Values(Platform::Linux),
                                            ::testing::ValuesIn(RESOLUTIONS)));
INSTANTIATE_TEST_SUITE_P(Program, EndToEndScaleChange,
                         ::testing::ValuesIn(Desktops({Platform::Linux})));
INSTANTIATE_TEST_SUITE_P(Program, EndToEndKeyboard, ::testing::ValuesIn(KeyboardDesktops()));
INSTANTIATE_TEST_SUITE_P(Program, EndToEndClose, ::testing::ValuesIn(CloseCases()));
// Our dialog manager's: under Wine the window is Wine's, which another program may resize as it
// may a Windows dialog.
INSTANTIATE_TEST_SUITE_P(Program, EndToEndResize,
                         ::testing::Combine(::testing::ValuesIn(Desktops({Platform::Linux})),
                                            ::testing::ValuesIn(RESIZES)));
// Our dialog manager's, under openbox: icewm minimizes no window whose hints offer no minimizing,
// and the dialog's offer none.
INSTANTIATE_TEST_SUITE_P(Program, EndToEndMinimize,
                         ::testing::Values(Desktop{Platform::Linux, WindowManagerKind::Openbox}));
INSTANTIATE_TEST_SUITE_P(Program, EndToEndReplacement,
                         ::testing::Combine(::testing::Values(Platform::Linux, Platform::Wine),
                                            ::testing::ValuesIn(REPLACEMENTS)));
INSTANTIATE_TEST_SUITE_P(Program, EndToEndUnreadable,
                         ::testing::Combine(::testing::Values(Platform::Linux, Platform::Wine),
                                            ::testing::ValuesIn(UNREADABLES)));

// A display that no server answers: the first of these numbers nobody listens on.
std::string DisplayWithoutServer() {
    for (int number = 900; number < 1000; ++number) {
        const std::string name = ":" + std::to_string(number);
        if (Display* display = XOpenDisplay(name.c_str())) {
            XCloseDisplay(display);
            continue;
        }
        return name;
    }
    return ":999";
}

// --help and --version answer only alone; with anything else the program opens its dialog.
TEST(EndToEndLinux, ACommandLineIsIgnored) {
    if (auto missing = MissingProgram(Platform::Linux)) {
        GTEST_SKIP() << *missing;
    }
    ProgramUnderTest program(Platform::Linux);
    ASSERT_TRUE(program.start({.arguments = {"--help", "picture.jpg"}}));
    program.client().focus(program.window());
    program.client().typeKey(XK_Escape);
    EXPECT_EQ(program.waitForExit(10s), 0);
}

// The message begins with the program's name and says which displays were tried and why they
// failed. Its own folder serves as a runtime folder without a Wayland socket.
TEST(EndToEndLinux, WithoutDisplayExitsWithOneAndAMessage) {
    if (auto missing = MissingProgram(Platform::Linux)) {
        GTEST_SKIP() << *missing;
    }
    const std::string silent = DisplayWithoutServer();
    const std::string noWayland = "a Wayland display (WAYLAND_DISPLAY is not set)";
    const struct Case {
        std::string windowSystem, display, message;
    } cases[] = {
        {"x11", "", "quorvantide: cannot open the X display: DISPLAY is not set\n"},
        {"x11", silent, "quorvantide: cannot open the X display \"" + silent + "\"\n"},
        {"", "",
         "quorvantide: cannot open " + noWayland + " nor the X display: DISPLAY is not set\n"},
        {"", silent,
         "quorvantide: cannot open " + noWayland + " nor the X display \"" + silent + "\"\n"},
        {"wayland", silent, "quorvantide: cannot open " + noWayland + "\n"},
        {"gtk", silent,
         "quorvantide: QUORVANTIDE_PLATFORM is \"gtk\", which names neither wayland nor x11\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("QUORVANTIDE_PLATFORM=" + c.windowSystem + " DISPLAY=" + c.display);
        ProgramUnderTest program(Platform::Linux);
        ASSERT_TRUE(program.startWithoutServer({{"QUORVANTIDE_PLATFORM", c.windowSystem},
                                                {"DISPLAY", c.display},
                                                {"WAYLAND_DISPLAY", ""},
                                                {"WAYLAND_SOCKET", ""},
                                                {"XDG_RUNTIME_DIR", program.folder().string()}}));
        const auto exitCode = program.waitForExit(10s);
        ASSERT_TRUE(exitCode) << "still running without a display";
        EXPECT_EQ(*exitCode, 1);
        EXPECT_EQ(program.standardError(), c.message);
    }
}

}  // namespace
}  // namespace e2e
