// Texture brushes: an image tiled through a transform from texture space to world space.
#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "gdiplus/engine/TiledSampler.h"

namespace gdiplus_engine {
namespace {

class TextureBrush final : public GpTexture, public Brush {
  public:
    // `imageScale`: the image's pixels to each of its logical pixels, the units of texture space.
    TextureBrush(cairo_surface_t* pixels, cairo_extend_t extend, DeviceScale imageScale)
        : pixels_(cairo_surface_reference(pixels)), extend_(extend), imageScale_(imageScale) {
        cairo_matrix_init_identity(&transform_);
    }
    ~TextureBrush() override { cairo_surface_destroy(pixels_); }
    TextureBrush(const TextureBrush&) = delete;
    TextureBrush& operator=(const TextureBrush&) = delete;

    // Prepending applies `operation` to texture points before the present transform.
    void Combine(const cairo_matrix_t& operation, GpMatrixOrder order) {
        cairo_matrix_t result;
        if (order == MatrixOrderPrepend) {
            cairo_matrix_multiply(&result, &operation, &transform_);
        } else {
            cairo_matrix_multiply(&result, &transform_, &operation);
        }
        transform_ = result;
    }

    // GDI+ puts texel (i, j)'s centre at texture point (i, j); cairo at (i + 0.5, j + 0.5).
    void ApplyAsSource(cairo_t* context) const override {
        cairo_matrix_t worldToPattern = transform_;
        if (cairo_matrix_invert(&worldToPattern) != CAIRO_STATUS_SUCCESS) {
            cairo_set_source_rgba(context, 0, 0, 0, 0);  // a degenerate texture shows nothing
            return;
        }
        ToTexels(worldToPattern);
        cairo_matrix_t toTexelCentres;
        cairo_matrix_init_translate(&toTexelCentres, 0.5, 0.5);
        cairo_matrix_t patternMatrix;
        cairo_matrix_multiply(&patternMatrix, &worldToPattern, &toTexelCentres);
        cairo_pattern_t* const pattern = cairo_pattern_create_for_surface(pixels_);
        cairo_pattern_set_matrix(pattern, &patternMatrix);
        cairo_pattern_set_extend(pattern, extend_);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_set_source(context, pattern);
        cairo_pattern_destroy(pattern);
    }

    // A repeating tile, the program's background, goes through the specialised sampler, which
    // walks device pixels: on a scaled surface it is handed the device pixels' own way into the
    // texture, so that the texture is sampled at the device's density.
    bool FillPixels(cairo_surface_t* target, const int box[4], bool ontoClear,
                    const DeviceScale& scale) const override {
        cairo_matrix_t worldToTexture = transform_;
        if (extend_ != CAIRO_EXTEND_REPEAT ||
            cairo_matrix_invert(&worldToTexture) != CAIRO_STATUS_SUCCESS) {
            return false;
        }
        if (!scale.IsIdentity()) {
            const cairo_matrix_t deviceToWorld = DevicePixelsToWorld(scale);
            cairo_matrix_t deviceToTexture;
            cairo_matrix_multiply(&deviceToTexture, &deviceToWorld, &worldToTexture);
            worldToTexture = deviceToTexture;
        }
        ToTexels(worldToTexture);
        cairo_surface_flush(pixels_);
        cairo_surface_flush(target);
        const TexelTile tile = {
            reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(pixels_)),
            cairo_image_surface_get_width(pixels_), cairo_image_surface_get_height(pixels_),
            cairo_image_surface_get_stride(pixels_) / 4};
        auto* const out = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target));
        if (!FillTiledBilinear(tile, worldToTexture, out,
                               cairo_image_surface_get_stride(target) / 4,
                               PixelBox{box[0], box[1], box[2], box[3]},
                               ontoClear ? TexelWrite::Replace : TexelWrite::SourceOver)) {
            return false;
        }
        cairo_surface_mark_dirty_rectangle(target, box[0], box[1], box[2], box[3]);
        return true;
    }

    // Repeated, the tile covers the plane, and a bilinear blend of opaque texels is opaque.
    bool IsOpaque() const override {
        return extend_ == CAIRO_EXTEND_REPEAT && IsKnownOpaque(pixels_);
    }

  private:
    // Appends the step from texture space, in the image's logical pixels, to its texels.
    void ToTexels(cairo_matrix_t& toTexture) const {
        if (!imageScale_.IsIdentity()) {
            const cairo_matrix_t textureToTexels = WorldToDevicePixels(imageScale_);
            cairo_matrix_t result;
            cairo_matrix_multiply(&result, &toTexture, &textureToTexels);
            toTexture = result;
        }
    }

    cairo_surface_t* pixels_;
    cairo_extend_t extend_;
    DeviceScale imageScale_;
    cairo_matrix_t transform_;  // texture space to world space
};

