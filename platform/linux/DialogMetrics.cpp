/*
 * Answers two questions without showing a dialog: how large a template's client area is in device
 * pixels, and what colour a system colour index has. The size goes from the resource's bytes
 * through the parsed template and its font's base units to logical pixels, then to device pixels
 * at the desktop's scale.
 */
#include "platform/linux/DialogMetrics.h"

#include "platform/dialog/DialogLayout.h"
#include "platform/dialog/SystemColors.h"
#include "platform/linux/WindowSystemSelector.h"
#include "platform/resources/Resources.h"
#include "platform/x11/X11WindowSystem.h"

using platform::ChooseWindowSystem;
using platform::ConnectX11;
using platform::CreateTemplateFont;
using platform::DialogRectInPixels;
using platform::FindResourceData;
using platform::ParseDialogTemplate;
using platform::RT_DIALOG_ID;
using platform::WindowSystem;

namespace {

constexpr INT COLOR_WINDOWFRAME = 6;
constexpr INT COLOR_BTNSHADOW = 16;
constexpr INT COLOR_BTNTEXT = 18;
constexpr INT COLOR_BTNHIGHLIGHT = 20;
constexpr INT COLOR_3DDKSHADOW = 21;

// Swaps red and blue and drops alpha, as a COLORREF is 0x00BBGGRR: 0xFF112233 becomes 0x00332211.
DWORD ToColorRef(std::uint32_t argb) {
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

}  // namespace

extern "C" {

BOOL WINAPI GetDialogTemplateClientSize(HINSTANCE instance, WORD templateId,
                                        const char* displayName, SIZE* size) {
    // Every failure returns before size is written, so the caller's value stays as it was.
    if (instance == nullptr || size == nullptr) {
        return FALSE;
    }
    const auto bytes = FindResourceData(instance->resources, RT_DIALOG_ID, templateId);
    const auto dialogTemplate = bytes ? ParseDialogTemplate(*bytes) : std::nullopt;
    if (!dialogTemplate) {
        return FALSE;
    }
    // Opened only to ask for the resolution, and closed when the function returns. A display name
    // forces X11.
    const std::unique_ptr<WindowSystem> system =
        displayName != nullptr ? ConnectX11(displayName).system : ChooseWindowSystem().system;
    if (system == nullptr) {
        return FALSE;
    }
    const DeviceScale scale{system->desktopDotsPerInch()};
    // Measured at the logical resolution, because DeviceFrame applies the scale afterwards; a font
    // made at the desktop's resolution would count it twice.
    const auto font = CreateTemplateFont(*dialogTemplate, LOGICAL_DOTS_PER_INCH);
    const PixelRect rect =
        DeviceFrame(DialogRectInPixels(*dialogTemplate, font->baseUnits()), scale);
    *size = SIZE{rect.width, rect.height};
    return TRUE;
}

DWORD WINAPI GetSysColor(INT index) {
    switch (index) {
        case COLOR_WINDOWFRAME:
            return ToColorRef(platform::COLOR_FRAME);
        case COLOR_BTNFACE:
            return ToColorRef(platform::COLOR_FACE);
        case COLOR_BTNSHADOW:
            return ToColorRef(platform::COLOR_SHADOW);
        case COLOR_BTNTEXT:
            return ToColorRef(platform::COLOR_TEXT);
        case COLOR_BTNHIGHLIGHT:
            return ToColorRef(platform::COLOR_HIGHLIGHT);
        case COLOR_3DDKSHADOW:
            return ToColorRef(platform::COLOR_DARK_SHADOW);
        default:
            // An index not listed gives 0, which is also black.
            return 0;
    }
}

}  // extern "C"
