#include "app/WinMain.h"

#include "app/MainDlgProc.h"
#include "gdiplus/GdiPlusFlat.h"
#include "res/resource.h"

namespace {
// What DialogBoxParamA returns when the dialog cannot be created.
constexpr INT_PTR DIALOG_NOT_CREATED = -1;
}  // namespace

ULONG_PTR gdiplusToken = 0;

INT WINAPI WinMain(HINSTANCE instance, HINSTANCE /*prevInstance*/, LPSTR /*cmdLine*/,
                   INT /*cmdShow*/) {
    // The status is not examined: without GDI+ the dialog still runs, and GDI+ refuses every
    // drawing call harmlessly.
    const GdiplusStartupInput input = {.GdiplusVersion = 1,
                                       .DebugEventCallback = nullptr,
                                       .SuppressBackgroundThread = FALSE,
                                       .SuppressExternalCodecs = FALSE};
    GdiplusStartup(&gdiplusToken, &input, nullptr);
    const INT_PTR dialogResult =
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDlgProc, 0);
    GdiplusShutdown(gdiplusToken);
    // Every way of closing the dialog ends with 0; only a dialog that never opened is a failure.
    return dialogResult == DIALOG_NOT_CREATED ? 1 : 0;
}
