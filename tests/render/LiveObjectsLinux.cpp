/*
 * Passes on our engine's own count, so leak checks run.
 */
#include "gdiplus/engine/Engine.h"
#include "tests/render/LiveObjects.h"

std::optional<std::size_t> LiveGdiplusObjects() {
    return GdipEngineLiveObjectCount();
}
