// The X11 window system's own arithmetic: the desktop's resolution from its resources.
#include <gtest/gtest.h>

#include <optional>

#include "platform/x11/ScreenResolution.h"

namespace {

// The cases hold the accepted range from both sides: 24 and 960 are read, while 23 and 961 give
// nullopt. Fractions go to the nearest whole number, 96.4 to 96 and 143.6 to 144, and text left
// after the number, as in "192 px", spoils the whole value.
TEST(ScreenResolutionTest, XftDpiFromTheResourceText) {
    struct Case {
        const char* resources;
        std::optional<int> dotsPerInch;
    } cases[] = {
        {"Xft.dpi: 192\n", 192},
        {"Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting: 1\n", 120},
        {"Xft.dpi: 96.4", 96},
        {"Xft.dpi: 143.6\n", 144},
        {"*dpi: 144\n", 144},  // a resource for every program, Xft included
        {"Xft.dpi: 24\n", 24},
        {"Xft.dpi: 960\n", 960},
        {"Xft.antialias: 1\n", std::nullopt},
        {"", std::nullopt},
        {"Xft.dpi:\n", std::nullopt},
        {"Xft.dpi: large\n", std::nullopt},
        {"Xft.dpi: 192 px\n", std::nullopt},
        {"Xft.dpi: 0\n", std::nullopt},
        {"Xft.dpi: -96\n", std::nullopt},
        {"Xft.dpi: 23\n", std::nullopt},
        {"Xft.dpi: 961\n", std::nullopt},
        {"Xft.dpi: 1e300\n", std::nullopt},
        {"Xft.dpi: nan\n", std::nullopt},
        {"Xft.dpi: inf\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XftDotsPerInch(c.resources), c.dotsPerInch) << c.resources;
    }
    // A null pointer counts as having no resources, so it must give nullopt just as the empty text
    // does.
    EXPECT_EQ(XftDotsPerInch(nullptr), std::nullopt);
}

}  // namespace
