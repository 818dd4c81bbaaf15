// The headless window as the frame tests rely on it: content that persists, device contexts that
// are counted, an update region, and a clock that says what it is told.
#include <gtest/gtest.h>

#include "platform/headless/HeadlessWindow.h"

namespace {

TEST(HeadlessWindow, StartsWithItsFillAndReportsItsClientRect) {
    // The three fills differ in their top byte (opaque, half and zero), so the comparison below
    // proves that readPixels hands back all 32 bits as given, without forcing or multiplying by
    // alpha.
    const std::uint32_t fills[] = {0xFF123456, 0x80FF0000, 0x00000000};
    for (const std::uint32_t fill : fills) {
        const platform::headless::Window window(7, 3, fill);
        const std::vector<std::uint32_t> pixels = window.readPixels();
        ASSERT_EQ(pixels.size(), 21u);
        for (const std::uint32_t p : pixels) {
            EXPECT_EQ(p, fill);
        }
        // Starting from -1 makes the zeros expected for left and top meaningful: they must have
        // been written by GetClientRect.
        RECT rect{-1, -1, -1, -1};
        EXPECT_TRUE(GetClientRect(window.handle(), &rect));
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
    // The device size is the logical size times dotsPerInch / 96: at 120, 248 * 120 / 96 = 310 and
    // 272 * 120 / 96 = 340. The rows with 95 and 385 lie one step outside the accepted range of 96
    // to 384, and their zero sizes are never compared because the scale is refused.
    const Case cases[] = {{96, true, 248, 272},  {120, true, 310, 340}, {144, true, 372, 408},
                          {168, true, 434, 476}, {192, true, 496, 544}, {384, true, 992, 1088},
                          {95, false, 0, 0},     {385, false, 0, 0},    {0, false, 0, 0}};
    // Asking about 192 tells which kind of platform this is, so that one table serves both: where
    // it is refused, only the identity scale is expected to be supported.
    const bool scalesAtAll = platform::headless::SupportsDeviceScale(DeviceScale{192});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dotsPerInch);
        const DeviceScale scale{c.dotsPerInch};
        const bool supported = c.supportedOnLinux && (scalesAtAll || scale.IsIdentity());
        EXPECT_EQ(platform::headless::SupportsDeviceScale(scale), supported);
        // The window is built for refused scales too, since the fallback to the unscaled 248 by
        // 272 is part of what is checked.
        const platform::headless::Window window(248, 272, 0xFF102030, scale);
        RECT rect{};
        EXPECT_TRUE(GetClientRect(window.handle(), &rect));
        EXPECT_EQ(rect.right, 248);
        EXPECT_EQ(rect.bottom, 272);
        EXPECT_EQ(window.scale(), supported ? scale : DeviceScale{});
        EXPECT_EQ(window.deviceWidth(), supported ? c.deviceWidth : 248);
        EXPECT_EQ(window.deviceHeight(), supported ? c.deviceHeight : 272);
        const std::vector<std::uint32_t> pixels = window.readPixels();
        EXPECT_EQ(pixels.size(), static_cast<std::size_t>(window.deviceWidth()) *
                                     static_cast<std::size_t>(window.deviceHeight()));
        // The last pixel is the far corner of the device bitmap, so a fill that covered only the
        // logical 248 by 272 would be caught here.
        EXPECT_EQ(pixels.back(), 0xFF102030u);
        const HDC dc = GetDC(window.handle());
        EXPECT_NE(dc, nullptr);
        ReleaseDC(window.handle(), dc);
    }
}

TEST(HeadlessWindow, CountsDeviceContexts) {
    const platform::headless::Window window(4, 4, 0xFF000000);
    const HDC first = GetDC(window.handle());
    const HDC second = GetDC(window.handle());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(window.getDcCount(), 2);
    EXPECT_EQ(window.outstandingDcs(), 2);
    EXPECT_EQ(ReleaseDC(window.handle(), first), 1);
    EXPECT_EQ(ReleaseDC(window.handle(), second), 1);
    EXPECT_EQ(window.outstandingDcs(), 0);
    // A device context that is not the window's is not counted as given back.
    EXPECT_EQ(ReleaseDC(window.handle(), nullptr), 0);
    // Still 2 after three calls to ReleaseDC, as the refused one with the null handle leaves the
    // count alone.
    EXPECT_EQ(window.releaseDcCount(), 2);
}

