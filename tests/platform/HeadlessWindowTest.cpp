// The headless window as the frame tests rely on it: content that persists, device contexts that
// are counted, an update region, and a clock that says what it is told.
#include <gtest/gtest.h>

#include "platform/headless/HeadlessWindow.h"

namespace {

// Drives headless windows through Win32 calls such as GetDC, GetClientRect and InvalidateRect,
// then checks the outcome against the pixels, counters and repaint flags that the window object
// exposes. Handle() ties the two sides together: calls take the handle, checks ask the object. The
// clock and the dialog record belong to no window; they are reached through free functions, so
// their cases set them up before reading.
TEST(HeadlessWindow, StartsWithItsFillAndReportsItsClientRect) {
    // Opaque, half and zero alpha must all come back bit for bit; premultiplying would turn
    // 0x80FF0000 into 0x80800000 and fail here.
    const std::uint32_t fills[] = {0xFF123456, 0x80FF0000, 0x00000000};
    for (const std::uint32_t fill : fills) {
        const platform::headless::Window window(7, 3, fill);
        const std::vector<std::uint32_t> pixels = window.ReadPixels();
        ASSERT_EQ(pixels.size(), 21u);
        for (const std::uint32_t p : pixels) {
            EXPECT_EQ(p, fill);
        }
        // Starting from -1 proves that GetClientRect writes the zeros of left and top instead of
        // leaving them as they were.
        RECT rect{-1, -1, -1, -1};
        EXPECT_TRUE(GetClientRect(window.Handle(), &rect));
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, 7);
        EXPECT_EQ(rect.bottom, 3);
    }
}

// The program sees the logical size at every scale; the pixels, read and drawn, are the device's.
// Windows refuses every scale but 1 (it scales the program itself), and a refused scale stands
// for 1.
TEST(HeadlessWindow, AScaledWindowHasItsLogicalClientAndDevicePixels) {
    struct Case {
        int dotsPerInch;
        bool supportedOnLinux;
        int deviceWidth;  // where the scale is taken
        int deviceHeight;
    };
    // A device side is the logical side times dotsPerInch / 96: at 120, 248 becomes 310 and 272
    // becomes 340. 95 and 385 lie just outside the accepted range of 96 to 384. The zero sizes of
    // refused scales are not compared, since such a window keeps 248 by 272.
    const Case cases[] = {{96, true, 248, 272},  {120, true, 310, 340}, {144, true, 372, 408},
                          {168, true, 434, 476}, {192, true, 496, 544}, {384, true, 992, 1088},
                          {95, false, 0, 0},     {385, false, 0, 0},    {0, false, 0, 0}};
    // 192 probes whether this platform scales at all; where it does not, only the identity scale
    // is expected to be supported.
    const bool scalesAtAll = platform::headless::SupportsDeviceScale(DeviceScale{192});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dotsPerInch);
        const DeviceScale scale{c.dotsPerInch};
        const bool supported = c.supportedOnLinux && (scalesAtAll || scale.IsIdentity());
        EXPECT_EQ(platform::headless::SupportsDeviceScale(scale), supported);
        const platform::headless::Window window(248, 272, 0xFF102030, scale);
        RECT rect{};
        EXPECT_TRUE(GetClientRect(window.Handle(), &rect));
        EXPECT_EQ(rect.right, 248);
        EXPECT_EQ(rect.bottom, 272);
        EXPECT_EQ(window.Scale(), supported ? scale : DeviceScale{});
        EXPECT_EQ(window.DeviceWidth(), supported ? c.deviceWidth : 248);
        EXPECT_EQ(window.DeviceHeight(), supported ? c.deviceHeight : 272);
        const std::vector<std::uint32_t> pixels = window.ReadPixels();
        EXPECT_EQ(pixels.size(), static_cast<std::size_t>(window.DeviceWidth()) *
                                     static_cast<std::size_t>(window.DeviceHeight()));
        // The last pixel shows that the fill reaches the far corner of the device pixels, not just
        // a logical-sized part: at 192 it is the last of 496 by 544.
        EXPECT_EQ(pixels.back(), 0xFF102030u);
        const HDC dc = GetDC(window.Handle());
        EXPECT_NE(dc, nullptr);
        ReleaseDC(window.Handle(), dc);
    }
}

TEST(HeadlessWindow, CountsDeviceContexts) {
    const platform::headless::Window window(4, 4, 0xFF000000);
    const HDC first = GetDC(window.Handle());
    // Taken while the first is still out, so contexts may overlap and each counts by itself.
    const HDC second = GetDC(window.Handle());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(window.GetDcCount(), 2);
    EXPECT_EQ(window.OutstandingDcs(), 2);
    EXPECT_EQ(ReleaseDC(window.Handle(), first), 1);
    EXPECT_EQ(ReleaseDC(window.Handle(), second), 1);
    EXPECT_EQ(window.OutstandingDcs(), 0);
    // A device context that is not the window's is not counted as given back.
    EXPECT_EQ(ReleaseDC(window.Handle(), nullptr), 0);
    // Still 2 after three ReleaseDC calls, because the refused one returned 0 and left the count
    // alone.
    EXPECT_EQ(window.ReleaseDcCount(), 2);
}

