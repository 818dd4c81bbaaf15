// The mouse and the dialog keyboard interface: a push button clicked or held, the keys of the
// keyboard rules and the close, each turned into the command a Windows dialog sends.
#include "platform/dialog/DialogWindow.h"
#include "platform/dialog/KeyboardRules.h"

namespace platform {

namespace {

constexpr WORD BN_CLICKED = 0;

// The low word carries the id and the high word the notification code: low 2 and high 1 give
// 0x10002. Widening before the shift keeps a high word of 0x8000 or more from overflowing an int.
WPARAM MakeWParam(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}

}  // namespace

// While a button is held, by pointer or key, further presses are ignored. A press that meets no
// control leaves the focus where it was.
void DialogWindow::onPointerPress(int x, int y) {
    if (hold_) {
        return;
    }
    const auto control = controlAt(x, y);
    if (!control) {
        return;
    }
    // The hold is set before painting because paintControl reads it to draw the button pressed.
    // setFocus only marks the controls for repaint; the one that lost the focus is painted later
    // by the loop.
    hold_ = Hold{*control, false, true};
    setFocus(*control);
    paintControl(*control);
}

void DialogWindow::onPointerMotion(int x, int y) {
    if (!hold_ || hold_->byKeyboard) {
        return;
    }
    const bool inside = controls_[hold_->control].rect.contains(x, y);
    // Repaints only when the pointer crosses the button's edge. Leaving does not end the hold, so
    // coming back shows the button pressed again.
    if (inside != hold_->inside) {
        hold_->inside = inside;
        paintControl(hold_->control);
    }
}

void DialogWindow::onPointerRelease(int x, int y) {
    if (!hold_ || hold_->byKeyboard) {
        return;
    }
    const std::size_t control = hold_->control;
    const bool inside = controls_[control].rect.contains(x, y);
    // The index was copied out first, as the reset destroys it. With the hold gone, the button is
    // painted released before the dialog procedure gets the command.
    hold_.reset();
    paintControl(control);
    if (inside) {
        clickControl(control);
    }
}

void DialogWindow::onKeyPress(Keysym symbol, unsigned modifiers) {
    const auto action = KeyActionFor(symbol, modifiers);
    if (!action) {
        return;
    }
    switch (*action) {
        case KeyAction::DefaultCommand:
            if (!hold_) {
                const WORD id = defaultCommand();
                const auto control = controlWithId(id);
                // The second argument is the button's handle, or 0 when no control has the id, as
                // with IDOK in a dialog without such a button.
                sendCommand(id,
                            control ? reinterpret_cast<LPARAM>(&controls_[*control].handle) : 0);
            }
            break;
        case KeyAction::Cancel:
            sendCommand(IDCANCEL, 0);
            break;
        case KeyAction::HoldFocusedButton:
            // Key repeats arrive while the hold is set and so change nothing; the click waits for
            // onKeyRelease.
            if (!hold_ && focus_) {
                hold_ = Hold{*focus_, true, true};
                paintControl(*focus_);
            }
            break;
    }
}

void DialogWindow::onKeyRelease(Keysym symbol, unsigned modifiers) {
    // A key without an action gives an empty optional, which differs from the action and returns
    // here too. A hold begun by the pointer is left to onPointerRelease.
    if (KeyActionFor(symbol, modifiers) != KeyAction::HoldFocusedButton || !hold_ ||
        !hold_->byKeyboard) {
        return;
    }
    const std::size_t control = hold_->control;
    hold_.reset();
    paintControl(control);
    clickControl(control);
}

void DialogWindow::onCloseRequest() {
    // WM_CLOSE, which a dialog turns into IDCANCEL.
    sendCommand(IDCANCEL, 0);
}

void DialogWindow::sendCommand(WORD id, LPARAM control) {
    dialogProc_(&handle_, WM_COMMAND, MakeWParam(id, BN_CLICKED), control);
}

void DialogWindow::clickControl(std::size_t control) {
    sendCommand(controls_[control].id, reinterpret_cast<LPARAM>(&controls_[control].handle));
}

// Where rectangles overlap, the control that comes first in the list wins.
std::optional<std::size_t> DialogWindow::controlAt(int x, int y) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].rect.contains(x, y)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> DialogWindow::controlWithId(WORD id) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

WORD DialogWindow::defaultCommand() const {
    // Enter presses the focused push button, or else the default one, or else sends IDOK.
    if (focus_) {
        return controls_[*focus_].id;
    }
    // If several buttons are marked as default, the first in the list is taken.
    for (const Control& control : controls_) {
        if (control.isDefault) {
            return control.id;
        }
    }
    return IDOK;
}

}  // namespace platform
