// An engine test with an opaque JPEG picture loaded from a file of its own, as the program loads
// its picture.
#pragma once

#include <filesystem>
#include <string>

#include "fixtures/ImageFixtures.h"
#include "tests/gdiplus/EngineTestSupport.h"

class OpaquePictureTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        directory_ = MakeTemporaryDirectory();
        const std::string path = directory_ + "/opaque.jpg";
        fixtures::WriteFile(path, fixtures::Jpeg(fixtures::JpegKind::Rgb));
        ASSERT_EQ(GdipLoadImageFromFile(Utf16(path).c_str(), &picture_), Ok);
    }
    void TearDown() override {
        GdipDisposeImage(picture_);
        std::filesystem::remove_all(directory_);
        EngineTest::TearDown();
    }

    GpImage* picture_ = nullptr;

  private:
    std::string directory_;
};
