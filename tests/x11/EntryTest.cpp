// The Linux start-up code calls WinMain as Windows does and exits with its result.
#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

TEST(EntryTest, CallsWinMainWithTheModuleAndTheCommandLine) {
    test_support::ChildProcess program(X11_ENTRY_PROBE, {"one", "two words", ""});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.readLine(), "module executable");
    EXPECT_EQ(program.readLine(), "previous none");
    EXPECT_EQ(program.readLine(), "show 1");
    EXPECT_EQ(program.readLine(), "line [one \"two words\" \"\"]");
    EXPECT_EQ(program.waitForExit(10s), 3);
}

}  // namespace
