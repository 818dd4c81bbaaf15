// What the engine tests share: a started engine that must end every test with no live object,
// and direct access to a bitmap's pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gdiplus/GdiPlusFlat.h"
#include "platform/DeviceContext.h"

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new 32bppARGB bitmap; fails the test when it cannot be made.
    GpBitmap* NewBitmap(int width, int height);

  private:
    ULONG_PTR token_ = 0;
};

// A window's pixels shown at `dotsPerInch`, opaque black, with a GDI+ surface on them: bitmaps
// made while it lives take its scale.
struct ScaledWindow {
    ScaledWindow(int logicalWidth, int logicalHeight, int dotsPerInch);
    ~ScaledWindow();
    ScaledWindow(const ScaledWindow&) = delete;
    ScaledWindow& operator=(const ScaledWindow&) = delete;

    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y * dc.width + x)];
    }

    std::vector<std::uint32_t> pixels;
    HDC__ dc{};
    GpGraphics* surface = nullptr;
};

// Premultiplied 0xAARRGGBB, as the engine stores it; (x, y) counts the image's pixels.
std::uint32_t PixelAt(GpImage* image, int x, int y);
void SetPixel(GpImage* image, int x, int y, std::uint32_t premultipliedArgb);
int ImageWidth(GpImage* image);
int ImageHeight(GpImage* image);

std::u16string Utf16(const std::string& text);
// A fresh directory of the test's own under the system's temporary directory.
std::string MakeTemporaryDirectory();
