// A window surface must be deleted before its device context goes back through ReleaseDC. Our
// engine can tell when one still draws on it, and a debug build of the window services reports
// that; the system's GDI+ cannot be asked, so these cases are Linux only.
#include <gtest/gtest.h>

#include "gdiplus/GdiPlusFlat.h"
#include "tests/render/FrameTestSupport.h"

namespace {

constexpr std::uint32_t BLACK = 0xFF000000;

using DeviceContextReleaseTest = FrameTest;

TEST_F(DeviceContextReleaseTest, SurfaceDeletedFirstIsTheContract) {
    const platform::headless::Window window(8, 8, BLACK);
    const HDC dc = GetDC(window.handle());
    GpGraphics* surface = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(dc, &surface), Ok);
    EXPECT_EQ(GdipDeleteGraphics(surface), Ok);
    EXPECT_EQ(ReleaseDC(window.handle(), dc), 1);
    EXPECT_EQ(window.outstandingDcs(), 0);
}

// The surface counts itself off its device context when it is deleted, so a device context still
// drawn on outlives the window that handed it out (valgrind and the sanitizers see the write
// otherwise).
TEST_F(DeviceContextReleaseTest, SurfaceDeletedAfterItsWindowIsGoneWritesNoFreedMemory) {
    GpGraphics* surface = nullptr;
    {
        const platform::headless::Window window(8, 8, BLACK);
        ASSERT_EQ(GdipCreateFromHDC(GetDC(window.handle()), &surface), Ok);
    }
    EXPECT_EQ(GdipDeleteGraphics(surface), Ok);
}

#ifndef NDEBUG
using DeviceContextReleaseDeathTest = FrameTest;

TEST_F(DeviceContextReleaseDeathTest, ReleaseUnderALiveSurfaceAborts) {
    const platform::headless::Window window(8, 8, BLACK);
    const HDC dc = GetDC(window.handle());
    GpGraphics* surface = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(dc, &surface), Ok);
    EXPECT_DEATH(ReleaseDC(window.handle(), dc), "ReleaseDC: a GDI\\+ surface still draws");
    // The death happened in a child; here the surface is still alive and goes first.
    GdipDeleteGraphics(surface);
    EXPECT_EQ(ReleaseDC(window.handle(), dc), 1);
}
#endif

}  // namespace
