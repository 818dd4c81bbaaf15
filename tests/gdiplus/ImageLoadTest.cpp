// Loading image files: decoders chosen by content, and files that must be refused at once.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "gdiplus/engine/Decoders.h"
#include "tests/gdiplus/EngineTestSupport.h"
#include "tests/gdiplus/ImageFixtures.h"

namespace {

using fixtures::Bytes;

class ImageLoad : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        directory_ = MakeTemporaryDirectory();
    }
    void TearDown() override {
        std::filesystem::remove_all(directory_);
        EngineTest::TearDown();
    }

    std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }

    // Writes `bytes` as `name` and loads it; the image, if any, is left to the caller.
    GpStatus Load(const std::string& name, const Bytes& bytes, GpImage** image) {
        fixtures::WriteFile(PathOf(name), bytes);
        return LoadExisting(name, image);
    }
    GpStatus LoadExisting(const std::string& name, GpImage** image) const {
        *image = reinterpret_cast<GpImage*>(0x1);
        const std::u16string path = Utf16(PathOf(name));
        return GdipLoadImageFromFile(path.c_str(), image);
    }

  private:
    std::string directory_;
};

int Channel(std::uint32_t argb, int shift) {
    return static_cast<int>(argb >> shift & 0xFF);
}

// Compares an unpremultiplied expectation with a stored premultiplied pixel.
void ExpectNear(std::uint32_t premultiplied, std::uint32_t expected, int tolerance) {
    const int alpha = Channel(expected, 24);
    EXPECT_EQ(Channel(premultiplied, 24), alpha);
    for (int shift : {16, 8, 0}) {
        const int want = (Channel(expected, shift) * alpha + 127) / 255;
        EXPECT_NEAR(Channel(premultiplied, shift), want, tolerance) << "channel at bit " << shift;
    }
}

struct FormatCase {
    const char* name;
    Bytes (*encode)();
    bool alphaKept;
    int tolerance;
};

TEST_F(ImageLoad, EveryFormatDecodesByContentWhateverItsName) {
    const FormatCase cases[] = {
        {"png", fixtures::Png, true, 1},
        {"bmp", fixtures::Bmp, false, 1},
        {"ico", fixtures::Ico, true, 1},
        {"tiff", fixtures::Tiff, true, 1},
        {"jpeg", [] { return fixtures::Jpeg(fixtures::JpegKind::Rgb); }, false, 6},
        {"progressive jpeg", [] { return fixtures::Jpeg(fixtures::JpegKind::Progressive); }, false,
         6},
        {"cmyk jpeg", [] { return fixtures::Jpeg(fixtures::JpegKind::Cmyk); }, false, 8},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        GpImage* image = nullptr;
        ASSERT_EQ(Load("image.jpg", c.encode(), &image), Ok);
        ASSERT_EQ(ImageWidth(image), fixtures::WIDTH);
        ASSERT_EQ(ImageHeight(image), fixtures::HEIGHT);
        for (const auto& [x, y] : {std::pair{3, 4}, std::pair{30, 25}}) {
            ExpectNear(PixelAt(image, x, y), fixtures::ExpectedArgb(x, y, c.alphaKept),
                       c.tolerance);
        }
        EXPECT_EQ(GdipDisposeImage(image), Ok);
    }
}

// Every header variant and depth of BMP, and icons of one and of several images, pass the header
// checks and decode as they should.
TEST_F(ImageLoad, BitmapsOfEveryHeaderAndDepthAndIconsOfSeveralImages) {
    struct BmpCase {
        int bits;
        std::uint32_t infoSize;
        std::uint32_t colours;
    };
    const BmpCase bmps[] = {{1, 40, 0},  {1, 40, 2},  {4, 40, 0},   {4, 40, 16},  {8, 40, 0},
                            {8, 40, 41}, {8, 12, 0},  {4, 12, 0},   {8, 108, 0},  {8, 124, 64},
                            {16, 40, 0}, {32, 40, 0}, {16, 124, 0}, {32, 108, 0}, {24, 40, 0}};
    for (const BmpCase& c : bmps) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, header " << c.infoSize << ", "
                                        << c.colours << " colours");
        GpImage* image = nullptr;
        ASSERT_EQ(Load("image.jpg", fixtures::SmallBmp(c.bits, c.infoSize, c.colours), &image), Ok);
        ASSERT_EQ(ImageWidth(image), fixtures::SMALL_SIDE);
        for (int y = 0; y < fixtures::SMALL_SIDE; ++y) {
            for (int x = 0; x < fixtures::SMALL_SIDE; ++x) {
                // 5 and 6 bits widen to 8 by repeating their top bits.
                ExpectNear(PixelAt(image, x, y), fixtures::SmallBmpArgb(c.bits, x, y),
                           c.bits == 16 ? 8 : 0);
            }
        }
        GdipDisposeImage(image);
    }
    for (const auto& depths : {std::vector<int>{16}, std::vector<int>{24, 32, 16}}) {
        SCOPED_TRACE(testing::Message() << "icon of " << depths.size() << " images");
        GpImage* image = nullptr;
        ASSERT_EQ(Load("image.jpg", fixtures::IcoOfDepths(depths), &image), Ok);
        EXPECT_EQ(ImageWidth(image), fixtures::WIDTH);
        GdipDisposeImage(image);
    }
}

