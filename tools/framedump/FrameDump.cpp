// Renders frames of the program on a window in memory and writes its client area to a PNG file,
// so that a frame can be looked at or compared without a display.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "anim/Animation.h"
#include "gdiplus/GdiPlusFlat.h"
#include "platform/headless/HeadlessWindow.h"
#include "render/RenderFrame.h"
#include "tools/framedump/FrameDumpOptions.h"
#include "tools/framedump/PngWriter.h"

namespace {

constexpr DWORD FRAME_INTERVAL_MS = 20;

// Two readings per frame, each frame FRAME_INTERVAL_MS after the one before.
std::vector<DWORD> ClockReadings(const FrameDumpOptions& options) {
    std::vector<DWORD> readings;
    for (int frame = 0; frame < options.frames; ++frame) {
        const DWORD later = static_cast<DWORD>(frame) * FRAME_INTERVAL_MS;
        readings.push_back(options.tick1 + later);
        readings.push_back(options.tick2 + later);
    }
    return readings;
}

int Dump(const FrameDumpOptions& options) {
    ULONG_PTR token = 0;
    const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    if (GdiplusStartup(&token, &input, nullptr) != Ok) {
        std::fputs("quorvantide-framedump: GDI+ did not start\n", stderr);
        return 1;
    }
    std::string error;
    bool written = false;
    {
        const platform::headless::Window window(options.width, options.height, options.fillArgb,
                                                DeviceScale{options.dotsPerInch});
        platform::headless::ScriptTickCount(ClockReadings(options), FRAME_INTERVAL_MS);
        linePhase = options.phase;
        for (int frame = 0; frame < options.frames; ++frame) {
            RenderFrame(window.handle());
        }
        written = WritePng(options.outPath, window.deviceWidth(), window.deviceHeight(),
                           window.readPixels(), error);
    }
    GdiplusShutdown(token);
    if (!written) {
        std::fprintf(stderr, "quorvantide-framedump: cannot write %s: %s\n",
                     options.outPath.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string error;
    const auto options = ParseFrameDumpOptions(arguments, error);
    if (!options) {
        std::fprintf(stderr, "quorvantide-framedump: %s\n%s", error.c_str(), FRAMEDUMP_USAGE);
        return 2;
    }
    if (!platform::headless::SupportsDeviceScale(DeviceScale{options->dotsPerInch})) {
        // Windows scales the program itself, which declares no DPI awareness: its frames are
        // always drawn at 96 dpi.
        std::fputs(
            "quorvantide-framedump: --scale other than 1 is not supported on Windows, "
            "which scales the program's 96-dpi frames itself\n",
            stderr);
        return 2;
    }
    return Dump(*options);
}
