// The X11 window system's own arithmetic: the desktop's scale from its resources.
#include <gtest/gtest.h>

#include "platform/x11/XftDpi.h"

namespace platform {

namespace {

TEST(XftDpiTest, XftDpiHeldBetweenOneAndFourTimesTheStandard) {
    struct Case {
        const char* resources;
        int dotsPerInch;
    } cases[] = {
        {"Xft.dpi: 192\n", 192},
        {"Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting: 1\n", 120},
        {"Xft.dpi: 96.4", 96},
        {"Xft.dpi: 143.6\n", 144},
        {"*dpi: 144\n", 144},  // a resource for every program, Xft included
        {"Xft.dpi: 384\n", 384},
        // Below 100 % the dialog keeps the size Windows gives it; above 400 % it would outgrow a
        // screen.
        {"Xft.dpi: 72\n", 96},
        {"Xft.dpi: 0.5\n", 96},
        {"Xft.dpi: 385\n", 384},
        {"Xft.dpi: 1e300\n", 384},
        // No Xft.dpi, or none that is a resolution: the standard 96.
        {"Xft.antialias: 1\n", 96},
        {"", 96},
        {"Xft.dpi:\n", 96},
        {"Xft.dpi: large\n", 96},
        {"Xft.dpi: 192 px\n", 96},
        {"Xft.dpi: 0\n", 96},
        {"Xft.dpi: -192\n", 96},
        {"Xft.dpi: nan\n", 96},
        {"Xft.dpi: inf\n", 96},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XftDpiOfResources(c.resources).dotsPerInch, c.dotsPerInch) << c.resources;
    }
    EXPECT_EQ(XftDpiOfResources(nullptr).dotsPerInch, 96);
}

}  // namespace

}  // namespace platform
