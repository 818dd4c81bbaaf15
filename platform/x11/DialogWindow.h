// A modal dialog on X11, made from a classic dialog template: one top-level window whose client
// area is a persistent surface, push button children drawn by the dialog manager, the dialog
// keyboard interface, window timers and the update region, delivered to the dialog procedure as
// the Windows dialog manager delivers them, on the calling thread.
//
// Its members are implemented by concern: DialogWindow.cpp (creation and the window services),
// DialogLoop.cpp (the modal loop and the delivery of paints, timers and server events),
// DialogInput.cpp (mouse and keyboard) and DialogControls.cpp (the push buttons);
// WindowProperties.cpp sets what window managers read.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "platform/resources/Resources.h"
#include "platform/x11/ClientSurface.h"
#include "platform/x11/DialogFont.h"
#include "platform/x11/PushButton.h"
#include "platform/x11/Timers.h"
#include "platform/x11/UpdateRegion.h"
#include "platform/x11/X11Connection.h"

class DialogWindow;

// What a window handle points to on X11: the dialog, or one of its controls.
struct HWND__ {
    DialogWindow* dialog;
};

class DialogWindow {
  public:
    DialogWindow(X11Connection& connection, DLGPROC dialogProc);
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Creates the (still hidden) window and its controls; false with the reason in the
    // connection's failure.
    bool create(const DialogTemplate& dialogTemplate);
    // Sends WM_INITDIALOG, shows the window and runs the modal loop until EndDialog or a failure
    // of the connection; returns the result given to EndDialog.
    INT_PTR run(LPARAM initParam);

    // The live dialog this handle names, or null.
    static DialogWindow* FromHandle(HWND window);

    void end(INT_PTR result);
    void setTimer(UINT_PTR id, UINT periodMs, TIMERPROC timerProc);
    RECT clientRect() const;
    void invalidate(const RECT* rect, bool erase);
    void validate(const RECT* rect);
    HDC getDC();
    bool releaseDC(HDC dc);

  private:
    struct Control {
        HWND__ handle;
        WORD id;
        std::string text;
        PixelRect rect;
        bool isDefault;
        bool tabStop;
        bool needsPaint;
    };
    struct Hold {
        std::size_t control;
        bool byKeyboard;
        bool inside;
    };

    void createWindow(const DialogTemplate& dialogTemplate, const PixelRect& frame);
    void createControls(const DialogTemplate& dialogTemplate, DialogBaseUnits base);

    bool active() const { return !ended_ && !connection_.failed(); }
    void dispatchQueuedEvents();
    bool hasDueWork() const;
    void runDueWork();
    void waitForEvents(bool workDue);
    int millisecondsUntilNextTimer() const;
    void dispatchEvent(XEvent& event);
    void onExpose(const XExposeEvent& expose);
    void onButtonPress(const XButtonEvent& button);
    void onPointerMotion(int x, int y);
    void onButtonRelease(const XButtonEvent& button);
    void onKeyPress(XKeyEvent& key);
    void onKeyRelease(XKeyEvent& key);
    void onClientMessage(const XClientMessageEvent& message);
    void onConfigure(const XConfigureEvent& configure);

    void sendCommand(WORD id, LPARAM control);
    void clickControl(std::size_t control);
    void sendPaint();
    void sendTimer(const TimerList::Timer& timer);
    void paintControl(std::size_t control);
    void markControlsForRepaint(const PixelRect& area);
    void setFocus(std::optional<std::size_t> control);
    std::optional<std::size_t> controlAt(int x, int y) const;
    std::optional<std::size_t> controlWithId(WORD id) const;
    WORD defaultCommand() const;

    X11Connection& connection_;
    DLGPROC dialogProc_;
    HWND__ handle_;
    Window window_ = 0;
    Atom wmProtocols_ = 0;
    Atom wmDeleteWindow_ = 0;
    std::unique_ptr<DialogFont> font_;
    std::unique_ptr<ClientSurface> surface_;
    std::vector<Control> controls_;
    std::optional<std::size_t> focus_;
    std::optional<Hold> hold_;
    UpdateRegion update_;
    bool erasePending_ = false;
    TimerList timers_;
    std::vector<std::unique_ptr<HDC__>> deviceContexts_;
    // The socket has been looked at since anything was last delivered to the dialog.
    bool connectionChecked_ = false;
    bool ended_ = false;
    INT_PTR result_ = 0;
};
