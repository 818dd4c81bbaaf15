#include "render/RenderFrame.h"

#include "anim/Animation.h"
#include "gdiplus/GdiPlusFlat.h"
#include "render/Owners.h"

// Statuses are deliberately not examined: a step that fails leaves a null handle, GDI+ refuses
// the later calls on it, and the frame goes on without that layer.
namespace {

constexpr WCHAR IMAGE_FILE[] = u"./data/image.jpg";
constexpr REAL PEN_WIDTH = 2.0f;
constexpr WCHAR TITLE_FONT_FAMILY[] = u"Arial";
constexpr REAL TITLE_FONT_SIZE = 35.0f;
constexpr ARGB TITLE_START_COLOR = 0x80FFFF00;
constexpr ARGB TITLE_END_COLOR = 0xFF0000FF;
constexpr WCHAR TITLE_TEXT[] = u"ZK\nQuorvantide";
// Zero width and height: an unbounded layout, neither wrapped nor clipped.
constexpr GpRectF TITLE_LAYOUT = {5.0f, 55.0f, 0.0f, 0.0f};

// Prepending each transform makes a texture point scale first, then rotate, then translate.
void ApplyBackgroundMotion(GpTexture* texture, const BackgroundMotion& motion) {
    GdipTranslateTextureTransform(texture, motion.offsetX, motion.offsetY, MatrixOrderPrepend);
    GdipRotateTextureTransform(texture, motion.rotationDegrees, MatrixOrderPrepend);
    GdipScaleTextureTransform(texture, motion.scale, motion.scale, MatrixOrderPrepend);
}

// Each line gets a pen of its own, released at the end of its pass; later, more opaque lines
// are drawn over earlier ones.
void DrawLineFan(GpGraphics* surface, std::int32_t phase) {
    for (int i = 0; i < LINE_COUNT; ++i) {
        const LineSegment segment = ComputeLineSegment(i, phase);
        PenOwner pen;
        GdipCreatePen1(segment.color, PEN_WIDTH, UnitWorld, &pen.handle);
        GdipDrawLineI(surface, pen.handle, segment.x1, segment.y1, segment.x2, segment.y2);
    }
}

}  // namespace

void RenderFrame(HWND window) {
    const WindowDcOwner dc(window);
    GraphicsOwner windowSurface;
    GdipCreateFromHDC(dc.dc, &windowSurface.handle);
    RECT rect{};
    GetClientRect(window, &rect);

    // Never cleared: the background fill is what covers it.
    BitmapOwner bitmap;
    GdipCreateBitmapFromScan0(rect.right, rect.bottom, 0, PixelFormat32bppARGB, nullptr,
                              &bitmap.handle);
    GraphicsOwner offscreen;
    GdipGetImageGraphicsContext(bitmap.handle, &offscreen.handle);

    ImageOwner image;
    GdipLoadImageFromFile(IMAGE_FILE, &image.handle);
    TextureOwner texture;
    GdipCreateTexture(image.handle, WrapModeTile, &texture.handle);
    ApplyBackgroundMotion(texture.handle, ComputeBackgroundMotion(GetTickCount()));
    GdipFillRectangleI(offscreen.handle, texture.handle, rect.left, rect.top, rect.right,
                       rect.bottom);

    DrawLineFan(offscreen.handle, AdvanceLinePhase());

    FontFamilyOwner family;
    GdipCreateFontFamilyFromName(TITLE_FONT_FAMILY, nullptr, &family.handle);
    FontOwner font;
    GdipCreateFont(family.handle, TITLE_FONT_SIZE, FontStyleBoldItalic, UnitPixel, &font.handle);
    const float gradientAngle = ComputeTitleGradientAngle(GetTickCount());
    // The client rectangle's four numbers as a GDI+ rectangle: the gradient spans the client.
    const GpRect gradientRect = {rect.left, rect.top, rect.right, rect.bottom};
    LineGradientOwner gradient;
    GdipCreateLineBrushFromRectWithAngleI(&gradientRect, TITLE_START_COLOR, TITLE_END_COLOR,
                                          gradientAngle, TRUE, WrapModeTile, &gradient.handle);
    GdipDrawString(offscreen.handle, TITLE_TEXT, -1, font.handle, &TITLE_LAYOUT, nullptr,
                   gradient.handle);

    GdipDrawImageRectI(windowSurface.handle, bitmap.handle, rect.left, rect.top, rect.right,
                       rect.bottom);
    // Cancels the repaint that the timer's invalidation asked for. The owners release every
    // object after this, in reverse order of creation.
    ValidateRect(window, &rect);
}
