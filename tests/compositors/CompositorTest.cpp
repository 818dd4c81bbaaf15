// The headless Wayland compositors that the window tests run in, on their own: sway started as
// nobody for a root client, its outputs, scale and grabs, and input that reaches a client; weston
// and its grab. The client observed is weston's event demo, which prints what it receives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/Sway.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/Weston.h"

namespace {

using namespace std::chrono_literals;
using test_support::Capture;
using test_support::ChildProcess;
using test_support::SwayCompositor;
using test_support::SwayOptions;
using test_support::SwayRect;
using test_support::SwayWindow;
using test_support::WestonCompositor;

constexpr const char* EVENT_DEMO = "org.freedesktop.weston.eventdemo";
constexpr uid_t NOBODY = 65534;

// weston-eventdemo, printing its pointer, key and focus events a line each as they come.
std::unique_ptr<ChildProcess> StartEventDemo(
    const std::map<std::string, std::string>& environment) {
    return std::make_unique<ChildProcess>(
        "stdbuf",
        std::vector<std::string>{"-oL", "weston-eventdemo", "--log-button", "--log-key",
                                 "--log-focus"},
        environment);
}

// The real user id of a running process.
uid_t UserOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            return static_cast<uid_t>(std::stoul(line.substr(4)));
        }
    }
    return static_cast<uid_t>(-1);
}

int CountNonBlack(const Capture& capture) {
    int count = 0;
    for (std::uint32_t pixel : capture.pixels) {
        count += (pixel & 0xFFFFFFu) != 0 ? 1 : 0;
    }
    return count;
}

class SwayFixture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sway_.running()) << sway_.failure(); }

    // The event demo, shown and found in the tree.
    SwayWindow ShowEventDemo() {
        demo_ = StartEventDemo(sway_.clientEnvironment());
        const auto window = sway_.waitForWindow(EVENT_DEMO);
        EXPECT_TRUE(window) << "no window with app id " << EVENT_DEMO;
        return window.value_or(SwayWindow{});
    }

    SwayCompositor sway_;
    std::unique_ptr<ChildProcess> demo_;
};

TEST_F(SwayFixture, RunsAsNobodyWhenStartedByRootAndStopsWithStatusZero) {
    if (geteuid() == 0) {
        EXPECT_EQ(UserOf(sway_.pid()), NOBODY);
        struct stat runtime {};
        ASSERT_EQ(stat(sway_.clientEnvironment().at("XDG_RUNTIME_DIR").c_str(), &runtime), 0);
        EXPECT_EQ(runtime.st_uid, NOBODY);
        EXPECT_EQ(runtime.st_mode & 0777, 0700u);
    }
    // A client of ours reaches both of its sockets: Wayland, and the IPC of swaymsg.
    EXPECT_TRUE(sway_.command("nop"));
    EXPECT_EQ(sway_.stop(), 0);
}

TEST_F(SwayFixture, TreeListsOneOutputOfTheFixturesMode) {
    const auto outputs = sway_.outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_TRUE(outputs[0].active);
    EXPECT_EQ(outputs[0].scale, 1);
    EXPECT_EQ(outputs[0].modeWidth, SwayCompositor::OUTPUT_WIDTH);
    EXPECT_EQ(outputs[0].modeHeight, SwayCompositor::OUTPUT_HEIGHT);
    EXPECT_EQ(outputs[0].rect.width, SwayCompositor::OUTPUT_WIDTH);
    EXPECT_EQ(outputs[0].rect.height, SwayCompositor::OUTPUT_HEIGHT);
}

TEST_F(SwayFixture, GrabsTheOutputAndARectangleInDevicePixels) {
    const auto whole = sway_.grab();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, SwayCompositor::OUTPUT_WIDTH);
    EXPECT_EQ(whole->height, SwayCompositor::OUTPUT_HEIGHT);
    const auto part = sway_.grab(SwayRect{10, 20, 248, 272});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width, 248);
    EXPECT_EQ(part->height, 272);
}

TEST_F(SwayFixture, ScaleTwoHalvesTheLayoutAndDoublesAGrab) {
    ASSERT_TRUE(sway_.setOutputScale(2));
    const auto outputs = sway_.outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].rect.width, SwayCompositor::OUTPUT_WIDTH / 2);
    EXPECT_EQ(outputs[0].rect.height, SwayCompositor::OUTPUT_HEIGHT / 2);
    const auto part = sway_.grab(SwayRect{10, 20, 248, 272});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width, 496);
    EXPECT_EQ(part->height, 544);
}

TEST(Sway, StartsAtTheScaleAsked) {
    SwayCompositor sway(SwayOptions{2});
    ASSERT_TRUE(sway.running()) << sway.failure();
    const auto outputs = sway.outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].scale, 2);
    const auto whole = sway.grab();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, SwayCompositor::OUTPUT_WIDTH);
}

