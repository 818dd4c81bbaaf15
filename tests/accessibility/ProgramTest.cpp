// The program itself on the accessibility bus: on a private Xvfb and on a headless sway, what a
// screen reader finds of its dialog, that its press ends the program as OK does, and that the
// keyboard keeps working with the bus connected.
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <ostream>

#include "ProjectIdentity.h"
#include "tests/accessibility/AccessibilityBuses.h"
#include "tests/support/Sway.h"
#include "tests/support/Xvfb.h"

namespace {

using namespace std::chrono_literals;
using test_support::AccessibilityBuses;
using test_support::ChildProcess;
using test_support::HearsRound;
using test_support::ProbeLines;
using test_support::SwayCompositor;
using test_support::SwayOptions;
using test_support::WaitUntil;
using test_support::XClient;
using test_support::XvfbServer;

constexpr const char* CAPTION = "ZK Quorvantide GDI+";

std::string Rect(int x, int y, int width, int height) {
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
           std::to_string(height);
}

std::map<std::string, std::string> Joined(std::map<std::string, std::string> environment,
                                          const std::map<std::string, std::string>& more) {
    for (const auto& [name, value] : more) {
        environment[name] = value;
    }
    return environment;
}

class ProgramOnX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(buses_.started());
        ASSERT_TRUE(server_.running());
        ASSERT_TRUE(client_.connected());
    }

    // The program on the X server at this Xft.dpi, and its window once mapped.
    std::unique_ptr<ChildProcess> start(int dotsPerInch = 96) {
        if (dotsPerInch != 96) {
            client_.setResources("Xft.dpi: " + std::to_string(dotsPerInch) + "\n");
        }
        auto program = std::make_unique<ChildProcess>(
            PROGRAM, std::vector<std::string>{},
            Joined(buses_.environment(),
                   {{"DISPLAY", server_.display()}, {"QUORVANTIDE_PLATFORM", "x11"}}));
        window_ = client_.waitForWindow(CAPTION, 10s);
        EXPECT_TRUE(window_);
        return program;
    }

    std::map<std::string, std::string> tree() { return buses_.tree("quorvantide"); }

    AccessibilityBuses buses_;
    XvfbServer server_;
    XClient client_{server_.display()};
    std::optional<Window> window_;
};

class ProgramOnX11ScaleTest : public ProgramOnX11Test, public ::testing::WithParamInterface<int> {};

// Extents are the window's device pixels: the button's device rectangle at a desktop's scale, and
// on the screen where the X server has the window.
TEST_P(ProgramOnX11ScaleTest, ShowsTheDialogAndItsButtonInDevicePixels) {
    const int dpi = GetParam();
    auto program = start(dpi);
    ASSERT_TRUE(window_);
    auto found = tree();
    const auto at = client_.geometry(*window_);
    // The button's edges at (130, 90) to (190, 112) logical, mapped one by one.
    auto edge = [dpi](int logical) { return (logical * dpi + 48) / 96; };
    const int left = edge(130), top = edge(90);
    const int width = edge(190) - left, height = edge(112) - top;
    EXPECT_EQ(found["dialog.name"], CAPTION);
    EXPECT_EQ(found["dialog.role"], "dialog");
    EXPECT_EQ(found["control0.name"], "OK");
    EXPECT_EQ(found["control0.role"], "push button");
    EXPECT_EQ(found["control0.actions"], "click");
    EXPECT_EQ(found["dialog.extents.window"], Rect(0, 0, edge(248), edge(272)));
    EXPECT_EQ(found["dialog.extents.screen"], Rect(at.x, at.y, edge(248), edge(272)));
    EXPECT_EQ(found["control0.extents.window"], Rect(left, top, width, height));
    EXPECT_EQ(found["control0.extents.parent"], Rect(left, top, width, height));
    EXPECT_EQ(found["control0.extents.screen"], Rect(at.x + left, at.y + top, width, height));
    EXPECT_NE(found["control0.states"].find("focusable"), std::string::npos);
    program->terminate();
}