// Headers whose claims the file cannot back are refused before gdk-pixbuf allocates for them.
TEST_F(ImageLoad, BitmapAndIconHeadersClaimingMoreThanTheFileAreRefused) {
    const auto patched = [](Bytes bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
        }
        return bytes;
    };
    constexpr std::size_t BMP_COLOURS = 14 + 32;
    constexpr std::size_t ICO_ENTRY_SIZE = 6 + 8;
    constexpr std::size_t ICO_ENTRY_OFFSET = 6 + 12;
    const Bytes ico = fixtures::IcoOfDepths({32});
    const std::uint32_t icoImage = static_cast<std::uint32_t>(6 + 16);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"8-bit bitmap of 257 colours", patched(fixtures::SmallBmp(8, 40, 0), BMP_COLOURS, 257)},
        {"1-bit bitmap of 0xFFFFFFFF colours",
         patched(fixtures::SmallBmp(1, 40, 0), BMP_COLOURS, 0xFFFFFFFF)},
        {"24-bit bitmap whose colour table runs past the end",
         patched(fixtures::SmallBmp(24, 40, 0), BMP_COLOURS, 1000)},
        {"8-bit bitmap cut inside its colour table",
         [] {
             Bytes cut = fixtures::SmallBmp(8, 40, 0);
             cut.resize(300);
             return cut;
         }()},
        {"icon entry far past the end", patched(ico, ICO_ENTRY_OFFSET, 0x7FFFFF00)},
        {"icon entry inside the directory", patched(ico, ICO_ENTRY_OFFSET, 6)},
        {"icon entry larger than the file", patched(ico, ICO_ENTRY_SIZE, 0x40000000)},
        {"icon image 4096 wide", patched(ico, icoImage + 4, 4096)},
        {"icon image of 0xFFFFFFFF colours", patched(ico, icoImage + 32, 0xFFFFFFFF)},
        {"icon directory of 200 entries",
         [&] {
             Bytes many = ico;
             many[4] = 200;
             return many;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GpImage* image = nullptr;
        EXPECT_EQ(Load("image.jpg", c.bytes, &image), UnknownImageFormat);
        EXPECT_EQ(image, nullptr);
    }
}

