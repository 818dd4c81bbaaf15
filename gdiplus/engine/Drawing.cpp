// What a surface draws: filled rectangles, lines and images.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/Ink.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "gdiplus/engine/Pen.h"
#include "gdiplus/engine/Prefetch.h"
#include "gdiplus/engine/PresentSwap.h"
#include "gdiplus/engine/SolidBlend.h"

namespace gdiplus_engine {
namespace {

// Logical edges further out than this lie off every surface at every scale the engine takes, and
// clamped to it they stay off, with products well within 64 bits.
constexpr std::int64_t FAR_EDGE = std::int64_t{1} << 24;

// Where logical edge `e` falls in device pixels (DeviceScale::DeviceEdge, for any edge).
std::int64_t DeviceEdge(const DeviceScale& scale, std::int64_t e) {
    return scale.DeviceEdge(static_cast<int>(std::clamp(e, -FAR_EDGE, FAR_EDGE)));
}

// The device pixels of the logical pixels [x, x + width) x [y, y + height) that lie on the
// surface (pixel (i, j) is the unit square at (i, j)); false when none do.
bool ClipToSurface(const Graphics& graphics, std::int64_t x, std::int64_t y, std::int64_t width,
                   std::int64_t height, int box[4]) {
    const DeviceScale& scale = graphics.Scale();
    const std::int64_t left = std::max<std::int64_t>(DeviceEdge(scale, x), 0);
    const std::int64_t top = std::max<std::int64_t>(DeviceEdge(scale, y), 0);
    const std::int64_t right =
        std::min<std::int64_t>(DeviceEdge(scale, x + width), graphics.Width());
    const std::int64_t bottom =
        std::min<std::int64_t>(DeviceEdge(scale, y + height), graphics.Height());
    if (left >= right || top >= bottom) {
        return false;
    }
    box[0] = static_cast<int>(left);
    box[1] = static_cast<int>(top);
    box[2] = static_cast<int>(right - left);
    box[3] = static_cast<int>(bottom - top);
    return true;
}

// The device pixels of `box` as a path in world space, for cairo to fill exactly them.
void DeviceBoxPath(cairo_t* context, const Graphics& graphics, const int box[4]) {
    const cairo_matrix_t toWorld = DevicePixelsToWorld(graphics.Scale());
    double left = box[0] - 0.5;
    double top = box[1] - 0.5;
    double right = box[0] + box[2] - 0.5;
    double bottom = box[1] + box[3] - 0.5;
    cairo_matrix_transform_point(&toWorld, &left, &top);
    cairo_matrix_transform_point(&toWorld, &right, &bottom);
    cairo_rectangle(context, left, top, right - left, bottom - top);
}

bool CoversSurface(const Graphics& graphics, const int box[4]) {
    return box[0] == 0 && box[1] == 0 && box[2] == graphics.Width() && box[3] == graphics.Height();
}

// An ARGB32 surface's rows, flushed for writing into them directly.
class PixelRows {
  public:
    explicit PixelRows(cairo_surface_t* pixels)
        : data_(cairo_image_surface_get_data(pixels)),
          stride_(cairo_image_surface_get_stride(pixels)) {
        cairo_surface_flush(pixels);
    }
    std::uint32_t* operator[](int y) const {
        return reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_);
    }

