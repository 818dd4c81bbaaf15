// Loading the same file again reuses the decoded picture; anything that changes the bytes, or
// draws into a loaded image, must never show through it.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "fixtures/ImageFixtures.h"
#include "gdiplus/engine/DecodeMemo.h"
#include "gdiplus/engine/Decoders.h"
#include "render/Owners.h"
#include "tests/gdiplus/EngineTestSupport.h"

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

// An uncompressed 24-bit BMP several compare chunks long, every pixel (0x40, 0x40, 0x40), so
// that the byte at any offset past the headers is one channel of one known pixel.
constexpr int BIG_WIDTH = 256;
constexpr int BIG_HEIGHT = 400;
constexpr std::size_t BMP_HEADERS = 54;
constexpr std::size_t BMP_ROW = BIG_WIDTH * 3;

Bytes BigBmp() {
    Bytes bmp(BMP_HEADERS + BMP_ROW * BIG_HEIGHT, 0x40);
    const auto put32 = [&bmp](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            bmp[at + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    };
    std::fill(bmp.begin(), bmp.begin() + BMP_HEADERS, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, BMP_HEADERS);
    put32(14, 40);  // BITMAPINFOHEADER
    put32(18, BIG_WIDTH);
    put32(22, BIG_HEIGHT);  // rows bottom up
    bmp[26] = 1;            // planes
    bmp[28] = 24;           // bits per pixel
    put32(34, static_cast<std::uint32_t>(BMP_ROW * BIG_HEIGHT));
    return bmp;
}

// Hands out `bytes` at most `piece` at a time, and ends after `length` of them.
class BytesSource final : public gdiplus_engine::ByteSource {
  public:
    BytesSource(const Bytes& bytes, std::size_t piece, std::size_t length)
        : bytes_(bytes), piece_(piece), length_(std::min(length, bytes.size())) {}
    std::size_t Read(unsigned char* into, std::size_t size) override {
        const std::size_t count = std::min({size, piece_, length_ - at_});
        std::memcpy(into, bytes_.data() + at_, count);
        at_ += count;
        return count;
    }

  private:
    const Bytes& bytes_;
    std::size_t piece_;
    std::size_t length_;
    std::size_t at_ = 0;
};

// The pixels the memo gives for `bytes`, delivered `piece` at a time; null when they do not
// decode. The memo keeps its own reference.
cairo_surface_t* LoadThrough(gdiplus_engine::DecodeMemo& memo, const Bytes& bytes,
                             std::size_t piece, std::size_t delivered, GpStatus& status) {
    BytesSource source(bytes, piece, delivered);
    cairo_surface_t* pixels = nullptr;
    bool shared = false;
    status = memo.Load(source, bytes.size(), &pixels, shared);
    cairo_surface_destroy(pixels);  // the memo's reference keeps it alive
    return pixels;
}

std::uint32_t SurfacePixel(cairo_surface_t* pixels, int x, int y) {
    const unsigned char* const row =
        cairo_image_surface_get_data(pixels) +
        static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(pixels);
    std::uint32_t value = 0;
    std::memcpy(&value, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof value);
    return value;
}

struct ChangedByte {
    const char* name;
    std::size_t offset;
    std::size_t piece;  // how much one read gives at most
};

class ImageMemoCompare : public ::testing::TestWithParam<ChangedByte> {};

// One byte changed anywhere in a file of the same size, whether the reads return whole chunks
// or less, gives the new picture, and the old bytes give the old picture back.
TEST_P(ImageMemoCompare, OneChangedByteShowsWhereverItLies) {
    using gdiplus_engine::COMPARE_CHUNK;
    const ChangedByte change = GetParam();
    const Bytes original = BigBmp();
    ASSERT_LT(change.offset, original.size());
    Bytes changed = original;
    changed[change.offset] = 0xC0;
    const std::size_t inPixels = change.offset - BMP_HEADERS;
    const int x = static_cast<int>(inPixels % BMP_ROW / 3);
    const int y = BIG_HEIGHT - 1 - static_cast<int>(inPixels / BMP_ROW);
    const int channelShift = 8 * static_cast<int>(inPixels % 3);  // blue, green, red
    const std::uint32_t before = 0xFF404040u;
    const std::uint32_t after = (before & ~(0xFFu << channelShift)) | 0xC0u << channelShift;

    gdiplus_engine::DecodeMemo memo;
    GpStatus status = Ok;
    cairo_surface_t* const first = LoadThrough(memo, original, change.piece, SIZE_MAX, status);
    ASSERT_EQ(status, Ok);
    ASSERT_EQ(SurfacePixel(first, x, y), before);
    EXPECT_EQ(LoadThrough(memo, original, change.piece, SIZE_MAX, status), first)
        << "the same bytes are decoded again";
    cairo_surface_t* const second = LoadThrough(memo, changed, change.piece, SIZE_MAX, status);
    ASSERT_EQ(status, Ok);
    EXPECT_EQ(SurfacePixel(second, x, y), after);
    EXPECT_EQ(SurfacePixel(second, x == 0 ? 1 : 0, y), before);
    cairo_surface_t* const third = LoadThrough(memo, original, change.piece, SIZE_MAX, status);
    ASSERT_EQ(status, Ok);
    EXPECT_EQ(SurfacePixel(third, x, y), before);
    static_assert(BMP_HEADERS + BMP_ROW * BIG_HEIGHT > 4 * COMPARE_CHUNK);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, ImageMemoCompare,
    ::testing::Values(
        ChangedByte{"FirstPixelByte", BMP_HEADERS, SIZE_MAX},
        ChangedByte{"LastOfFirstChunk", gdiplus_engine::COMPARE_CHUNK - 1, SIZE_MAX},
        ChangedByte{"FirstOfSecondChunk", gdiplus_engine::COMPARE_CHUNK, SIZE_MAX},
        ChangedByte{"InsideALaterChunk", 3 * gdiplus_engine::COMPARE_CHUNK + 5, SIZE_MAX},
        ChangedByte{"LastByte", BMP_HEADERS + BMP_ROW* BIG_HEIGHT - 1, SIZE_MAX},
        ChangedByte{"FirstOfSecondChunkShortReads", gdiplus_engine::COMPARE_CHUNK, 1000},
        ChangedByte{"LastByteShortReads", BMP_HEADERS + BMP_ROW* BIG_HEIGHT - 1, 1000}),
    [](const ::testing::TestParamInfo<ChangedByte>& test) { return std::string(test.param.name); });

// A file that ends early while it is read, every byte so far the same as the kept file's, is
// what it now is, a shorter file, decoded as such: never answered from the kept picture.
TEST(ImageMemoShrinking, AFileCutShortWhileReadIsDecodedAsItNowIs) {
    const Bytes original = BigBmp();
    const std::size_t cut = 2 * gdiplus_engine::COMPARE_CHUNK + 100;
    cairo_surface_t* expected = nullptr;
    const GpStatus expectedStatus = gdiplus_engine::DecodeImage(original.data(), cut, &expected);
    gdiplus_engine::DecodeMemo memo;
    GpStatus status = Ok;
    ASSERT_NE(LoadThrough(memo, original, SIZE_MAX, SIZE_MAX, status), nullptr);
    ASSERT_EQ(status, Ok);
    cairo_surface_t* const shrunk = LoadThrough(memo, original, SIZE_MAX, cut, status);
    EXPECT_EQ(status, expectedStatus);
    ASSERT_EQ(shrunk == nullptr, expected == nullptr);
    if (expected != nullptr) {
        EXPECT_EQ(
            std::memcmp(
                cairo_image_surface_get_data(shrunk), cairo_image_surface_get_data(expected),
                static_cast<std::size_t>(cairo_image_surface_get_stride(expected)) * BIG_HEIGHT),
            0);
    }
    cairo_surface_destroy(expected);
}

}  // namespace
