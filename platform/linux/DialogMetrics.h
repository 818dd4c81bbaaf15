// What the platform's own dialog manager makes of a dialog, for the programs that check its
// windows against it (the end-to-end tests). The program itself never asks: its dialog manager
// lays the dialog out. Only where the project supplies the dialog manager (platform/dialog); on
// Windows the system's own dialog manager answers, through a dialog of its own.
#pragma once

#include "platform/Win32.h"

extern "C" {

struct SIZE {
    LONG cx;
    LONG cy;
};

// The client area's size in device pixels that DialogBoxParamA gives the module's dialog template
// templateId on the X display displayName (as DISPLAY names one), or, for null, on the window
// system DialogBoxParamA would choose, at the desktop's scale there; the program itself sees the
// 96-dpi size, in logical pixels.
// FALSE, with size untouched, when there is no such template or display.
BOOL WINAPI GetDialogTemplateClientSize(HINSTANCE instance, WORD templateId,
                                        const char* displayName, SIZE* size);

// The colour of a display element, 0x00BBGGRR as Win32 gives it; 0 for an element the dialog
// manager does not draw.
DWORD WINAPI GetSysColor(INT index);

}  // extern "C"

inline constexpr INT COLOR_BTNFACE = 15;
