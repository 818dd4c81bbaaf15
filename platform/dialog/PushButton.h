// A push button child control in the classic Windows look: raised 3D edges, a black frame when
// it is the default button, a sunken look while held and a dotted focus rectangle while focused.
// It draws itself into the dialog's client pixels, which have no clipping for children.
#pragma once

#include <string>

#include "platform/DeviceContext.h"
#include "platform/PixelRect.h"
#include "platform/dialog/DialogFont.h"

namespace platform {

struct PushButtonLook {
    bool isDefault;
    bool focused;
    bool pressed;
};

// The button's text with mnemonic ampersands removed ("&&" stays one "&").
std::string ButtonCaption(const std::string& text);

// Draws the whole button into the pixels at rect, a rectangle in logical pixels: at the device
// context's scale, its edges and its focus dots max(1, round(s)) device pixels wide and its caption
// at s times the font's size.
void PaintPushButton(const HDC__& pixels, const PixelRect& rect, const std::string& text,
                     PushButtonLook look, const DialogFont& font);

}  // namespace platform
