// The dialog's controls: the push buttons of the template, their focus and their painting.
#include "platform/dialog/DialogWindow.h"

#include <algorithm>

#include "platform/Utf8FromUtf16.h"
#include "platform/dialog/DialogLayout.h"
#include "platform/dialog/Latin1AndAscii.h"
#include "platform/dialog/PushButton.h"

namespace platform {

namespace {

constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD BS_TYPEMASK = 0x0000000F;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr WORD BUTTON_CLASS_ATOM = 0x0080;

bool IsPushButton(const DialogItemTemplate& item) {
    const bool buttonClass =
        item.classAtom == BUTTON_CLASS_ATOM ||
        (item.classAtom == 0 && EqualsAsciiIgnoringCase(item.className, "button"));
    const DWORD type = item.style & BS_TYPEMASK;
    return buttonClass && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

}  // namespace

void DialogWindow::createControls(const DialogTemplate& dialogTemplate, DialogBaseUnits base) {
    // Handles point into the controls, so the vector never grows after this.
    controls_.reserve(dialogTemplate.items.size());
    for (const DialogItemTemplate& item : dialogTemplate.items) {
        // Only push buttons are drawn here; other controls are left out of the window.
        if (!IsPushButton(item) || (item.style & WS_VISIBLE) == 0) {
            continue;
        }
        controls_.push_back(
            Control{HWND__{this}, item.id, *Utf8FromUtf16(item.text, LoneSurrogate::Replace),
                    ItemRectInPixels(item, base), (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON,
                    (item.style & WS_TABSTOP) != 0, true});
    }
}

void DialogWindow::markControlsForRepaint(const PixelRect& area) {
    for (Control& control : controls_) {
        if (control.rect.intersects(area)) {
            control.needsPaint = true;
        }
    }
}

// Held minimized, the controls wait for their paint until the dialog is restored.
std::optional<std::size_t> DialogWindow::controlAwaitingPaint() const {
    if (minimized_) {
        return std::nullopt;
    }
    auto unpainted = std::find_if(controls_.begin(), controls_.end(),
                                  [](const Control& c) { return c.needsPaint; });
    if (unpainted == controls_.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(unpainted - controls_.begin());
}

void DialogWindow::paintControl(std::size_t index) {
    Control& control = controls_[index];
    if (minimized_) {
        control.needsPaint = true;
        return;
    }
    control.needsPaint = false;
    const PushButtonLook look{control.isDefault, focus_ == index,
                              hold_ && hold_->control == index && hold_->inside};
    beforeDrawing(control.rect);
    PaintPushButton(window_->pixels(), control.rect, control.text, look, *font_);
    window_->present(control.rect);
}

void DialogWindow::setFocus(std::optional<std::size_t> control) {
    if (focus_ == control) {
        return;
    }
    const auto previous = focus_;
    focus_ = control;
    if (accessibility_) {
        accessibility_->focusChanged();
    }
    // Drawn at once when the window shows already; otherwise with its first paint.
    for (const auto changed : {previous, control}) {
        if (changed) {
            controls_[*changed].needsPaint = true;
        }
    }
}

}  // namespace platform
