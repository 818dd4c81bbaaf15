/*
 * Reports no count, so callers skip their checks for leftovers.
 */
#include "tests/render/LiveObjects.h"

std::optional<std::size_t> LiveGdiplusObjects() {
    return std::nullopt;
}
