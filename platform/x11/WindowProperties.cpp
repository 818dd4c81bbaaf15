/*
 * Describes the dialog to the window manager through properties written on its window, and asks
 * for state changes through messages sent to the root. The full set includes the fixed size hints,
 * which can also be written alone when the size changes. Format 32 data is passed as longs or
 * atoms throughout, since Xlib reads a long per item whatever the size of the value on the wire.
 */
#include "platform/x11/WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "ProjectIdentity.h"
#include "platform/dialog/Latin1AndAscii.h"

namespace platform {

void SetDialogWindowProperties(const X11Connection& connection, Window window,
                               const std::string& caption, const PixelRect& frame) {
    Display* display = connection.display();
    // WM_NAME of type STRING holds Latin-1, so the caption is converted for it; _NET_WM_NAME
    // carries the original UTF-8.
    const std::string latin1 = Utf8ToLatin1(caption);
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()),
                    static_cast<int>(latin1.size()));
    XChangeProperty(display, window, connection.atom("_NET_WM_NAME"),
                    connection.atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()),
                    static_cast<int>(caption.size()));

    // With this protocol a close request arrives as a client message; without it a window manager
    // typically closes the window by cutting off the client's connection.
    Atom protocols[] = {connection.atom("WM_DELETE_WINDOW")};
    XSetWMProtocols(display, window, protocols, 1);

    Atom dialogType = connection.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(display, window, connection.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dialogType), 1);

    // Motif hints: move and close only; a border, a title and a window menu, no sizing frame
    // and no minimize or maximize box.
    constexpr long MWM_HINTS_FUNCTIONS = 1, MWM_HINTS_DECORATIONS = 2;
    // Bit 1 of either mask would mean "all", turning the other bits into exclusions, so it stays
    // clear.
    constexpr long MWM_FUNC_MOVE = 4, MWM_FUNC_CLOSE = 32;
    constexpr long MWM_DECOR_BORDER = 2, MWM_DECOR_TITLE = 8, MWM_DECOR_MENU = 16;
    // The first field says which of the others count: 1 | 2 = 3 enables the functions, 4 | 32 =
    // 36, and the decorations, 2 | 8 | 16 = 26. The last two fields, input mode and status, are
    // not flagged and stay 0.
    long motifHints[5] = {MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS,
                          MWM_FUNC_MOVE | MWM_FUNC_CLOSE,
                          MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU, 0, 0};
    Atom motifAtom = connection.atom("_MOTIF_WM_HINTS");
    XChangeProperty(display, window, motifAtom, motifAtom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motifHints), 5);

    SetFixedSizeHints(connection, window, frame);

    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(display, window, &wmHints);

    // Which process on which machine owns the window, so that a desktop can tie the two together
    // (and end the process of a window that stopped answering).
    char host[HOST_NAME_MAX + 1] = {};
    // A truncated name may come back without a terminator; the last byte, zeroed above and kept
    // out of the call, supplies it. The process id is written only along with the host name,
    // because it identifies a process only on a known machine.
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host),
                        static_cast<int>(std::strlen(host)));
        // Widened from pid_t, which is smaller than a long on 64-bit systems: Xlib would read past
        // its end.
        long pid = getpid();
        XChangeProperty(display, window, connection.atom("_NET_WM_PID"), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    }

    // XClassHint takes pointers to non-const char, hence the local arrays; XSetClassHint copies
    // them into the property before they go out of scope.
    char name[] = QUORVANTIDE_PROGRAM_NAME;
    char className[] = QUORVANTIDE_WM_CLASS;
    XClassHint classHint{name, className};
    XSetClassHint(display, window, &classHint);
}

void RequestLeavingSizedStates(const X11Connection& connection, Window window) {
    Display* display = connection.display();
    constexpr long NET_WM_STATE_REMOVE = 0;
    constexpr long SOURCE_APPLICATION = 1;
    // One message can name two states, so both maximized directions leave together; the 0 beside
    // fullscreen means no second state.
    const Atom pairs[][2] = {
        {connection.atom("_NET_WM_STATE_FULLSCREEN"), 0},
        {connection.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
         connection.atom("_NET_WM_STATE_MAXIMIZED_HORZ")},
    };
    for (const auto& pair : pairs) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = connection.atom("_NET_WM_STATE");
        event.xclient.format = 32;
        event.xclient.data.l[0] = NET_WM_STATE_REMOVE;
        event.xclient.data.l[1] = static_cast<long>(pair[0]);
        event.xclient.data.l[2] = static_cast<long>(pair[1]);
        event.xclient.data.l[3] = SOURCE_APPLICATION;
        // The window manager maintains _NET_WM_STATE on a mapped window, so the change is
        // requested through the root; the two masks deliver the event to the client that manages
        // its children.
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
}

void SetFixedSizeHints(const X11Connection& connection, Window window, const PixelRect& frame) {
    XSizeHints sizeHints{};
    sizeHints.flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
    sizeHints.x = frame.x;
    sizeHints.y = frame.y;
    // Equal minimum and maximum leave one permitted size: a frame 400 wide gives 400 for all three
    // fields.
    sizeHints.width = sizeHints.min_width = sizeHints.max_width = frame.width;
    sizeHints.height = sizeHints.min_height = sizeHints.max_height = frame.height;
    XSetWMNormalHints(connection.display(), window, &sizeHints);
}

}  // namespace platform
