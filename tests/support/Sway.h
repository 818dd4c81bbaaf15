// A private, headless sway for a test: no screen, no input devices, software rendering, its own
// runtime folder and its own settings (the user's are never read). sway refuses to run as root,
// so a test run as root starts it as nobody; the test's own clients, root's, reach its sockets
// all the same. Through it a test finds windows (swaymsg -t get_tree), focuses them, types keys
// (wtype), moves the pointer and clicks (through a virtual pointer that the fixture holds on the
// seat, without which even the seat's own cursor commands reach no client), closes them
// (swaymsg kill) and grabs the screen (grim).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Capture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WaylandCompositor.h"

namespace test_support {

// A rectangle in the compositor's layout, in logical pixels (device pixels / the output's scale).
struct SwayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct SwayWindow {
    std::string appId;
    std::string title;
    int pid = 0;
    bool floating = false;
    bool focused = false;
    // The window's container on the layout, its border and title bar included.
    SwayRect rect;
    // The client's own surface, relative to rect: what the client asked to be and draws.
    SwayRect windowRect;
    // The client's surface on the layout: where to grab it or click into it.
    SwayRect content() const {
        return {rect.x + windowRect.x, rect.y + windowRect.y, windowRect.width, windowRect.height};
    }
    bool samePlace(const SwayWindow& other) const;
};

struct SwayOutput {
    std::string name;
    bool active = false;
    double scale = 1;
    SwayRect rect;  // on the layout
    // The current mode, in device pixels.
    int modeWidth = 0;
    int modeHeight = 0;
};

struct SwayOptions {
    // The output's scale from the start; setOutputScale changes it later.
    int scale = 1;
};

class SwayCompositor {
  public:
    // The output's mode leaves room for a dialog at scale 2: 2560 x 2048 device pixels.
    static constexpr int OUTPUT_WIDTH = 2560;
    static constexpr int OUTPUT_HEIGHT = 2048;

    explicit SwayCompositor(const SwayOptions& options = {});
    ~SwayCompositor();
    SwayCompositor(const SwayCompositor&) = delete;
    SwayCompositor& operator=(const SwayCompositor&) = delete;

    // Whether it serves clients on its socket, and the virtual pointer is on its seat.
    bool running() const { return running_; }
    // sway's own process.
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    // Why it did not start or what went wrong, with what sway wrote to stderr.
    std::string failure();
    // What a client needs to reach it: XDG_RUNTIME_DIR, WAYLAND_DISPLAY (wayland-1), and
    // SWAYSOCK for swaymsg; DISPLAY and WAYLAND_SOCKET removed, so that nothing else is reached.
    const std::map<std::string, std::string>& clientEnvironment() const { return environment_; }

    // Runs a sway command (swaymsg COMMAND); true when sway did all of it.
    bool command(const std::string& command);
    // Every output that get_tree lists.
    std::vector<SwayOutput> outputs();
    // The first window in get_tree with this app id, as sway means to lay it out: get_tree tells
    // what sway has asked of its clients, which shows only once they have answered.
    std::optional<SwayWindow> window(const std::string& appId);
    // The window, once it has settled: in the same place long enough that sway shows it there and
    // sends it input. A window just mapped is still being placed, and takes no clicks.
    std::optional<SwayWindow> waitForWindow(const std::string& appId,
                                            std::chrono::milliseconds timeout = 10s);
    // Sets every output's scale (output * scale N) and waits until get_tree reports it.
    bool setOutputScale(int scale);

    bool focus(const std::string& appId);
    // Types one key by its keysym name ("Return", "Escape", "F4", "space"), with the modifiers held
    // ("alt", "ctrl", "shift", "logo") to the focused window.
    bool typeKey(const std::string& key, const std::vector<std::string>& modifiers = {});
    // Closes the focused window as the user's close would (xdg_toplevel.close).
    bool closeFocused();

    // The pointer, to a point of the layout, and its left button, as a mouse would move and press
    // them: a move with the button held reaches the window that took the press. (sway's own
    // `seat - cursor set` and `cursor press button1` reach clients too, through command(), but a
    // `cursor set` with the button held tells no client.)
    bool movePointer(int x, int y);
    bool pressButton();
    bool releaseButton();
    bool click(int x, int y);

    // The whole output, or a rectangle of the layout, in device pixels: at scale 2 a rectangle
    // of 248 x 272 gives 496 x 544 pixels.
    std::optional<Capture> grab();
    std::optional<Capture> grab(const SwayRect& area);

    // Ends sway at once, as a crash would.
    void kill();
    // Ends it as its user would and gives its exit status, nullopt if it had to be killed.
    std::optional<int> stop();

  private:
    std::optional<Finished> run(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& input = "");
    std::optional<std::string> query(const std::string& type, const std::string& filter,
                                     const std::map<std::string, std::string>& values = {});
    std::optional<Capture> grimToCapture(const std::vector<std::string>& arguments);
    void stopPointer();
    bool hasItsOutput();
    bool pointerCommand(const std::string& line);

    std::unique_ptr<CompositorFolder> folder_;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<ChildProcess> pointer_;
    std::map<std::string, std::string> environment_;
    std::string problem_;
    bool running_ = false;
    int grabs_ = 0;
};

}  // namespace test_support
