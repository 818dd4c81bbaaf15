/*
 * Chooses a template's font and turns its rectangles from dialog units into pixels. The font comes
 * first, since its base units are what both rectangle functions need.
 */
#include "platform/dialog/DialogLayout.h"

#include <algorithm>

#include "platform/Utf8FromUtf16.h"

namespace platform {

namespace {

// Has no effect on the size of the System face, which DialogFont lays out by resolution alone.
constexpr int DEFAULT_POINT_SIZE = 8;
constexpr const char* DEFAULT_FACE = "System";

}  // namespace

std::unique_ptr<DialogFont> CreateTemplateFont(const DialogTemplate& dialogTemplate,
                                               int dotsPerInch) {
    const bool hasFont = (dialogTemplate.style & DS_SETFONT) != 0;
    return std::make_unique<DialogFont>(
        hasFont ? *Utf8FromUtf16(dialogTemplate.faceName, LoneSurrogate::Replace) : DEFAULT_FACE,
        hasFont ? dialogTemplate.pointSize : DEFAULT_POINT_SIZE, dotsPerInch);
}

// With base units 6 x 13, a size of 186 x 95 becomes 279 x 154. A size of zero becomes one pixel.
PixelRect DialogRectInPixels(const DialogTemplate& dialogTemplate, DialogBaseUnits base) {
    return PixelRect{HorizontalDialogUnitsToPixels(dialogTemplate.x, base),
                     VerticalDialogUnitsToPixels(dialogTemplate.y, base),
                     std::max(1, HorizontalDialogUnitsToPixels(dialogTemplate.cx, base)),
                     std::max(1, VerticalDialogUnitsToPixels(dialogTemplate.cy, base))};
}

// Unlike the dialog's, a control's size has no minimum and may be zero.
PixelRect ItemRectInPixels(const DialogItemTemplate& item, DialogBaseUnits base) {
    return PixelRect{
        HorizontalDialogUnitsToPixels(item.x, base), VerticalDialogUnitsToPixels(item.y, base),
        HorizontalDialogUnitsToPixels(item.cx, base), VerticalDialogUnitsToPixels(item.cy, base)};
}

}  // namespace platform
