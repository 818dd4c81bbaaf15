// One connection to an X server, owned by one dialog. Xlib reports protocol errors and a lost
// connection through process-wide handlers that by default print and exit; here they only mark
// the connection, so that the modal loop can end and the dialog return instead.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/dialog/ConnectionFailure.h"
#include "platform/x11/HandledRequests.h"

namespace platform {

// What could not be opened when the display of this name (null: DISPLAY's) does not open, worded
// to follow "cannot open ".
std::string UnopenedDisplay(const char* displayName);

class X11Connection : public ConnectionFailure {
  public:
    // Opens the named display (null: DISPLAY's); on failure display() is null and failure() says
    // why.
    explicit X11Connection(const char* displayName = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return display_; }
    int fd() const { return ConnectionNumber(display_); }
    Atom atom(const char* name) const;

    // Sends the requests made since the last flush or sync, and moves into Xlib's queue the
    // events that xcb read for an echo (requests()). With neither it does nothing: a flush also
    // reads whatever has arrived, and the modal loop reads only when poll says so.
    void flush();
    // Sends every request and waits until the server has handled them all.
    void sync();
    // Which requests the server has handled: for those whose handling something waits for, and
    // learnt without waiting where the loop lets it (X11WindowSystem).
    HandledRequests& requests() { return *requests_; }
    // The serial of the request made last.
    RequestSerial lastRequest() const;

    // While one of these lives, protocol errors on this connection are recorded here instead of
    // failing it: for requests whose refusal is an answer (attaching shared memory remotely).
    // Those of requests made before it still fail the connection.
    class ErrorTrap {
      public:
        explicit ErrorTrap(X11Connection& connection);
        ~ErrorTrap();
        ErrorTrap(const ErrorTrap&) = delete;
        ErrorTrap& operator=(const ErrorTrap&) = delete;
        // Waits for the server to answer every request so far; true when none of them failed.
        bool succeeded();

      private:
        X11Connection& connection_;
    };

  private:
    class Channel;

    static int OnError(Display* display, XErrorEvent* error);
    static int OnIOError(Display* display);
    static void OnIOErrorExit(Display* display, void* connection);
    static X11Connection* Find(Display* display);

    Display* display_ = nullptr;
    std::unique_ptr<Channel> channel_;
    std::unique_ptr<HandledRequests> requests_;
    // The serial the next request will have, as it was at the last flush or sync.
    unsigned long nextUnsentRequest_ = 0;
    // Since xcb last read for an echo, until the next XFlush.
    bool xcbMayHoldEvents_ = false;
    int trapDepth_ = 0;
    bool trappedError_ = false;
};

}  // namespace platform
