// The arithmetic and bookkeeping of the X11 dialog manager that needs no server.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Win32.h"
#include "platform/resources/Resources.h"
#include "platform/x11/DialogFont.h"
#include "platform/x11/PushButton.h"
#include "platform/x11/Timers.h"
#include "platform/x11/UpdateRegion.h"

namespace {

using namespace std::chrono_literals;

// Horizontal units are units * base / 4 and vertical ones units * base / 8. The one base of a case
// serves as both x and y, so each row checks both divisors.
TEST(DialogUnits, RoundLikeMulDiv) {
    struct Case {
        int units, base, horizontal, vertical;
    } cases[] = {
        {124, 7, 217, 109},  // 868/4 exactly; 868/8 = 108.5 rounds up
        {65, 7, 114, 57},    // 113.75; 56.875
        {30, 7, 53, 26},     // 52.5 rounds away from zero; 26.25
        {11, 14, 39, 19},    // 38.5; 19.25
        {-3, 7, -5, -3},     // -5.25; -2.625: away from zero at halves only
        {0, 7, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HorizontalDialogUnitsToPixels(c.units, {c.base, c.base}), c.horizontal)
            << c.units << " x " << c.base;
        EXPECT_EQ(VerticalDialogUnitsToPixels(c.units, {c.base, c.base}), c.vertical)
            << c.units << " x " << c.base;
    }
}

TEST(DialogUnits, BaseUnitsRoundTheAverageOfTheAlphabet) {
    // The width of the 52 letters over 52, rounded half up; the height as it is.
    EXPECT_EQ(BaseUnitsFromMetrics(312, 13).x, 6);  // 6.0: the classic 8-point MS Sans Serif
    EXPECT_EQ(BaseUnitsFromMetrics(337, 13).x, 6);  // 6.48
    // 338 / 52 is exactly 6.5, so this is the smallest alphabet width that gives 7; together with
    // 337 above it fixes where the rounding turns.
    EXPECT_EQ(BaseUnitsFromMetrics(338, 13).x, 7);  // 6.5
    EXPECT_EQ(BaseUnitsFromMetrics(359, 14).x, 7);  // 6.9
    EXPECT_EQ(BaseUnitsFromMetrics(359, 14).y, 14);
}

TEST(DialogUnits, EightPointsAtCommonResolutions) {
    EXPECT_EQ(PointsToPixels(8, 96.0), 11);
    EXPECT_EQ(PointsToPixels(8, 72.0), 8);
    EXPECT_EQ(PointsToPixels(8, 120.0), 13);
    EXPECT_EQ(PointsToPixels(8, 144.0), 16);
}

// Only bounds and a relation between the metrics are checked, not exact sizes, so the result does
// not hang on which font is chosen.
TEST(DialogFontTest, UnknownFaceFallsBackToAUsableFont) {
    const DialogFont font("System", 11);
    EXPECT_FALSE(font.family().empty());
    EXPECT_GT(font.baseUnits().x, 3);
    EXPECT_EQ(font.baseUnits().y, font.ascent() + font.descent());
}

// A single mark before a character is dropped and a doubled one becomes a literal ampersand. A
// mark at the very end has no character to mark and stays.
TEST(ButtonCaptionTest, DropsMnemonicMarks) {
    EXPECT_EQ(ButtonCaption("OK"), "OK");
    EXPECT_EQ(ButtonCaption("&Close"), "Close");
    EXPECT_EQ(ButtonCaption("A && B"), "A & B");
    EXPECT_EQ(ButtonCaption("trailing&"), "trailing&");
}

// The time is passed in to every call, so the test steps through the periods without sleeping.
TEST(TimerListTest, DueAfterEachPeriodAndNeverInABurst) {
    TimerList timers;
    const auto start = TimerList::Clock::time_point{} + 1s;
    timers.set(1000, 20, nullptr, start);
    EXPECT_FALSE(timers.takeDue(start + 19ms));
    EXPECT_EQ(timers.nextDue(), start + 20ms);
    const auto first = timers.takeDue(start + 20ms);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 1000u);
    // Delivered 200 ms late: one tick now, the next a whole period later.
    ASSERT_TRUE(timers.takeDue(start + 240ms));
    // The second tick was due at 40 ms and taken at 240 ms. Were the next one counted from the due
    // time, it would fall at 60 ms and be overdue at once; counted from the delivery it falls at
    // 260 ms.
    EXPECT_FALSE(timers.takeDue(start + 240ms));
    EXPECT_EQ(timers.nextDue(), start + 260ms);
}

