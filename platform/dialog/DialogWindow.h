// A modal dialog made from a classic dialog template, on any window system: one top-level window
// whose client area is a persistent surface, push button children drawn by the dialog manager,
// the dialog keyboard interface, window timers and the update region, delivered to the dialog
// procedure as the Windows dialog manager delivers them, on the calling thread.
//
// Its members are implemented by concern: DialogWindow.cpp (creation and the window services),
// DialogLoop.cpp (the modal loop and the delivery of paints, timers and window-system events),
// DialogInput.cpp (mouse and keyboard), DialogControls.cpp (the push buttons) and
// DialogAccessibility.cpp (the dialog as screen readers see it).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "platform/dialog/AccessibilityBridge.h"
#include "platform/dialog/AccessibleDialog.h"
#include "platform/dialog/DialogFont.h"
#include "platform/dialog/Timers.h"
#include "platform/dialog/UpdateRegion.h"
#include "platform/dialog/WindowSystem.h"
#include "platform/resources/Resources.h"

namespace platform {
class DialogWindow;
}  // namespace platform

// What a window handle points to: the dialog, or one of its controls.
struct HWND__ {
    platform::DialogWindow* dialog;
};

namespace platform {

class DialogWindow : private WindowEvents, private AccessibleDialog, private PresentableWindow {
  public:
    DialogWindow(WindowSystem& system, DLGPROC dialogProc);
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Creates the (still hidden) window and its controls; false with the reason in the window
    // system's failure.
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
    // Whether the dialog holds the keyboard focus, as its window system last said.
    bool isActive() const { return active_; }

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

    void createControls(const DialogTemplate& dialogTemplate, DialogBaseUnits base);

    bool active() const { return !ended_ && !system_.failed(); }
    void dispatchQueuedEvents();
    bool hasDueWork() const;
    void runDueWork();
    void waitForEvents(bool workDue);
    int millisecondsUntilNextTimer() const;

    void onExpose(const PixelRect& area) override;
    void onPointerPress(int x, int y) override;
    void onPointerMotion(int x, int y) override;
    void onPointerRelease(int x, int y) override;
    void onKeyPress(Keysym symbol, unsigned modifiers) override;
    void onKeyRelease(Keysym symbol, unsigned modifiers) override;
    void onCloseRequest() override;
    void onScaleChange() override;
    void onActivation(bool active) override;
    void onMinimized(bool minimized) override;

    std::string caption() const override { return caption_; }
    WindowRect clientArea() const override;
    std::size_t controlCount() const override { return controls_.size(); }
    AccessibleControl control(std::size_t index) const override;
    std::optional<ScreenPoint> screenOrigin() const override { return window_->screenOrigin(); }
    WindowUnits windowUnits() const override;
    bool hasKeyboardFocus() const override { return active_; }
    void startAccessibility();
    // The wait's timeout, shortened to the bridge's deadline, with the bridge's descriptors put in
    // `descriptors`; the number of them in count.
    int accessibilityTimeout(int timeoutMs, std::span<pollfd> descriptors,
                             std::size_t& count) const;
    // The bridge's turn, after a wait that watched its descriptors.
    void serveAccessibility(std::span<const pollfd> descriptors);

    // PresentableWindow, offered through the device contexts where the window has memory to
    // show; a swap renames the pixels of every device context out.
    std::shared_ptr<PresentableMemory> makeSpare() override;
    bool canShow(const PresentableMemory& memory) const override;
    std::shared_ptr<PresentableMemory> swapIn(
        const std::shared_ptr<PresentableMemory>& memory) override;
    void beforeDrawing(const DrawnPixels& drawn) override;
    UnmovedPixels beforeDrawingOver(const DrawnPixels& drawn) override;
    // The same for the dialog manager's own drawing, a rectangle of logical pixels.
    void beforeDrawing(const PixelRect& logical);
    // The device contexts out on `from` draw on `to` from now on.
    void renamePixels(const std::uint32_t* from, std::uint32_t* to);

    void sendCommand(WORD id, LPARAM control);
    void clickControl(std::size_t control);
    // A held button drawn up again, without a click.
    void letGoOfHeldButton();
    void sendPaint();
    void sendTimer(const TimerList::Timer& timer);
    void paintControl(std::size_t control);
    std::optional<std::size_t> controlAwaitingPaint() const;
    void markControlsForRepaint(const PixelRect& area);
    // The part of a rectangle inside the client area: the update region holds no more, so that a
    // validation of the client area empties it.
    RECT clippedToClient(const RECT& rect) const;
    void setFocus(std::optional<std::size_t> control);
    std::optional<std::size_t> controlAt(int x, int y) const;
    std::optional<std::size_t> controlWithId(WORD id) const;
    WORD defaultCommand() const;

    WindowSystem& system_;
    DLGPROC dialogProc_;
    HWND__ handle_;
    std::unique_ptr<DialogFont> font_;
    std::unique_ptr<TopLevelWindow> window_;
    std::string caption_;
    RECT client_{};
    std::vector<Control> controls_;
    std::optional<std::size_t> focus_;
    std::optional<Hold> hold_;
    UpdateRegion update_;
    bool erasePending_ = false;
    TimerList timers_;
    std::vector<std::unique_ptr<HDC__>> deviceContexts_;
    // A device context given back, for the next GetDC.
    std::unique_ptr<HDC__> spareDeviceContext_;
    // The connection has been looked at since anything was last delivered to the dialog.
    bool connectionChecked_ = false;
    bool active_ = false;
    bool minimized_ = false;
    bool ended_ = false;
    INT_PTR result_ = 0;
    // Made once the dialog shows; it reads the dialog through its AccessibleDialog side.
    std::unique_ptr<AccessibilityBridge> accessibility_;
};

}  // namespace platform
