// Takes the README's picture of the program: runs it on a private Xvfb from the given working
// directory, waits until a frame shows the line fan well in view and writes that grab as a PNG.
//   e2e_screenshot PROGRAM WORKING_DIRECTORY OUTPUT.png
#include <cstdio>
#include <string>

#include "tests/e2e/Pictures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Xvfb.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* CAPTION = "ZK Quorvantide GDI+";
// Strong green pixels of a frame whose fan lies mostly inside the client area.
constexpr int FAN_WELL_IN_VIEW = 600;

int Fail(const std::string& message) {
    std::fprintf(stderr, "e2e_screenshot: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return Fail("usage: e2e_screenshot PROGRAM WORKING_DIRECTORY OUTPUT.png");
    }
    test_support::XvfbServer server;
    if (!server.running()) {
        return Fail("Xvfb did not start");
    }
    test_support::XClient client(server.display());
    test_support::ChildProcess program("env", {"-C", argv[2], argv[1]},
                                       {{"DISPLAY", server.display()}});
    const auto window = client.waitForWindow(CAPTION, 30s);
    if (!window) {
        return Fail("the program's window did not appear: " + program.standardError());
    }
    test_support::Capture shot;
    const bool framed = test_support::WaitUntil(
        [&] {
            shot = client.capture(*window);
            return e2e::CountPixels(shot, e2e::IsStrongFanGreen) >= FAN_WELL_IN_VIEW;
        },
        20s);
    if (!framed) {
        return Fail("no frame with the line fan in view");
    }
    if (!test_support::WritePng(shot, argv[3])) {
        return Fail(std::string("cannot write ") + argv[3]);
    }
    std::printf("%s: %d x %d\n", argv[3], shot.width, shot.height);
    return 0;
}
