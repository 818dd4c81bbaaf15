// A private X server for a test: Xvfb on a display number it picks itself (-displayfd), and a
// client connection to drive it with real input (XTest) and read back what windows show
// (XGetImage). A window manager, where a test wants one, is apart (WindowManager.h).
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Capture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

namespace test_support {

class XvfbServer {
  public:
    // Starts Xvfb with one 24-bit 1024 x 768 screen at 96 dpi, plus extraArguments
    // (for instance {"-extension", "MIT-SHM"}); running() tells whether it came up.
    explicit XvfbServer(const std::vector<std::string>& extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !display_.empty(); }
    // The DISPLAY value for clients, ":N".
    const std::string& display() const { return display_; }
    // Ends the server at once, as a crash or a lost network would.
    void kill();

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

class XClient {
  public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* display() const { return display_; }
    bool connected() const { return display_ != nullptr; }

    // A client's top-level window with this WM_NAME, waited for until it is mapped: a child of
    // the root, or deeper inside a window manager's frame.
    std::optional<Window> waitForWindow(
        const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool isMapped(Window window);
    // The child of the root that holds the window: a window manager's frame, or the window itself.
    Window outermostAncestor(Window window);
    // Whether the keyboard focus is on the window or inside it.
    bool hasFocus(Window window);
    // Replaces the resources the server keeps for its clients (RESOURCE_MANAGER on the root), as
    // xrdb does; clients read them when they connect.
    void setResources(const std::string& resources);
    std::string textProperty(Window window, const char* property, const char* type);
    std::vector<long> cardinalProperty(Window window, const char* property, const char* type);
    std::vector<std::string> atomProperty(Window window, const char* property);
    // The window's position on the screen and its size.
    struct Geometry {
        int x, y, width, height;
    };
    Geometry geometry(Window window);
    Capture capture(Window window);
    // A rectangle of the screen as it shows, frames and all.
    Capture captureScreen(int x, int y, int width, int height);

    // Real input through XTest, at a point of the window.
    void movePointer(Window window, int x, int y);
    void pressButton();
    void releaseButton();
    void click(Window window, int x, int y);
    // Gives the window the keyboard focus, which with no window manager nobody else does.
    void focus(Window window);
    void pressKey(unsigned long keysym);
    void releaseKey(unsigned long keysym);
    void typeKey(unsigned long keysym, std::optional<unsigned long> modifierKeysym = std::nullopt);
    // What a window manager sends for the close box.
    void sendDeleteWindow(Window window);
    // Makes the server report the whole window as exposed.
    void expose(Window window);
    void sync();

  private:
    Display* display_ = nullptr;
};

}  // namespace test_support
