// Where a dialog template puts the dialog and its controls, in pixels: dialog units turned by the
// base units of the template's font, as the Windows dialog manager turns them. The program sees
// this layout at 96 dpi, in logical pixels, and the screen shows it at the desktop's scale.
#pragma once

#include <memory>

#include "platform/PixelRect.h"
#include "platform/dialog/DialogFont.h"
#include "platform/resources/Resources.h"

namespace platform {

// The template's font (DS_SETFONT), or the System font, at this resolution.
std::unique_ptr<DialogFont> CreateTemplateFont(const DialogTemplate& dialogTemplate,
                                               int dotsPerInch);
// The dialog's position on the screen and the size of its client area, at least a pixel each way.
PixelRect DialogRectInPixels(const DialogTemplate& dialogTemplate, DialogBaseUnits base);
// A control's rectangle in the client area.
PixelRect ItemRectInPixels(const DialogItemTemplate& item, DialogBaseUnits base);

}  // namespace platform
