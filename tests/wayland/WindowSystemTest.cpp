// The Wayland window system in the test's own process, under a private headless sway, as the
// dialog manager drives it: what it reports about its window while the focus moves to another
// client and back, and while a keyboard comes and goes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProjectIdentity.h"
#include "platform/wayland/WaylandWindowSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Sway.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::SwayCompositor;

constexpr int CLIENT_WIDTH = 248;
constexpr int CLIENT_HEIGHT = 272;
constexpr std::uint32_t GREY = 0xFF808080;

// What the window system tells the dialog, kept in the order it came.
class RecordedEvents final : public platform::WindowEvents {
  public:
    std::vector<bool> activations;
    int exposes = 0;
    int keyPresses = 0;

    void onExpose(const PixelRect&) override { ++exposes; }
    void onPointerPress(int, int) override {}
    void onPointerMotion(int, int) override {}
    void onPointerRelease(int, int) override {}
    void onKeyPress(platform::Keysym, unsigned) override { ++keyPresses; }
    void onKeyRelease(platform::Keysym, unsigned) override {}
    void onCloseRequest() override {}
    void onScaleChange() override {}
    void onActivation(bool active) override { activations.push_back(active); }
    void onMinimized(bool) override {}
};

void SetEnvironment(const std::map<std::string, std::string>& environment) {
    for (const auto& [name, value] : environment) {
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
}

class WaylandWindowSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sway_.running()) << sway_.failure();
        SetEnvironment(sway_.clientEnvironment());
        platform::WindowSystemConnection connection = platform::ConnectWayland();
        ASSERT_TRUE(connection.system) << connection.unopened;
        system_ = std::move(connection.system);
        window_ = system_->createWindow(
            platform::WindowRequest{"Activation", {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT}, GREY},
            events_);
        ASSERT_TRUE(window_) << system_->failure();
        window_->show();
    }

    // Delivers what comes, showing the pixels whenever they are exposed, as the dialog does, until
    // done holds; false at the deadline or when the connection fails.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (system_->failed() || std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            while (system_->dispatchQueuedEvent()) {
                if (events_.exposes > shownExposes_) {
                    shownExposes_ = events_.exposes;
                    window_->present({0, 0, CLIENT_WIDTH, CLIENT_HEIGHT});
                }
            }
            system_->waitForEvents(20, {});
        }
        return true;
    }

    // Keeps the events flowing for a while, for what should not come.
    void pumpFor(std::chrono::milliseconds pause) {
        pumpUntil([] { return false; }, pause);
    }

    SwayCompositor sway_;
    RecordedEvents events_;
    std::unique_ptr<platform::WindowSystem> system_;
    std::unique_ptr<platform::TopLevelWindow> window_;
    int shownExposes_ = 0;
};

TEST_F(WaylandWindowSystem, ReportsEachChangeOfActivationOnceAsTheFocusMovesAndComesBack) {
    ASSERT_TRUE(pumpUntil([&] { return !events_.activations.empty(); }))
        << "a window mapped on sway is given the focus";
    EXPECT_EQ(events_.activations, std::vector<bool>{true});

    ChildProcess other("weston-simple-shm", {}, sway_.clientEnvironment());
    ASSERT_TRUE(pumpUntil([&] { return events_.activations.size() >= 2; }))
        << "another client mapped takes the focus";
    ASSERT_TRUE(sway_.focus(QUORVANTIDE_APP_ID));
    ASSERT_TRUE(pumpUntil([&] { return events_.activations.size() >= 3; }));
    pumpFor(500ms);
    EXPECT_EQ(events_.activations, (std::vector<bool>{true, false, true}));
}

// Each wtype run plugs in a keyboard of its own, which enters the focused surface and leaves it
// when unplugged: the window stays the active one all along. The events flow while wtype runs, so
// that the window takes the new keyboard before wtype types (after its pause) and unplugs it.
TEST_F(WaylandWindowSystem, AKeyboardComingAndGoingChangesNoActivation) {
    ASSERT_TRUE(pumpUntil([&] { return !events_.activations.empty(); }));
    for (const char* key : {"a", "b"}) {
        ChildProcess typing("wtype", {"-s", "300", "-k", key}, sway_.clientEnvironment());
        ASSERT_TRUE(pumpUntil([&] { return typing.waitForExit(0ms).has_value(); })) << key;
    }
    ASSERT_TRUE(pumpUntil([&] { return events_.keyPresses >= 2; })) << "the keys arrive";
    pumpFor(500ms);
    EXPECT_EQ(events_.activations, std::vector<bool>{true});
}

}  // namespace