  private:
    unsigned char* data_;
    std::ptrdiff_t stride_;
};

// The box's pixels from `source`'s pixel (sourceX, sourceY) on, row by row: what SourceOver
// draws when every source pixel is opaque.
void CopyPixels(cairo_surface_t* source, int sourceX, int sourceY, cairo_surface_t* target,
                const int box[4]) {
    const PixelRows from(source);
    const PixelRows to(target);
    const auto rowBytes = static_cast<std::size_t>(box[2]) * 4;
    for (int row = 0; row < box[3]; ++row) {
        std::memcpy(to[box[1] + row] + box[0], from[sourceY + row] + sourceX, rowBytes);
    }
    cairo_surface_mark_dirty_rectangle(target, box[0], box[1], box[2], box[3]);
}

// The target's pixels under a row of the source's ink are a few cache lines, cold after a
// frame's sleep: those of the row this far below are asked for while a row is blended, enough
// rows for the lines to arrive in time without waiting in a queue.
constexpr int FETCH_AHEAD_ROWS = 8;

// Columns [left, right) of a row of `unmoved`'s pixels left behind, copied into `to`.
void MoveColumns(std::uint32_t* to, const std::uint32_t* unmovedRow, int left, int right) {
    if (left < right) {
        std::memcpy(to + left, unmovedRow + left, static_cast<std::size_t>(right - left) * 4);
    }
}

// SourceOver of the box's pixels from `source`'s pixel (sourceX, sourceY) on, pixel onto pixel,
// as pixman blends them. Transparent black leaves a pixel as it is: only the source's ink is
// blended. A row whose window left pixels behind (`unmoved`) is blended over those and moved
// in the same pass.
void BlendPixels(cairo_surface_t* source, int sourceX, int sourceY, cairo_surface_t* target,
                 const int box[4], const UnmovedPixels& unmoved) {
    const PixelRows from(source);
    const PixelRows to(target);
    // A surface that could not follow its window's pixels draws on where they were.
    const bool leftBehind =
        unmoved.from != nullptr && unmoved.from != reinterpret_cast<const std::uint32_t*>(
                                                       cairo_image_surface_get_data(target));
    const auto unmovedRow = [&](int row) -> const std::uint32_t* {
        if (!leftBehind) {
            return nullptr;
        }
        const RowSpan& left = unmoved.rows[static_cast<std::size_t>(row)];
        if (left.left >= left.right) {
            return nullptr;
        }
        return reinterpret_cast<const std::uint32_t*>(
            reinterpret_cast<const unsigned char*>(unmoved.from) +
            static_cast<std::ptrdiff_t>(box[1] + row) * unmoved.fromStrideBytes);
    };
    const InkRow* const ink = InkRows(source);
    // Row `row` of the box: the source's columns that may be other than transparent black.
    const auto columns = [&](int row) {
        int first = sourceX;
        int end = sourceX + box[2];
        if (ink != nullptr) {
            first = std::max(first, ink[sourceY + row].left);
            end = std::min(end, ink[sourceY + row].right);
        }
        return InkRow{first, end};
    };
    const auto targetAt = [&](int row, int column) {
        return to[box[1] + row] + box[0] + (column - sourceX);
    };
    const auto fetch = [&](int row) {
        const InkRow inked = columns(row);
        if (inked.left < inked.right) {
            if (const std::uint32_t* const under = unmovedRow(row)) {
                const int column = box[0] + (inked.left - sourceX);
                PrefetchLines(under + column, under + column + (inked.right - inked.left));
            } else {
                PrefetchLines(targetAt(row, inked.left), targetAt(row, inked.right));
            }
        }
    };
    for (int row = 0; row < std::min(FETCH_AHEAD_ROWS, box[3]); ++row) {
        fetch(row);
    }
    for (int row = 0; row < box[3]; ++row) {
        if (row + FETCH_AHEAD_ROWS < box[3]) {
            fetch(row + FETCH_AHEAD_ROWS);
        }
        const InkRow inked = columns(row);
        const std::uint32_t* const under = unmovedRow(row);
        if (under == nullptr) {
            if (inked.left < inked.right) {
                BlendPixelsOver(targetAt(row, inked.left), from[sourceY + row] + inked.left,
                                inked.right - inked.left);
            }
            continue;
        }
        // Every pixel of `under` is the window's as it was, so columns between those left behind
        // and the ink may be copied too.
        std::uint32_t* const targetRow = to[box[1] + row];
        const RowSpan& left = unmoved.rows[static_cast<std::size_t>(row)];
        if (inked.left >= inked.right) {
            MoveColumns(targetRow, under, left.left, left.right);
            continue;
        }
        const int first = box[0] + (inked.left - sourceX);
        const int end = box[0] + (inked.right - sourceX);
        MoveColumns(targetRow, under, left.left, first);
        BlendPixelsOverInto(targetRow + first, under + first, from[sourceY + row] + inked.left,
                            end - first);
        MoveColumns(targetRow, under, end, left.right);
    }
    cairo_surface_mark_dirty_rectangle(target, box[0], box[1], box[2], box[3]);
}

PixelRect BoxRect(const int box[4]) {
    return PixelRect{box[0], box[1], box[2], box[3]};
}

// The target of BlendPixels, told the columns it will write: on a window's pixels, which may
// move before they are written, the source's ink only, and the pixels its window left behind.
cairo_surface_t* BlendTarget(const Graphics& graphics, cairo_surface_t* source, int sourceX,
                             int sourceY, const int box[4], UnmovedPixels& unmoved) {
    const InkRow* const ink = InkRows(source);
    const HDC__* const dc = graphics.DeviceContext();
    if (ink == nullptr || dc == nullptr || dc->presentable == nullptr) {
        return graphics.Target(DrawnPixels{BoxRect(box)});
    }
    thread_local std::vector<RowSpan> rows;
    rows.resize(static_cast<std::size_t>(box[3]));
    for (int row = 0; row < box[3]; ++row) {
        const InkRow& inked = ink[sourceY + row];
        const int first = std::max(sourceX, inked.left);
        const int end = std::min(sourceX + box[2], inked.right);
        rows[static_cast<std::size_t>(row)] =
            first < end ? RowSpan{box[0] + (first - sourceX), box[0] + (end - sourceX)}
                        : RowSpan{0, 0};
    }
    return graphics.TargetOver(DrawnPixels{BoxRect(box), rows}, unmoved);
}

}  // namespace
}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// A rectangle of zero or negative size draws nothing and succeeds, as GDI+ does.
extern "C" GpStatus WINGDIPAPI GdipFillRectangleI(GpGraphics* handle, GpBrush* brushHandle, INT x,
                                                  INT y, INT width, INT height) {
    return WhenStarted([&] {
        Graphics* const graphics = GraphicsFromHandle(handle);
        const Brush* const brush = BrushFromHandle(brushHandle);
        if (graphics == nullptr || brush == nullptr) {
            return InvalidParameter;
        }
        int box[4];
        if (width <= 0 || height <= 0 || !ClipToSurface(*graphics, x, y, width, height, box)) {
            return Ok;
        }
        // A new bitmap covered whole: SourceOver onto its transparent black is a copy, which
        // replaces the clear.
        cairo_surface_t* const target = graphics->UnclearedTarget();
        const bool ontoClear = CoversSurface(*graphics, box) && IsClearPending(target);
        if (!ontoClear) {
            ClearIfPending(target);
        }
        if (brush->FillPixels(target, box, ontoClear, graphics->Scale())) {
            if (ontoClear) {
                DropPendingClear(target);
            } else {
                AddInk(target, box);
            }
            if (CoversSurface(*graphics, box) && brush->IsOpaque()) {
                MarkOpaque(target);
            }
            return Ok;
        }
        cairo_t* const context = graphics->Context();
        cairo_save(context);
        brush->ApplyAsSource(context);
        DeviceBoxPath(context, *graphics, box);
        cairo_fill(context);
        cairo_restore(context);
        return Ok;
    });
}

