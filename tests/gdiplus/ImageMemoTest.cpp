// Loading the same file again reuses the decoded picture; anything that changes the bytes, or
// draws into a loaded image, must never show through it.
#include <filesystem>

#include "render/Owners.h"
#include "tests/gdiplus/EngineTestSupport.h"
#include "tests/gdiplus/ImageFixtures.h"

namespace {

using fixtures::Bytes;

class ImageMemo : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        directory_ = MakeTemporaryDirectory();
        path_ = directory_ + "/image.jpg";
    }
    void TearDown() override {
        std::filesystem::remove_all(directory_);
        EngineTest::TearDown();
    }

    GpStatus Load(ImageOwner& image) const {
        const std::u16string path = Utf16(path_);
        return GdipLoadImageFromFile(path.c_str(), &image.handle);
    }
    void Write(const Bytes& bytes) const { fixtures::WriteFile(path_, bytes); }

  private:
    std::string directory_;
    std::string path_;
};

// Two files of the same size that differ in one byte of their pixels.
Bytes OtherPixels(Bytes bmp) {
    bmp[bmp.size() - 1] ^= 0xFF;
    return bmp;
}

TEST_F(ImageMemo, AReplacedFileShowsAtOnceEvenWithTheSameSize) {
    const Bytes first = fixtures::Bmp();
    const Bytes second = OtherPixels(first);
    Write(first);
    ImageOwner a;
    ASSERT_EQ(Load(a), Ok);
    const std::uint32_t before = PixelAt(a.handle, fixtures::WIDTH - 1, 0);
    Write(second);
    ImageOwner b;
    ASSERT_EQ(Load(b), Ok);
    EXPECT_NE(PixelAt(b.handle, fixtures::WIDTH - 1, 0), before);
    Write(first);
    ImageOwner c;
    ASSERT_EQ(Load(c), Ok);
    EXPECT_EQ(PixelAt(c.handle, fixtures::WIDTH - 1, 0), before);
}

TEST_F(ImageMemo, DrawingIntoALoadedImageLeavesTheNextLoadUntouched) {
    Write(fixtures::Png());
    ImageOwner drawn;
    ASSERT_EQ(Load(drawn), Ok);
    const std::uint32_t original = PixelAt(drawn.handle, 3, 3);
    {
        ImageOwner texture;
        ASSERT_EQ(Load(texture), Ok);
        TextureOwner brush;
        ASSERT_EQ(GdipCreateTexture(texture.handle, WrapModeTile, &brush.handle), Ok);
        GdipTranslateTextureTransform(brush.handle, 7.0f, 5.0f, MatrixOrderPrepend);
        GraphicsOwner surface;
        ASSERT_EQ(GdipGetImageGraphicsContext(drawn.handle, &surface.handle), Ok);
        ASSERT_EQ(GdipFillRectangleI(surface.handle, brush.handle, 0, 0, 40, 30), Ok);
    }
    ASSERT_NE(PixelAt(drawn.handle, 3, 3), original);
    ImageOwner again;
    ASSERT_EQ(Load(again), Ok);
    EXPECT_EQ(PixelAt(again.handle, 3, 3), original);
}

TEST_F(ImageMemo, AnUndecodableFileIsRefusedEveryTimeAndItsReplacementLoads) {
    Write(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    for (int attempt = 0; attempt < 2; ++attempt) {
        ImageOwner image;
        EXPECT_EQ(Load(image), UnknownImageFormat);
        EXPECT_EQ(image.handle, nullptr);
    }
    Write(fixtures::Jpeg(fixtures::JpegKind::Rgb));
    ImageOwner image;
    EXPECT_EQ(Load(image), Ok);
    Write(Bytes{});
    ImageOwner empty;
    EXPECT_EQ(Load(empty), UnknownImageFormat);
}

}  // namespace
