// The arithmetic and bookkeeping of the dialog manager that needs no window system.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Win32.h"
#include "platform/dialog/DialogFont.h"
#include "platform/dialog/KeyboardRules.h"
#include "platform/dialog/PushButton.h"
#include "platform/dialog/Timers.h"
#include "platform/dialog/UpdateRegion.h"
#include "platform/resources/Resources.h"

namespace {

using namespace std::chrono_literals;

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height: 11 units at base 14 give 154 / 4 = 38.5, or 39, and 154 / 8 = 19.25, or 19.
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
    // 338 is 52 * 6.5, so one pixel in the total width decides between 6 and 7.
    EXPECT_EQ(BaseUnitsFromMetrics(337, 13).x, 6);  // 6.48
    EXPECT_EQ(BaseUnitsFromMetrics(338, 13).x, 7);  // 6.5
    EXPECT_EQ(BaseUnitsFromMetrics(359, 14).x, 7);  // 6.9
    EXPECT_EQ(BaseUnitsFromMetrics(359, 14).y, 14);
}

TEST(DialogUnits, EightPointsAtCommonResolutions) {
    // A point is 1/72 inch: 8 * 96 / 72 = 10.67 rounds to 11, and 8 * 120 / 72 = 13.33 to 13.
    EXPECT_EQ(PointsToPixels(8, 96), 11);
    EXPECT_EQ(PointsToPixels(8, 72), 8);
    EXPECT_EQ(PointsToPixels(8, 120), 13);
    EXPECT_EQ(PointsToPixels(8, 144), 16);
}

TEST(DialogFontTest, TheSystemFontHasWindowsMetricsAtEveryResolution) {
    struct Case {
        int dotsPerInch;
        DialogBaseUnits base;
    } cases[] = {
        {96, {8, 16}},   {120, {10, 20}}, {144, {12, 24}},
        {192, {16, 32}}, {72, {6, 12}},   {100, {8, 17}},  // 8.33 and 16.67, rounded
    };
    // The cell is 8 by 16 at 96 dpi and grows in proportion: at 120 dpi, 8 * 120 / 96 = 10 and 16
    // * 120 / 96 = 20.
    for (const Case& c : cases) {
        // Any point size: Windows keeps the System font at its one size.
        for (const int points : {8, 12}) {
            const DialogFont font("System", points, c.dotsPerInch);
            EXPECT_EQ(font.baseUnits().x, c.base.x) << c.dotsPerInch << " dpi, " << points;
            EXPECT_EQ(font.baseUnits().y, c.base.y) << c.dotsPerInch << " dpi, " << points;
            // The captions' face fills the System font's cell.
            EXPECT_EQ(font.ascent() + font.descent(), c.base.y) << c.dotsPerInch << " dpi";
            EXPECT_GT(font.descent(), 0);
            EXPECT_FALSE(font.family().empty());
        }
    }
}

TEST(DialogFontTest, TheSystemFontIsNamedWithoutRegardToCase) {
    for (const char* name : {"System", "SYSTEM", "system", "sYsTeM"}) {
        EXPECT_TRUE(IsSystemFace(name)) << name;
    }
    // The whole name has to match: a prefix, a longer name and a trailing space are refused.
    for (const char* name : {"", "Sys", "System ", "Systems", "MS Shell Dlg", "Fixedsys"}) {
        EXPECT_FALSE(IsSystemFace(name)) << name;
    }
}

TEST(DialogFontTest, OtherFacesAreMeasuredAndAMissingOneFallsBack) {
    const DialogFont font("No Such Face Anywhere", 8, 96);
    // The family names the face found instead. Which one that is depends on the installed fonts,
    // so the measures below are only bounded.
    EXPECT_FALSE(font.family().empty());
    // An 11-pixel sans-serif face: about 6 or 7 pixels to the average letter, 13 to 15 to the
    // line.
    EXPECT_GE(font.baseUnits().x, 5);
    EXPECT_LE(font.baseUnits().x, 8);
    EXPECT_GE(font.baseUnits().y, 12);
    EXPECT_LE(font.baseUnits().y, 16);
    EXPECT_EQ(font.baseUnits().y, font.ascent() + font.descent());
    // Twice the resolution: 21 pixels to the em instead of 11, each metric rounded on its own.
    const DialogFont doubled("No Such Face Anywhere", 8, 192);
    // 8 points at 192 dpi are 21.33 pixels, so 21 and not 22: the line may fall up to 3 pixels
    // short of twice the height but not exceed it. From 13, a height of 23 to 26 passes.
    EXPECT_GE(doubled.baseUnits().y, 2 * font.baseUnits().y - 3);
    EXPECT_LE(doubled.baseUnits().y, 2 * font.baseUnits().y);
}

TEST(ButtonCaptionTest, DropsMnemonicMarks) {
    EXPECT_EQ(ButtonCaption("OK"), "OK");
    EXPECT_EQ(ButtonCaption("&Close"), "Close");
    // A doubled mark stands for one literal ampersand; a mark at the end has no letter to apply to
    // and is kept.
    EXPECT_EQ(ButtonCaption("A && B"), "A & B");
    EXPECT_EQ(ButtonCaption("trailing&"), "trailing&");
}

TEST(TimerListTest, DueAfterEachPeriodAndNeverInABurst) {
    TimerList timers;
    const auto start = TimerList::Clock::time_point{} + 1s;
    timers.set(1000, 20, nullptr, start);
    EXPECT_FALSE(timers.takeDue(start + 19ms));
    // The early attempt changed nothing, and a timer counts as due at the very instant of its due
    // time.
    EXPECT_EQ(timers.nextDue(), start + 20ms);
    const auto first = timers.takeDue(start + 20ms);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 1000u);
    // Delivered 200 ms late: one tick now, the next a whole period later.
    ASSERT_TRUE(timers.takeDue(start + 240ms));
    // The tick was due at 40 ms, and the periods missed since are dropped, not queued: the next
    // one is counted from the delivery, 240 + 20 = 260.
    EXPECT_FALSE(timers.takeDue(start + 240ms));
    EXPECT_EQ(timers.nextDue(), start + 260ms);
}

