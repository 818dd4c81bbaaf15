// A window that exists only in memory, with a scripted clock: the window services of
// platform/Win32.h for tests and tools that render frames without a display. Linking
// platform_headless supplies GetDC, ReleaseDC, GetClientRect, InvalidateRect, ValidateRect,
// GetTickCount, SetTimer, EndDialog and DialogBoxParamA for windows made here.
//
// Like a real window, its client content persists from one frame to the next: nothing erases
// it. Unlike one, its pixels may be translucent, so that a test can see exactly what a frame
// blended over them. Like a window on a desktop scaled to s, it may have s device pixels to each
// logical one (on Linux only): the program sees its logical size, and its device context its
// DeviceEdge of that in pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/DeviceScale.h"
#include "platform/Win32.h"

namespace platform::headless {

// Whether windows here can be shown at `scale`: on Linux from 1 to 4, on Windows only at 1 (the
// system scales a program that declares no DPI awareness itself).
bool SupportsDeviceScale(const DeviceScale& scale);

class Window {
  public:
    // `width` x `height` logical pixels; `fillArgb`: the client content before anything draws,
    // non-premultiplied ARGB. A `scale` that SupportsDeviceScale refuses stands for 1.
    Window(int width, int height, std::uint32_t fillArgb, DeviceScale scale = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND handle() const;
    // In logical pixels, as GetClientRect gives them.
    int width() const;
    int height() const;
    const DeviceScale& scale() const;
    // In device pixels: what readPixels gives.
    int deviceWidth() const;
    int deviceHeight() const;

    // The client's device pixels, row by row from the top, as non-premultiplied ARGB.
    std::vector<std::uint32_t> readPixels() const;

    // Whether part of the client area is invalid, so that a real window would get WM_PAINT.
    bool repaintPending() const;
    // Whether the last InvalidateRect that marked something asked for erasing.
    bool eraseRequested() const;
    int invalidateCount() const;

    int getDcCount() const;
    int releaseDcCount() const;
    // Device contexts handed out by GetDC and not yet given back.
    int outstandingDcs() const { return getDcCount() - releaseDcCount(); }

    struct State;

  private:
    std::unique_ptr<State> state_;
};

// GetTickCount returns `readings` in order; once they are used up, each further reading is the
// one before plus `stepAfter` (wrapping like the real counter). Unscripted, it returns 0.
void ScriptTickCount(std::vector<DWORD> readings, DWORD stepAfter = 0);
// How many times GetTickCount has been called since the last ScriptTickCount.
int TickCountReadCount();

// What the dialog calls did. Nothing runs: DialogBoxParamA returns `dialogBoxResult` at once.
struct TimerCall {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC timerProc;
};
struct EndDialogCall {
    HWND window;
    INT_PTR result;
};
struct DialogBoxCall {
    HINSTANCE instance;
    LPCSTR templateName;
    HWND owner;
    DLGPROC dialogProc;
    LPARAM initParam;
};
struct DialogCalls {
    std::vector<TimerCall> timers;
    std::vector<EndDialogCall> endDialogs;
    std::vector<DialogBoxCall> dialogBoxes;
    INT_PTR dialogBoxResult = 0;
};
// The record of the dialog calls; a test may clear it or set `dialogBoxResult`.
DialogCalls& RecordedDialogCalls();

}  // namespace platform::headless
