// The real program losing its X server while it animates: it ends by itself, with a message on
// stderr and exit code 1, instead of hanging or crashing.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/Xvfb.h"

namespace {

using namespace std::chrono_literals;

TEST(LostServer, RunningProgramEndsWithAMessageAndCodeOne) {
    test_support::XvfbServer server;
    ASSERT_TRUE(server.running());
    test_support::ChildProcess program(QUORVANTIDE_PROGRAM, {}, {{"DISPLAY", server.display()}});
    ASSERT_TRUE(program.started());
    {
        test_support::XClient client(server.display());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.waitForWindow("ZK Quorvantide GDI+", 10s)) << program.standardError();
    }
    std::this_thread::sleep_for(300ms);  // some frames on screen
    server.kill();
    EXPECT_EQ(program.waitForExit(10s), 1);
    EXPECT_NE(program.standardError().find("X server"), std::string::npos)
        << program.standardError();
}

}  // namespace
