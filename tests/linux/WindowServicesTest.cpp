// The Win32 functions of the Linux window services that need no window system: the clock, and
// the refusals of a missing template and of windows they never made.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "platform/Win32.h"
#include "platform/resources/Resources.h"

namespace {

TEST(TickCountTest, MillisecondsSinceBootIncludingSleep) {
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const auto expected = static_cast<DWORD>(static_cast<std::uint64_t>(boot.tv_sec) * 1000u +
                                             static_cast<std::uint64_t>(boot.tv_nsec) / 1000000u);
    const DWORD ticks = GetTickCount();
    // Unsigned difference: right across the wrap at 2^32 as well.
    EXPECT_LT(static_cast<DWORD>(ticks - expected), 1000u);
}

TEST(DialogBoxTest, WithoutTheTemplateReturnsMinusOneAndSaysWhy) {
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
