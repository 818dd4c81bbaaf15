// A stand-in for the dialog, for the tests of the accessibility bridge over real buses: the
// program's dialog as its view shows it (caption, the OK button, focus and activation), in a poll
// loop of its own. Commands on standard input change it:
//   focus N | focus none     the keyboard focus on control N, or on none
//   active 1 | active 0      the dialog gains or loses the keyboard focus
//   idle MS                  the loop runs MS milliseconds before it reads the next command
//   quit                     ends the loop
// It writes "ready" once the bridge is made, "connected 1|0" after each command, and "pressed N"
// when a screen reader presses control N, which ends it as a click on OK ends the dialog.
// Options: --scale DPI (a desktop's Xft.dpi), --origin X,Y (the client area on the screen),
// --logical (a window that knows no position, as on Wayland).
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dialog/AccessibilityBridge.h"

namespace {

// Before and after the dialog manager's names moved into the namespace.
using namespace platform;

constexpr PixelRect CLIENT{0, 0, 248, 272};
constexpr PixelRect OK_BUTTON{130, 90, 60, 22};

class StubDialog final : public platform::AccessibleDialog {
  public:
    DeviceScale scale;
    std::optional<ScreenPoint> origin;
    WindowUnits units = WindowUnits::DEVICE_PIXELS;
    std::optional<std::size_t> focus = 0;
    bool isActive = true;

    std::string caption() const override { return "ZK Quorvantide GDI+"; }
    WindowRect clientArea() const override {
        return WindowRect{DeviceFrame(CLIENT, scale), CLIENT};
    }
    std::size_t controlCount() const override { return 1; }
    AccessibleControl control(std::size_t index) const override {
        return AccessibleControl{"OK", WindowRect{DeviceRect(OK_BUTTON, scale), OK_BUTTON}, true,
                                 focus == index};
    }
    std::optional<ScreenPoint> screenOrigin() const override { return origin; }
    WindowUnits windowUnits() const override { return units; }
    bool hasKeyboardFocus() const override { return isActive; }
};

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

void ReadOptions(int argc, char** argv, StubDialog& dialog) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--scale" && i + 1 < argc) {
            dialog.scale.dotsPerInch = std::atoi(argv[++i]);
        } else if (option == "--origin" && i + 1 < argc) {
            int x = 0, y = 0;
            if (std::sscanf(argv[++i], "%d,%d", &x, &y) == 2) {
                dialog.origin = ScreenPoint{x, y};
            }
        } else if (option == "--logical") {
            dialog.units = WindowUnits::LOGICAL_PIXELS;
        }
    }
}

using Clock = std::chrono::steady_clock;

void SayConnected(const platform::AccessibilityBridge& bridge) {
    Say(std::string("connected ") + (bridge.connected() ? "1" : "0"));
}

// False once the loop is to end.
bool Obey(const std::string& command, StubDialog& dialog, platform::AccessibilityBridge& bridge,
          std::optional<Clock::time_point>& idleUntil) {
    if (command == "quit") {
        return false;
    }
    if (command.rfind("idle ", 0) == 0) {
        idleUntil = Clock::now() + std::chrono::milliseconds(std::atoi(command.c_str() + 5));
        return true;
    }
    if (command == "focus none") {
        dialog.focus.reset();
        bridge.focusChanged();
    } else if (command.rfind("focus ", 0) == 0) {
        dialog.focus = static_cast<std::size_t>(std::atoi(command.c_str() + 6));
        bridge.focusChanged();
    } else if (command.rfind("active ", 0) == 0) {
        dialog.isActive = command == "active 1";
        bridge.activationChanged();
    }
    SayConnected(bridge);
    return true;
}

int PollTimeout(int bridgeTimeout, const std::optional<Clock::time_point>& idleUntil) {
    if (!idleUntil) {
        return bridgeTimeout;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*idleUntil - Clock::now()).count();
    const int idle = static_cast<int>(std::max<long long>(0, left));
    return bridgeTimeout < 0 ? idle : std::min(bridgeTimeout, idle);
}

}  // namespace

int main(int argc, char** argv) {
    StubDialog dialog;
    ReadOptions(argc, argv, dialog);
    bool running = true;
    platform::AccessibilityBridge bridge(dialog, [&running](std::size_t control) {
        Say("pressed " + std::to_string(control));
        running = false;
    });
    Say("ready");
    std::string input;
    std::optional<Clock::time_point> idleUntil;
    auto obeyWaitingCommands = [&] {
        for (std::size_t end;
             running && !idleUntil && (end = input.find('\n')) != std::string::npos;) {
            running = Obey(input.substr(0, end), dialog, bridge, idleUntil);
            input.erase(0, end + 1);
        }
    };
    while (running) {
        if (idleUntil && Clock::now() >= *idleUntil) {
            idleUntil.reset();
            SayConnected(bridge);
            obeyWaitingCommands();
        }
        if (!running) {
            break;
        }
        // Commands wait while the loop idles.
        pollfd descriptors[1 + platform::AccessibilityBridge::MAX_DESCRIPTORS] = {
            {idleUntil ? -1 : STDIN_FILENO, POLLIN, 0}};
        const std::size_t count =
            1 + bridge.descriptors(std::span<pollfd>(
                    descriptors + 1, platform::AccessibilityBridge::MAX_DESCRIPTORS));
        const int ready =
            poll(descriptors, count, PollTimeout(bridge.millisecondsUntilDue(), idleUntil));
        if (ready < 0) {
            continue;
        }
        bool busReady = ready == 0;
        for (std::size_t i = 1; i < count; ++i) {
            busReady = busReady || descriptors[i].revents != 0;
        }
        if (busReady) {
            bridge.process();
        }
        if ((descriptors[0].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            input.append(buffer, static_cast<std::size_t>(n));
            obeyWaitingCommands();
        }
    }
    return 0;
}
