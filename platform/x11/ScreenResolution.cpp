#include "platform/x11/ScreenResolution.h"

#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dialog/DialogFont.h"

namespace {

// From a quarter to ten times the standard resolution; a value outside is taken for a mistake
// rather than made into a window of a few pixels or of several screens.
constexpr int LOWEST_DOTS_PER_INCH = 24;
constexpr int HIGHEST_DOTS_PER_INCH = 960;

std::optional<int> Usable(double dotsPerInch) {
    // The range is checked before rounding, whose result is unspecified beyond a long; NaN and
    // the infinities fail the comparison too.
    if (!(dotsPerInch >= LOWEST_DOTS_PER_INCH - 0.5 && dotsPerInch < HIGHEST_DOTS_PER_INCH + 0.5)) {
        return std::nullopt;
    }
    return static_cast<int>(std::lround(dotsPerInch));
}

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

// The screen's vertical resolution, as the size in millimetres the server reports implies.
std::optional<int> DotsPerInchOfScreenSize(Display* display) {
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayHeightMM(display, screen);
    if (millimetres <= 0) {
        return std::nullopt;
    }
    return Usable(DisplayHeight(display, screen) * 25.4 / millimetres);
}

}  // namespace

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
        if (const auto number = ParseNumber(text)) {
            dotsPerInch = Usable(*number);
        }
    }
    XrmDestroyDatabase(database);
    return dotsPerInch;
}

int ScreenDotsPerInch(Display* display) {
    if (const auto fromResource = XftDotsPerInch(XResourceManagerString(display))) {
        return *fromResource;
    }
    return DotsPerInchOfScreenSize(display).value_or(STANDARD_DOTS_PER_INCH);
}