// A period of 0 is raised to 10 ms. Setting id 1 again moves its due time to 50 ms instead of
// adding a second timer, so at 60 ms exactly ids 2 (due at 30 ms) and 1 (due at 50 ms) are
// waiting.
TEST(TimerListTest, RestartingReplacesAndPeriodsAreClamped) {
    TimerList timers;
    const auto start = TimerList::Clock::time_point{} + 1s;
    EXPECT_FALSE(timers.nextDue());
    timers.set(1, 0, nullptr, start);
    EXPECT_EQ(timers.nextDue(), start + 10ms);
    timers.set(1, 50, nullptr, start);
    EXPECT_EQ(timers.nextDue(), start + 50ms);
    timers.set(2, 30, nullptr, start);
    const auto due = timers.takeDue(start + 60ms);
    ASSERT_TRUE(due);
    EXPECT_EQ(due->id, 2u);  // the one due longest ago goes first
    EXPECT_EQ(timers.takeDue(start + 60ms)->id, 1u);
}

TEST(UpdateRegionTest, InvalidateAndValidate) {
    UpdateRegion region;
    EXPECT_TRUE(region.empty());
    region.add(RECT{0, 0, 10, 10});
    region.add(RECT{5, 5, 5, 20});  // empty: ignored
    EXPECT_FALSE(region.empty());
    // Taking away the upper half leaves rows 5 to 9. Edges are half-open: the removed rectangle
    // ends at y = 5 where the rest begins, and the two do not intersect.
    region.remove(RECT{0, 0, 10, 5});
    EXPECT_FALSE(region.empty());
    EXPECT_TRUE(region.intersects(RECT{0, 5, 1, 6}));
    EXPECT_FALSE(region.intersects(RECT{0, 0, 10, 5}));
    // The removed rectangle may reach beyond the region; what counts is that it covers all that is
    // left.
    region.remove(RECT{0, 0, 100, 100});
    EXPECT_TRUE(region.empty());
}

}  // namespace

namespace {

TEST(TickCountTest, MillisecondsSinceBootIncludingSleep) {
    // CLOCK_BOOTTIME goes on counting while the machine is suspended, which CLOCK_MONOTONIC does
    // not. It is read before GetTickCount, so the difference below starts from zero and leaves up
    // to a second for delays between the two.
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    // The sum is made in 64 bits and cut to 32 only at the end, which wraps it as a tick count
    // does after about 49.7 days.
    const auto expected = static_cast<DWORD>(static_cast<std::uint64_t>(boot.tv_sec) * 1000u +
                                             static_cast<std::uint64_t>(boot.tv_nsec) / 1000000u);
    const DWORD ticks = GetTickCount();
    // Unsigned difference: right across the wrap at 2^32 as well.
    EXPECT_LT(static_cast<DWORD>(ticks - expected), 1000u);
}

TEST(DialogBoxTest, WithoutTheTemplateReturnsMinusOneAndSaysWhy) {
    // A module of its own, with nothing in it, makes the lookup of template 103 fail before any
    // dialog is shown. The dialog procedure is there only to fill the parameter.
    HINSTANCE__ emptyModule{{}};
    ::testing::internal::CaptureStderr();
    const INT_PTR result = DialogBoxParamA(
        &emptyModule, MAKEINTRESOURCEA(103), nullptr,
        [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(message, "quorvantide: dialog template 103 is not in the module's resources\n");
}

TEST(WindowServicesTest, UnknownWindowsAreRefused) {
    // The address of the local variable serves as a handle that is not null and yet belongs to no
    // window. Every call must report failure with its own zero value: FALSE, a null device context
    // or 0.
    HWND stranger = reinterpret_cast<HWND>(&stranger);
    RECT rect{};
    EXPECT_EQ(GetClientRect(stranger, &rect), FALSE);
    EXPECT_EQ(InvalidateRect(stranger, nullptr, FALSE), FALSE);
    EXPECT_EQ(ValidateRect(stranger, nullptr), FALSE);
    EXPECT_EQ(GetDC(stranger), nullptr);
    EXPECT_EQ(ReleaseDC(stranger, nullptr), 0);
    EXPECT_EQ(SetTimer(stranger, 1, 20, nullptr), 0u);
    EXPECT_EQ(EndDialog(stranger, 0), FALSE);
}

}  // namespace
