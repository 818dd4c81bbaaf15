// The X11 dialog manager under a private Xvfb, through a probe program that runs the real
// IDD_MAIN template with a dialog procedure reporting what it gets. Input is real (XTest) and the
// window's pixels are read back from the server. The cases about minimizing have openbox manage
// the screen.
// GoogleTest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/PixelRect.h"
#include "platform/dialog/SystemColors.h"
#include "platform/linux/DialogMetrics.h"
#include "platform/resources/Resources.h"
#include "res/ExecutableModule.h"
#include "res/resource.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ImageRequests.h"
#include "tests/support/WindowManager.h"
#include "tests/support/Xvfb.h"

namespace platform {

namespace {

using namespace std::chrono_literals;
using test_support::Capture;
using test_support::ChildProcess;
using test_support::ImageRequestCounter;
using test_support::WaitUntil;
using test_support::WindowManager;
using test_support::WindowManagerKind;
using test_support::XClient;
using test_support::XvfbServer;

constexpr const char* CAPTION = "ZK Quorvantide GDI+";
constexpr std::uint32_t COLOR_BLUE = 0xFF0000FF;

// Where the dialog and its button are on the screen, in device pixels, as Windows lays IDD_MAIN
// out in the System font, with base units of 8 x 16, at 96 dpi: the client area the program sees
// at every scale. A desktop scaled by s shows that layout s times larger, each edge e at
// floor(e·s + 1/2), the button's lines and focus dots max(1, round(s)) pixels wide.
struct ExpectedLayout {
    int dotsPerInch;
    int left, top;
    int clientWidth, clientHeight;
    PixelRect button;
    int line;
};

constexpr ExpectedLayout LAYOUT_AT_96_DPI{96, 44, 34, 248, 272, PixelRect{130, 90, 60, 22}, 1};
constexpr ExpectedLayout LAYOUT_AT_120_DPI{120, 55, 43, 310, 340, PixelRect{163, 113, 75, 27}, 1};
constexpr ExpectedLayout LAYOUT_AT_144_DPI{144, 66, 51, 372, 408, PixelRect{195, 135, 90, 33}, 2};
constexpr ExpectedLayout LAYOUT_AT_192_DPI{192, 88, 68, 496, 544, PixelRect{260, 180, 120, 44}, 2};

void PrintTo(const ExpectedLayout& layout, std::ostream* stream) {
    *stream << layout.dotsPerInch << " dpi";
}

bool IsDark(std::uint32_t pixel) {
    return ((pixel >> 16) & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60 && (pixel & 0xFF) < 0x60;
}

// Counts the pixels of a rectangle of the capture that satisfy a condition.
template <typename Condition>
int CountPixels(const Capture& capture, const PixelRect& r, Condition condition) {
    int count = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            count += condition(capture.at(x, y)) ? 1 : 0;
        }
    }
    return count;
}

PixelRect Inner(const PixelRect& r, int by) {
    return PixelRect{r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

// The button as drawn at rest, exactly where the layout has it: the default frame, raised edges,
// and the caption inside.
bool ShowsButtonAtRest(const Capture& c, const ExpectedLayout& layout) {
    const PixelRect& b = layout.button;
    const int l = layout.line;
    const int right = b.x + b.width - 1, bottom = b.y + b.height - 1;
    if (right + 1 >= c.width || bottom + 1 >= c.height) {
        return false;
    }
    return c.at(b.x, b.y) == COLOR_FRAME && c.at(b.x + l - 1, b.y + l - 1) == COLOR_FRAME &&
           c.at(right, bottom) == COLOR_FRAME && c.at(right + 1, bottom + 1) != COLOR_FRAME &&
           c.at(b.x + l, b.y + l) == COLOR_HIGHLIGHT &&
           c.at(right - l, bottom - l) == COLOR_DARK_SHADOW &&
           c.at(right - 2 * l, bottom - 2 * l) == COLOR_SHADOW &&
           CountPixels(c, Inner(b, 5 * l), IsDark) > 5;
}

// Held down: the default frame with a flat shadow frame inside it.
bool ShowsButtonPressed(const Capture& c, const ExpectedLayout& layout) {
    const PixelRect& b = layout.button;
    const int l = layout.line;
    const int right = b.x + b.width - 1, bottom = b.y + b.height - 1;
    return c.at(b.x, b.y) == COLOR_FRAME && c.at(b.x + l, b.y + l) == COLOR_SHADOW &&
           c.at(right - l, bottom - l) == COLOR_SHADOW &&
           c.at(right - 2 * l, bottom - 2 * l) == COLOR_FACE;
}

// What the probe's dialog manager makes of the window: "state WIDTH HEIGHT active|inactive".
std::string StateOf(ChildProcess& probe) {
    probe.writeLine("state");
    return probe.waitForLine("state ", 10s).value_or("no answer");
}

class DialogTest : public ::testing::Test {
  protected:
    // Starts the probe on a fresh server, holding resources_ for its clients, and waits until
    // the dialog shows its button where layout_ has it.
    void Open(const std::vector<std::string>& serverArguments = {},
              const std::vector<std::string>& probeArguments = {}) {
        server_ = std::make_unique<XvfbServer>(serverArguments);
        ASSERT_TRUE(server_->running()) << "Xvfb did not start";
        client_ = std::make_unique<XClient>(server_->display());
        ASSERT_TRUE(client_->connected());
        if (windowManagerKind_ != WindowManagerKind::Absent) {
            windowManager_ =
                std::make_unique<WindowManager>(windowManagerKind_, server_->display(),
                                                std::filesystem::path(::testing::TempDir()) /
                                                    ("x11-dialog-" + std::to_string(getpid())));
            ASSERT_TRUE(windowManager_->started()) << windowManager_->failure();
        }
        if (!resources_.empty()) {
            client_->setResources(resources_);
        }
        probe_ = std::make_unique<ChildProcess>(
            X11_DIALOG_PROBE, probeArguments,
            std::map<std::string, std::string>{{"DISPLAY", server_->display()}});
        ASSERT_TRUE(probe_->started());
        const auto init = probe_->waitForLine("init", 10s);
        ASSERT_TRUE(init) << probe_->standardError();
        initLine_ = *init;
        // The first WM_PAINT answers the expose of the mapped window; none is pending after it.
        ASSERT_TRUE(probe_->waitForLine("paint", 10s)) << probe_->standardError();
        const auto window = client_->waitForWindow(CAPTION, 10s);
        ASSERT_TRUE(window) << "no mapped window named " << CAPTION;
        window_ = *window;
        ASSERT_TRUE(WaitUntil([&] { return ShowsButtonAtRest(capture(), layout_); }, 10s))
            << "the button never showed";
    }

    Capture capture() { return client_->capture(window_); }
    // What GetDC hands out: "dc WIDTH HEIGHT DPI".
    std::optional<std::string> deviceContext() {
        probe_->writeLine("dc");
        return probe_->waitForLine("dc ", 10s);
    }
    std::string deviceContextOf(const ExpectedLayout& layout) const {
        return "dc " + std::to_string(layout.clientWidth) + " " +
               std::to_string(layout.clientHeight) + " " + std::to_string(layout.dotsPerInch);
    }
    int buttonCenterX() const { return layout_.button.x + layout_.button.width / 2; }
    int buttonCenterY() const { return layout_.button.y + layout_.button.height / 2; }

    // The next "command N" line's N, and whether the dialog then ends with result 0.
    void ExpectCommandEndingDialog(int id) {
        const auto command = probe_->waitForLine("command ", 10s);
        ASSERT_TRUE(command) << probe_->standardError();
        EXPECT_EQ(*command, "command " + std::to_string(id));
        EXPECT_EQ(probe_->waitForLine("result ", 10s), "result 0");
        EXPECT_EQ(probe_->waitForExit(10s), 0);
    }

    ::testing::AssertionResult Becomes(const std::string& state) {
        std::string now;
        if (WaitUntil([&] { return (now = StateOf(*probe_)) == state; }, 10s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "still " << now;
    }
    // A few ticks after the server sent what a request caused, the dialog has read it.
    ::testing::AssertionResult StillIs(const std::string& state) {
        client_->sync();
        PaintsAmongTicks(3);
        const std::string now = StateOf(*probe_);
        return now == state ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << now;
    }
    // Lets the probe handle this many ticks, and says how many paints came among them. Paints
    // that never stop hold the ticks back: then it gives up after a few lines for each tick.
    int PaintsAmongTicks(int ticks) {
        int paints = 0;
        for (int seen = 0, lines = 0; seen < ticks && lines < 20 * ticks; ++lines) {
            const auto line = probe_->readLine(10s);
            if (!line) {
                ADD_FAILURE() << "the probe fell silent";
                return paints;
            }
            seen += line->rfind("timer ", 0) == 0 ? 1 : 0;
            paints += *line == "paint" ? 1 : 0;
        }
        return paints;
    }
    // Runs another client of the server, such as xdotool or wmctrl, with the window's id.
    void RunClient(const std::string& program, const std::vector<std::string>& arguments) {
        const auto finished =
            test_support::RunProgram(program, arguments, {{"DISPLAY", server_->display()}});
        ASSERT_TRUE(finished && finished->status == 0)
            << program << (finished ? ": " + finished->errors : std::string(" did not end"));
    }
    std::string windowId() const { return std::to_string(window_); }

    void Fill(std::uint32_t color) {
        char line[32];
        std::snprintf(line, sizeof line, "fill %08X", color);
        probe_->writeLine(line);
        ASSERT_TRUE(probe_->waitForLine("filled", 10s));
    }

    ExpectedLayout layout_ = LAYOUT_AT_96_DPI;
    std::string resources_;
    WindowManagerKind windowManagerKind_ = WindowManagerKind::Absent;
    std::string initLine_;
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XClient> client_;
    std::unique_ptr<WindowManager> windowManager_;
    std::unique_ptr<ChildProcess> probe_;
    Window window_ = 0;
};

TEST_F(DialogTest, WindowHasCaptionFixedClientSizeAndDialogType) {
    Open();
    EXPECT_EQ(client_->textProperty(window_, "WM_NAME", "STRING"), CAPTION);
    EXPECT_EQ(client_->textProperty(window_, "_NET_WM_NAME", "UTF8_STRING"), CAPTION);
    EXPECT_EQ(client_->atomProperty(window_, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
    EXPECT_EQ(client_->atomProperty(window_, "WM_PROTOCOLS"),
              std::vector<std::string>{"WM_DELETE_WINDOW"});
    // The process and the machine it runs on.
    EXPECT_EQ(client_->cardinalProperty(window_, "_NET_WM_PID", "CARDINAL"),
              std::vector<long>{probe_->pid()});
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(client_->textProperty(window_, "WM_CLIENT_MACHINE", "STRING"), host);

    const auto geometry = client_->geometry(window_);
    EXPECT_EQ(geometry.width, layout_.clientWidth);
    EXPECT_EQ(geometry.height, layout_.clientHeight);
    // With no window manager the window sits exactly at the template's position.
    EXPECT_EQ(geometry.x, layout_.left);
    EXPECT_EQ(geometry.y, layout_.top);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(client_->display(), window_, &hints, &supplied));
    ASSERT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.min_width, layout_.clientWidth);
    EXPECT_EQ(hints.max_width, layout_.clientWidth);
    EXPECT_EQ(hints.min_height, layout_.clientHeight);
    EXPECT_EQ(hints.max_height, layout_.clientHeight);

    // Functions move and close, decorations border, title and menu: no resizing, no boxes but
    // the close box.
    const auto motif = client_->cardinalProperty(window_, "_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS");
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[0], 3);
    EXPECT_EQ(motif[1], 4 | 32);
    EXPECT_EQ(motif[2], 2 | 8 | 16);
}

TEST_F(DialogTest, ClientAreaStartsInFaceColourAndButtonHasClassicLook) {
    Open();
    const Capture shown = capture();
    test_support::WritePng(shown, "x11_dialog_at_rest.png");
    const PixelRect b = layout_.button;
    const PixelRect client{0, 0, shown.width, shown.height};
    const int outsideButton =
        CountPixels(shown, client, [](std::uint32_t p) { return p != COLOR_FACE; }) -
        CountPixels(shown, b, [](std::uint32_t p) { return p != COLOR_FACE; });
    EXPECT_EQ(outsideButton, 0) << "pixels outside the button not in the face colour";
    EXPECT_TRUE(ShowsButtonAtRest(shown, layout_));
    // WM_INITDIALOG returned TRUE, so the button has the focus: a dotted rectangle four pixels in.
    const PixelRect focus = Inner(b, 4);
    const int dotted = CountPixels(shown, PixelRect{focus.x, focus.y, focus.width, 1},
                                   [](std::uint32_t p) { return p != COLOR_FACE; });
    EXPECT_GE(dotted, focus.width / 2 - 1);
    EXPECT_LE(dotted, focus.width / 2 + 1);
}

// The desktop's scale is Xft.dpi / 96 where the server's resources have it, as on a desktop scaled
// to 200 %, else 1 whatever the screen's size in millimetres. The procedure sees the 96-dpi
// layout at every scale; the screen shows it at the desktop's, sharp.
struct ResolutionCase {
    const char* name;
    std::string resources;
    std::vector<std::string> serverArguments;
    ExpectedLayout layout;
};

void PrintTo(const ResolutionCase& resolution, std::ostream* stream) {
    *stream << resolution.name;
}

class DialogResolutionTest : public DialogTest,
                             public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(DialogResolutionTest, ShowsTheLayoutAtTheDesktopsScaleAndHitsWhereItShows) {
    resources_ = GetParam().resources;
    layout_ = GetParam().layout;
    Open(GetParam().serverArguments, {"--keep-open"});
    EXPECT_EQ(initLine_, "init 248 272");
    const auto geometry = client_->geometry(window_);
    EXPECT_EQ(geometry.width, layout_.clientWidth);
    EXPECT_EQ(geometry.height, layout_.clientHeight);
    EXPECT_EQ(geometry.x, layout_.left);
    EXPECT_EQ(geometry.y, layout_.top);
    EXPECT_EQ(deviceContext(), deviceContextOf(layout_));
    // Open saw the button's edges where the layout has them. The caption's capitals, in a face
    // whose cell is the System font's, are about two thirds of that cell tall; they lie inside
    // the focus rectangle, four logical pixels in.
    const Capture shown = capture();
    test_support::WritePng(shown, std::string("x11_dialog_") + GetParam().name + ".png");
    const PixelRect inside = Inner(
        DeviceRect(PixelRect{134, 94, 52, 14}, DeviceScale{layout_.dotsPerInch}), layout_.line);
    int top = inside.y + inside.height, bottom = -1;
    for (int y = inside.y; y < inside.y + inside.height; ++y) {
        for (int x = inside.x; x < inside.x + inside.width; ++x) {
            if (IsDark(shown.at(x, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const int cell = layout_.clientHeight * 8 / 136;  // the vertical base unit, on the screen
    EXPECT_GE(bottom - top + 1, cell / 2) << "caption ink from row " << top << " to " << bottom;
    EXPECT_LE(bottom - top + 1, cell * 3 / 4) << "caption ink from row " << top << " to " << bottom;

    SIZE reported{0, 0};
    ASSERT_TRUE(GetDialogTemplateClientSize(platform::ExecutableModule(), IDD_MAIN,
                                            server_->display().c_str(), &reported));
    EXPECT_EQ(reported.cx, layout_.clientWidth);
    EXPECT_EQ(reported.cy, layout_.clientHeight);

    // A click just outside the button is no click on it; one on its last pixel each way is.
    const PixelRect& b = layout_.button;
    client_->click(window_, b.x + b.width, b.y + b.height / 2);
    client_->click(window_, b.x + b.width - 1, b.y + b.height - 1);
    EXPECT_EQ(probe_->waitForLine("command ", 10s), "command 1");
    probe_->writeLine("end");
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result 7");
    EXPECT_EQ(probe_->waitForExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Resolution, DialogResolutionTest,
    ::testing::Values(
        ResolutionCase{"Standard", "", {}, LAYOUT_AT_96_DPI},
        ResolutionCase{"XftDpi120", "Xft.dpi: 120\n", {}, LAYOUT_AT_120_DPI},
        ResolutionCase{"XftDpi144", "Xft.dpi: 144\n", {}, LAYOUT_AT_144_DPI},
        ResolutionCase{"XftDpi192", "Xft.antialias: 1\nXft.dpi: 192\n", {}, LAYOUT_AT_192_DPI},
        // The server's own size says 192 dpi: how large its pixels are, not the desktop's scale.
        ResolutionCase{"ScreenOf192Dpi", "", {"-dpi", "192"}, LAYOUT_AT_96_DPI},
        ResolutionCase{"XftDpiOverTheScreen", "Xft.dpi: 192\n", {"-dpi", "100"}, LAYOUT_AT_192_DPI},
        ResolutionCase{"UnusableXftDpi", "Xft.dpi: 0\n", {}, LAYOUT_AT_96_DPI}),
    [](const auto& test) { return std::string(test.param.name); });

// A desktop whose user changes its scale while the dialog runs: the dialog takes the new size
// from the next frame on, where its top-left corner was, and keeps working.
TEST_F(DialogTest, FollowsTheDesktopsScaleWhenItChanges) {
    Open({}, {"--keep-open"});
    for (const auto& [resources, layout] : {std::pair{"Xft.dpi: 192\n", LAYOUT_AT_192_DPI},
                                            std::pair{"Xft.dpi: 120\n", LAYOUT_AT_120_DPI},
                                            std::pair{"Xft.antialias: 1\n", LAYOUT_AT_96_DPI}}) {
        SCOPED_TRACE(resources);
        layout_ = layout;
        client_->setResources(resources);
        EXPECT_TRUE(WaitUntil([&] {
            const auto geometry = client_->geometry(window_);
            return geometry.width == layout_.clientWidth && geometry.height == layout_.clientHeight;
        })) << "the window kept its size";
        const auto geometry = client_->geometry(window_);
        EXPECT_EQ(geometry.x, LAYOUT_AT_96_DPI.left);
        EXPECT_EQ(geometry.y, LAYOUT_AT_96_DPI.top);
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(client_->display(), window_, &hints, &supplied));
        EXPECT_EQ(hints.min_width, layout_.clientWidth);
        EXPECT_EQ(hints.max_width, layout_.clientWidth);
        EXPECT_EQ(hints.min_height, layout_.clientHeight);
        EXPECT_EQ(hints.max_height, layout_.clientHeight);
        EXPECT_TRUE(WaitUntil([&] { return ShowsButtonAtRest(capture(), layout_); }))
            << "the button is not where the new scale has it";
        EXPECT_EQ(deviceContext(), deviceContextOf(layout_));
        Fill(COLOR_BLUE);
        EXPECT_TRUE(WaitUntil([&] {
            return capture().at(layout_.clientWidth - 1, layout_.clientHeight - 1) == COLOR_BLUE;
        })) << "the frame does not reach the new corner";
        EXPECT_TRUE(probe_->waitForLine("timer ", 10s));
    }
    // Resources that keep the scale leave the window as it is; the button still works.
    client_->setResources("Xft.antialias: 0\n");
    EXPECT_TRUE(probe_->waitForLine("timer ", 10s));
    client_->click(window_, buttonCenterX(), buttonCenterY());
    EXPECT_EQ(probe_->waitForLine("command ", 10s), "command 1");
    EXPECT_EQ(client_->geometry(window_).width, LAYOUT_AT_96_DPI.clientWidth);
    probe_->writeLine("end");
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result 7");
    EXPECT_EQ(probe_->waitForExit(10s), 0);
}

TEST(DialogTemplateClientSize, NeedsTheTemplateAndTheDisplay) {
    SIZE size{-1, -1};
    EXPECT_FALSE(
        GetDialogTemplateClientSize(platform::ExecutableModule(), IDD_MAIN, ":65000", &size));
    HINSTANCE__ emptyModule{{}};
    XvfbServer server;
    ASSERT_TRUE(server.running());
    EXPECT_FALSE(
        GetDialogTemplateClientSize(&emptyModule, IDD_MAIN, server.display().c_str(), &size));
    EXPECT_EQ(size.cx, -1);
    EXPECT_EQ(size.cy, -1);
}

struct CommandCase {
    const char* name;
    void (*act)(XClient& client, Window window, int x, int y);
    int expectedCommand;
};

void PrintTo(const CommandCase& command, std::ostream* stream) {
    *stream << command.name;
}

class DialogCommandTest : public DialogTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(DialogCommandTest, ReachesProcedureAsCommand) {
    Open();
    client_->focus(window_);
    GetParam().act(*client_, window_, buttonCenterX(), buttonCenterY());
    ExpectCommandEndingDialog(GetParam().expectedCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Input, DialogCommandTest,
    ::testing::Values(
        CommandCase{"ClickOnButton", [](XClient& c, Window w, int x, int y) { c.click(w, x, y); },
                    1},
        CommandCase{"Enter", [](XClient& c, Window, int, int) { c.typeKey(XK_Return); }, 1},
        CommandCase{"Escape", [](XClient& c, Window, int, int) { c.typeKey(XK_Escape); }, 2},
        CommandCase{"SpaceOnFocusedButton",
                    [](XClient& c, Window, int, int) { c.typeKey(XK_space); }, 1},
        CommandCase{"AltF4", [](XClient& c, Window, int, int) { c.typeKey(XK_F4, XK_Alt_L); }, 2},
        CommandCase{"WindowManagerClose",
                    [](XClient& c, Window w, int, int) { c.sendDeleteWindow(w); }, 2}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(DialogTest, CommandsChangeNothingUnlessTheProcedureEndsTheDialog) {
    Open({}, {"--keep-open"});
    client_->focus(window_);
    client_->typeKey(XK_Escape);
    EXPECT_EQ(probe_->waitForLine("command "), "command 2");
    client_->click(window_, buttonCenterX(), buttonCenterY());
    EXPECT_EQ(probe_->waitForLine("command "), "command 1");
    client_->sendDeleteWindow(window_);
    EXPECT_EQ(probe_->waitForLine("command "), "command 2");
    // Still running: the timer ticks on and the window stays up.
    EXPECT_TRUE(probe_->waitForLine("timer "));
    EXPECT_TRUE(client_->isMapped(window_));
    probe_->writeLine("end");
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result 7");
    EXPECT_EQ(probe_->waitForExit(10s), 0);
}

TEST_F(DialogTest, ReleasingOutsideTheButtonSendsNoCommand) {
    Open({}, {"--keep-open"});
    client_->movePointer(window_, buttonCenterX(), buttonCenterY());
    client_->pressButton();
    EXPECT_TRUE(WaitUntil([&] { return ShowsButtonPressed(capture(), layout_); }));
    client_->movePointer(window_, 2, 2);
    EXPECT_TRUE(WaitUntil([&] { return ShowsButtonAtRest(capture(), layout_); }));
    client_->releaseButton();
    probe_->writeLine("end");
    const auto line = probe_->waitForLine("result ", 10s);
    EXPECT_EQ(line, "result 7") << "a command came before the end";
}

long long TickTime(const std::string& line) {
    return std::stoll(line.substr(line.rfind(' ')));
}

TEST_F(DialogTest, TimerTicksAtLeastAPeriodApartWithoutBurstAfterASlowProcedure) {
    Open();
    std::vector<long long> ticks;
    auto collect = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const auto line = probe_->waitForLine("timer ");
            ASSERT_TRUE(line);
            EXPECT_EQ(line->substr(0, 11), "timer 1000 ");
            ticks.push_back(TickTime(*line));
        }
    };
    collect(5);
    probe_->writeLine("block 200");
    ASSERT_TRUE(probe_->waitForLine("unblocked"));
    collect(8);
    // The probe stamps a tick when it gets it, a little after the dialog manager decided on it,
    // so single gaps may look a few milliseconds short on a busy machine; a burst has none.
    long long shortest = ticks[1] - ticks[0];
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        shortest = std::min(shortest, ticks[i] - ticks[i - 1]);
    }
    EXPECT_GE(shortest, 10000);
    const std::size_t afterBlock = 5;  // the first tick that came after the slow one
    const auto lateTicks = static_cast<long long>(ticks.size() - afterBlock - 1);
    EXPECT_GE((ticks.back() - ticks[afterBlock]) / lateTicks, 19000);
    EXPECT_GE(ticks[afterBlock] - ticks[afterBlock - 1], 200000);
}

// Input that comes while a tick is still running goes to the procedure before the next tick,
// though the slow tick leaves the timer due at once: whether it still waits on the socket, or the
// tick's drawing has read it, taking the reply that says the server has read the pixels last
// presented, through Xlib or with that reply through xcb.
struct InputDuringTickCase {
    const char* name;
    bool keyPress;            // Escape; else the window manager's close
    const char* instruction;  // what the tick does after the input came, if anything
    const char* done;
};

class DialogInputDuringTickTest : public DialogTest,
                                  public ::testing::WithParamInterface<InputDuringTickCase> {};

TEST_P(DialogInputDuringTickTest, IsDeliveredBeforeTheNextTick) {
    const InputDuringTickCase& input = GetParam();
    Open();
    if (input.keyPress) {
        client_->focus(window_);
        ASSERT_TRUE(Becomes("state " + initLine_.substr(5) + " active"));
    }
    probe_->writeLine("block 400");
    ASSERT_TRUE(probe_->waitForLine("will block"));
    ASSERT_TRUE(probe_->waitForLine("timer "));  // the slow one: it sleeps now
    if (input.keyPress) {
        client_->typeKey(XK_Escape);
    } else {
        client_->sendDeleteWindow(window_);
    }
    client_->sync();
    if (*input.instruction != '\0') {
        probe_->writeLine(input.instruction);
    }
    ASSERT_TRUE(probe_->waitForLine("unblocked"));
    if (*input.done != '\0') {
        ASSERT_EQ(probe_->readLine(), input.done);
    }
    EXPECT_EQ(probe_->readLine(), "command 2");
}

INSTANTIATE_TEST_SUITE_P(
    Loop, DialogInputDuringTickTest,
    ::testing::Values(
        InputDuringTickCase{"LeftOnTheSocket", false, "", ""},
        InputDuringTickCase{"ReadByTheTicksPresent", false, "fill FF0000FF", "filled"},
        InputDuringTickCase{"KeyLeftOnTheSocket", true, "", ""},
        InputDuringTickCase{"KeyReadByTheTicksDrawing", true, "fill FF0000FF", "filled"},
        InputDuringTickCase{"KeyReadByTheTicksFrame", true, "frame 00FF00", "framed"},
        InputDuringTickCase{"CloseReadByTheTicksFrame", false, "frame 00FF00", "framed"}),
    [](const auto& test) { return std::string(test.param.name); });

class DialogDrawingTest : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DialogDrawingTest, DrawingThroughGetDcCoversTheButtonUntilItRepaints) {
    const bool sharedMemory = GetParam();
    Open(sharedMemory ? std::vector<std::string>{}
                      : std::vector<std::string>{"-extension", "MIT-SHM"},
         {"--keep-open"});
    Fill(COLOR_BLUE);
    const PixelRect client{0, 0, layout_.clientWidth, layout_.clientHeight};
    auto allBlue = [&] {
        const Capture c = capture();
        return CountPixels(c, client, [](std::uint32_t p) { return p != COLOR_BLUE; }) == 0;
    };
    ASSERT_TRUE(WaitUntil(allBlue)) << "the frame does not cover the whole client area";

    // The system asks for a repaint: the button draws itself over the frame, the rest stays.
    client_->expose(window_);
    ASSERT_TRUE(probe_->waitForLine("paint"));
    ASSERT_TRUE(WaitUntil([&] { return ShowsButtonAtRest(capture(), layout_); }));
    const Capture exposed = capture();
    EXPECT_EQ(exposed.at(0, 0), COLOR_BLUE);
    EXPECT_EQ(exposed.at(layout_.button.x - 1, layout_.button.y - 1), COLOR_BLUE);

    // Covered again, and shown again when its state changes.
    Fill(COLOR_BLUE);
    ASSERT_TRUE(WaitUntil(allBlue));
    client_->movePointer(window_, buttonCenterX(), buttonCenterY());
    client_->pressButton();
    EXPECT_TRUE(WaitUntil([&] { return ShowsButtonPressed(capture(), layout_); }));
    test_support::WritePng(capture(), sharedMemory ? "x11_dialog_pressed_over_frame.png"
                                                   : "x11_dialog_pressed_over_frame_noshm.png");
    client_->releaseButton();
    EXPECT_EQ(probe_->waitForLine("command "), "command 1");
}

INSTANTIATE_TEST_SUITE_P(Presentation, DialogDrawingTest, ::testing::Values(true, false),
                         [](const auto& test) {
                             return std::string(test.param ? "SharedMemory" : "PlainPutImage");
                         });

// A frame drawn as the program draws its frames may be shown by taking the memory it was composed
// in as the window's pixels, with shared memory; without, it is copied into them. Either way
// whatever the window shows of its pixels later, an expose or the button's repaints over the
// frame, shows that frame, frame after frame.
class DialogFrameTest : public DialogTest,
                        public ::testing::WithParamInterface<std::tuple<bool, ExpectedLayout>> {
  protected:
    void Frame(std::uint32_t color) {
        char line[32];
        std::snprintf(line, sizeof line, "frame %06X", color & 0xFFFFFF);
        probe_->writeLine(line);
        ASSERT_EQ(probe_->waitForLine("fram", 10s), "framed");
    }
    // Pixels of the client area outside the button that are not `color`.
    int OthersOutsideTheButton(const Capture& c, std::uint32_t color) const {
        const PixelRect& b = layout_.button;
        int count = 0;
        for (int y = 0; y < layout_.clientHeight; ++y) {
            for (int x = 0; x < layout_.clientWidth; ++x) {
                const bool inButton =
                    x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
                count += !inButton && c.at(x, y) != color ? 1 : 0;
            }
        }
        return count;
    }
};

TEST_P(DialogFrameTest, ExposesAndButtonRepaintsShowTheLastFrame) {
    const auto& [sharedMemory, layout] = GetParam();
    layout_ = layout;
    if (layout_.dotsPerInch != 96) {
        resources_ = "Xft.dpi: " + std::to_string(layout_.dotsPerInch) + "\n";
    }
    Open(sharedMemory ? std::vector<std::string>{}
                      : std::vector<std::string>{"-extension", "MIT-SHM"},
         {"--keep-open"});
    Fill(0xFFFF0000);
    for (const std::uint32_t color : {COLOR_BLUE, 0xFF00FF00u, COLOR_BLUE, 0xFFFFFF00u}) {
        Frame(color);
        ASSERT_TRUE(WaitUntil([&] { return OthersOutsideTheButton(capture(), color) == 0; }))
            << "the frame does not show";
        client_->expose(window_);
        ASSERT_TRUE(probe_->waitForLine("paint"));
        ASSERT_TRUE(WaitUntil([&] { return ShowsButtonAtRest(capture(), layout_); }));
        EXPECT_EQ(OthersOutsideTheButton(capture(), color), 0) << "after an expose";

        client_->movePointer(window_, buttonCenterX(), buttonCenterY());
        client_->pressButton();
        ASSERT_TRUE(WaitUntil([&] { return ShowsButtonPressed(capture(), layout_); }));
        EXPECT_EQ(OthersOutsideTheButton(capture(), color), 0) << "after the button's repaint";
        client_->releaseButton();
        EXPECT_EQ(probe_->waitForLine("command "), "command 1");
    }
}

INSTANTIATE_TEST_SUITE_P(Presentation, DialogFrameTest,
                         ::testing::Combine(::testing::Values(true, false),
                                            ::testing::Values(LAYOUT_AT_96_DPI, LAYOUT_AT_192_DPI)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param) ? "SharedMemory"
                                                                        : "PlainPutImage") +
                                    "At" + std::to_string(std::get<1>(test.param).dotsPerInch) +
                                    "Dpi";
                         });

// The update region is kept in the procedure's logical pixels, whatever the scale: an expose of
// the window's device pixels, rounded outward, is validated by a ValidateRect of the client area
// the procedure sees, also where the scale is fractional.
class DialogPaintTest : public DialogTest, public ::testing::WithParamInterface<ExpectedLayout> {};

TEST_P(DialogPaintTest, FollowsInvalidationAndExposeAndStopsOnceValidated) {
    layout_ = GetParam();
    if (layout_.dotsPerInch != 96) {
        resources_ = "Xft.dpi: " + std::to_string(layout_.dotsPerInch) + "\n";
    }
    Open();
    probe_->writeLine("invalidate");
    ASSERT_TRUE(probe_->waitForLine("invalidated"));
    EXPECT_EQ(probe_->readLine(), "paint");

    client_->expose(window_);
    EXPECT_TRUE(probe_->waitForLine("paint"));

    // Not validated, WM_PAINT comes again and again, ahead of the timer.
    probe_->writeLine("validate off");
    ASSERT_TRUE(probe_->waitForLine("validate off"));
    probe_->writeLine("invalidate");
    ASSERT_TRUE(probe_->waitForLine("invalidated"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(probe_->readLine(), "paint");
    }
    probe_->writeLine("validate on");
    ASSERT_TRUE(probe_->waitForLine("validate on"));
    // The paint that validates, then only ticks.
    EXPECT_EQ(probe_->readLine(), "paint");
    for (int i = 0; i < 4; ++i) {
        const auto line = probe_->readLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->substr(0, 6), "timer ") << *line;
    }
}

// Another client makes the window larger than its client area and has all of it exposed before
// the dialog asks for its size back: only the client area waits for WM_PAINT, so the paint that
// validates it ends the painting and the ticks come again.
TEST_P(DialogPaintTest, AnExposeBeyondTheClientAreaIsValidatedWithIt) {
    layout_ = GetParam();
    if (layout_.dotsPerInch != 96) {
        resources_ = "Xft.dpi: " + std::to_string(layout_.dotsPerInch) + "\n";
    }
    Open();
    XResizeWindow(client_->display(), window_, static_cast<unsigned>(layout_.clientWidth * 2),
                  static_cast<unsigned>(layout_.clientHeight * 2));
    client_->expose(window_);
    ASSERT_TRUE(probe_->waitForLine("paint"));
    int ticks = 0;
    for (int line = 0; line < 12 && ticks < 4; ++line) {
        const auto next = probe_->readLine();
        ASSERT_TRUE(next);
        ticks += next->substr(0, 6) == "timer " ? 1 : 0;
    }
    EXPECT_EQ(ticks, 4) << "WM_PAINT keeps coming once the client area is validated";
}

INSTANTIATE_TEST_SUITE_P(Scale, DialogPaintTest,
                         ::testing::Values(LAYOUT_AT_96_DPI, LAYOUT_AT_120_DPI),
                         [](const auto& test) {
                             return "At" + std::to_string(test.param.dotsPerInch) + "Dpi";
                         });

// The keyboard focus as X moves it: only a move to or from the dialog's window counts, not one
// that leaves the keys to the window under the pointer, nor a grab that lends them to another
// client for a while.
TEST_F(DialogTest, FollowsTheKeyboardFocusToAndFromItsWindow) {
    Open({}, {"--keep-open"});
    Display* display = client_->display();
    EXPECT_EQ(StateOf(*probe_), "state 248 272 inactive");

    client_->focus(window_);
    EXPECT_TRUE(Becomes("state 248 272 active"));
    ASSERT_EQ(XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                            GrabModeAsync, CurrentTime),
              GrabSuccess);
    EXPECT_TRUE(StillIs("state 248 272 active")) << "a keyboard grab is no loss of the focus";
    XUngrabKeyboard(display, CurrentTime);
    EXPECT_TRUE(StillIs("state 248 272 active"));

    Window other =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 400, 50, 50, 0, 0, 0);
    XMapWindow(display, other);
    client_->sync();
    client_->focus(other);
    EXPECT_TRUE(Becomes("state 248 272 inactive"));
    client_->focus(window_);
    EXPECT_TRUE(Becomes("state 248 272 active"));

    // The keys follow the pointer, which is over the dialog: its window hears of that too
    // (NotifyPointer), but it does not hold the focus.
    client_->movePointer(window_, 10, 10);
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    client_->sync();
    EXPECT_TRUE(Becomes("state 248 272 inactive"));
    EXPECT_TRUE(StillIs("state 248 272 inactive"));
    XDestroyWindow(display, other);
    probe_->writeLine("end");
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result 7");
}

// Minimized by the window manager, the dialog has an empty client area, as on Windows: a frame
// finds nothing to draw on, nothing is put on the screen, and no WM_PAINT waits, not even one that
// its procedure never validates. Restored, it is painted at once and takes keys again.
TEST_F(DialogTest, MinimizedItHasNoClientAreaAndShowsNothingUntilRestored) {
    windowManagerKind_ = WindowManagerKind::Openbox;
    Open({}, {"--keep-open"});
    ASSERT_TRUE(Becomes("state 248 272 active"))
        << "the window manager gives a new window the focus";
    ImageRequestCounter images(server_->display(), window_);
    ASSERT_TRUE(images.recording());
    Fill(COLOR_BLUE);
    EXPECT_TRUE(WaitUntil([&] { return images.count() > 0; })) << "a frame shown is not counted";

    probe_->writeLine("validate off");
    ASSERT_TRUE(probe_->waitForLine("validate off"));
    probe_->writeLine("invalidate");
    ASSERT_TRUE(probe_->waitForLine("invalidated"));
    RunClient("xdotool", {"windowminimize", windowId()});
    EXPECT_TRUE(Becomes("state 0 0 inactive"));
    EXPECT_EQ(PaintsAmongTicks(10), 0) << "WM_PAINT keeps coming for an empty client area";
    const int shownBefore = images.count();
    Fill(COLOR_BLUE);
    probe_->writeLine("invalidate");
    ASSERT_TRUE(probe_->waitForLine("invalidated"));
    EXPECT_EQ(PaintsAmongTicks(10), 0);
    EXPECT_EQ(images.count(), shownBefore) << "a minimized dialog put images on the screen";
    probe_->writeLine("validate on");
    ASSERT_TRUE(probe_->waitForLine("validate on"));

    RunClient("xdotool", {"windowactivate", "--sync", windowId()});
    EXPECT_TRUE(probe_->waitForLine("paint", 10s)) << "restored, the dialog waits for a tick";
    EXPECT_TRUE(Becomes("state 248 272 active"));
    Fill(COLOR_BLUE);
    EXPECT_TRUE(WaitUntil([&] { return images.count() > shownBefore; }));
    client_->typeKey(XK_Return);
    EXPECT_EQ(probe_->waitForLine("command ", 10s), "command 1");
    client_->typeKey(XK_Escape);
    EXPECT_EQ(probe_->waitForLine("command ", 10s), "command 2");
    probe_->writeLine("end");
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result 7");
}

// Openbox keeps a window on another desktop unmapped and iconic, as it keeps a minimized one,
// but does not call it hidden: the dialog is no minimized one and keeps drawing.
TEST_F(DialogTest, OnAnotherDesktopItKeepsItsClientAreaAndDrawing) {
    windowManagerKind_ = WindowManagerKind::Openbox;
    Open({}, {"--keep-open"});
    RunClient("wmctrl", {"-i", "-r", windowId(), "-t", "1"});
    ASSERT_TRUE(WaitUntil([&] { return !client_->isMapped(window_); }, 10s));
    constexpr long ICONIC_STATE = 3;
    EXPECT_TRUE(WaitUntil([&] {
        const auto state = client_->cardinalProperty(window_, "WM_STATE", "WM_STATE");
        return !state.empty() && state[0] == ICONIC_STATE;
    }));
    ImageRequestCounter images(server_->display(), window_);
    ASSERT_TRUE(images.recording());
    EXPECT_TRUE(StillIs("state 248 272 inactive"));
    Fill(COLOR_BLUE);
    EXPECT_TRUE(WaitUntil([&] { return images.count() > 0; }));
    probe_->writeLine("end");
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result 7");
}

// Which of the window manager's words counts, set here as a window manager sets them: HIDDEN in
// _NET_WM_STATE where the root's _NET_SUPPORTED lists it, else WM_STATE's IconicState.
struct MinimizedCase {
    const char* name;
    bool hiddenSupported;
    bool hidden;
    bool iconic;
    bool minimized;
};

void PrintTo(const MinimizedCase& minimized, std::ostream* stream) {
    *stream << minimized.name;
}

class DialogMinimizedStateTest : public DialogTest,
                                 public ::testing::WithParamInterface<MinimizedCase> {
  protected:
    Atom atom(const char* name) { return XInternAtom(client_->display(), name, False); }
    void setAtoms(Window window, const char* property, const std::vector<Atom>& atoms) {
        XChangeProperty(client_->display(), window, atom(property), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
    }
    void setWmState(long state) {
        const long values[2] = {state, 0};
        XChangeProperty(client_->display(), window_, atom("WM_STATE"), atom("WM_STATE"), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(values), 2);
    }
};

TEST_P(DialogMinimizedStateTest, FollowsTheStateTheWindowManagerNames) {
    const MinimizedCase& c = GetParam();
    Open({}, {"--keep-open"});
    Display* display = client_->display();
    std::vector<Atom> supported{atom("_NET_WM_STATE")};
    if (c.hiddenSupported) {
        supported.push_back(atom("_NET_WM_STATE_HIDDEN"));
    }
    setAtoms(DefaultRootWindow(display), "_NET_SUPPORTED", supported);
    constexpr long NORMAL_STATE = 1, ICONIC_STATE = 3;
    setWmState(c.iconic ? ICONIC_STATE : NORMAL_STATE);
    setAtoms(window_, "_NET_WM_STATE",
             c.hidden ? std::vector<Atom>{atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_HIDDEN")}
                      : std::vector<Atom>{atom("_NET_WM_STATE_ABOVE")});
    EXPECT_TRUE(StillIs(c.minimized ? "state 0 0 inactive" : "state 248 272 inactive"));
    setWmState(NORMAL_STATE);
    setAtoms(window_, "_NET_WM_STATE", {});
    EXPECT_TRUE(StillIs("state 248 272 inactive"));
    probe_->writeLine("end");
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result 7");
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, DialogMinimizedStateTest,
    ::testing::Values(MinimizedCase{"Hidden", true, true, true, true},
                      MinimizedCase{"IconicButNotHidden", true, false, true, false},
                      MinimizedCase{"IconicWithoutHiddenSupported", false, false, true, true},
                      MinimizedCase{"HiddenNotSupported", false, true, false, false},
                      MinimizedCase{"Normal", true, false, false, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DialogWithoutServer, ReturnsMinusOneAndSaysWhy) {
    ChildProcess probe(X11_DIALOG_PROBE, {}, {{"DISPLAY", ":65000"}});
    ASSERT_TRUE(probe.started());
    EXPECT_EQ(probe.waitForLine("result ", 10s), "result -1");
    EXPECT_EQ(probe.waitForExit(10s), 1);
    EXPECT_NE(probe.standardError().find("quorvantide: cannot open the X display \":65000\"\n"),
              std::string::npos)
        << probe.standardError();
}

TEST_F(DialogTest, WindowDestroyedByAnotherClientEndsTheDialog) {
    Open();
    XDestroyWindow(client_->display(), window_);
    client_->sync();
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result -1");
    EXPECT_EQ(probe_->waitForExit(10s), 1);
    EXPECT_NE(probe_->standardError().find("quorvantide: "), std::string::npos);
}

TEST_F(DialogTest, LosingTheServerEndsTheDialogCleanly) {
    Open();
    client_.reset();  // the test's own connection would go down with it
    server_->kill();
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result -1");
    EXPECT_EQ(probe_->waitForExit(10s), 1);
    EXPECT_NE(probe_->standardError().find("connection to the X server was lost"),
              std::string::npos)
        << probe_->standardError();
}

}  // namespace

namespace {

// A GDI+ surface must go before its device context does. A debug build reports a ReleaseDC
// under a live surface and aborts; a release build gives the device context back regardless.
TEST_F(DialogTest, ReleasingTheDeviceContextUnderASurfaceIsReportedInDebugBuilds) {
    Open({}, {"--keep-open"});
    probe_->writeLine("release-under-surface");
#ifndef NDEBUG
    const auto status = probe_->waitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(probe_->standardError().find("ReleaseDC: a GDI+ surface still draws"),
              std::string::npos)
        << probe_->standardError();
#else
    EXPECT_TRUE(probe_->waitForLine("released under surface", 10s));
    probe_->writeLine("end");
    EXPECT_EQ(probe_->waitForLine("result ", 10s), "result 7");
#endif
}

}  // namespace

}  // namespace platform