// The button holds the dialog's focus all along, and is focused for a screen reader only while the
// dialog is the active window.
TEST_F(ProgramOnX11Test, TheButtonIsFocusedWhileTheDialogIsActive) {
    auto program = start();
    ASSERT_TRUE(window_);
    auto buttonStates = [&] { return tree()["control0.states"]; };
    const std::string focused = "enabled,focusable,focused,is-default,sensitive,showing,visible";
    const std::string unfocused = "enabled,focusable,is-default,sensitive,showing,visible";
    client_.focus(*window_);
    EXPECT_TRUE(WaitUntil([&] { return buttonStates() == focused; }, 5s)) << buttonStates();
    client_.focus(DefaultRootWindow(client_.display()));
    EXPECT_TRUE(WaitUntil([&] { return buttonStates() == unfocused; }, 5s)) << buttonStates();
    program->terminate();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ProgramOnX11ScaleTest, ::testing::Values(96, 192),
                         [](const auto& test) { return std::to_string(test.param) + "Dpi"; });

TEST_F(ProgramOnX11Test, DoActionEndsTheProgramAsOkDoes) {
    auto program = start();
    ASSERT_TRUE(window_);
    const auto pressed = buses_.probe({"press", "quorvantide"});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->output, "pressed True\n");
    EXPECT_EQ(program->waitForExit(10s), 0);
}

// The dialog becoming the active window and ceasing to be reaches a listener, the dialog's extents
// with it in the window's device pixels; so does its button's focus, found after the activation
// and lost before the deactivation.
TEST_P(ProgramOnX11ScaleTest, ListenersHearTheDialogBecomeAndCeaseToBeActive) {
    const int dpi = GetParam();
    auto program = start(dpi);
    ASSERT_TRUE(window_);
    ASSERT_EQ(tree()["application.name"], "quorvantide");
    auto listener =
        buses_.startProbe({"listen", "quorvantide", "window:activate", "window:deactivate",
                           "object:state-changed:active", "object:state-changed:focused"});
    ASSERT_EQ(listener->readLine(15s), "listening");
    const Window root = DefaultRootWindow(client_.display());
    auto edge = [dpi](int logical) { return (logical * dpi + 48) / 96; };
    const std::string dialog =
        std::string(" dialog ") + CAPTION + " " + Rect(0, 0, edge(248), edge(272));
    const std::string button =
        " push button OK " + Rect(edge(130), edge(90), edge(190) - edge(130), edge(112) - edge(90));
    EXPECT_TRUE(HearsRound(
        *listener,
        [&] {
            client_.focus(*window_);
            client_.focus(root);
        },
        {"event object:state-changed:active 1" + dialog, "event window:activate 0" + dialog,
         "event object:state-changed:focused 1" + button,
         "event object:state-changed:focused 0" + button,
         "event object:state-changed:active 0" + dialog, "event window:deactivate 0" + dialog}));
    listener->closeInput();
    EXPECT_EQ(listener->waitForExit(10s), 0);
    program->terminate();
}

// Without a session bus that offers the launcher, the X root window's AT_SPI_BUS names the bus.
TEST_F(ProgramOnX11Test, FindsTheBusThroughTheRootWindowWithoutASessionBus) {
    Display* display = client_.display();
    const std::string address = buses_.accessibilityAddress();
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", False),
                    XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(address.data()),
                    static_cast<int>(address.size()));
    client_.sync();
    ChildProcess program(PROGRAM, {},
                         Joined(buses_.environment(), {{"DISPLAY", server_.display()},
                                                       {"QUORVANTIDE_PLATFORM", "x11"},
                                                       {"DBUS_SESSION_BUS_ADDRESS", ""},
                                                       {"XDG_RUNTIME_DIR", ""}}));
    ASSERT_TRUE(client_.waitForWindow(CAPTION, 10s));
    EXPECT_EQ(tree()["dialog.name"], CAPTION);
    const auto pressed = buses_.probe({"press", "quorvantide"});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->output, "pressed True\n");
    EXPECT_EQ(program.waitForExit(10s), 0);
}