TEST(TimerListTest, RestartingReplacesAndPeriodsAreClamped) {
    TimerList timers;
    const auto start = TimerList::Clock::time_point{} + 1s;
    EXPECT_FALSE(timers.nextDue());
    timers.set(1, 0, nullptr, start);
    EXPECT_EQ(timers.nextDue(), start + 10ms);
    timers.set(1, 50, nullptr, start);
    // Setting id 1 again replaces its entry; a second entry beside the old one would leave 10 ms
    // as the next due time.
    EXPECT_EQ(timers.nextDue(), start + 50ms);
    timers.set(2, 30, nullptr, start);
    const auto due = timers.takeDue(start + 60ms);
    ASSERT_TRUE(due);
    EXPECT_EQ(due->id, 2u);  // the one due longest ago goes first
    // Taking timer 2 moved it on to 90 ms, which leaves timer 1, due since 50 ms, as the only one
    // ready.
    EXPECT_EQ(timers.takeDue(start + 60ms)->id, 1u);
}

TEST(UpdateRegionTest, InvalidateAndValidate) {
    UpdateRegion region;
    EXPECT_TRUE(region.empty());
    region.add(RECT{0, 0, 10, 10});
    region.add(RECT{5, 5, 5, 20});  // empty: ignored
    EXPECT_FALSE(region.empty());
    // Right and bottom edges are exclusive, so this takes rows 0 to 4 and leaves rows 5 to 9. The
    // second intersection below only touches what is left, which does not count.
    region.remove(RECT{0, 0, 10, 5});
    EXPECT_FALSE(region.empty());
    EXPECT_TRUE(region.intersects(RECT{0, 5, 1, 6}));
    EXPECT_FALSE(region.intersects(RECT{0, 0, 10, 5}));
    region.remove(RECT{0, 0, 100, 100});
    EXPECT_TRUE(region.empty());
}

}  // namespace

namespace {

TEST(KeyboardRulesTest, TheDialogKeysAndNoOthers) {
    constexpr unsigned NONE = 0;
    // An empty action marks a key that is not the dialog's. Shift and Control make no difference
    // to Return, while F4 needs Alt and accepts Shift with it.
    struct Case {
        Keysym symbol;
        unsigned modifiers;
        std::optional<KeyAction> action;
    } cases[] = {
        {XK_Return, NONE, KeyAction::DefaultCommand},
        {XK_Return, KEY_MODIFIER_SHIFT | KEY_MODIFIER_CONTROL, KeyAction::DefaultCommand},
        {XK_KP_Enter, NONE, KeyAction::DefaultCommand},
        {XK_Escape, NONE, KeyAction::Cancel},
        {XK_F4, KEY_MODIFIER_ALT, KeyAction::Cancel},
        {XK_F4, KEY_MODIFIER_ALT | KEY_MODIFIER_SHIFT, KeyAction::Cancel},
        {XK_F4, NONE, std::nullopt},
        {XK_F4, KEY_MODIFIER_CONTROL, std::nullopt},
        {XK_space, NONE, KeyAction::HoldFocusedButton},
        {XK_Tab, NONE, std::nullopt},
        {XK_a, KEY_MODIFIER_ALT, std::nullopt},
        {XK_KP_Space, NONE, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyActionFor(c.symbol, c.modifiers), c.action)
            << std::hex << c.symbol << " with " << c.modifiers;
    }
}

TEST(TickCountTest, MillisecondsSinceBootIncludingSleep) {
    timespec boot{};
    // Read before GetTickCount, so that the difference cannot come out negative and turn into a
    // huge unsigned number.
    clock_gettime(CLOCK_BOOTTIME, &boot);
    // The 64-bit sum is cut to 32 bits, as the tick count is: 5000000 seconds are 5000000000 ms,
    // which leaves 705032704.
    const auto expected = static_cast<DWORD>(static_cast<std::uint64_t>(boot.tv_sec) * 1000u +
                                             static_cast<std::uint64_t>(boot.tv_nsec) / 1000000u);
    const DWORD ticks = GetTickCount();
    // Unsigned difference: right across the wrap at 2^32 as well.
    EXPECT_LT(static_cast<DWORD>(ticks - expected), 1000u);
}

TEST(DialogBoxTest, WithoutTheTemplateReturnsMinusOneAndSaysWhy) {
    // A module with empty resources makes the lookup of template 103 fail, so the dialog procedure
    // below has nothing to do.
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
    // Its own address serves as a handle that is not null and that no window was created with;
    // each call has to refuse it with its own failure value.
    HWND stranger = reinterpret_cast<HWND>(&stranger);
    RECT rect{};
    EXPECT_EQ(GetClientRect(stranger, &rect), FALSE);
    EXPECT_EQ(InvalidateRect(stranger, nullptr, FALSE), FALSE);
    EXPECT_EQ(ValidateRect(stranger, nullptr), FALSE);
    // WindowDcOwner relies on this null to skip ReleaseDC.
    EXPECT_EQ(GetDC(stranger), nullptr);
    EXPECT_EQ(ReleaseDC(stranger, nullptr), 0);
    EXPECT_EQ(SetTimer(stranger, 1, 20, nullptr), 0u);
    EXPECT_EQ(EndDialog(stranger, 0), FALSE);
}

}  // namespace
