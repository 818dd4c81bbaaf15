/*
 * Fetches a whole window property in one request and hands its data to a callback only if both
 * type and format match. The two public readers copy what they need inside that callback, because
 * Xlib's buffer is freed as soon as it returns. A failed request, an absent property and a
 * mismatch all give the same empty result.
 */
#include "platform/x11/PropertyReading.h"

#include <X11/Xatom.h>

#include <climits>

namespace platform {

namespace {

// Calls take(data, count) with the whole property when it has this type and format.
template <typename Take>
void ReadProperty(Display* display, Window window, Atom property, Atom type, int format,
                  Take take) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units: this asks for all of it, however long.
    if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, False, type, &actualType,
                           &actualFormat, &count, &after, &data) != Success ||
        data == nullptr) {
        return;
    }
    // The request succeeds on a property of another type too, reporting the actual type and no
    // items, so success alone proves nothing.
    if (actualType == type && actualFormat == format) {
        take(data, count);
    }
    // Xlib can allocate a buffer even for zero items, so it is freed after a mismatch as well.
    XFree(data);
}

}  // namespace

std::optional<std::string> ReadStringProperty(Display* display, Window window, Atom property) {
    std::optional<std::string> text;
    ReadProperty(display, window, property, XA_STRING, 8,
                 [&](const unsigned char* data, unsigned long count) {
                     if (count > 0) {
                         text.emplace(reinterpret_cast<const char*>(data), count);
                     }
                 });
    return text;
}

std::vector<unsigned long> ReadLongsProperty(Display* display, Window window, Atom property,
                                             Atom type) {
    std::vector<unsigned long> values;
    ReadProperty(display, window, property, type, 32,
                 [&](const unsigned char* data, unsigned long count) {
                     // Format 32 means an array of longs in memory, 8 bytes each on 64-bit Linux,
                     // and count is in items: 2 items there span 16 bytes.
                     const auto* longs = reinterpret_cast<const unsigned long*>(data);
                     values.assign(longs, longs + count);
                 });
    return values;
}

}  // namespace platform
