#include "platform/x11/X11Connection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ProjectIdentity.h"

namespace platform {

namespace {

// Xlib's handlers are per process; the connections they may be about.
std::vector<X11Connection*> openConnections;
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;

}  // namespace

std::string UnopenedDisplay(const char* displayName) {
    const char* name =
        displayName != nullptr && *displayName != '\0' ? displayName : std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "the X display: DISPLAY is not set";
    }
    return std::string("the X display \"") + name + "\"";
}

X11Connection::X11Connection(const char* displayName) {
    display_ = XOpenDisplay(displayName);
    if (display_ == nullptr) {
        fail("cannot open " + UnopenedDisplay(displayName));
        return;
    }
    if (openConnections.empty()) {
        previousErrorHandler = XSetErrorHandler(OnError);
        previousIOErrorHandler = XSetIOErrorHandler(OnIOError);
    }
    openConnections.push_back(this);
#ifdef QUORVANTIDE_HAVE_XSETIOERROREXITHANDLER
    XSetIOErrorExitHandler(display_, OnIOErrorExit, this);
#endif
}

X11Connection::~X11Connection() {
    if (display_ == nullptr) {
        return;
    }
    // After a lost connection Xlib still owns the memory of the display; closing it frees that
    // without talking to the server again.
    XCloseDisplay(display_);
    std::erase(openConnections, this);
    if (openConnections.empty()) {
        XSetErrorHandler(previousErrorHandler);
        XSetIOErrorHandler(previousIOErrorHandler);
    }
}

Atom X11Connection::atom(const char* name) const {
    return XInternAtom(display_, name, False);
}

void X11Connection::flush() {
    if (failed() || XNextRequest(display_) == nextUnsentRequest_) {
        return;
    }
    XFlush(display_);
    nextUnsentRequest_ = XNextRequest(display_);
}

void X11Connection::sync() {
    if (failed()) {
        return;
    }
    XSync(display_, False);
    nextUnsentRequest_ = XNextRequest(display_);
}

X11Connection* X11Connection::Find(Display* display) {
    auto found = std::find_if(openConnections.begin(), openConnections.end(),
                              [display](const X11Connection* c) { return c->display_ == display; });
    return found != openConnections.end() ? *found : nullptr;
}

int X11Connection::OnError(Display* display, XErrorEvent* error) {
    X11Connection* connection = Find(display);
    if (connection == nullptr) {
        return 0;
    }
    if (connection->trapDepth_ > 0) {
        connection->trappedError_ = true;
        return 0;
    }
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    connection->fail(std::string("X error: ") + text + " (request " +
                     std::to_string(error->request_code) + "." + std::to_string(error->minor_code) +
                     ")");
    return 0;
}

int X11Connection::OnIOError(Display* display) {
    X11Connection* connection = Find(display);
    if (connection != nullptr) {
        connection->fail("the connection to the X server was lost");
    }
#ifndef QUORVANTIDE_HAVE_XSETIOERROREXITHANDLER
    // Without an exit handler Xlib ends the process when this returns; say why first.
    std::fprintf(stderr, "%s: the connection to the X server was lost\n", QUORVANTIDE_PROGRAM_NAME);
#endif
    return 0;
}

void X11Connection::OnIOErrorExit(Display* display, void* connection) {
    auto* self = static_cast<X11Connection*>(connection);
    if (self != nullptr && self->display_ == display) {
        self->fail("the connection to the X server was lost");
    }
}

X11Connection::ErrorTrap::ErrorTrap(X11Connection& connection) : connection_(connection) {
    if (connection_.trapDepth_++ == 0) {
        connection_.trappedError_ = false;
    }
}

X11Connection::ErrorTrap::~ErrorTrap() {
    if (!connection_.failed()) {
        XSync(connection_.display_, False);
    }
    --connection_.trapDepth_;
}

bool X11Connection::ErrorTrap::succeeded() {
    if (connection_.failed()) {
        return false;
    }
    XSync(connection_.display_, False);
    return !connection_.trappedError_ && !connection_.failed();
}

}  // namespace platform
