#include "platform/x11/X11Connection.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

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

// Echoes go through xcb, which shares Xlib's sequence of requests and can take the reply to one
// request without waiting for anything else. Whatever xcb reads while it writes or takes a reply
// may hold events, which it queues where Xlib does not look; the connection's next flush moves
// them into Xlib's queue, before the modal loop looks there again (X11WindowSystem).
class X11Connection::Channel final : public RequestChannel {
  public:
    explicit Channel(X11Connection& connection)
        : connection_(connection), xcb_(XGetXCBConnection(connection.display())) {}

    RequestSerial sendEcho() override {
        const xcb_get_input_focus_cookie_t echo = xcb_get_input_focus(xcb_);
        xcb_flush(xcb_);
        connection_.xcbMayHoldEvents_ = true;
        noticeLoss();
        return echo.sequence;
    }

    bool awaitEcho(RequestSerial echo) override {
        if (connection_.failed()) {
            discardEcho(echo);
            return true;
        }
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        const bool came = xcb_poll_for_reply(xcb_, echo, &reply, &error) != 0;
        if (!came) {
            reply = xcb_wait_for_reply(xcb_, echo, &error);
        }
        std::free(reply);
        std::free(error);
        connection_.xcbMayHoldEvents_ = true;
        noticeLoss();
        return came;
    }

    void discardEcho(RequestSerial echo) override { xcb_discard_reply(xcb_, echo); }

    RequestSerial sync() override {
        connection_.sync();
        return connection_.lastRequest();
    }

    RequestSerial lastKnownHandled() const override {
        return static_cast<RequestSerial>(LastKnownRequestProcessed(connection_.display()));
    }

  private:
    // xcb can find the connection gone before Xlib does; a request sent through Xlib after that
    // would find no buffer to write in. Xlib notices it on its next flush, as it would have.
    void noticeLoss() {
        if (xcb_connection_has_error(xcb_) != 0) {
            XFlush(connection_.display());
            connection_.fail("the connection to the X server was lost");
        }
    }

    X11Connection& connection_;
    xcb_connection_t* xcb_;
};

// Follows the choice XOpenDisplay makes: null and an empty name both fall back to DISPLAY. A name
// of ":1" gives: the X display ":1".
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
    channel_ = std::make_unique<Channel>(*this);
    requests_ = std::make_unique<HandledRequests>(*channel_, lastRequest());
}

X11Connection::~X11Connection() {
    if (display_ == nullptr) {
        return;
    }
    requests_.reset();
    channel_.reset();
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
    if (failed() || (XNextRequest(display_) == nextUnsentRequest_ && !xcbMayHoldEvents_)) {
        return;
    }
    XFlush(display_);
    nextUnsentRequest_ = XNextRequest(display_);
    xcbMayHoldEvents_ = false;
}

void X11Connection::sync() {
    if (failed()) {
        return;
    }
    // False keeps the events that arrive meanwhile in Xlib's queue.
    XSync(display_, False);
    nextUnsentRequest_ = XNextRequest(display_);
}

RequestSerial X11Connection::lastRequest() const {
    return static_cast<RequestSerial>(XNextRequest(display_) - 1);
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
    // Inside a trap the error is only noted, for succeeded() to report; outside one it fails the
    // whole connection.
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
    if (connection_.trapDepth_ == 0) {
        // A present is not waited for, so its refusal may still be on its way: it fails the
        // connection as ever, instead of passing for a refusal of a trapped request. Xlib has
        // handled every refusal already where it has read past the last request.
        Display* display = connection_.display_;
        if (!connection_.failed() &&
            LastKnownRequestProcessed(display) != XNextRequest(display) - 1) {
            connection_.sync();
        }
        connection_.trappedError_ = false;
    }
    ++connection_.trapDepth_;
}

// Errors arrive asynchronously, so the sync must come before the depth drops; otherwise a late
// refusal would fail the connection.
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
    // The sync itself may discover a lost connection, so failed() is tested again.
    return !connection_.trappedError_ && !connection_.failed();
}

}  // namespace platform
