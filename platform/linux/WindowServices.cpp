// The Win32 window services the program calls, on our dialog manager, over the window system
// chosen as the dialog starts.
#include <cstdio>
#include <string>

#include "ProjectIdentity.h"
#include "platform/Win32.h"
#include "platform/dialog/DialogWindow.h"
#include "platform/linux/WindowSystemSelector.h"
#include "platform/resources/Resources.h"

using platform::ChooseWindowSystem;
using platform::DialogWindow;
using platform::FindResourceData;
using platform::ParseDialogTemplate;
using platform::RT_DIALOG_ID;
using platform::WindowSystem;
using platform::WindowSystemChoice;

namespace {

// As GNU programs do, a message names the program, not the call that failed.
INT_PTR Failure(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", QUORVANTIDE_PROGRAM_NAME, reason.c_str());
    return -1;
}

// A pointer whose bits above the low 16 are all zero is really an identifier, as MAKEINTRESOURCE
// makes it: 101 shifts to 0 and passes, while 0x10000 shifts to 1 and counts as the address of a
// string. Null passes too, as identifier 0.
bool IsIntegerResource(LPCSTR name) {
    return (reinterpret_cast<UINT_PTR>(name) >> 16) == 0;
}

}  // namespace

extern "C" {

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND /*owner*/,
                               DLGPROC dialogProc, LPARAM initParam) {
    if (instance == nullptr || dialogProc == nullptr) {
        return Failure("no module or no dialog procedure");
    }
    if (!IsIntegerResource(templateName)) {
        return Failure("dialog templates are looked up by integer identifier only");
    }
    // The check above leaves nothing beyond the low 16 bits, so this narrowing loses nothing.
    const auto id = static_cast<WORD>(reinterpret_cast<UINT_PTR>(templateName));
    const std::string templateLabel = "dialog template " + std::to_string(id);
    const auto bytes = FindResourceData(instance->resources, RT_DIALOG_ID, id);
    if (!bytes) {
        return Failure(templateLabel + " is not in the module's resources");
    }
    const auto dialogTemplate = ParseDialogTemplate(*bytes);
    if (!dialogTemplate) {
        return Failure(templateLabel + " is not a valid dialog template");
    }
    // Chosen only once the template has parsed, so a missing or damaged template is reported
    // without connecting to a window system.
    const WindowSystemChoice choice = ChooseWindowSystem();
    if (choice.system == nullptr) {
        return Failure(choice.failure);
    }
    WindowSystem& system = *choice.system;
    // Stays -1 when create fails, as run is entered only after create succeeds.
    INT_PTR result = -1;
    {
        // The inner block destroys the dialog while the window system it was given still exists,
        // and before failed() is asked, so a failure raised as the dialog goes is reported too.
        DialogWindow dialog(system, dialogProc);
        if (dialog.create(*dialogTemplate)) {
            result = dialog.run(initParam);
        }
    }
    // A failed window system overrides whatever run returned, so the caller gets -1 even if the
    // dialog had a result.
    if (system.failed()) {
        return Failure(system.failure());
    }
    return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    DialogWindow* window = DialogWindow::FromHandle(dialog);
    if (window == nullptr) {
        return FALSE;
    }
    window->end(result);
    return TRUE;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    DialogWindow* dialog = DialogWindow::FromHandle(window);
    if (dialog == nullptr) {
        return 0;
    }
    dialog->setTimer(id, elapse, timerProc);
    // 0 is SetTimer's failure value, so a timer set with id 0 returns 1, while id 7 returns 7;
    // setTimer itself still receives the 0.
    return id != 0 ? id : 1;
}

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
    DialogWindow* dialog = DialogWindow::FromHandle(window);
    if (dialog == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = dialog->clientRect();
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    DialogWindow* dialog = DialogWindow::FromHandle(window);
    if (dialog == nullptr) {
        return FALSE;
    }
    dialog->invalidate(rect, erase != FALSE);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND window, const RECT* rect) {
    DialogWindow* dialog = DialogWindow::FromHandle(window);
    if (dialog == nullptr) {
        return FALSE;
    }
    dialog->validate(rect);
    return TRUE;
}

HDC WINAPI GetDC(HWND window) {
    DialogWindow* dialog = DialogWindow::FromHandle(window);
    return dialog != nullptr ? dialog->getDC() : nullptr;
}

INT WINAPI ReleaseDC(HWND window, HDC dc) {
    DialogWindow* dialog = DialogWindow::FromHandle(window);
    // && binds tighter than ?:, so an unknown window gives 0 without releaseDC being called.
    return dialog != nullptr && dialog->releaseDC(dc) ? 1 : 0;
}

}  // extern "C"
