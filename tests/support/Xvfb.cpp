/*
 * Starts a private X server and drives it as an ordinary X client. The server reports its display
 * number through a pipe, and that number becomes the name an XClient connects to. XClient finds
 * windows by polling the window tree, reads their properties and pixels, and sends input that is
 * synced with the server before the call returns. Windows may vanish between two requests, so a
 * process-wide error handler swallows those errors and the methods fall back to empty or zero
 * results.
 */
#include "tests/support/Xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace test_support {

namespace {

// Xvfb writes the display number it chose to this descriptor once it accepts clients.
constexpr int DISPLAY_FD = 3;

// Collects bytes until a newline, since a pipe may deliver the number in pieces: "9" and then
// "9\n" give "99". One deadline covers all the reads, so slow pieces do not extend the wait.
std::optional<std::string> ReadDisplayNumber(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd descriptor{fd, POLLIN, 0};
        // The time left is checked before poll, because a negative timeout would make poll wait
        // for ever.
        if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[32];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        // Zero means that each write end is closed, so no number can come any more.
        if (count <= 0) {
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

XvfbServer::XvfbServer(const std::vector<std::string>& extraArguments) {
    int pipeFds[2];
    // Close-on-exec keeps these descriptors out of programs started later; the server is given the
    // write end as DISPLAY_FD.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> arguments{"-displayfd",  std::to_string(DISPLAY_FD),
                                       "-screen",     "0",
                                       "1024x768x24", "-dpi",
                                       "96",          "-nolisten",
                                       "tcp",         "-noreset"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    process_ =
        std::make_unique<ChildProcess>("Xvfb", arguments, std::map<std::string, std::string>{},
                                       std::vector{std::pair{pipeFds[1], DISPLAY_FD}});
    // The parent's copy of the write end must go before reading: while it is open, a server that
    // died early would not cause an end of file, and the read would last the full 20 seconds.
    close(pipeFds[1]);
    if (process_->started()) {
        if (auto number = ReadDisplayNumber(pipeFds[0], std::chrono::seconds(20))) {
            display_ = ":" + *number;
        }
    }
    close(pipeFds[0]);
}

XvfbServer::~XvfbServer() {
    kill();
}

void XvfbServer::kill() {
    if (process_) {
        process_->kill();
    }
}

namespace {

// The handler that was in place before ours, shared by all XClient objects because Xlib keeps one
// error handler per process.
XErrorHandler defaultErrorHandler = nullptr;

// Windows come and go under a window manager (its frames, its menus, a program ending) between
// the moment a test finds one and the moment it asks about it: such a request simply finds
// nothing. Any other error is reported as Xlib reports it.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable ||
        error->error_code == BadMatch) {
        return 0;
    }
    return defaultErrorHandler != nullptr ? defaultErrorHandler(display, error) : 0;
}

}  // namespace

XClient::XClient(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    const XErrorHandler previous = XSetErrorHandler(IgnoreVanishedWindows);
    // A second XClient gets our own handler back as the previous one. Storing that would make
    // IgnoreVanishedWindows call itself without end on any other error.
    if (previous != IgnoreVanishedWindows) {
        defaultErrorHandler = previous;
    }
}

XClient::~XClient() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

std::optional<Window> XClient::waitForWindow(const std::string& name,
                                             std::chrono::milliseconds timeout) {
    // Frames keep the client a level or two below the root; nothing the tests run nests deeper.
    constexpr int DEPTH = 4;
    std::optional<Window> found;
    // Searches depth first and stops at the first match. Starting with 4 at the root, it looks at
    // children on levels 1 to 4: the call with depth 1 still checks its children but goes no
    // deeper.
    const std::function<void(Window, int)> search = [&](Window window, int depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) {
            return;
        }
        for (unsigned i = 0; i < count && !found; ++i) {
            // A window with the right name that is not yet viewable does not count; a later poll
            // may find it mapped.
            if (textProperty(children[i], "WM_NAME", "STRING") == name && isMapped(children[i])) {
                found = children[i];
            } else if (depth > 1) {
                search(children[i], depth - 1);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    };
    WaitUntil(
        [&] {
            search(DefaultRootWindow(display_), DEPTH);
            return found.has_value();
        },
        timeout);
    return found;
}

namespace {

// The window's parent, or 0 for the root and for a window that is gone.
Window ParentOf(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return parent;
}

}  // namespace

// Climbs until the parent is the root. For a client inside a frame, the first step moves to the
// frame, whose parent is the root, so the frame is returned. A window that is gone has parent 0
// and comes back unchanged.
Window XClient::outermostAncestor(Window window) {
    const Window rootWindow = DefaultRootWindow(display_);
    for (Window parent = ParentOf(display_, window); parent != 0 && parent != rootWindow;
         parent = ParentOf(display_, window)) {
        window = parent;
    }
    return window;
}

bool XClient::hasFocus(Window window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    const Window rootWindow = DefaultRootWindow(display_);
    // Focus may be None (0) or PointerRoot, which are not windows and have no parent to ask for.
    // Otherwise the walk goes up from the focused window, so focus on a child counts for the
    // window that contains it.
    for (; focus != 0 && focus != PointerRoot && focus != rootWindow;
         focus = ParentOf(display_, focus)) {
        if (focus == window) {
            return true;
        }
    }
    return false;
}

void XClient::setResources(const std::string& resources) {
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    sync();
}

bool XClient::isMapped(Window window) {
    XWindowAttributes attributes{};
    // IsViewable also requires every ancestor to be mapped, so a window inside a hidden frame is
    // not counted.
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

std::string XClient::textProperty(Window window, const char* property, const char* type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is in 32-bit units, so at most 4096 bytes are read and a longer text is cut. A
    // missing property, or one of another type, gives an empty string.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1024, False,
                           XInternAtom(display_, type, False), &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 8) {
            text.assign(reinterpret_cast<const char*>(data), count);
        }
        XFree(data);
    }
    return text;
}

std::vector<long> XClient::cardinalProperty(Window window, const char* property, const char* type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1024, False,
                           XInternAtom(display_, type, False), &actualType, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            // Xlib hands over format 32 items as an array of long, even where long has 64 bits, so
            // they must not be read as 32-bit integers.
            const long* longs = reinterpret_cast<const long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

std::vector<std::string> XClient::atomProperty(Window window, const char* property) {
    std::vector<std::string> names;
    for (long atom : cardinalProperty(window, property, "ATOM")) {
        char* name = XGetAtomName(display_, static_cast<Atom>(atom));
        if (name != nullptr) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

// XGetGeometry gives a position relative to the parent, which may be a frame, so the window's
// origin is translated to root coordinates instead. The size leaves out the border. For a vanished
// window all four values stay 0.
XClient::Geometry XClient::geometry(Window window) {
    Window root = 0, child = 0;
    int x = 0, y = 0, screenX = 0, screenY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display_, window, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(display_, window, root, 0, 0, &screenX, &screenY, &child);
    return Geometry{screenX, screenY, static_cast<int>(width), static_cast<int>(height)};
}

namespace {

Capture CaptureDrawable(Display* display, Drawable drawable, int x, int y, int width, int height) {
    Capture result;
    if (width <= 0 || height <= 0) {
        return result;
    }
    XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // A window that is not viewable, or a rectangle reaching off the screen, makes the request
    // fail with BadMatch, which the error handler ignores; the caller then gets an empty Capture.
    if (image == nullptr) {
        return result;
    }
    result.width = width;
    result.height = height;
    result.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Pixels are stored row by row: at width 4, row 2, column 1 goes to index 9. The low
            // 24 bits are kept and alpha is set to opaque, so 0x112233 becomes 0xFF112233.
            result.pixels[static_cast<std::size_t>(row * width + column)] =
                0xFF000000u | static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return result;
}

}  // namespace

Capture XClient::capture(Window window) {
    const Geometry size = geometry(window);
    return CaptureDrawable(display_, window, 0, 0, size.width, size.height);
}

Capture XClient::captureScreen(int x, int y, int width, int height) {
    return CaptureDrawable(display_, DefaultRootWindow(display_), x, y, width, height);
}

// XTest wants screen coordinates, so the window's current position is looked up on each call:
// point (10, 20) in a window at (100, 50) becomes (110, 70).
void XClient::movePointer(Window window, int x, int y) {
    const Geometry at = geometry(window);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), at.x + x, at.y + y, CurrentTime);
    sync();
}

void XClient::pressButton() {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    sync();
}

void XClient::releaseButton() {
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    sync();
}

void XClient::click(Window window, int x, int y) {
    movePointer(window, x, y);
    pressButton();
    releaseButton();
}

void XClient::focus(Window window) {
    // If the window later stops being viewable, focus reverts to PointerRoot. Focusing a window
    // that is not viewable yet is a BadMatch, which the handler ignores, so wait for it to be
    // mapped first.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    sync();
}

// A keysym is turned into the physical key that carries it, and no modifier is added. Where "a"
// and "A" share a key, both press the same one, so a capital needs Shift through typeKey.
void XClient::pressKey(unsigned long keysym) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, CurrentTime);
    sync();
}

void XClient::releaseKey(unsigned long keysym) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), False, CurrentTime);
    sync();
}

// The modifier is held around the whole press and release, and let go last, so that the key counts
// as modified and nothing stays down for later input.
void XClient::typeKey(unsigned long keysym, std::optional<unsigned long> modifierKeysym) {
    if (modifierKeysym) {
        pressKey(*modifierKeysym);
    }
    pressKey(keysym);
    releaseKey(keysym);
    if (modifierKeysym) {
        releaseKey(*modifierKeysym);
    }
}

void XClient::sendDeleteWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events it selected.
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync();
}

void XClient::expose(Window window) {
    // Zero width and height stand for the rest of the window, and True asks for Expose events on
    // the cleared area.
    XClearArea(display_, window, 0, 0, 0, 0, True);
    sync();
}

void XClient::sync() {
    // Waits until the server has processed the requests so far, not until other clients have
    // reacted to them. False keeps events already queued on this connection.
    XSync(display_, False);
}

}  // namespace test_support
