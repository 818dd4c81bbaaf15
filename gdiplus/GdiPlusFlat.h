// The subset of the GDI+ 1.0 flat API that the program uses, declared from its documentation,
// and two calls only the tests make (GdipGetImageWidth and GdipGetImageHeight). On Windows it
// binds to the system's gdiplus.dll; on Linux to the engine in this folder.
#pragma once

#include "platform/Win32.h"

#define WINGDIPAPI WINAPI

extern "C" {

typedef float REAL;
// Alpha is the top byte, then red, green and blue: 0x80FF0000 is half-transparent red.
typedef DWORD ARGB;
typedef char16_t WCHAR;  // UTF-16 on every platform, as GDI+ expects

// The numbers are part of the binary interface with gdiplus.dll, so they must not be renumbered.
enum GpStatus : INT {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// Says what a brush shows beyond its first tile. With a tile 10 pixels wide, x = 12 shows column 2
// under Tile and column 7 under TileFlipX, which mirrors every other tile; Clamp does not repeat.
enum GpWrapMode : INT {
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};

// Prepend applies the new step to a point before the existing transform, Append after it. On top
// of a move by 10, a scale by 2 takes 3 to 16 when prepended and to 26 when appended.
enum GpMatrixOrder : INT {
    MatrixOrderPrepend = 0,
    MatrixOrderAppend = 1,
};

// A point is 1/72 inch and a document unit 1/300 inch, so 12 points are 16 pixels at 96 dpi.
enum GpUnit : INT {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

// These are bits to combine: bold and underline give 5, which has no name here, and so
// GdipCreateFont takes its style as INT.
enum FontStyle : INT {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

typedef INT PixelFormat;
// The engine's GdipCreateBitmapFromScan0 answers other formats with InvalidParameter.
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

// Holds a size, not a far corner: {10, 20, 30, 40} covers x from 10 up to but not including 40.
struct GpRect {
    INT X;
    INT Y;
    INT Width;
    INT Height;
};

struct GpRectF {
    REAL X;
    REAL Y;
    REAL Width;
    REAL Height;
};

// Opaque object types. The derivations mirror GDI+'s: a bitmap is an image, a texture or a
// linear gradient is a brush. The Linux engine derives its implementations from these.
struct GpGraphics {};
// Without a virtual destructor, a handle must go back through GdipDisposeImage, which casts it to
// the engine's own type before deleting it.
struct GpImage {};
struct GpBitmap : GpImage {};
struct GpBrush {};
struct GpTexture : GpBrush {};
struct GpLineGradient : GpBrush {};
struct GpPen {};
struct GpFontFamily {};
struct GpFont {};
struct GpFontCollection {};
struct GpStringFormat {};

// Passed to the system's DLL as it is, so the order and types of the fields must stay.
// GdiplusVersion is 1 for this API.
struct GdiplusStartupInput {
    UINT GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
};
struct GdiplusStartupOutput;

// Must succeed before other GDI+ calls; the token it gives is what GdiplusShutdown takes. The
// output may be null while the background thread is not suppressed.
GpStatus WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                               GdiplusStartupOutput* output);
void WINAPI GdiplusShutdown(ULONG_PTR token);

GpStatus WINGDIPAPI GdipCreateFromHDC(HDC dc, GpGraphics** graphics);
GpStatus WINGDIPAPI GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus WINGDIPAPI GdipDeleteGraphics(GpGraphics* graphics);

// The engine wants stride 0 and a null scan0, and the bitmap then owns its pixels.
GpStatus WINGDIPAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                              BYTE* scan0, GpBitmap** bitmap);
GpStatus WINGDIPAPI GdipLoadImageFromFile(const WCHAR* filename, GpImage** image);
GpStatus WINGDIPAPI GdipDisposeImage(GpImage* image);
// Not called by the program: the tests read a bitmap's size through them, the size in logical
// pixels that a bitmap made at a desktop's scale reports.
GpStatus WINGDIPAPI GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus WINGDIPAPI GdipGetImageHeight(GpImage* image, UINT* height);

GpStatus WINGDIPAPI GdipCreateTexture(GpImage* image, GpWrapMode wrapMode, GpTexture** texture);
GpStatus WINGDIPAPI GdipTranslateTextureTransform(GpTexture* brush, REAL dx, REAL dy,
                                                  GpMatrixOrder order);
// The angle is in degrees, clockwise on a canvas whose y axis points down.
GpStatus WINGDIPAPI GdipRotateTextureTransform(GpTexture* brush, REAL angle, GpMatrixOrder order);
GpStatus WINGDIPAPI GdipScaleTextureTransform(GpTexture* brush, REAL sx, REAL sy,
                                              GpMatrixOrder order);
GpStatus WINGDIPAPI GdipCreateLineBrushFromRectWithAngleI(const GpRect* rect, ARGB color1,
                                                          ARGB color2, REAL angle,
                                                          BOOL isAngleScalable, GpWrapMode wrapMode,
                                                          GpLineGradient** lineGradient);
GpStatus WINGDIPAPI GdipDeleteBrush(GpBrush* brush);

GpStatus WINGDIPAPI GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus WINGDIPAPI GdipDeletePen(GpPen* pen);

// A null collection looks the name up among the installed fonts.
GpStatus WINGDIPAPI GdipCreateFontFamilyFromName(const WCHAR* name,
                                                 GpFontCollection* fontCollection,
                                                 GpFontFamily** fontFamily);
GpStatus WINGDIPAPI GdipDeleteFontFamily(GpFontFamily* fontFamily);
GpStatus WINGDIPAPI GdipCreateFont(const GpFontFamily* fontFamily, REAL emSize, INT style,
                                   GpUnit unit, GpFont** font);
GpStatus WINGDIPAPI GdipDeleteFont(GpFont* font);

GpStatus WINGDIPAPI GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y,
                                       INT width, INT height);
GpStatus WINGDIPAPI GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2);
// A length of -1 means that the string ends at its null character; a null format takes the default
// layout.
GpStatus WINGDIPAPI GdipDrawString(GpGraphics* graphics, const WCHAR* string, INT length,
                                   const GpFont* font, const GpRectF* layoutRect,
                                   const GpStringFormat* stringFormat, const GpBrush* brush);
GpStatus WINGDIPAPI GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y,
                                       INT width, INT height);

}  // extern "C"
