// Each step of a frame on its own, at the dialog's client size, through the flat GDI+ calls the
// frame makes (and the engine's decoder, which the frame reaches only when the file changed).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <thread>
#include <vector>

#include "anim/Animation.h"
#include "bench/BenchImages.h"
#include "bench/BenchSupport.h"
#include "gdiplus/engine/Decoders.h"
#include "platform/headless/HeadlessWindow.h"
#include "render/Owners.h"

namespace {

using bench::Picture;

constexpr INT CLIENT_WIDTH = 248;
constexpr INT CLIENT_HEIGHT = 272;
constexpr std::uint32_t START_TICK = 123456;
constexpr std::uint32_t FRAME_MS = 20;
constexpr WCHAR IMAGE_FILE[] = u"./data/image.jpg";

// The off-screen bitmap and its surface, as a frame makes them.
struct Offscreen {
    BitmapOwner bitmap;
    GraphicsOwner surface;
    Offscreen() {
        GdipCreateBitmapFromScan0(CLIENT_WIDTH, CLIENT_HEIGHT, 0, PixelFormat32bppARGB, nullptr,
                                  &bitmap.handle);
        GdipGetImageGraphicsContext(bitmap.handle, &surface.handle);
    }
};

// Loading an unchanged file: with decoding memoised, a read and a compare.
// The background's motion, each transform prepended as the program's frame prepends it.
void ApplyMotion(GpTexture* texture, const BackgroundMotion& motion) {
    GdipTranslateTextureTransform(texture, motion.offsetX, motion.offsetY, MatrixOrderPrepend);
    GdipRotateTextureTransform(texture, motion.rotationDegrees, MatrixOrderPrepend);
    GdipScaleTextureTransform(texture, motion.scale, motion.scale, MatrixOrderPrepend);
}

void BM_StepReadAndCompare(benchmark::State& state, Picture picture) {
    bench::EnsureGdiplus();
    const bench::ScopedWorkingDirectory in(bench::WorkingDirectoryWith(picture));
    for (auto _ : state) {
        ImageOwner image;
        GdipLoadImageFromFile(IMAGE_FILE, &image.handle);
        benchmark::DoNotOptimize(image.handle);
    }
}

// The engine's decoder alone, from bytes in memory to a new surface.
void BM_StepDecode(benchmark::State& state, Picture picture) {
    const std::vector<unsigned char> bytes = bench::ImageBytes(picture);
    for (auto _ : state) {
        cairo_surface_t* pixels = nullptr;
        gdiplus_engine::DecodeImage(bytes.data(), bytes.size(), &pixels);
        benchmark::DoNotOptimize(pixels);
        cairo_surface_destroy(pixels);
    }
}

void BM_StepBitmapAndSurface(benchmark::State& state) {
    bench::EnsureGdiplus();
    for (auto _ : state) {
        const Offscreen offscreen;
        benchmark::DoNotOptimize(offscreen.surface.handle);
    }
}

// The texture brush with this frame's motion, filling the whole bitmap.
void BM_StepTextureFill(benchmark::State& state, Picture picture) {
    bench::EnsureGdiplus();
    const bench::ScopedWorkingDirectory in(bench::WorkingDirectoryWith(picture));
    const Offscreen offscreen;
    ImageOwner image;
    GdipLoadImageFromFile(IMAGE_FILE, &image.handle);
    std::uint32_t tick = START_TICK;
    for (auto _ : state) {
        const BackgroundMotion motion = ComputeBackgroundMotion(tick);
        tick += FRAME_MS;
        TextureOwner texture;
        GdipCreateTexture(image.handle, WrapModeTile, &texture.handle);
        ApplyMotion(texture.handle, motion);
        GdipFillRectangleI(offscreen.surface.handle, texture.handle, 0, 0, CLIENT_WIDTH,
                           CLIENT_HEIGHT);
    }
}

// The texture made and the bitmap filled after 20 ms asleep, as the running program fills it: a
// new bitmap, so that the texels are stored in place of its clear, and a texture whose texels
// and the bitmap's pixels the sleep has left cold. `everyScale` steps each repetition's frames
// through one whole period of the scale; otherwise they stay near the smallest scale, where a
// frame reads most of the picture. Only the texture and the fill are timed.
constexpr int FILLS_AFTER_SLEEP = 200;

void BM_StepTextureFillAfterSleep(benchmark::State& state, Picture picture, bool everyScale) {
    bench::EnsureGdiplus();
    const bench::ScopedWorkingDirectory in(bench::WorkingDirectoryWith(picture));
    ImageOwner image;
    GdipLoadImageFromFile(IMAGE_FILE, &image.handle);
    const auto tickStep =
        everyScale ? static_cast<std::uint32_t>(BackgroundScalePeriodMs() / FILLS_AFTER_SLEEP)
                   : FRAME_MS;
    std::uint32_t tick = START_TICK;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(FRAME_MS));
        const BackgroundMotion motion = ComputeBackgroundMotion(tick);
        tick += tickStep;
        const Offscreen offscreen;
        const auto start = std::chrono::steady_clock::now();
        TextureOwner texture;
        GdipCreateTexture(image.handle, WrapModeTile, &texture.handle);
        ApplyMotion(texture.handle, motion);
        GdipFillRectangleI(offscreen.surface.handle, texture.handle, 0, 0, CLIENT_WIDTH,
                           CLIENT_HEIGHT);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// The fill at a 1920 x 1080 client in one fixed pose: rotation state.range(0) degrees, scale
// state.range(1) / 100. Walks that climb steeply through a large picture are the costly ones.
void BM_StepTextureFillPose(benchmark::State& state, Picture picture) {
    constexpr INT WIDTH = 1920;
    constexpr INT HEIGHT = 1080;
    bench::EnsureGdiplus();
    const bench::ScopedWorkingDirectory in(bench::WorkingDirectoryWith(picture));
    BitmapOwner bitmap;
    GdipCreateBitmapFromScan0(WIDTH, HEIGHT, 0, PixelFormat32bppARGB, nullptr, &bitmap.handle);
    GraphicsOwner surface;
    GdipGetImageGraphicsContext(bitmap.handle, &surface.handle);
    ImageOwner image;
    GdipLoadImageFromFile(IMAGE_FILE, &image.handle);
    const auto degrees = static_cast<REAL>(state.range(0));
    const auto scale = static_cast<REAL>(state.range(1)) / 100.0f;
    for (auto _ : state) {
        TextureOwner texture;
        GdipCreateTexture(image.handle, WrapModeTile, &texture.handle);
        GdipTranslateTextureTransform(texture.handle, 12.5f, -40.25f, MatrixOrderPrepend);
        GdipRotateTextureTransform(texture.handle, degrees, MatrixOrderPrepend);
        GdipScaleTextureTransform(texture.handle, scale, scale, MatrixOrderPrepend);
        GdipFillRectangleI(surface.handle, texture.handle, 0, 0, WIDTH, HEIGHT);
    }
}

void Poses(benchmark::internal::Benchmark* b) {
    for (const int degrees : {0, 30, 45, 90, 135}) {
        for (const int scale : {50, 150}) {
            b->Args({degrees, scale});
        }
    }
}

// Fills timed one by one after their sleeps, a fixed number a repetition, in microseconds.
void FillsAfterSleep(benchmark::internal::Benchmark* b) {
    b->UseManualTime()
        ->Iterations(FILLS_AFTER_SLEEP)
        ->Apply(bench::Medians)
        ->Unit(benchmark::kMicrosecond);
}

// The frame's 32 lines, each with a pen of its own.
void DrawLineFan(GpGraphics* surface, std::int32_t phase) {
    for (int i = 0; i < LINE_COUNT; ++i) {
        const LineSegment segment = ComputeLineSegment(i, phase);
        PenOwner pen;
        GdipCreatePen1(segment.color, 2.0f, UnitWorld, &pen.handle);
        GdipDrawLineI(surface, pen.handle, segment.x1, segment.y1, segment.x2, segment.y2);
    }
}

void BM_StepLineFan(benchmark::State& state) {
    bench::EnsureGdiplus();
    const Offscreen offscreen;
    for (auto _ : state) {
        DrawLineFan(offscreen.surface.handle, AdvanceLinePhase());
    }
}

// The fan drawn after 20 ms asleep on a new bitmap, as a frame without a picture draws it: the
// bitmap's memory is the last one's, whose ink (the last fan) the first line's clear zeroes, and
// the sleep has left it, the pens' and the lines' code and data cold. Only the fan is timed.
void BM_StepLineFanAfterSleep(benchmark::State& state) {
    bench::EnsureGdiplus();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(FRAME_MS));
        const std::int32_t phase = AdvanceLinePhase();
        const Offscreen offscreen;
        const auto start = std::chrono::steady_clock::now();
        DrawLineFan(offscreen.surface.handle, phase);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// The title's family, font and gradient, made in the frame's order and released in reverse.
struct TitleObjects {
    explicit TitleObjects(std::uint32_t tick) {
        const GpRect client = {0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
        GdipCreateFontFamilyFromName(u"Arial", nullptr, &family.handle);
        GdipCreateFont(family.handle, 35.0f, FontStyleBoldItalic, UnitPixel, &font.handle);
        GdipCreateLineBrushFromRectWithAngleI(&client, 0x80FFFF00, 0xFF0000FF,
                                              ComputeTitleGradientAngle(tick), TRUE, WrapModeTile,
                                              &gradient.handle);
    }
    FontFamilyOwner family;
    FontOwner font;
    LineGradientOwner gradient;
};

// Family, font and gradient made anew and the two-line title drawn, as in every frame.
void BM_StepTitle(benchmark::State& state) {
    bench::EnsureGdiplus();
    const Offscreen offscreen;
    const GpRectF layout = {5.0f, 55.0f, 0.0f, 0.0f};
    std::uint32_t tick = START_TICK;
    for (auto _ : state) {
        const TitleObjects title(tick);
        tick += FRAME_MS;
        GdipDrawString(offscreen.surface.handle, u"ZK\nQuorvantide", -1, title.font.handle, &layout,
                       nullptr, title.gradient.handle);
    }
}

// The window surface made on the window's device context and the bitmap drawn into it.
void BM_StepPresent(benchmark::State& state) {
    bench::EnsureGdiplus();
    const platform::headless::Window window(CLIENT_WIDTH, CLIENT_HEIGHT, 0xFF000000);
    const Offscreen offscreen;
    {  // a covered bitmap: cairo skips drawing one it knows to be still clear
        const bench::ScopedWorkingDirectory in(bench::WorkingDirectoryWith(Picture::Shipped));
        ImageOwner image;
        GdipLoadImageFromFile(IMAGE_FILE, &image.handle);
        TextureOwner texture;
        GdipCreateTexture(image.handle, WrapModeTile, &texture.handle);
        GdipFillRectangleI(offscreen.surface.handle, texture.handle, 0, 0, CLIENT_WIDTH,
                           CLIENT_HEIGHT);
    }
    const HWND handle = window.handle();
    for (auto _ : state) {
        const WindowDcOwner dc(handle);
        GraphicsOwner surface;
        GdipCreateFromHDC(dc.dc, &surface.handle);
        GdipDrawImageRectI(surface.handle, offscreen.bitmap.handle, 0, 0, CLIENT_WIDTH,
                           CLIENT_HEIGHT);
    }
}

// Every object of a frame made and released in the frame's order, with nothing drawn: the
// window's and the bitmap's surfaces, the texture and its motion, 32 pens, the family, the font
// and the gradient.
void MakeAndReleaseFrameObjects(HWND window, GpImage* picture, std::uint32_t tick) {
    const WindowDcOwner dc(window);
    GraphicsOwner windowSurface;
    GdipCreateFromHDC(dc.dc, &windowSurface.handle);
    const Offscreen offscreen;
    TextureOwner texture;
    GdipCreateTexture(picture, WrapModeTile, &texture.handle);
    const BackgroundMotion motion = ComputeBackgroundMotion(tick);
    ApplyMotion(texture.handle, motion);
    for (int i = 0; i < LINE_COUNT; ++i) {
        PenOwner pen;
        GdipCreatePen1(ComputeLineSegment(i, 0).color, 2.0f, UnitWorld, &pen.handle);
    }
    const TitleObjects title(tick);
}

// The frame's objects after 20 ms asleep, as the running program makes them: the cost of a
// frame's set-up. The picture is loaded once before, so that its file's system calls stay out,
// and the faces are found before the first timed frame. Only the objects are timed.
void BM_StepObjectsAfterSleep(benchmark::State& state) {
    bench::EnsureGdiplus();
    const platform::headless::Window window(CLIENT_WIDTH, CLIENT_HEIGHT, 0xFF000000);
    const bench::ScopedWorkingDirectory in(bench::WorkingDirectoryWith(Picture::Shipped));
    ImageOwner image;
    GdipLoadImageFromFile(IMAGE_FILE, &image.handle);
    std::uint32_t tick = START_TICK;
    MakeAndReleaseFrameObjects(window.handle(), image.handle, tick);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(FRAME_MS));
        tick += FRAME_MS;
        const auto start = std::chrono::steady_clock::now();
        MakeAndReleaseFrameObjects(window.handle(), image.handle, tick);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_StepReadAndCompare, shipped, Picture::Shipped)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_StepReadAndCompare, fullhd_jpeg, Picture::FullHd)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_StepDecode, shipped, Picture::Shipped)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_StepDecode, fullhd_jpeg, Picture::FullHd)->Apply(bench::Medians);
