// A WinMain for the Linux start-up code: it shows what it was called with and returns a result
// of its own, which must become the exit status.
#include <cstdio>

#include "platform/Win32.h"
#include "res/ExecutableModule.h"

INT WINAPI WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, INT cmdShow) {
    std::printf("module %s\n", instance == platform::ExecutableModule() ? "executable" : "other");
    std::printf("previous %s\n", prevInstance == nullptr ? "none" : "some");
    std::printf("show %d\n", cmdShow);
    std::printf("line [%s]\n", cmdLine);
    return 3;
}