class ProgramOnX11KeyTest : public ProgramOnX11Test,
                            public ::testing::WithParamInterface<unsigned long> {};

TEST_P(ProgramOnX11KeyTest, TheKeyboardStillEndsTheProgram) {
    auto program = start();
    ASSERT_TRUE(window_);
    ASSERT_EQ(tree()["application.name"], "quorvantide");
    client_.focus(*window_);
    client_.typeKey(GetParam());
    EXPECT_EQ(program->waitForExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ProgramOnX11KeyTest, ::testing::Values(XK_Return, XK_Escape),
                         [](const auto& test) {
                             return std::string(test.param == XK_Return ? "Return" : "Escape");
                         });

// The program on a headless sway at scale 2, with the buses, once its window is up.
class ProgramOnWaylandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(buses_.started());
        sway_ = std::make_unique<SwayCompositor>(SwayOptions{2});
        ASSERT_TRUE(sway_->running()) << sway_->failure();
        program_ = std::make_unique<ChildProcess>(
            PROGRAM, std::vector<std::string>{},
            Joined(Joined(buses_.environment(), sway_->clientEnvironment()),
                   {{"QUORVANTIDE_PLATFORM", "wayland"}}));
        ASSERT_TRUE(sway_->waitForWindow(QUORVANTIDE_APP_ID));
    }

    AccessibilityBuses buses_;
    std::unique_ptr<SwayCompositor> sway_;
    std::unique_ptr<ChildProcess> program_;
};

// On Wayland a client does not know where its window is: both kinds of coordinates are the
// window's, in the surface's logical pixels, whatever the output's scale.
TEST_F(ProgramOnWaylandTest, ShowsTheDialogInLogicalPixelsAndItsPressEndsIt) {
    const auto tree = buses_.probe({"tree", "quorvantide"});
    ASSERT_TRUE(tree);
    auto found = ProbeLines(tree->output);
    EXPECT_EQ(found["dialog.name"], CAPTION);
    for (const char* kind : {"screen", "window"}) {
        EXPECT_EQ(found[std::string("dialog.extents.") + kind], "0,0,248,272") << kind;
        EXPECT_EQ(found[std::string("control0.extents.") + kind], "130,90,60,22") << kind;
    }
    const auto pressed = buses_.probe({"press", "quorvantide"});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->output, "pressed True\n");
    EXPECT_EQ(program_->waitForExit(10s), 0);
}

// On Wayland the compositor says when the dialog's toplevel is the active one: away on another
// workspace and back, the button's focus going and coming with it.
TEST_F(ProgramOnWaylandTest, ListenersHearTheDialogGainAndLoseActivation) {
    ASSERT_EQ(ProbeLines(buses_.probeOutput({"tree", "quorvantide"}))["application.name"],
              "quorvantide");
    auto listener = buses_.startProbe({"listen", "quorvantide", "window:activate",
                                       "window:deactivate", "object:state-changed:focused"});
    ASSERT_EQ(listener->readLine(15s), "listening");
    const std::string dialog = std::string(" dialog ") + CAPTION + " 0,0,248,272";
    const std::string button = " push button OK 130,90,60,22";
    EXPECT_TRUE(HearsRound(
        *listener,
        [&] {
            sway_->command("workspace 2");
            sway_->command("workspace 1");
        },
        {"event object:state-changed:focused 0" + button, "event window:deactivate 0" + dialog,
         "event window:activate 0" + dialog, "event object:state-changed:focused 1" + button}));
    listener->closeInput();
    EXPECT_EQ(listener->waitForExit(10s), 0);
    program_->terminate();
}

}  // namespace