BENCHMARK(BM_StepBitmapAndSurface)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_StepTextureFill, shipped, Picture::Shipped)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_StepTextureFill, fullhd_jpeg, Picture::FullHd)->Apply(bench::Medians);
BENCHMARK_CAPTURE(BM_StepTextureFillAfterSleep, shipped, Picture::Shipped, false)
    ->Apply(FillsAfterSleep);
BENCHMARK_CAPTURE(BM_StepTextureFillAfterSleep, photo, Picture::Photo, false)
    ->Apply(FillsAfterSleep);
BENCHMARK_CAPTURE(BM_StepTextureFillAfterSleep, shipped_every_scale, Picture::Shipped, true)
    ->Apply(FillsAfterSleep);
BENCHMARK_CAPTURE(BM_StepTextureFillAfterSleep, photo_every_scale, Picture::Photo, true)
    ->Apply(FillsAfterSleep);
BENCHMARK_CAPTURE(BM_StepTextureFillPose, fullhd_jpeg, Picture::FullHd)
    ->Apply(Poses)
    ->Apply(bench::Medians);
BENCHMARK(BM_StepLineFan)->Apply(bench::Medians);
BENCHMARK(BM_StepLineFanAfterSleep)->Apply(FillsAfterSleep);
BENCHMARK(BM_StepTitle)->Apply(bench::Medians);
BENCHMARK(BM_StepPresent)->Apply(bench::Medians);
BENCHMARK(BM_StepObjectsAfterSleep)
    ->UseManualTime()
    ->Iterations(200)
    ->Apply(bench::Medians)
    ->Unit(benchmark::kMicrosecond);
