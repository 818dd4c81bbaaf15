#include "app/MainDlgProc.h"

#include "render/RenderFrame.h"

INT_PTR CALLBACK MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_INITDIALOG:
            SetTimer(window, ANIM_TIMER_ID, ANIM_TIMER_PERIOD_MS, nullptr);
            return TRUE;  // the dialog manager gives the focus to the OK button
        case WM_COMMAND: {
            const WORD command = LOWORD(wParam);
            if (command == IDOK || command == IDCANCEL) {
                EndDialog(window, 0);
            }
            return TRUE;
        }
        case WM_TIMER: {
            // No erasing: the frame covers the whole client area, and RenderFrame validates it
            // again, so this invalidation never turns into a second frame.
            RECT rect{};
            GetClientRect(window, &rect);
            InvalidateRect(window, &rect, FALSE);
            RenderFrame(window);
            return TRUE;
        }
        case WM_PAINT:
            // No BeginPaint/EndPaint: RenderFrame validates the client area itself.
            RenderFrame(window);
            return TRUE;
        default:
            return FALSE;
    }
}
