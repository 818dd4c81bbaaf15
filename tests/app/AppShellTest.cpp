// The dialog procedure and the program entry on the headless window: each message does what the
// message table says, and nothing else.
#include <gtest/gtest.h>

#include "anim/Animation.h"
#include "app/MainDlgProc.h"
#include "tests/render/FrameTestSupport.h"

namespace {

class MainDlgProcTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        EnterWorkingFolder(::testing::UnitTest::GetInstance()->current_test_info()->name(), true);
    }
    platform::headless::Window window{40, 30, 0xFF000000};
};

TEST_F(MainDlgProcTest, InitDialogStartsTheTimer) {
    EXPECT_EQ(MainDlgProc(window.handle(), WM_INITDIALOG, 0, 0), TRUE);
    const auto& timers = platform::headless::RecordedDialogCalls().timers;
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].window, window.handle());
    EXPECT_EQ(timers[0].id, 1000u);
    EXPECT_EQ(timers[0].elapse, 20u);
    EXPECT_EQ(timers[0].timerProc, nullptr);
    EXPECT_EQ(linePhase, 0);
}

TEST_F(MainDlgProcTest, OnlyOkAndCancelEndTheDialog) {
    struct Command {
        WPARAM wParam;
        bool ends;
    };
    const Command commands[] = {
        {1, true},          {2, true},           {0, false},
        {3, false},         {0xFFFF, false},     {0x00010001, true},  // notification code ignored
        {0x00020002, true}, {0x00010000, false},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.wParam);
        platform::headless::RecordedDialogCalls() = {};
        EXPECT_EQ(MainDlgProc(window.handle(), WM_COMMAND, command.wParam, 0x55), TRUE);
        const auto& ends = platform::headless::RecordedDialogCalls().endDialogs;
        ASSERT_EQ(ends.size(), command.ends ? 1u : 0u);
        if (command.ends) {
            EXPECT_EQ(ends[0].window, window.handle());
            EXPECT_EQ(ends[0].result, 0);
        }
    }
    EXPECT_EQ(linePhase, 0);
    EXPECT_EQ(window.getDcCount(), 0);
}

// A tick invalidates without erasing and draws exactly one frame, which validates again, so no
// second frame follows from the invalidation.
TEST_F(MainDlgProcTest, TimerDrawsExactlyOneFrame) {
    EXPECT_EQ(MainDlgProc(window.handle(), WM_TIMER, ANIM_TIMER_ID, 0), TRUE);
    EXPECT_EQ(window.invalidateCount(), 1);
    EXPECT_FALSE(window.eraseRequested());
    EXPECT_FALSE(window.repaintPending());
    EXPECT_EQ(window.getDcCount(), 1);
    EXPECT_EQ(window.outstandingDcs(), 0);
    EXPECT_EQ(linePhase, 50);
    // Any timer identifier draws.
    EXPECT_EQ(MainDlgProc(window.handle(), WM_TIMER, 7, 0), TRUE);
    EXPECT_EQ(linePhase, 100);
}

TEST_F(MainDlgProcTest, PaintDrawsAFrameAndValidates) {
    InvalidateRect(window.handle(), nullptr, FALSE);
    EXPECT_EQ(MainDlgProc(window.handle(), WM_PAINT, 0, 0), TRUE);
    EXPECT_FALSE(window.repaintPending());
    EXPECT_EQ(linePhase, 50);
    EXPECT_EQ(window.outstandingDcs(), 0);
    // The background reached the window.
    EXPECT_LE(ChannelDistance(window.readPixels().back(), FIXTURE_IMAGE_COLOR), 3);
}

TEST_F(MainDlgProcTest, OtherMessagesAreLeftToTheDialogManager) {
    const UINT others[] = {0x0000,
                           0x0002 /* WM_DESTROY */,
                           0x0010 /* WM_CLOSE */,
                           0x0014 /* WM_ERASEBKGND */,
                           0x0112 /* WM_SYSCOMMAND */,
                           0x0400};
    for (const UINT message : others) {
        EXPECT_EQ(MainDlgProc(window.handle(), message, 1, 2), FALSE) << message;
    }
    EXPECT_EQ(linePhase, 0);
    EXPECT_EQ(window.getDcCount(), 0);
    EXPECT_TRUE(platform::headless::RecordedDialogCalls().timers.empty());
    EXPECT_TRUE(platform::headless::RecordedDialogCalls().endDialogs.empty());
}

// WinMain runs the dialog from template 103 with MainDlgProc, no owner and parameter 0, and
// exits with 0 however the dialog ended; only a dialog that could not be created gives 1.
TEST(WinMainTest, RunsTheDialogAndReturnsItsExitCode) {
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
    const struct {
        INT_PTR dialogResult;
        INT exitCode;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {-1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialogResult);
        platform::headless::RecordedDialogCalls() = {};
        platform::headless::RecordedDialogCalls().dialogBoxResult = c.dialogResult;
        EXPECT_EQ(WinMain(instance, nullptr, nullptr, 0), c.exitCode);
        const auto& boxes = platform::headless::RecordedDialogCalls().dialogBoxes;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].instance, instance);
        EXPECT_EQ(boxes[0].templateName, MAKEINTRESOURCEA(103));
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].dialogProc, &MainDlgProc);
        EXPECT_EQ(boxes[0].initParam, 0);
    }
}

}  // namespace
