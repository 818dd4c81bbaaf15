// The mouse and the dialog keyboard interface: a push button clicked or held, Enter, Escape,
// Alt+F4 and the close box, each turned into the command a Windows dialog sends.
#include "platform/x11/DialogWindow.h"

#include <X11/keysym.h>

namespace {

constexpr WORD BN_CLICKED = 0;

// The command's id goes in the low 16 bits and the notification code above it: id 1 with code 3
// would be 0x30001.
WPARAM MakeWParam(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}

}  // namespace

// One hold at a time: a press is ignored while the mouse or Space already holds a button. The
// command waits for the release.
void DialogWindow::onButtonPress(const XButtonEvent& button) {
    if (button.button != Button1 || hold_) {
        return;
    }
    const auto control = controlAt(button.x, button.y);
    if (!control) {
        return;
    }
    hold_ = Hold{*control, false, true};
    setFocus(*control);
    paintControl(*control);
}

void DialogWindow::onPointerMotion(int x, int y) {
    if (!hold_ || hold_->byKeyboard) {
        return;
    }
    const bool inside = controls_[hold_->control].rect.contains(x, y);
    // Repaints only when the pointer crosses the button's edge, not on every motion event.
    if (inside != hold_->inside) {
        hold_->inside = inside;
        paintControl(hold_->control);
    }
}

void DialogWindow::onButtonRelease(const XButtonEvent& button) {
    if (button.button != Button1 || !hold_ || hold_->byKeyboard) {
        return;
    }
    const std::size_t control = hold_->control;
    const bool inside = controls_[control].rect.contains(button.x, button.y);
    // The hold ends before the repaint and the command, so both run with no button held. The index
    // was copied out first because the reset discards it.
    hold_.reset();
    paintControl(control);
    if (inside) {
        clickControl(control);
    }
}

void DialogWindow::onKeyPress(XKeyEvent& key) {
    // Index 0 is the key's unshifted symbol, so Shift does not change which case is taken.
    const KeySym symbol = XLookupKeysym(&key, 0);
    switch (symbol) {
        case XK_Return:
        case XK_KP_Enter:
            // Enter does nothing while a button is held; Escape and Alt+F4 still cancel.
            if (!hold_) {
                const WORD id = defaultCommand();
                const auto control = controlWithId(id);
                // The id may be the IDOK fallback with no such control in the dialog, and then the
                // handle sent is 0.
                sendCommand(id,
                            control ? reinterpret_cast<LPARAM>(&controls_[*control].handle) : 0);
            }
            break;
        case XK_Escape:
            sendCommand(IDCANCEL, 0);
            break;
        case XK_F4:
            if ((key.state & Mod1Mask) != 0) {
                sendCommand(IDCANCEL, 0);
            }
            break;
        case XK_space:
            // Repeated presses of a held Space stop at this test.
            if (!hold_ && focus_) {
                hold_ = Hold{*focus_, true, true};
                paintControl(*focus_);
            }
            break;
        default:
            break;
    }
}

// Clicks only for a hold that Space began, so releasing Space during a mouse hold has no effect.
void DialogWindow::onKeyRelease(XKeyEvent& key) {
    if (XLookupKeysym(&key, 0) != XK_space || !hold_ || !hold_->byKeyboard) {
        return;
    }
    const std::size_t control = hold_->control;
    hold_.reset();
    paintControl(control);
    clickControl(control);
}

void DialogWindow::onClientMessage(const XClientMessageEvent& message) {
    if (message.message_type == wmProtocols_ && message.format == 32 &&
        static_cast<Atom>(message.data.l[0]) == wmDeleteWindow_) {
        // The close box: WM_CLOSE, which a dialog turns into IDCANCEL.
        sendCommand(IDCANCEL, 0);
    }
}

void DialogWindow::sendCommand(WORD id, LPARAM control) {
    dialogProc_(&handle_, WM_COMMAND, MakeWParam(id, BN_CLICKED), control);
}

// The handle is the address of a member inside controls_, so it stays valid only while that vector
// does not reallocate.
void DialogWindow::clickControl(std::size_t control) {
    sendCommand(controls_[control].id, reinterpret_cast<LPARAM>(&controls_[control].handle));
}

// Where rectangles overlap, the control earliest in the list gets the click.
std::optional<std::size_t> DialogWindow::controlAt(int x, int y) const {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].rect.contains(x, y)) {
            return i;
        }
    }
    return std::nullopt;
}

// With duplicate ids the first control is the one found.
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
    for (const Control& control : controls_) {
        if (control.isDefault) {
            return control.id;
        }
    }
    return IDOK;
}
