// quorvantide-soak FRAMES: renders FRAMES frames of the program on a window in memory, in the
// current folder (with or without data/image.jpg), and fails at the first frame that leaves a
// GDI+ object alive or when resident memory grows past a bound after a warm-up. Prints the
// resident memory it saw.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gdiplus/GdiPlusFlat.h"
#include "platform/headless/HeadlessWindow.h"
#include "render/RenderFrame.h"
#include "tests/reliability/ResidentMemory.h"
#include "tests/render/LiveObjects.h"

namespace {

constexpr DWORD FRAME_INTERVAL_MS = 20;
constexpr long WARM_UP_FRAMES = 1000;
constexpr long SAMPLE_EVERY = 1000;
// Flat means flat: caches settle within the warm-up; a leak of even a pen per frame shows here.
constexpr std::size_t GROWTH_BOUND = 8u << 20;

int Soak(long frames) {
    const platform::headless::Window window(248, 272, 0xFF000000);
    platform::headless::ScriptTickCount({}, FRAME_INTERVAL_MS / 2);
    std::size_t warm = 0;
    std::size_t highest = 0;
    for (long frame = 1; frame <= frames; ++frame) {
        RenderFrame(window.handle());
        if (const auto live = LiveGdiplusObjects(); live && *live != 0) {
            std::fprintf(stderr, "quorvantide-soak: %zu objects alive after frame %ld\n", *live,
                         frame);
            return 1;
        }
        if (frame % SAMPLE_EVERY != 0 && frame != frames) {
            continue;
        }
        const std::size_t resident = ResidentBytes();
        if (frame == WARM_UP_FRAMES || (warm == 0 && frame == frames)) {
            warm = resident;
        }
        highest = std::max(highest, resident);
        if (warm != 0 && RESIDENT_MEMORY_MEANINGFUL && resident > warm + GROWTH_BOUND) {
            std::fprintf(stderr,
                         "quorvantide-soak: resident memory %zu KiB after frame %ld, %zu "
                         "KiB after the warm-up\n",
                         resident >> 10, frame, warm >> 10);
            return 1;
        }
    }
    std::printf(
        "quorvantide-soak: %ld frames, no object left alive; resident memory %zu KiB after "
        "the warm-up, %zu KiB at most, %zu KiB at the end\n",
        frames, warm >> 10, highest >> 10, ResidentBytes() >> 10);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long frames = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || frames <= 0) {
        std::fputs("usage: quorvantide-soak FRAMES\n", stderr);
        return 2;
    }
    ULONG_PTR token = 0;
    const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    if (GdiplusStartup(&token, &input, nullptr) != Ok) {
        std::fputs("quorvantide-soak: GDI+ did not start\n", stderr);
        return 1;
    }
    const int status = Soak(frames);
    GdiplusShutdown(token);
    return status;
}
