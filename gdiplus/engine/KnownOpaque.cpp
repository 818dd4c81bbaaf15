// Whether every pixel of a surface is known to be opaque: a mark on the surface itself.
#include "gdiplus/engine/KnownOpaque.h"

namespace gdiplus_engine {
namespace {

const cairo_user_data_key_t KNOWN_OPAQUE = {};

// Marks with the key's own address; the mark owns nothing. False when the mark cannot be stored.
bool SetMark(cairo_surface_t* pixels, const cairo_user_data_key_t& key) {
    return cairo_surface_set_user_data(pixels, &key, const_cast<cairo_user_data_key_t*>(&key),
                                       nullptr) == CAIRO_STATUS_SUCCESS;
}

// Setting null removes a mark; removing never allocates, so it cannot fail.
void RemoveMark(cairo_surface_t* pixels, const cairo_user_data_key_t& key) {
    cairo_surface_set_user_data(pixels, &key, nullptr, nullptr);
}

}  // namespace

bool IsKnownOpaque(cairo_surface_t* pixels) {
    return cairo_surface_get_user_data(pixels, &KNOWN_OPAQUE) != nullptr;
}

void MarkOpaque(cairo_surface_t* pixels) {
    // Without the mark the pixels are only not known to be opaque: nothing goes wrong.
    (void)SetMark(pixels, KNOWN_OPAQUE);
}

void ForgetOpaque(cairo_surface_t* pixels) {
    RemoveMark(pixels, KNOWN_OPAQUE);
}

}  // namespace gdiplus_engine