TextureBrush* TextureFromHandle(GpTexture* handle) {
    return IsLiveObject(handle, ObjectKind::TextureBrush)
               ? static_cast<TextureBrush*>(static_cast<GpTexture*>(handle))
               : nullptr;
}

bool IsOrder(GpMatrixOrder order) {
    return order == MatrixOrderPrepend || order == MatrixOrderAppend;
}

GpStatus Transform(GpTexture* handle, const cairo_matrix_t& operation, GpMatrixOrder order) {
    return WhenStarted([&] {
        TextureBrush* const texture = TextureFromHandle(handle);
        if (texture == nullptr || !IsOrder(order)) {
            return InvalidParameter;
        }
        texture->Combine(operation, order);
        return Ok;
    });
}

}  // namespace
}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// WrapModeTile and WrapModeTileFlipXY (cairo's reflection) and WrapModeClamp are drawn;
// WrapModeTileFlipX and WrapModeTileFlipY, which mirror one axis only, are NotImplemented.
extern "C" GpStatus WINGDIPAPI GdipCreateTexture(GpImage* image, GpWrapMode wrapMode,
                                                 GpTexture** texture) {
    return WhenStarted([&] {
        const Image* const source = ImageFromHandle(image);
        if (source == nullptr || texture == nullptr) {
            return InvalidParameter;
        }
        cairo_extend_t extend = CAIRO_EXTEND_REPEAT;
        switch (wrapMode) {
            case WrapModeTile:
                break;
            case WrapModeTileFlipXY:
                extend = CAIRO_EXTEND_REFLECT;
                break;
            case WrapModeClamp:
                extend = CAIRO_EXTEND_NONE;
                break;
            case WrapModeTileFlipX:
            case WrapModeTileFlipY:
                return NotImplemented;
            default:
                return InvalidParameter;
        }
        TextureBrush* const brush = new TextureBrush(source->Pixels(), extend, source->Scale());
        GpTexture* const handle = brush;
        RegisterBrush(handle, ObjectKind::TextureBrush, brush);
        *texture = handle;
        return Ok;
    });
}

extern "C" GpStatus WINGDIPAPI GdipTranslateTextureTransform(GpTexture* brush, REAL dx, REAL dy,
                                                             GpMatrixOrder order) {
    cairo_matrix_t operation;
    cairo_matrix_init_translate(&operation, dx, dy);
    return Transform(brush, operation, order);
}

extern "C" GpStatus WINGDIPAPI GdipRotateTextureTransform(GpTexture* brush, REAL angle,
                                                          GpMatrixOrder order) {
    constexpr double RADIANS_PER_DEGREE = 3.14159265358979323846 / 180.0;
    cairo_matrix_t operation;
    cairo_matrix_init_rotate(&operation, static_cast<double>(angle) * RADIANS_PER_DEGREE);
    return Transform(brush, operation, order);
}

extern "C" GpStatus WINGDIPAPI GdipScaleTextureTransform(GpTexture* brush, REAL sx, REAL sy,
                                                         GpMatrixOrder order) {
    cairo_matrix_t operation;
    cairo_matrix_init_scale(&operation, sx, sy);
    return Transform(brush, operation, order);
}