TEST(HeadlessWindow, KeepsTheUpdateRegion) {
    const platform::headless::Window window(10, 10, 0xFF000000);
    EXPECT_FALSE(window.RepaintPending());
    const RECT part{2, 2, 5, 5};
    InvalidateRect(window.Handle(), &part, TRUE);
    EXPECT_TRUE(window.RepaintPending());
    EXPECT_TRUE(window.EraseRequested());
    // Shares no pixel with the invalidated part, so validating it must leave the repaint pending.
    const RECT elsewhere{6, 6, 9, 9};
    ValidateRect(window.Handle(), &elsewhere);
    EXPECT_TRUE(window.RepaintPending());
    const RECT client{0, 0, 10, 10};
    ValidateRect(window.Handle(), &client);
    EXPECT_FALSE(window.RepaintPending());

    // A null rectangle stands for the whole client area. The erase request of the first
    // invalidation must not survive the validation that emptied the region.
    InvalidateRect(window.Handle(), nullptr, FALSE);
    EXPECT_TRUE(window.RepaintPending());
    EXPECT_FALSE(window.EraseRequested());
    ValidateRect(window.Handle(), nullptr);
    EXPECT_FALSE(window.RepaintPending());

    // Outside the client area there is nothing to repaint.
    const RECT outside{20, 20, 30, 30};
    InvalidateRect(window.Handle(), &outside, FALSE);
    EXPECT_FALSE(window.RepaintPending());
    // Counts calls, not their effect: the one outside the client area is included although it left
    // nothing pending.
    EXPECT_EQ(window.InvalidateCount(), 3);
}

TEST(HeadlessWindow, ZeroSizedWindowHasNoPixelsButADeviceContext) {
    const platform::headless::Window window(0, 5, 0xFF000000);
    EXPECT_TRUE(window.ReadPixels().empty());
    const HDC dc = GetDC(window.Handle());
    EXPECT_NE(dc, nullptr);
    ReleaseDC(window.Handle(), dc);
    RECT rect{};
    GetClientRect(window.Handle(), &rect);
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 5);
    // The whole client area is 0 by 5 here, so even a full invalidation leaves nothing to repaint.
    InvalidateRect(window.Handle(), nullptr, FALSE);
    EXPECT_FALSE(window.RepaintPending());
}

TEST(HeadlessWindow, RefusesHandlesOfNoWindow) {
    // Keeps the handle beyond the inner scope, whose end destroys the window. The calls below must
    // then fail for this stale handle just as for a null one.
    HWND gone = nullptr;
    {
        const platform::headless::Window window(4, 4, 0xFF000000);
        gone = window.Handle();
    }
    RECT rect{};
    EXPECT_EQ(GetDC(gone), nullptr);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_FALSE(GetClientRect(gone, &rect));
    EXPECT_FALSE(InvalidateRect(gone, nullptr, FALSE));
    EXPECT_FALSE(ValidateRect(nullptr, nullptr));
}

TEST(HeadlessClock, GivesTheScriptedReadingsThenSteps) {
    // After the last scripted reading the clock goes on in steps of 10 and wraps at 32 bits:
    // 0xFFFFFFFA + 10 gives 4, then 14.
    platform::headless::ScriptTickCount({5, 7, 0xFFFFFFFAu}, 10);
    const DWORD expected[] = {5, 7, 0xFFFFFFFAu, 4, 14};
    for (const DWORD reading : expected) {
        EXPECT_EQ(GetTickCount(), reading);
    }
    EXPECT_EQ(platform::headless::TickCountReadCount(), 5);

    // With no scripted readings the clock starts at 0 and still steps; without a step, as in the
    // next script, it stands still.
    platform::headless::ScriptTickCount({}, 20);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(GetTickCount(), 20u);
    platform::headless::ScriptTickCount({});
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(GetTickCount(), 0u);
}

TEST(HeadlessDialog, RecordsCallsAndRunsNothing) {
    // The record is shared, so it is emptied first. Clearing it after setting dialogBoxResult
    // would wipe the planted 42.
    platform::headless::RecordedDialogCalls() = {};
    platform::headless::RecordedDialogCalls().dialogBoxResult = 42;
    // A made-up value that belongs to no window: SetTimer and EndDialog merely record their calls
    // here.
    const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x1234});
    EXPECT_EQ(SetTimer(window, 7, 20, nullptr), 7u);
    EXPECT_TRUE(EndDialog(window, 3));
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9), nullptr, nullptr, 5), 42);
    const platform::headless::DialogCalls& calls = platform::headless::RecordedDialogCalls();
    // Stops the case when the record is empty, before the next line indexes into it.
    ASSERT_EQ(calls.timers.size(), 1u);
    EXPECT_EQ(calls.timers[0].elapse, 20u);
    ASSERT_EQ(calls.endDialogs.size(), 1u);
    EXPECT_EQ(calls.endDialogs[0].result, 3);
    ASSERT_EQ(calls.dialogBoxes.size(), 1u);
    EXPECT_EQ(calls.dialogBoxes[0].templateName, MAKEINTRESOURCEA(9));
    EXPECT_EQ(calls.dialogBoxes[0].initParam, 5);
}

}  // namespace
