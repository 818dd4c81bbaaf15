#pragma once

#include "platform/Win32.h"

inline constexpr UINT_PTR ANIM_TIMER_ID = 1000;
inline constexpr UINT ANIM_TIMER_PERIOD_MS = 20;

// The animation dialog's procedure: starts the timer, turns every tick and every paint request
// into a frame, and ends the dialog on IDOK or IDCANCEL.
INT_PTR CALLBACK MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