extern "C" GpStatus WINGDIPAPI GdipDrawLineI(GpGraphics* handle, GpPen* penHandle, INT x1, INT y1,
                                             INT x2, INT y2) {
    return WhenStarted([&] {
        Graphics* const graphics = GraphicsFromHandle(handle);
        const Pen* const pen = PenFromHandle(penHandle);
        if (graphics == nullptr || pen == nullptr) {
            return InvalidParameter;
        }
        // SourceOver of a transparent colour gives every pixel back unchanged (d * 255 / 255 rounds
        // to d): such a line has nothing to draw.
        if (pen->Color() >> 24 == 0) {
            return Ok;
        }
        // The line's rows are in device pixels and the surface has no clip: they go straight into
        // the pixels. On a scaled surface the line and its width are scaled, and GDI+'s rule for
        // which pixels it covers applies to device pixels.
        cairo_surface_t* const target = graphics->Target();
        cairo_surface_flush(target);
        double from[2] = {static_cast<double>(x1), static_cast<double>(y1)};
        double to[2] = {static_cast<double>(x2), static_cast<double>(y2)};
        double width = pen->Width();
        if (!graphics->Scale().IsIdentity()) {
            const cairo_matrix_t toDevice = WorldToDevicePixels(graphics->Scale());
            cairo_matrix_transform_point(&toDevice, &from[0], &from[1]);
            cairo_matrix_transform_point(&toDevice, &to[0], &to[1]);
            width *= graphics->Scale().Factor();
        }
        const RowRange drawn =
            BlendLine(from[0], from[1], to[0], to[1], width, cairo_image_surface_get_data(target),
                      cairo_image_surface_get_stride(target), graphics->Width(), graphics->Height(),
                      PremultipliedSolid(pen->Color()), InkRows(target));
        // The whole width of the rows drawn: still true, and no need to look for the columns.
        if (drawn.top < drawn.bottom) {
            cairo_surface_mark_dirty_rectangle(target, 0, drawn.top, graphics->Width(),
                                               drawn.bottom - drawn.top);
        }
        return Ok;
    });
}

