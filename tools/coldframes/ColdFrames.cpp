// Renders frames of the program on a window in memory, each after every cache has been emptied,
// as after the 20 ms the running program sleeps between frames. Run under callgrind's cache
// simulation, it counts the cache lines a frame touches that no cache holds any more: what a frame
// costs on a machine where the sleep leaves nothing cached, without the noise of timing one.
//
//   valgrind --tool=callgrind --cache-sim=yes --LL=524288,8,64
//            --toggle-collect='RenderFrame(HWND__*)' quorvantide-coldframes N
//
// The figure per frame is the difference between N = 40 and N = 10, divided by 30: the first
// frames also make the fonts, the glyphs and the picture.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gdiplus/GdiPlusFlat.h"
#include "platform/headless/HeadlessWindow.h"
#include "render/RenderFrame.h"

namespace {

constexpr int CLIENT_WIDTH = 248;
constexpr int CLIENT_HEIGHT = 272;
constexpr DWORD START_TICK = 123456;
constexpr DWORD TICK_STEP = 10;
// Larger than any cache of the machines it runs on, and than the one callgrind is told of.
constexpr std::size_t EVICTION_BYTES = std::size_t{64} << 20;
constexpr std::size_t CACHE_LINE = 64;

// Touches every line of `memory`, which pushes everything else out of the caches.
void EmptyCaches(std::vector<unsigned char>& memory) {
    for (std::size_t i = 0; i < memory.size(); i += CACHE_LINE) {
        ++memory[i];
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 0;
    if (argc != 2 || frames <= 0) {
        std::fputs("usage: quorvantide-coldframes N (frames, each after the caches are emptied)\n",
                   stderr);
        return 2;
    }
    ULONG_PTR token = 0;
    const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    if (GdiplusStartup(&token, &input, nullptr) != Ok) {
        std::fputs("quorvantide-coldframes: GDI+ did not start\n", stderr);
        return 1;
    }
    std::vector<unsigned char> eviction(EVICTION_BYTES, 1);
    {
        const platform::headless::Window window(CLIENT_WIDTH, CLIENT_HEIGHT, 0xFF000000);
        platform::headless::ScriptTickCount({START_TICK}, TICK_STEP);
        for (int frame = 0; frame < frames; ++frame) {
            EmptyCaches(eviction);
            RenderFrame(window.handle());
        }
    }
    GdiplusShutdown(token);
    return 0;
}