TEST(HeadlessWindow, KeepsTheUpdateRegion) {
    const platform::headless::Window window(10, 10, 0xFF000000);
    EXPECT_FALSE(window.repaintPending());
    const RECT part{2, 2, 5, 5};
    InvalidateRect(window.handle(), &part, TRUE);
    EXPECT_TRUE(window.repaintPending());
    EXPECT_TRUE(window.eraseRequested());
    // This rectangle shares no pixel with the invalid one, which ends before column and row 5, so
    // validating it must leave the repaint pending.
    const RECT elsewhere{6, 6, 9, 9};
    ValidateRect(window.handle(), &elsewhere);
    EXPECT_TRUE(window.repaintPending());
    const RECT client{0, 0, 10, 10};
    ValidateRect(window.handle(), &client);
    EXPECT_FALSE(window.repaintPending());

    // A null rectangle stands for the whole client area. Passing FALSE also shows that the erase
    // request made with the first rectangle did not outlive its validation.
    InvalidateRect(window.handle(), nullptr, FALSE);
    EXPECT_TRUE(window.repaintPending());
    EXPECT_FALSE(window.eraseRequested());
    ValidateRect(window.handle(), nullptr);
    EXPECT_FALSE(window.repaintPending());

    // Outside the client area there is nothing to repaint.
    const RECT outside{20, 20, 30, 30};
    InvalidateRect(window.handle(), &outside, FALSE);
    EXPECT_FALSE(window.repaintPending());
    // The count is of InvalidateRect calls, not of their effect: the one wholly outside the client
    // area is included.
    EXPECT_EQ(window.invalidateCount(), 3);
}

TEST(HeadlessWindow, ZeroSizedWindowHasNoPixelsButADeviceContext) {
    // Only the width is zero, so there are 0 * 5 pixels while the client rectangle must still
    // report its height of 5.
    const platform::headless::Window window(0, 5, 0xFF000000);
    EXPECT_TRUE(window.readPixels().empty());
    const HDC dc = GetDC(window.handle());
    EXPECT_NE(dc, nullptr);
    ReleaseDC(window.handle(), dc);
    RECT rect{};
    GetClientRect(window.handle(), &rect);
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 5);
    // Even the whole client area is empty here, so invalidating it leaves nothing to repaint.
    InvalidateRect(window.handle(), nullptr, FALSE);
    EXPECT_FALSE(window.repaintPending());
}

TEST(HeadlessWindow, RefusesHandlesOfNoWindow) {
    HWND gone = nullptr;
    {
        // The window is destroyed at the end of this block, which leaves a handle that was once
        // valid. The calls below must recognise it as unknown, just as they do null.
        const platform::headless::Window window(4, 4, 0xFF000000);
        gone = window.handle();
    }
    RECT rect{};
    EXPECT_EQ(GetDC(gone), nullptr);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_FALSE(GetClientRect(gone, &rect));
    EXPECT_FALSE(InvalidateRect(gone, nullptr, FALSE));
    EXPECT_FALSE(ValidateRect(nullptr, nullptr));
}

TEST(HeadlessClock, GivesTheScriptedReadingsThenSteps) {
    // Once the script is used up, each reading adds the step to the one before, in 32-bit unsigned
    // arithmetic: 0xFFFFFFFA + 10 wraps to 4, and the next reading is 14.
    platform::headless::ScriptTickCount({5, 7, 0xFFFFFFFAu}, 10);
    const DWORD expected[] = {5, 7, 0xFFFFFFFAu, 4, 14};
    for (const DWORD reading : expected) {
        EXPECT_EQ(GetTickCount(), reading);
    }
    EXPECT_EQ(platform::headless::TickCountReadCount(), 5);

    // With no scripted readings the clock starts at 0 and then steps, here by 20.
    platform::headless::ScriptTickCount({}, 20);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(GetTickCount(), 20u);
    // Left without a step, the clock stands still at 0.
    platform::headless::ScriptTickCount({});
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(GetTickCount(), 0u);
}

TEST(HeadlessDialog, RecordsCallsAndRunsNothing) {
    // The record is shared by the whole process, so it is cleared before use; otherwise calls
    // recorded earlier would upset the sizes of 1 expected below.
    platform::headless::RecordedDialogCalls() = {};
    platform::headless::RecordedDialogCalls().dialogBoxResult = 42;
    const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x1234});
    EXPECT_EQ(SetTimer(window, 7, 20, nullptr), 7u);
    EXPECT_TRUE(EndDialog(window, 3));
    // The result is the 42 preset above, and the dialog procedure is null, so there is nothing a
    // dialog could have run.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9), nullptr, nullptr, 5), 42);
    const platform::headless::DialogCalls& calls = platform::headless::RecordedDialogCalls();
    ASSERT_EQ(calls.timers.size(), 1u);
    EXPECT_EQ(calls.timers[0].elapse, 20u);
    ASSERT_EQ(calls.endDialogs.size(), 1u);
    EXPECT_EQ(calls.endDialogs[0].result, 3);
    ASSERT_EQ(calls.dialogBoxes.size(), 1u);
    // MAKEINTRESOURCEA packs a number into a pointer, so the two are compared as pointers and must
    // not be read as text.
    EXPECT_EQ(calls.dialogBoxes[0].templateName, MAKEINTRESOURCEA(9));
    EXPECT_EQ(calls.dialogBoxes[0].initParam, 5);
}

}  // namespace
