// Whole frames: RenderFrame on a headless window, as the dialog's timer calls it.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <thread>
#include <vector>

#include "anim/Animation.h"
#include "bench/BenchImages.h"
#include "bench/BenchSupport.h"
#include "platform/headless/HeadlessWindow.h"
#include "render/RenderFrame.h"

namespace {

using bench::Picture;

constexpr DWORD START_TICK = 123456;
// Two clock readings per frame, 20 ms apart from frame to frame.
constexpr DWORD TICK_STEP = 10;

void Frames(benchmark::State& state, Picture first, Picture second,
            DeviceScale scale = DeviceScale{}) {
    bench::EnsureGdiplus();
    const std::string& firstDirectory = bench::WorkingDirectoryWith(first);
    const std::string& secondDirectory = bench::WorkingDirectoryWith(second);
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    const bench::ScopedWorkingDirectory restore(firstDirectory);
    const platform::headless::Window window(width, height, 0xFF000000, scale);
    platform::headless::ScriptTickCount({START_TICK}, TICK_STEP);
    RenderFrame(window.handle());  // faces, glyphs and the first picture are made here
    bool atFirst = true;
    for (auto _ : state) {
        if (first != second) {
            atFirst = !atFirst;
            const bench::ScopedWorkingDirectory now(atFirst ? firstDirectory : secondDirectory);
            RenderFrame(window.handle());
        } else {
            RenderFrame(window.handle());
        }
    }
}

// The image file unchanged from frame to frame.
void BM_Frame(benchmark::State& state, Picture picture) {
    Frames(state, picture, picture);
}

// The same frame on a desktop scaled to range(2) dots per inch: the client keeps its logical
// size, and the frame is drawn at the device's (at 192 dpi, four times the pixels).
void BM_FrameAtScale(benchmark::State& state, Picture picture) {
    Frames(state, picture, picture, DeviceScale{static_cast<int>(state.range(2))});
}

// A different file in every frame: each one must be decoded.
void BM_FrameImageChanging(benchmark::State& state, Picture first, Picture second) {
    Frames(state, first, second);
}

constexpr int FRAMES_AFTER_SLEEP = 200;

// As the running program draws: each frame after 20 ms asleep, with what the caches and the
// processor's clock lose meanwhile. Only the frame is timed. `tickStep` is how far the clock
// moves between two readings, two a frame.
void FramesAfterSleep(benchmark::State& state, Picture picture, DWORD tickStep) {
    bench::EnsureGdiplus();
    const bench::ScopedWorkingDirectory in(bench::WorkingDirectoryWith(picture));
    const platform::headless::Window window(static_cast<int>(state.range(0)),
                                            static_cast<int>(state.range(1)), 0xFF000000);
    platform::headless::ScriptTickCount({START_TICK}, tickStep);
    RenderFrame(window.handle());
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = std::chrono::steady_clock::now();
        RenderFrame(window.handle());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// One pose, close to the smallest scale, where a frame reads most of the shipped picture.
void BM_FrameAfterSleep(benchmark::State& state, Picture picture) {
    FramesAfterSleep(state, picture, TICK_STEP);
}

// The frames spread over every scale the background takes, as the running program meets them
// in a minute and a quarter: each repetition's frames step through one whole period.
void BM_FrameAfterSleepEveryScale(benchmark::State& state, Picture picture) {
    FramesAfterSleep(state, picture,
                     static_cast<DWORD>(BackgroundScalePeriodMs() / (2 * FRAMES_AFTER_SLEEP)));
}

// libjpeg-turbo's own decode of the file into ready pixels: the floor for a changing image.
void BM_TurboJpegDecode(benchmark::State& state, Picture picture) {
    const std::vector<unsigned char> jpeg = bench::ImageBytes(picture);
    tjhandle decompressor = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    tjDecompressHeader3(decompressor, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                        &colorspace);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height) * 4);
    for (auto _ : state) {
        tjDecompress2(decompressor, jpeg.data(), jpeg.size(), pixels.data(), width, 0, height,
                      TJPF_BGRA, 0);
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(decompressor);
}

void DialogAndFullHdClients(benchmark::internal::Benchmark* b) {
    b->Args({248, 272})->Args({1920, 1080});
}

void DialogClient(benchmark::internal::Benchmark* b) {
    b->Args({248, 272});
}

// The dialog's client at 100 % and at 200 %, to be run in turn.
void DialogClientAtScales(benchmark::internal::Benchmark* b) {
    b->Args({248, 272, 96})->Args({248, 272, 192});
}

// A dialog's frames, each timed by itself after its sleep, a fixed number per repetition.
void AfterSleepFrames(benchmark::internal::Benchmark* b) {
    DialogClient(b);
    b->UseManualTime()->Iterations(FRAMES_AFTER_SLEEP);
    bench::Medians(b);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Frame, shipped, Picture::Shipped)
    ->Apply(DialogAndFullHdClients)
    ->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_Frame, none, Picture::None)->Apply(DialogClient)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_Frame, fullhd_jpeg, Picture::FullHd)
    ->Apply(DialogAndFullHdClients)
    ->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_Frame, photo, Picture::Photo)
    ->Apply(DialogAndFullHdClients)
    ->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_FrameAtScale, shipped, Picture::Shipped)
    ->Apply(DialogClientAtScales)
    ->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_FrameAtScale, none, Picture::None)
    ->Apply(DialogClientAtScales)
    ->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_FrameAtScale, photo, Picture::Photo)
    ->Apply(DialogClientAtScales)
    ->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_FrameImageChanging, shipped, Picture::Shipped, Picture::ShippedAltered)
    ->Apply(DialogClient)
    ->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_FrameImageChanging, fullhd_jpeg, Picture::FullHd, Picture::FullHdOther)
    ->Apply(DialogClient)
    ->Apply(bench::Medians);
// The first frame after a camera's photograph changes: it is decoded at once.
BENCHMARK_CAPTURE(BM_FrameImageChanging, photo24, Picture::Photo24, Picture::Photo24Altered)
    ->Apply(DialogClient)
    ->Iterations(6)
    ->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_FrameAfterSleep, shipped, Picture::Shipped)->Apply(AfterSleepFrames);
BENCHMARK_CAPTURE(BM_FrameAfterSleep, photo, Picture::Photo)->Apply(AfterSleepFrames);
BENCHMARK_CAPTURE(BM_FrameAfterSleep, photo24, Picture::Photo24)->Apply(AfterSleepFrames);
BENCHMARK_CAPTURE(BM_FrameAfterSleep, none, Picture::None)->Apply(AfterSleepFrames);
BENCHMARK_CAPTURE(BM_FrameAfterSleepEveryScale, shipped, Picture::Shipped)->Apply(AfterSleepFrames);
BENCHMARK_CAPTURE(BM_FrameAfterSleepEveryScale, photo, Picture::Photo)->Apply(AfterSleepFrames);
BENCHMARK_CAPTURE(BM_TurboJpegDecode, shipped, Picture::Shipped)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_TurboJpegDecode, fullhd_jpeg, Picture::FullHd)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_TurboJpegDecode, photo, Picture::Photo)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_TurboJpegDecode, photo24, Picture::Photo24)
    ->Iterations(6)
    ->Apply(bench::Medians);