// The destination rectangle is in logical pixels; its device pixels are what the image's pixels
// are spread over. The image's pixel (i, j) centre lands on the device pixel at (X + i * W /
// width, ...), X and W the destination's device left edge and width: a draw of as many pixels as
// the destination has (a scaled frame onto its window of the same scale, or any image at its own
// size at scale 1) copies pixels, any other samples bilinearly, fading to transparent past the
// last column and row as GDI+ does.
extern "C" GpStatus WINGDIPAPI GdipDrawImageRectI(GpGraphics* handle, GpImage* imageHandle, INT x,
                                                  INT y, INT width, INT height) {
    return WhenStarted([&] {
        Graphics* const graphics = GraphicsFromHandle(handle);
        const Image* const image = ImageFromHandle(imageHandle);
        if (graphics == nullptr || image == nullptr) {
            return InvalidParameter;
        }
        int box[4];
        if (width <= 0 || height <= 0 || !ClipToSurface(*graphics, x, y, width, height, box)) {
            return Ok;
        }
        const DeviceScale& scale = graphics->Scale();
        const std::int64_t deviceX = DeviceEdge(scale, x);
        const std::int64_t deviceY = DeviceEdge(scale, y);
        const std::int64_t deviceWidth = DeviceEdge(scale, std::int64_t{x} + width) - deviceX;
        const std::int64_t deviceHeight = DeviceEdge(scale, std::int64_t{y} + height) - deviceY;
        const bool unscaled =
            image->PixelWidth() == deviceWidth && image->PixelHeight() == deviceHeight;
        if (unscaled && CoversSurface(*graphics, box) && DeferAsSwap(*graphics, image->Pixels())) {
            return Ok;
        }
        cairo_surface_t* source = image->Pixels();
        const bool ontoItself = source == graphics->PixelsAsTheyAre();
        // The surface has neither clip nor transform: an unscaled draw maps pixel to pixel.
        if (unscaled && !ontoItself) {
            const auto sourceX = static_cast<int>(box[0] - deviceX);
            const auto sourceY = static_cast<int>(box[1] - deviceY);
            if (IsKnownOpaque(source)) {
                cairo_surface_t* const target = graphics->Target(DrawnPixels{BoxRect(box)});
                CopyPixels(source, sourceX, sourceY, target, box);
            } else {
                UnmovedPixels unmoved;
                cairo_surface_t* const target =
                    BlendTarget(*graphics, source, sourceX, sourceY, box, unmoved);
                BlendPixels(source, sourceX, sourceY, target, box, unmoved);
            }
            AddInk(graphics->PixelsAsTheyAre(), box);
            return Ok;
        }
        cairo_t* const context = graphics->Context();
        if (ontoItself) {  // pixman must not read what it is writing
            source = cairo_surface_create_similar_image(source, CAIRO_FORMAT_ARGB32,
                                                        image->PixelWidth(), image->PixelHeight());
            cairo_t* const copy = cairo_create(source);
            cairo_set_source_surface(copy, image->Pixels(), 0, 0);
            cairo_paint(copy);
            cairo_destroy(copy);
        }
        // World point w lies on device point s * w + o; image pixels per device pixel.
        const double scaleX =
            static_cast<double>(image->PixelWidth()) / static_cast<double>(deviceWidth);
        const double scaleY =
            static_cast<double>(image->PixelHeight()) / static_cast<double>(deviceHeight);
        const cairo_matrix_t toDevice = WorldToDevicePixels(scale);
        cairo_matrix_t worldToImage;
        cairo_matrix_init(&worldToImage, scaleX * toDevice.xx, 0, 0, scaleY * toDevice.yy,
                          scaleX * (toDevice.x0 - static_cast<double>(deviceX)) + 0.5,
                          scaleY * (toDevice.y0 - static_cast<double>(deviceY)) + 0.5);
        cairo_pattern_t* const pattern = cairo_pattern_create_for_surface(source);
        cairo_pattern_set_matrix(pattern, &worldToImage);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
        cairo_pattern_set_filter(pattern, unscaled ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_save(context);
        cairo_set_source(context, pattern);
        DeviceBoxPath(context, *graphics, box);
        cairo_fill(context);
        cairo_restore(context);
        cairo_pattern_destroy(pattern);
        if (ontoItself) {
            cairo_surface_destroy(source);
        }
        return Ok;
    });
}
