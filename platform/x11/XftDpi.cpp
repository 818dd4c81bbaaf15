#include "platform/x11/XftDpi.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/x11/PropertyReading.h"

namespace platform {

namespace {

std::optional<double> ParseNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        return std::nullopt;
    }
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    if (*end != '\0') {
        return std::nullopt;
    }
    return value;
}

// Xft.dpi from a resource database in its text form, rounded to a whole number, when it is a
// finite number above 0.
std::optional<int> XftDotsPerInch(const char* resources) {
    if (resources == nullptr) {
        return std::nullopt;
    }
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) {
        return std::nullopt;
    }
    std::optional<int> dotsPerInch;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) != False &&
        value.addr != nullptr) {
        // The size counts the terminating NUL that the database keeps.
        const std::string text(value.addr, strnlen(value.addr, value.size));
        const auto number = ParseNumber(text);
        // Rounded only once held to the range of an int, where rounding is defined; NaN and the
        // infinities are no resolution at all.
        if (number && std::isfinite(*number) && *number > 0) {
            dotsPerInch = static_cast<int>(std::lround(std::min(*number, 1e6)));
        }
    }
    XrmDestroyDatabase(database);
    return dotsPerInch;
}

}  // namespace

DeviceScale XftDpiOfResources(const char* resources) {
    const int dotsPerInch = XftDotsPerInch(resources).value_or(LOGICAL_DOTS_PER_INCH);
    return DeviceScale{
        std::clamp(dotsPerInch, LOGICAL_DOTS_PER_INCH, HIGHEST_DESKTOP_DOTS_PER_INCH)};
}

Window ResourcesWindow(Display* display) {
    return RootWindow(display, 0);
}

std::string ResourceManagerText(Display* display) {
    return ReadStringProperty(display, ResourcesWindow(display), XA_RESOURCE_MANAGER).value_or("");
}

DeviceScale ReadXftDpi(Display* display) {
    return XftDpiOfResources(ResourceManagerText(display).c_str());
}

}  // namespace platform