TEST_F(ImageLoad, GrayJpegAndGifFirstFrame) {
    GpImage* image = nullptr;
    ASSERT_EQ(Load("gray.jpg", fixtures::Jpeg(fixtures::JpegKind::Gray), &image), Ok);
    const std::uint32_t gray = PixelAt(image, 20, 15);
    EXPECT_EQ(Channel(gray, 24), 255);
    EXPECT_EQ(Channel(gray, 16), Channel(gray, 8));
    EXPECT_EQ(Channel(gray, 8), Channel(gray, 0));
    GdipDisposeImage(image);

    ASSERT_EQ(Load("image.jpg", fixtures::Gif(), &image), Ok);
    EXPECT_EQ(PixelAt(image, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(image, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(image, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(image, 1, 1), 0xFFFFFFFFu);
    GdipDisposeImage(image);
}

TEST_F(ImageLoad, NonAsciiFileName) {
    fixtures::WriteFile(PathOf("\xC3\xBC.png"), fixtures::Png());
    const std::u16string path = Utf16(PathOf("")) + u"\u00FC.png";
    GpImage* image = nullptr;
    ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image), Ok);
    GdipDisposeImage(image);
}

TEST_F(ImageLoad, FilesThatAreNotImagesAreRefusedAtOnce) {
    GpImage* image = nullptr;
    EXPECT_EQ(LoadExisting("missing.jpg", &image), FileNotFound);
    EXPECT_EQ(image, nullptr);

    std::filesystem::create_directory(PathOf("directory.jpg"));
    EXPECT_EQ(LoadExisting("directory.jpg", &image), AccessDenied);
    // A FIFO with no writer would block an ordinary open for ever.
    ASSERT_EQ(mkfifo(PathOf("fifo.jpg").c_str(), 0600), 0);
    EXPECT_EQ(LoadExisting("fifo.jpg", &image), AccessDenied);
    EXPECT_EQ(image, nullptr);
    const std::u16string device = u"/dev/zero";
    EXPECT_EQ(GdipLoadImageFromFile(device.c_str(), &image), AccessDenied);

    EXPECT_EQ(Load("empty.jpg", {}, &image), UnknownImageFormat);
    EXPECT_EQ(Load("text.jpg", {'h', 'e', 'l', 'l', 'o'}, &image), UnknownImageFormat);
    EXPECT_EQ(image, nullptr);
}

TEST_F(ImageLoad, HugeDeclaredSizesAreOutOfMemoryBeforeAllocating) {
    GpImage* image = nullptr;
    EXPECT_EQ(Load("huge.png", fixtures::PngDeclaring(65535, 65535), &image), OutOfMemory);
    EXPECT_EQ(Load("tall.png", fixtures::PngDeclaring(1, 40000), &image), OutOfMemory);
    EXPECT_EQ(Load("huge.jpg", fixtures::JpegDeclaring(65535, 65535), &image), OutOfMemory);
    EXPECT_EQ(Load("wide.jpg", fixtures::JpegDeclaring(30000, 30000), &image), OutOfMemory);
    EXPECT_EQ(image, nullptr);
}

// One file of each format the decoders take, to be cut short.
std::vector<Bytes> EveryFormatToCut() {
    return {fixtures::Png(), fixtures::Jpeg(fixtures::JpegKind::Progressive), fixtures::Tiff(),
            fixtures::Bmp(), fixtures::Gif()};
}

TEST_F(ImageLoad, TruncatedFilesNeverCrash) {
    const std::vector<Bytes> sources = EveryFormatToCut();
    testing::internal::CaptureStderr();
    for (const Bytes& whole : sources) {
        for (std::size_t length = 0; length < whole.size(); length += 1 + whole.size() / 23) {
            GpImage* image = nullptr;
            const GpStatus status = Load(
                "cut.jpg", Bytes(whole.begin(), whole.begin() + static_cast<long>(length)), &image);
            EXPECT_TRUE(status == Ok || status == UnknownImageFormat)
                << status << " at " << length << " of " << whole.size();
            if (status == Ok) {
                GdipDisposeImage(image);
            } else {
                EXPECT_EQ(image, nullptr);
            }
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "decoder warnings reach stderr";
    // GDI+ refuses a picture cut off in its pixel data rather than showing part of it.
    const Bytes png = fixtures::Png();
    GpImage* image = nullptr;
    EXPECT_EQ(Load("cut.png", Bytes(png.begin(), png.end() - 12), &image), UnknownImageFormat);
    for (const auto kind : {fixtures::JpegKind::Rgb, fixtures::JpegKind::Progressive}) {
        const Bytes jpeg = fixtures::Jpeg(kind);
        EXPECT_EQ(Load("cut.jpg", Bytes(jpeg.begin(), jpeg.end() - 40), &image),
                  UnknownImageFormat);
    }
    EXPECT_EQ(image, nullptr);
}

// A file is read into the buffer the last different file was read into, which keeps the size of
// the largest: a decoder reading past a short file's end reads memory the buffer still owns
// whenever a larger file came before. Here each input lies in a heap block of exactly its
// length, where the sanitizer build sees any read beyond it, whatever was loaded before.
void ExpectDecodedWithinItsBytes(const Bytes& bytes, std::size_t length, const std::string& what) {
    const auto exact = std::make_unique<unsigned char[]>(length);
    std::memcpy(exact.get(), bytes.data(), length);
    cairo_surface_t* pixels = nullptr;
    const GpStatus status = gdiplus_engine::DecodeImage(exact.get(), length, &pixels);
    EXPECT_TRUE(status == Ok || status == UnknownImageFormat || status == OutOfMemory)
        << status << ": " << what << ", " << length << " bytes";
    if (pixels != nullptr) {
        cairo_surface_destroy(pixels);
    }
}

TEST(ImageDecode, EveryCutAndEveryFuzzFindingIsReadWithinItsBytes) {
    const std::vector<Bytes> sources = EveryFormatToCut();
    // Every length through the headers, where the format checks read at fixed offsets.
    constexpr std::size_t HEADERS = 160;
    for (const Bytes& whole : sources) {
        for (std::size_t length = 0; length < whole.size();
             length += length < HEADERS ? 1 : 1 + whole.size() / 23) {
            ExpectDecodedWithinItsBytes(whole, length, "a cut fixture");
        }
    }
    for (const auto& finding :
         std::filesystem::directory_iterator(std::string(QUORVANTIDE_FUZZ_CORPUS) + "/image")) {
        std::ifstream in(finding.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ExpectDecodedWithinItsBytes(bytes, bytes.size(), finding.path().filename().string());
    }
}

}  // namespace