TEST_F(SwayFixture, FindsAWindowByAppIdWithItsTitlePidAndPlace) {
    const SwayWindow window = ShowEventDemo();
    EXPECT_EQ(window.appId, EVENT_DEMO);
    EXPECT_EQ(window.title, "EventDemo");
    EXPECT_EQ(window.pid, demo_->pid());
    EXPECT_FALSE(window.floating);
    EXPECT_GT(window.windowRect.width, 0);
    EXPECT_LE(window.windowRect.width, window.rect.width);
    EXPECT_FALSE(sway_.window("no.such.app"));

    ASSERT_TRUE(sway_.command(std::string("[app_id=\"") + EVENT_DEMO + "\"] floating enable"));
    const auto floating = sway_.window(EVENT_DEMO);
    ASSERT_TRUE(floating);
    EXPECT_TRUE(floating->floating);
}

// sway's own cursor commands, which reach clients once the virtual pointer is on the seat.
TEST_F(SwayFixture, SeatCursorPressAndReleaseReachTheWindowUnderTheCursor) {
    const SwayRect content = ShowEventDemo().content();
    ASSERT_TRUE(sway_.command("seat - cursor set " + std::to_string(content.x + 40) + " " +
                              std::to_string(content.y + 30)));
    ASSERT_TRUE(sway_.command("seat - cursor press button1"));
    ASSERT_TRUE(sway_.command("seat - cursor release button1"));
    const auto pressed = demo_->waitForLine("button time", 5s);
    ASSERT_TRUE(pressed) << "the press did not reach the client";
    EXPECT_NE(pressed->find("state: pressed, x: 40, y: 30"), std::string::npos) << *pressed;
    const auto released = demo_->waitForLine("button time", 5s);
    ASSERT_TRUE(released);
    EXPECT_NE(released->find("state: released"), std::string::npos) << *released;
}

// The fixture's own pointer: a click, then a press, a move with the button held, and the release
// where the pointer went.
TEST_F(SwayFixture, PointerClicksAndMovesWithTheButtonHeld) {
    const SwayRect content = ShowEventDemo().content();
    // Clear of the demo's own frame, whose outer edge takes no input.
    ASSERT_TRUE(sway_.click(content.x + 50, content.y + 40));
    const auto clicked = demo_->waitForLine("button time", 5s);
    ASSERT_TRUE(clicked) << "the click did not reach the client";
    EXPECT_NE(clicked->find("state: pressed, x: 50, y: 40"), std::string::npos) << *clicked;
    ASSERT_TRUE(demo_->waitForLine("button time", 5s));
    ASSERT_TRUE(sway_.movePointer(content.x + 40, content.y + 30));
    ASSERT_TRUE(sway_.pressButton());
    ASSERT_TRUE(sway_.movePointer(content.x + 100, content.y + 80));
    ASSERT_TRUE(sway_.releaseButton());
    ASSERT_TRUE(demo_->waitForLine("button time", 5s)) << "the press did not reach the client";
    const auto released = demo_->waitForLine("button time", 5s);
    ASSERT_TRUE(released);
    EXPECT_NE(released->find("state: released, x: 100, y: 80"), std::string::npos) << *released;
}

TEST_F(SwayFixture, KeysReachTheFocusedWindow) {
    ShowEventDemo();
    ASSERT_TRUE(sway_.focus(EVENT_DEMO));
    ASSERT_TRUE(sway_.typeKey("Return"));
    const auto key = demo_->waitForLine("key key", 5s);
    ASSERT_TRUE(key) << "the key did not reach the client";
    // XKB_KEY_Return, 0xff0d.
    EXPECT_NE(key->find("unicode: 65293, state: pressed"), std::string::npos) << *key;
}

TEST_F(SwayFixture, CloseOfTheFocusedWindowEndsAClientThatHonoursIt) {
    ShowEventDemo();
    ASSERT_TRUE(sway_.focus(EVENT_DEMO));
    ASSERT_TRUE(sway_.closeFocused());
    EXPECT_EQ(demo_->waitForExit(5s), 0);
}

TEST_F(SwayFixture, KilledCompositorLeavesItsClientsWithoutADisplay) {
    ShowEventDemo();
    sway_.kill();
    EXPECT_EQ(sway_.stop(), 128 + SIGKILL);
    // The event demo ends, as it should, when its display is gone (with 0, as it happens).
    EXPECT_TRUE(demo_->waitForExit(5s)) << "the client did not notice";
}

TEST(Weston, StartsAndGrabsItsOutputWithAClientsWindowInIt) {
    WestonCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.failure();
    const auto empty = weston.grab();
    ASSERT_TRUE(empty) << weston.failure();
    EXPECT_EQ(empty->width, WestonCompositor::OUTPUT_WIDTH);
    EXPECT_EQ(empty->height, WestonCompositor::OUTPUT_HEIGHT);
    EXPECT_EQ(CountNonBlack(*empty), 0);

    // weston-simple-shm draws a 250 x 250 window of colours, somewhere on the black desktop.
    ChildProcess client("weston-simple-shm", {}, weston.clientEnvironment());
    std::optional<Capture> shown;
    EXPECT_TRUE(test_support::WaitUntil([&] {
        shown = weston.grab();
        return shown && CountNonBlack(*shown) > 200 * 200;
    })) << "no window in the grab";
    EXPECT_EQ(weston.stop(), 0);
}

}  // namespace
