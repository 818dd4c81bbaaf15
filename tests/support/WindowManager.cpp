#include "tests/support/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tests/support/Xvfb.h"

namespace test_support {

namespace {

// A window manager names the root as its own (EWMH's _NET_SUPPORTING_WM_CHECK) early in its
// start, before it handles windows: openbox at that moment may still drop a window's request to
// be mapped. So the fixture has a window of its own managed first: the window manager marks a
// window it manages with WM_STATE. A request made while it was still starting may have been
// dropped, so the request is made again now and then.
class ManagedProbe {
  public:
    explicit ManagedProbe(Display* display) : display_(display) {
        XSetWindowAttributes attributes{};
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 16, 16, 0,
                                CopyFromParent, InputOutput, CopyFromParent, 0, &attributes);
        XStoreName(display_, window_, "window manager probe");
    }
    ~ManagedProbe() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    ManagedProbe(const ManagedProbe&) = delete;
    ManagedProbe& operator=(const ManagedProbe&) = delete;

    bool managed() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastRequest_ >= REQUEST_AGAIN) {
            XMapWindow(display_, window_);
            XSync(display_, False);
            lastRequest_ = now;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom wmState = XInternAtom(display_, "WM_STATE", False);
        const bool marked = XGetWindowProperty(display_, window_, wmState, 0, 2, False, wmState,
                                               &type, &format, &count, &after, &data) == Success &&
                            data != nullptr && count > 0;
        if (data != nullptr) {
            XFree(data);
        }
        return marked;
    }

  private:
    static constexpr auto REQUEST_AGAIN = std::chrono::seconds(1);
    Display* display_;
    Window window_ = 0;
    std::chrono::steady_clock::time_point lastRequest_{};
};

}  // namespace

std::string WindowManagerName(WindowManagerKind kind) {
    switch (kind) {
        case WindowManagerKind::Openbox:
            return "Openbox";
        case WindowManagerKind::Icewm:
            return "Icewm";
        case WindowManagerKind::Absent:
            break;
    }
    return "NoWindowManager";
}

void PrintTo(WindowManagerKind kind, std::ostream* stream) {
    *stream << WindowManagerName(kind);
}

WindowManager::WindowManager(WindowManagerKind kind, const std::string& display,
                             const std::filesystem::path& folder,
                             std::chrono::milliseconds timeout) {
    if (kind == WindowManagerKind::Absent) {
        return;
    }
    const std::filesystem::path home = folder / "window-manager-home";
    std::filesystem::create_directories(home);
    const std::map<std::string, std::string> environment{
        {"DISPLAY", display},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_STATE_HOME", (home / "state").string()},
        {"SESSION_MANAGER", ""},
    };
    if (kind == WindowManagerKind::Openbox) {
        process_ = std::make_unique<ChildProcess>(
            "openbox", std::vector<std::string>{"--sm-disable"}, environment);
    } else {
        process_ = std::make_unique<ChildProcess>("icewm", std::vector<std::string>{}, environment);
    }
    if (!process_->started()) {
        return;
    }
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return;
    }
    {
        ManagedProbe probe(connection);
        // Polls until it manages windows, or it has ended (a start that failed) or the time is up.
        WaitUntil(
            [&] {
                managing_ = probe.managed();
                return managing_ || process_->waitForExit(std::chrono::milliseconds(0)).has_value();
            },
            timeout);
    }
    XCloseDisplay(connection);
    managing_ = managing_ && !process_->waitForExit(std::chrono::milliseconds(0));
}

WindowManager::~WindowManager() {
    stop();
}

std::string WindowManager::failure() {
    if (!process_) {
        return "no window manager";
    }
    if (!process_->started()) {
        return "the window manager could not be started";
    }
    const auto status = process_->waitForExit(std::chrono::milliseconds(0));
    return (status ? "the window manager ended with " + std::to_string(*status)
                   : std::string("the window manager never took the screen over")) +
           "; stderr: " + process_->standardError();
}

std::optional<int> WindowManager::stop() {
    if (!process_) {
        return std::nullopt;
    }
    return process_->terminate();
}

}  // namespace test_support
