// Loading image files: decoders chosen by content, and files that must be refused at once.
#include <gif_lib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "fixtures/ImageFixtures.h"
#include "gdiplus/engine/Decoders.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "tests/gdiplus/EngineTestSupport.h"

namespace {

using fixtures::Bytes;

// Gives the loading tests a temporary directory of their own, so that the files one test writes
// cannot be found by another. Files go through the public call, GdipLoadImageFromFile; tests
// further down that need no file name call the decoder directly and do without this class.
class ImageLoad : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        directory_ = MakeTemporaryDirectory();
    }
    // The directory is removed before the base class is torn down, the reverse of the order in
    // SetUp.
    void TearDown() override {
        std::filesystem::remove_all(directory_);
        EngineTest::TearDown();
    }

    // An empty name gives the directory with its trailing slash. Tests that build the last part of
    // a path in UTF-16 use that as their prefix.
    std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }

    // Writes `bytes` as `name` and loads it; the image, if any, is left to the caller.
    GpStatus Load(const std::string& name, const Bytes& bytes, GpImage** image) {
        fixtures::WriteFile(PathOf(name), bytes);
        return LoadExisting(name, image);
    }
    // The out pointer is first set to the non-null value 0x1. A test that later finds nullptr
    // there knows that the call itself cleared it on failure, and that it was not null all along.
    GpStatus LoadExisting(const std::string& name, GpImage** image) const {
        *image = reinterpret_cast<GpImage*>(0x1);
        // The converted name must have a variable of its own, since the call is handed a pointer
        // into it.
        const std::u16string path = Utf16(PathOf(name));
        return GdipLoadImageFromFile(path.c_str(), image);
    }

  private:
    std::string directory_;
};

// The shift binds tighter than the mask, so the value is shifted first: 0xFF336699 with a shift of
// 8 gives 0x66, the green channel. Shift 24 is alpha, 16 red, 8 green and 0 blue.
int Channel(std::uint32_t argb, int shift) {
    return static_cast<int>(argb >> shift & 0xFF);
}

// Compares an unpremultiplied expectation with a stored premultiplied pixel.
void ExpectNear(std::uint32_t premultiplied, std::uint32_t expected, int tolerance) {
    // Alpha has to match exactly; the tolerance is for the colour channels alone, where lossy
    // coding and rounding may differ.
    const int alpha = Channel(expected, 24);
    EXPECT_EQ(Channel(premultiplied, 24), alpha);
    for (int shift : {16, 8, 0}) {
        // Adding 127 before dividing by 255 rounds to the nearest value instead of down. A channel
        // of 201 at alpha 128 is 25728, and (25728 + 127) / 255 gives 101, where plain division
        // would give 100.
        const int want = (Channel(expected, shift) * alpha + 127) / 255;
        EXPECT_NEAR(Channel(premultiplied, shift), want, tolerance) << "channel at bit " << shift;
    }
}

// The encoder is a plain function pointer, which a lambda without captures converts to. That lets
// the JPEG rows fix their kind while the other rows name a fixture function directly.
struct FormatCase {
    const char* name;
    Bytes (*encode)();
    // Passed on to the fixture's ExpectedArgb, so that formats which lose transparency are held to
    // a different expectation from those that keep it.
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
    // The files are all stored as image.jpg, so for PNG, BMP, ICO and TIFF the extension
    // contradicts the content. A decoder chosen by extension would fail those rows.
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        GpImage* image = nullptr;
        ASSERT_EQ(Load("image.jpg", c.encode(), &image), Ok);
        // The sizes are asserted, not merely expected, because the pixel reads below would
        // otherwise use coordinates the image may not have.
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
        // The size field that opens the info header also tells its variant: 12 is the old core
        // header, 40 the common one, and 108 and 124 the later extended ones.
        std::uint32_t infoSize;
        // Zero is the format's way of saying that a palette is full, such as 256 entries at 8
        // bits. The row with 41 has a table shorter than its depth allows.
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
        // Pixels have to match exactly except at 16 bits, where 8 of difference is allowed a
        // channel. Neighbouring 5-bit values lie about 8 apart once widened, since 255 / 31 is
        // roughly 8.2.
        for (int y = 0; y < fixtures::SMALL_SIDE; ++y) {
            for (int x = 0; x < fixtures::SMALL_SIDE; ++x) {
                // 5 and 6 bits widen to 8 by repeating their top bits.
                ExpectNear(PixelAt(image, x, y), fixtures::SmallBmpArgb(c.bits, x, y),
                           c.bits == 16 ? 8 : 0);
            }
        }
        GdipDisposeImage(image);
    }
    // The second icon lists its depths in neither rising nor falling order, with the deepest in
    // the middle. Success and width are what is checked here, not pixels.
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
    // Takes the bytes by value, so the fixture passed in stays unchanged for the next row. The
    // value is stored low byte first, as BMP and ICO need: 257 becomes 01 01 00 00. Using at()
    // makes an offset beyond the fixture throw instead of writing outside it.
    const auto patched = [](Bytes bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes.at(at + static_cast<std::size_t>(i)) =
                static_cast<unsigned char>(value >> (8 * i));
        }
        return bytes;
    };
    // The colour count lies 32 bytes into the info header, which follows the 14-byte file header:
    // offset 46. This holds for the 40-byte headers used below, not for the 12-byte one, which has
    // no such field.
    constexpr std::size_t BMP_COLOURS = 14 + 32;
    // The directory starts with 6 bytes and goes on with entries of 16. In an entry the data size
    // is at 8 and the data offset at 12, so for the first entry they are at 14 and 18 of the file.
    constexpr std::size_t ICO_ENTRY_SIZE = 6 + 8;
    constexpr std::size_t ICO_ENTRY_OFFSET = 6 + 12;
    const Bytes ico = fixtures::IcoOfDepths({32});
    // With a single entry the image data begins right after the directory, at 6 + 16 = 22. An icon
    // of more images would put it further on, so the patches below rely on the one depth given
    // above. Width is 4 bytes into that image's header and the colour count 32.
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
             // Headers take 14 + 40 = 54 bytes and a full table 256 * 4 = 1024, so the table ends
             // at 1078. Cutting at 300 leaves both headers whole and breaks the table partway.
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
             // Byte 4 is the low byte of the entry count. Two hundred entries would need 6 + 200 *
             // 16 = 3206 bytes of directory, while the file still holds a single entry and its
             // image.
             many[4] = 200;
             return many;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GpImage* image = nullptr;
        // These lies count as a damaged file, so the status is UnknownImageFormat even where the
        // claimed numbers are enormous. OutOfMemory is kept for plausible headers with sizes too
        // large, as HugeDeclaredSizesAreOutOfMemoryBeforeAllocating shows.
        EXPECT_EQ(Load("image.jpg", c.bytes, &image), UnknownImageFormat);
        EXPECT_EQ(image, nullptr);
    }
}

TEST_F(ImageLoad, GrayJpegAndGifFirstFrame) {
    GpImage* image = nullptr;
    ASSERT_EQ(Load("gray.jpg", fixtures::Jpeg(fixtures::JpegKind::Gray), &image), Ok);
    // JPEG is lossy, so no fixed grey is expected. Being opaque and having three equal channels is
    // what shows that the single component was spread to red, green and blue.
    const std::uint32_t gray = PixelAt(image, 20, 15);
    EXPECT_EQ(Channel(gray, 24), 255);
    EXPECT_EQ(Channel(gray, 16), Channel(gray, 8));
    EXPECT_EQ(Channel(gray, 8), Channel(gray, 0));
    GdipDisposeImage(image);

    // A GIF stores palette colours without loss, so its pixels are compared exactly. The four
    // values are opaque red, green, blue and white.
    ASSERT_EQ(Load("image.jpg", fixtures::Gif(), &image), Ok);
    EXPECT_EQ(PixelAt(image, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(image, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(image, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(image, 1, 1), 0xFFFFFFFFu);
    GdipDisposeImage(image);
}

TEST_F(ImageLoad, NonAsciiFileName) {
    // The file is created under the raw UTF-8 bytes C3 BC but asked for as the single UTF-16 unit
    // U+00FC, so loading works only if the name is converted to UTF-8 on the way.
    fixtures::WriteFile(PathOf("\xC3\xBC.png"), fixtures::Png());
    const std::u16string path = Utf16(PathOf("")) + u"\u00FC.png";
    GpImage* image = nullptr;
    ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image), Ok);
    GdipDisposeImage(image);
}

// A lone surrogate has no UTF-8: the name is refused, not taken for the U+FFFD file beside it.
TEST_F(ImageLoad, NamesWithoutUtf8AreRefused) {
    // EF BF BD is the UTF-8 form of U+FFFD, the character many converters put in place of what
    // they cannot convert. With this file present, such a converter would open it for a lone
    // surrogate and return Ok.
    fixtures::WriteFile(PathOf("\xEF\xBF\xBD.png"), fixtures::Png());
    const std::u16string folder = Utf16(PathOf(""));
    // The first row proves that the file is there to be mistaken for. The last repeats it after
    // the refusals, so a refused name must not spoil the calls that follow.
    const struct {
        std::u16string path;
        GpStatus expected;
    } cases[] = {
        {folder + u"\uFFFD.png", Ok},
        {folder + char16_t{0xD800} + u".png", InvalidParameter},
        {folder + char16_t{0xDC00} + u".png", InvalidParameter},
        {u"", InvalidParameter},
        {folder + u"\uFFFD.png", Ok},
    };
    for (const auto& c : cases) {
        // The pointer starts out non-null here too, so that the check for nullptr after a refusal
        // means something.
        GpImage* image = reinterpret_cast<GpImage*>(0x1);
        ASSERT_EQ(GdipLoadImageFromFile(c.path.c_str(), &image), c.expected);
        if (c.expected == Ok) {
            GdipDisposeImage(image);
        } else {
            EXPECT_EQ(image, nullptr);
        }
    }
}

// A program may name another file through the same memory: the name is read afresh each time.
TEST_F(ImageLoad, ANameRewrittenInPlaceNamesTheNewFile) {
    fixtures::WriteFile(PathOf("a.png"), fixtures::Png());
    std::u16string path = Utf16(PathOf("a.png"));
    GpImage* image = nullptr;
    ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image), Ok);
    GdipDisposeImage(image);
    // The name ends in the five characters of a.png, so the fifth from the end is the letter.
    // Assigning one unit does not move the string's storage: the call gets the same address with
    // new content, and a result remembered by address would wrongly be Ok. No b.png was written,
    // hence FileNotFound.
    path[path.size() - 5] = u'b';
    image = reinterpret_cast<GpImage*>(0x1);
    EXPECT_EQ(GdipLoadImageFromFile(path.c_str(), &image), FileNotFound);
    EXPECT_EQ(image, nullptr);
}

TEST_F(ImageLoad, FilesThatAreNotImagesAreRefusedAtOnce) {
    GpImage* image = nullptr;
    // LoadExisting is used instead of Load, which would create the file first.
    EXPECT_EQ(LoadExisting("missing.jpg", &image), FileNotFound);
    EXPECT_EQ(image, nullptr);

    // The names end in .jpg although what they name is not a regular file, so the refusal has to
    // come from the kind of file and not from its extension.
    std::filesystem::create_directory(PathOf("directory.jpg"));
    EXPECT_EQ(LoadExisting("directory.jpg", &image), AccessDenied);
    // A FIFO with no writer would block an ordinary open for ever.
    ASSERT_EQ(mkfifo(PathOf("fifo.jpg").c_str(), 0600), 0);
    // The FIFO was created readable and writable for its owner, so AccessDenied is not a matter of
    // its permission bits.
    EXPECT_EQ(LoadExisting("fifo.jpg", &image), AccessDenied);
    EXPECT_EQ(image, nullptr);
    const std::u16string device = u"/dev/zero";
    // This device opens without trouble and never reaches an end, so reading it whole before
    // looking at it would not finish.
    EXPECT_EQ(GdipLoadImageFromFile(device.c_str(), &image), AccessDenied);

    // An empty file and one of five bytes are regular files that open and read normally. Their
    // status is therefore about content, unlike the AccessDenied above, and the format checks must
    // cope with fewer bytes than a signature needs.
    EXPECT_EQ(Load("empty.jpg", {}, &image), UnknownImageFormat);
    EXPECT_EQ(Load("text.jpg", {'h', 'e', 'l', 'l', 'o'}, &image), UnknownImageFormat);
    EXPECT_EQ(image, nullptr);
}

TEST_F(ImageLoad, HugeDeclaredSizesAreOutOfMemoryBeforeAllocating) {
    GpImage* image = nullptr;
    EXPECT_EQ(Load("huge.png", fixtures::PngDeclaring(65535, 65535), &image), OutOfMemory);
    // One pixel by 40000 would take only 160,000 bytes at four a pixel, so this refusal cannot
    // rest on the amount of memory. The side itself is too long: cairo image surfaces end at
    // 32767.
    EXPECT_EQ(Load("tall.png", fixtures::PngDeclaring(1, 40000), &image), OutOfMemory);
    EXPECT_EQ(Load("huge.jpg", fixtures::JpegDeclaring(65535, 65535), &image), OutOfMemory);
    // Here both sides are below 32767, but 30000 * 30000 * 4 is 3.6 billion bytes, so checking the
    // sides alone would not be enough.
    EXPECT_EQ(Load("wide.jpg", fixtures::JpegDeclaring(30000, 30000), &image), OutOfMemory);
    // 8192 x 8192 pixels of 64 16-bit samples in one strip: libtiff's reader would allocate 8 GiB
    // for the strip.
    const std::string finding =
        std::string(QUORVANTIDE_FUZZ_CORPUS) + "/image/tiff-8192-square-64-samples-one-strip";
    std::ifstream in(finding, std::ios::binary);
    const Bytes tiff{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A stream that failed to open yields no bytes, and the load would then report
    // UnknownImageFormat. Stopping here tells a missing corpus file apart from a wrong status.
    ASSERT_FALSE(tiff.empty());
    EXPECT_EQ(Load("strip.tif", tiff, &image), OutOfMemory);
    EXPECT_EQ(image, nullptr);
}

// One file of each format the decoders take, to be cut short.
std::vector<Bytes> EveryFormatToCut() {
    return {fixtures::Png(), fixtures::Jpeg(fixtures::JpegKind::Progressive), fixtures::Tiff(),
            fixtures::Bmp(), fixtures::Gif()};
}

TEST_F(ImageLoad, TruncatedFilesNeverCrash) {
    const std::vector<Bytes> sources = EveryFormatToCut();
    // Capturing must be ended by GetCapturedStderr. The loop uses EXPECT throughout, since an
    // ASSERT would return from the test with stderr still redirected.
    testing::internal::CaptureStderr();
    for (const Bytes& whole : sources) {
        // The step is at least 1, so the loop ends even for tiny files, and it gives at most 23
        // lengths a file. A file of 1000 bytes is cut at 0, 44, 88 and so on up to 968. The full
        // length is not among them.
        for (std::size_t length = 0; length < whole.size(); length += 1 + whole.size() / 23) {
            GpImage* image = nullptr;
            const GpStatus status = Load(
                "cut.jpg", Bytes(whole.begin(), whole.begin() + static_cast<long>(length)), &image);
            // A cut file may still decode, for instance when the cut falls after the data that
            // matters, so Ok is accepted as well. OutOfMemory is not: shortening a small picture
            // must not make it look huge.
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
    // A PNG ends with its IEND chunk, which is exactly 12 bytes: length, type and checksum with no
    // data. So even a picture that lacks nothing but its end marker is refused.
    EXPECT_EQ(Load("cut.png", Bytes(png.begin(), png.end() - 12), &image), UnknownImageFormat);
    // Baseline and progressive files break differently. A cut baseline picture lacks its last
    // rows, while a cut progressive one can have all rows at reduced quality, and both must be
    // refused.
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
    // The length may be zero: new then still returns a non-null pointer, to a block with no
    // readable byte. The caller must not ask for more than the vector holds, as the copy below
    // reads that many bytes from it.
    const auto exact = std::make_unique<unsigned char[]>(length);
    std::memcpy(exact.get(), bytes.data(), length);
    cairo_surface_t* pixels = nullptr;
    const GpStatus status = gdiplus_engine::DecodeImage(exact.get(), length, &pixels);
    // OutOfMemory is accepted here, unlike in the test of cut files above, because fuzz findings
    // may declare sizes that are refused for being too large.
    EXPECT_TRUE(status == Ok || status == UnknownImageFormat || status == OutOfMemory)
        << status << ": " << what << ", " << length << " bytes";
    // The surface is released whenever there is one, whatever the status, so an unexpected status
    // does not add a leak to the failure.
    if (pixels != nullptr) {
        cairo_surface_destroy(pixels);
    }
}

TEST(ImageDecode, EveryCutAndEveryFuzzFindingIsReadWithinItsBytes) {
    const std::vector<Bytes> sources = EveryFormatToCut();
    // Every length through the headers, where the format checks read at fixed offsets.
    constexpr std::size_t HEADERS = 160;
    for (const Bytes& whole : sources) {
        // The step is 1 up to length 160 and a 23rd of the file, plus 1, from there on. This tries
        // each header length without decoding a large fixture thousands of times.
        for (std::size_t length = 0; length < whole.size();
             length += length < HEADERS ? 1 : 1 + whole.size() / 23) {
            ExpectDecodedWithinItsBytes(whole, length, "a cut fixture");
        }
    }
    // Constructing the iterator throws if the corpus directory is missing, so the test then fails
    // instead of passing with nothing read.
    for (const auto& finding :
         std::filesystem::directory_iterator(std::string(QUORVANTIDE_FUZZ_CORPUS) + "/image")) {
        std::ifstream in(finding.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ExpectDecodedWithinItsBytes(bytes, bytes.size(), finding.path().filename().string());
    }
}

}  // namespace

namespace {

// TIFF files of every colour model, depth, alpha, plane layout, strip and tile layout,
// compression and orientation, written with libtiff.
struct TiffLayout {
    // The layouts below use designated initialisers, which must follow the order of declaration.
    // Moving a field here means reordering those that set it.
    const char* name;
    std::uint16_t photometric;
    std::uint16_t bits;
    // Counts the extra sample too: RGB with alpha has 4 samples and grey with alpha 2.
    std::uint16_t samples;
    // The kind of the last sample when it is not a colour (EXTRASAMPLE_*), else NO_EXTRA.
    int extra = NO_EXTRA;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    // Rows a strip, or 0 for tiles of TILE_SIDE.
    std::uint32_t rowsPerStrip = 5;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // Neither side is a multiple of the tile side or of the usual 5 rows a strip. The last strip
    // therefore has 3 rows, and tiles at the right and bottom edges are partly outside the
    // picture.
    int width = 37;
    int height = 23;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // One means no prediction, and the tag is then not written at all.
    std::uint16_t predictor = 1;
    static constexpr int NO_EXTRA = -1;
};
// TIFF requires tile sides to be multiples of 16, so this is the smallest allowed.
constexpr std::uint32_t TILE_SIDE = 16;

// Each sample's value: a pattern that differs from pixel to pixel and sample to sample.
std::uint32_t SampleValue(int x, int y, int sample, int bits) {
    // For x = 2, y = 3 and sample 1 the sum is 74 + 33 + 67 + 6 = 180. At 8 bits that stays 180,
    // at 4 bits the top bits give 11, at 1 bit 1, and at 16 bits 180 * 263 = 47340. The wide
    // depths must be handled before the last branch, where 8 - bits would be negative for them.
    const auto v = static_cast<std::uint32_t>(x * 37 + y * 11 + sample * 67 + (x * y) % 13);
    return bits == 16   ? (v * 263) & 0xFFFF
           : bits == 32 ? v * 2654435761u
                        : (v & 0xFF) >> (8 - bits);
}

// One row of `count` samples from column `x0` on, each of `bits` bits, packed from the high
// bit; `step` samples a pixel, starting with `sample`.
Bytes PackedRow(const TiffLayout& layout, int y, int x0, int pixels, int sample, int step) {
    // Rounds up to whole bytes, since a TIFF row starts on a byte boundary: 37 one-bit samples
    // take (37 + 7) / 8 = 5 bytes. The zero fill matters, because narrow samples are merged in
    // with an OR and leftover bits must stay clear.
    Bytes row(static_cast<std::size_t>((pixels * step * layout.bits + 7) / 8), 0);
    int bit = 0;
    for (int x = x0; x < x0 + pixels; ++x) {
        for (int s = sample; s < sample + step; ++s, bit += layout.bits) {
            // Tiles reach beyond the picture. A tile starting at column 32 covers columns 32 to
            // 47, and from 37 on it is filled with zeros.
            const std::uint32_t value =
                x < layout.width && y < layout.height ? SampleValue(x, y, s, layout.bits) : 0;
            if (layout.bits >= 8) {
                for (int b = 0; b < layout.bits / 8; ++b) {
                    // Samples of 16 and 32 bits in the machine's order, as libtiff writes them.
                    row[static_cast<std::size_t>(bit / 8 + b)] =
                        static_cast<unsigned char>(value >> (8 * b));
                }
            } else {
                // The first sample goes to the high bits. For 2-bit samples the third one has bit
                // = 4, so it is shifted left by 8 - 2 - 4 = 2. Depths of 1, 2 and 4 divide 8, so
                // no sample spans two bytes.
                row[static_cast<std::size_t>(bit / 8)] |=
                    static_cast<unsigned char>(value << (8 - layout.bits - bit % 8));
            }
        }
    }
    return row;
}

// Writes the file at the given path, leaves it there and returns its bytes. Failures are recorded
// with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
Bytes WriteTiff(const TiffLayout& layout, const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (tiff == nullptr) {
        return {};
    }
    // TIFFSetField takes variable arguments, so nothing converts them to the tag's type; the cast
    // makes the int the 32-bit value this tag is read as.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(layout.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(layout.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    // The predictor belongs to the LZW and deflate codecs, as the JPEG tags below belong to
    // theirs. libtiff knows such tags only once the compression has been set, so these calls must
    // stay after that one.
    if (layout.predictor != 1) {
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
    }
    if (layout.compression == COMPRESSION_JPEG) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
        if (layout.photometric == PHOTOMETRIC_YCBCR) {
            // Lets the rows be handed over as RGB, with the conversion to YCbCr left to the codec.
            // Without it libtiff would expect samples already converted and subsampled, which
            // PackedRow does not make.
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    }
    // The layout with five samples leaves this tag out on purpose, so its file does not say what
    // the samples beyond RGB are.
    if (layout.extra != TiffLayout::NO_EXTRA) {
        const auto kind = static_cast<std::uint16_t>(layout.extra);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<std::uint16_t> map;
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        const std::size_t entries = std::size_t{1} << layout.bits;
        // Red, green and blue lie one after another in a single array. For 4 bits there are 16
        // entries each, with green starting at 16 and blue at 32. Entries are 16 bits wide: entry
        // 2 is 2 * 40503 mod 65536 = 15470.
        map.resize(3 * entries);
        for (std::size_t i = 0; i < map.size(); ++i) {
            map[i] = static_cast<std::uint16_t>((i * 40503u) & 0xFFFF);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries,
                     map.data() + 2 * entries);
    }
    const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
    // With planes apart, each sample is written as a picture of its own: RGB gives 3 planes with a
    // step of 1. Otherwise there is one plane whose step is 3, and the samples of a pixel lie
    // together.
    const int planes = separate ? layout.samples : 1;
    const int step = separate ? 1 : layout.samples;
    if (layout.rowsPerStrip != 0) {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        // The plane must be the outer loop and rows must run downward, because a compressed strip
        // is encoded as its rows arrive and cannot be entered out of order.
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < layout.height; ++y) {
                Bytes row = PackedRow(layout, y, 0, layout.width, plane, step);
                EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y),
                                            static_cast<std::uint16_t>(plane)),
                          1);
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, TILE_SIDE);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, TILE_SIDE);
        for (int plane = 0; plane < planes; ++plane) {
            // A picture of 37 x 23 takes 3 x 2 tiles a plane. Each tile is handed over complete,
            // with 16 rows of 16 pixels, even where it passes the edge.
            for (int ty = 0; ty < layout.height; ty += static_cast<int>(TILE_SIDE)) {
                for (int tx = 0; tx < layout.width; tx += static_cast<int>(TILE_SIDE)) {
                    Bytes tile;
                    for (int y = ty; y < ty + static_cast<int>(TILE_SIDE); ++y) {
                        const Bytes row =
                            PackedRow(layout, y, tx, static_cast<int>(TILE_SIDE), plane, step);
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    EXPECT_GE(TIFFWriteTile(tiff, tile.data(), static_cast<std::uint32_t>(tx),
                                            static_cast<std::uint32_t>(ty), 0,
                                            static_cast<std::uint16_t>(plane)),
                              0);
                }
            }
        }
    }
    // Closing writes out the last strip and the directory, so the file can be read back only after
    // this.
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<TiffLayout> EveryTiffLayout() {
    using L = TiffLayout;
    // The JPEG strip layout has 16 rows because libtiff requires strip heights to be a multiple of
    // the coded block height, 16 with its default 2 x 2 subsampling. The usual 5 rows would be
    // refused.
    std::vector<L> layouts = {
        {.name = "1-bit white is zero",
         .photometric = PHOTOMETRIC_MINISWHITE,
         .bits = 1,
         .samples = 1},
        {.name = "2-bit grey, one strip",
         .photometric = PHOTOMETRIC_MINISBLACK,
         .bits = 2,
         .samples = 1,
         .rowsPerStrip = 23},
        {.name = "4-bit grey, LZW, a row a strip",
         .photometric = PHOTOMETRIC_MINISBLACK,
         .bits = 4,
         .samples = 1,
         .compression = COMPRESSION_LZW,
         .rowsPerStrip = 1},
        {.name = "8-bit grey, deflate, tiles",
         .photometric = PHOTOMETRIC_MINISBLACK,
         .bits = 8,
         .samples = 1,
         .compression = COMPRESSION_ADOBE_DEFLATE,
         .rowsPerStrip = 0},
        {.name = "16-bit grey, PackBits",
         .photometric = PHOTOMETRIC_MINISBLACK,
         .bits = 16,
         .samples = 1,
         .compression = COMPRESSION_PACKBITS,
         .rowsPerStrip = 7},
        {.name = "8-bit grey, associated alpha",
         .photometric = PHOTOMETRIC_MINISBLACK,
         .bits = 8,
         .samples = 2,
         .extra = EXTRASAMPLE_ASSOCALPHA},
        {.name = "8-bit grey, unassociated alpha, planes apart",
         .photometric = PHOTOMETRIC_MINISBLACK,
         .bits = 8,
         .samples = 2,
         .extra = EXTRASAMPLE_UNASSALPHA,
         .planar = PLANARCONFIG_SEPARATE},
        {.name = "1-bit palette", .photometric = PHOTOMETRIC_PALETTE, .bits = 1, .samples = 1},
        {.name = "2-bit palette", .photometric = PHOTOMETRIC_PALETTE, .bits = 2, .samples = 1},
        {.name = "4-bit palette, LZW",
         .photometric = PHOTOMETRIC_PALETTE,
         .bits = 4,
         .samples = 1,
         .compression = COMPRESSION_LZW},
        {.name = "8-bit palette, tiles",
         .photometric = PHOTOMETRIC_PALETTE,
         .bits = 8,
         .samples = 1,
         .rowsPerStrip = 0},
        {.name = "8-bit RGB, one strip",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 3,
         .rowsPerStrip = 23},
        {.name = "8-bit RGB, LZW with predictor",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 3,
         .compression = COMPRESSION_LZW,
         .predictor = 2},
        {.name = "16-bit RGB, deflate",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 16,
         .samples = 3,
         .compression = COMPRESSION_ADOBE_DEFLATE,
         .rowsPerStrip = 4},
        {.name = "8-bit RGB, planes apart",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 3,
         .planar = PLANARCONFIG_SEPARATE,
         .rowsPerStrip = 4},
        {.name = "8-bit RGB, tiles, planes apart",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 3,
         .planar = PLANARCONFIG_SEPARATE,
         .rowsPerStrip = 0},
        {.name = "8-bit RGBA, associated",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 4,
         .extra = EXTRASAMPLE_ASSOCALPHA},
        {.name = "8-bit RGBA, unassociated, LZW",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 4,
         .extra = EXTRASAMPLE_UNASSALPHA,
         .compression = COMPRESSION_LZW},
        {.name = "16-bit RGBA, unassociated, tiles, planes apart",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 16,
         .samples = 4,
         .extra = EXTRASAMPLE_UNASSALPHA,
         .planar = PLANARCONFIG_SEPARATE,
         .rowsPerStrip = 0},
        {.name = "8-bit RGB and an unspecified extra sample",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 4,
         .extra = EXTRASAMPLE_UNSPECIFIED},
        {.name = "8-bit RGB, five samples, no extra declared",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 5},
        {.name = "8-bit CMYK", .photometric = PHOTOMETRIC_SEPARATED, .bits = 8, .samples = 4},
        {.name = "8-bit CMYK, planes apart",
         .photometric = PHOTOMETRIC_SEPARATED,
         .bits = 8,
         .samples = 4,
         .planar = PLANARCONFIG_SEPARATE},
        {.name = "JPEG YCbCr",
         .photometric = PHOTOMETRIC_YCBCR,
         .bits = 8,
         .samples = 3,
         .compression = COMPRESSION_JPEG,
         .rowsPerStrip = 16},
        {.name = "JPEG RGB, tiles",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 3,
         .compression = COMPRESSION_JPEG,
         .rowsPerStrip = 0},
        {.name = "32-bit float RGB",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 32,
         .samples = 3,
         .sampleFormat = SAMPLEFORMAT_IEEEFP},
        {.name = "1000 x 700 RGBA, LZW, strips of 64",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 4,
         .extra = EXTRASAMPLE_UNASSALPHA,
         .compression = COMPRESSION_LZW,
         .rowsPerStrip = 64,
         .width = 1000,
         .height = 700},
        {.name = "1000 x 700 RGB, tiles",
         .photometric = PHOTOMETRIC_RGB,
         .bits = 8,
         .samples = 3,
         .rowsPerStrip = 0,
         .width = 1000,
         .height = 700},
    };
    // Adds the eight orientation values, each as strips of 5 rows, as tiles and as one strip of 23
    // rows, the full height: 24 layouts on top of the 28 above.
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        for (const std::uint32_t rows : {5u, 0u, 23u}) {
            L turned = {.name = "8-bit RGBA, turned",
                        .photometric = PHOTOMETRIC_RGB,
                        .bits = 8,
                        .samples = 4,
                        .extra = EXTRASAMPLE_ASSOCALPHA,
                        .rowsPerStrip = rows,
                        .orientation = orientation};
            layouts.push_back(turned);
        }
    }
    return layouts;
}

// What gdk-pixbuf's TIFF loader made of a file: libtiff's RGBA reader over the whole picture,
// top row first, colours held to their alpha; null where that reader fails.
cairo_surface_t* WholePictureReference(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return nullptr;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Widening before the product keeps it from wrapping at 32 bits. Both sizes start at zero, so
    // a file without these tags gives an empty raster.
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    // The final 1 tells libtiff to stop at the first error. A file with lost pixel data then makes
    // the reader fail instead of returning a partly filled raster, and the test expects the
    // decoder to refuse it as well.
    const int read =
        TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1);
    TIFFClose(tiff);
    if (read == 0) {
        return nullptr;
    }
    // Ownership of the surface passes to the caller, who must destroy it.
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    auto* out = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    // One running index serves both buffers because ARGB32 rows take exactly four bytes a pixel,
    // leaving no padding between them.
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::uint32_t abgr = raster[i];
        const std::uint32_t alpha = abgr >> 24;
        // libtiff puts red in the lowest byte and cairo puts blue there, so the outer channels
        // swap: 0x80102030 becomes 0x80302010. Holding a colour to its alpha keeps the pixel valid
        // as premultiplied, so red 0x90 at alpha 0x40 becomes 0x40.
        const auto channel = [&](int shift) { return std::min(abgr >> shift & 0xFF, alpha); };
        out[i] = alpha << 24 | channel(0) << 16 | channel(8) << 8 | channel(16);
    }
    // Cairo must be told that the pixels were written behind its back.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The stride is in bytes, so the row is found before the cast to 32-bit pixels. Coordinates are
// not checked; callers stay inside the surface's size.
std::uint32_t PixelOf(cairo_surface_t* surface, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// The number of pixels where two pictures differ, or -1 when their sizes do.
long DifferentPixels(cairo_surface_t* a, cairo_surface_t* b) {
    const int width = cairo_image_surface_get_width(a);
    const int height = cairo_image_surface_get_height(a);
    if (width != cairo_image_surface_get_width(b) || height != cairo_image_surface_get_height(b)) {
        return -1;
    }
    long differing = 0;
    for (int y = 0; y < height; ++y) {
        // Each surface is walked by its own stride, so only real pixels are compared and not
        // padding. A pixel counts once however many of its channels differ, alpha included.
        const auto* rowA = reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a));
        const auto* rowB = reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b));
        for (int x = 0; x < width; ++x) {
            differing += rowA[x] != rowB[x] ? 1 : 0;
        }
    }
    return differing;
}

TEST(TiffDecode, EveryLayoutGivesThePixelsOfTheWholePictureReader) {
    // Odd and cut files would otherwise print warnings. The handler is set for the whole process
    // and is not put back afterwards.
    TIFFSetWarningHandler(nullptr);
    const std::string directory = MakeTemporaryDirectory();
    int decoded = 0;
    for (const TiffLayout& layout : EveryTiffLayout()) {
        SCOPED_TRACE(testing::Message() << layout.name << ", orientation " << layout.orientation
                                        << ", rows a strip " << layout.rowsPerStrip);
        const std::string path = directory + "/layout.tif";
        const Bytes whole = WriteTiff(layout, path);
        // Cut files too: libtiff writes the directory last, so a cut one has lost it, or its
        // colour map, or keeps them and loses pixel data.
        for (const std::size_t length : {whole.size(), whole.size() * 3 / 4, whole.size() / 2}) {
            SCOPED_TRACE(testing::Message() << length << " bytes of " << whole.size());
            const Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(length));
            // The same path is overwritten with the cut bytes because the reference opens a file
            // while the decoder takes memory. Both must be given the same content.
            fixtures::WriteFile(path, bytes);
            cairo_surface_t* const expected = WholePictureReference(path);
            cairo_surface_t* pixels = nullptr;
            const GpStatus status = gdiplus_engine::DecodeImage(bytes.data(), length, &pixels);
            // This must be an ASSERT: the branch below uses the reference surface whenever the
            // decoder succeeded, and this line guarantees that it is then not null. When both fail
            // there is no surface to compare or destroy.
            ASSERT_EQ(status, expected != nullptr ? Ok : UnknownImageFormat);
            if (status == Ok) {
                // Cut files that happen to decode are left out of the count checked at the end.
                decoded += length == whole.size() ? 1 : 0;
                EXPECT_EQ(DifferentPixels(pixels, expected), 0);
                // ANDing the alphas together leaves 0xFF only if all pixels have it; a single 0x80
                // brings the result down to 0x80. IsKnownOpaque has to agree both ways, so an
                // opaque picture that is not marked as such fails too.
                std::uint32_t everyAlpha = 0xFF;
                for (int y = 0; y < cairo_image_surface_get_height(pixels); ++y) {
                    for (int x = 0; x < cairo_image_surface_get_width(pixels); ++x) {
                        everyAlpha &= PixelOf(pixels, x, y) >> 24;
                    }
                }
                EXPECT_EQ(gdiplus_engine::IsKnownOpaque(pixels), everyAlpha == 0xFF);
                cairo_surface_destroy(pixels);
                cairo_surface_destroy(expected);
            }
        }
    }
    // There are 52 layouts, so at least 41 must decode when whole. Without this the test would
    // also pass if the reader and the decoder both refused everything.
    EXPECT_GT(decoded, 40) << "most layouts decode";
    std::filesystem::remove_all(directory);
}

}  // namespace

namespace {

// GIF files of every kind the first image can take, written with giflib: colour tables global,
// local or none, of 2 to 256 colours, transparency, interlace, images placed inside, across and
// beyond the logical screen, animations, and indices past the table's end.
struct GifLayout {
    const char* name;
    int screenWidth = 37;
    int screenHeight = 23;
    int left = 0;
    int top = 0;
    int width = 37;
    int height = 23;
    // Zero means that no such table is written, here and for the local one. Other counts must be
    // powers of two, or giflib makes no colour map.
    int globalColours = 256;
    int localColours = 0;
    // A negative value leaves out the graphic control block, and with it the transparency.
    int transparent = -1;
    bool interlaced = false;
    int frames = 1;
    // Indices reach this value even where the table is shorter.
    int indexLimit = 256;
    bool withoutColours = false;
};

// The remainder keeps the index below the limit: x = 2, y = 3 in frame 0 gives 14 + 39 + 6 = 59,
// which is 11 for a limit of 16 and 3 for a limit of 4. The frame shifts the pattern, so showing
// the second frame instead of the first would be noticed.
int GifIndex(int x, int y, int frame, int limit) {
    return (x * 7 + y * 13 + frame * 5 + (x * y) % 11) % limit;
}

ColorMapObject* GifColours(int count, int seed) {
    std::vector<GifColorType> colours(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The casts keep the low 8 bits: entry 10 with seed 0 has red 370 - 256 = 114, green 910 -
        // 768 = 142 and blue 130. The seed changes red and blue, so a local table differs from the
        // global one and using the wrong table shows.
        colours[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(i * 37 + seed),
                                                static_cast<GifByteType>(i * 91),
                                                static_cast<GifByteType>(i * 13 + 2 * seed)};
    }
    // giflib copies the colours into a new map, which the caller must free.
    return GifMakeMapObject(count, colours.data());
}

// giflib takes the returned number as the bytes written, and anything short of the count is an
// error to it. UserData is the pointer given to EGifOpen, so that vector has to outlive the file
// handle.
int AppendToBytes(GifFileType* gif, const GifByteType* data, int count) {
    auto* const bytes = static_cast<Bytes*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + count);
    return count;
}

Bytes WriteGif(const GifLayout& layout) {
    Bytes bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendToBytes, &error);
    EXPECT_NE(gif, nullptr);
    // Has to come before the screen descriptor, because the version is part of the signature
    // written along with it. The control block and animation belong to GIF89a.
    EGifSetGifVersion(gif, layout.transparent >= 0 || layout.frames > 1);
    ColorMapObject* global =
        layout.globalColours > 0 ? GifColours(layout.globalColours, 0) : nullptr;
    EXPECT_EQ(EGifPutScreenDesc(gif, layout.screenWidth, layout.screenHeight, 8, 0, global),
              GIF_OK);
    // Freeing at once is fine, as giflib keeps a copy of its own; a null map is accepted too. The
    // same goes for the local map below.
    GifFreeMapObject(global);
    for (int frame = 0; frame < layout.frames; ++frame) {
        if (layout.transparent >= 0) {
            // The 1 sets the transparency flag, 10 and 0 are the delay with its low byte first, in
            // hundredths of a second, and the last byte is the transparent index. The block
            // applies to the image that follows, so it has to precede the descriptor.
            const GifByteType control[4] = {1, 10, 0, static_cast<GifByteType>(layout.transparent)};
            EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
        }
        ColorMapObject* local =
            layout.localColours > 0 ? GifColours(layout.localColours, 50 + frame) : nullptr;
        EXPECT_EQ(EGifPutImageDesc(gif, layout.left, layout.top, layout.width, layout.height,
                                   layout.interlaced, local),
                  GIF_OK);
        GifFreeMapObject(local);
        // giflib records the interlace flag but writes lines as they come, so the rows must be
        // supplied in interlaced order. For a height of 10 the passes give 0, 8, then 4, then 2,
        // 6, then 1, 3, 5, 7, 9.
        const std::vector<int> order = [&] {
            std::vector<int> rows;
            if (!layout.interlaced) {
                for (int y = 0; y < layout.height; ++y) {
                    rows.push_back(y);
                }
                return rows;
            }
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
                for (int y = start; y < layout.height; y += step) {
                    rows.push_back(y);
                }
            }
            return rows;
        }();
        std::vector<GifPixelType> line(static_cast<std::size_t>(layout.width));
        for (const int y : order) {
            for (int x = 0; x < layout.width; ++x) {
                // The index is worked out from the row's place in the picture and not from its
                // turn in the file, so an interlaced picture shows the same pattern as a plain
                // one.
                line[static_cast<std::size_t>(x)] =
                    static_cast<GifPixelType>(GifIndex(x, y, frame, layout.indexLimit));
            }
            EXPECT_EQ(EGifPutLine(gif, line.data(), layout.width), GIF_OK);
        }
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    if (layout.withoutColours) {
        // giflib writes no image without colours: its global table is taken out afterwards.
        constexpr std::size_t SCREEN_END = 13;
        // The signature and screen descriptor take 6 + 7 = 13 bytes, and the table follows them.
        // The low three bits of byte 10 hold n for a table of 2^(n+1) colours of 3 bytes: for 4
        // colours n is 1 and the table is 3 << 2 = 12 bytes.
        const std::size_t table = 3u << ((bytes[10] & 7) + 1);
        // Clears the flag that announces a global table. Removing the bytes without this would
        // make a reader take the image data for colours.
        bytes[10] &= 0x7F;
        bytes.erase(bytes.begin() + SCREEN_END,
                    bytes.begin() + SCREEN_END + static_cast<long>(table));
    }
    return bytes;
}

std::vector<GifLayout> EveryGifLayout() {
    // Fields not named keep the defaults, a 37 x 23 image that fills its screen. The image across
    // the corner covers columns 30 to 49 and rows 20 to 29, so part of it lies outside, while the
    // one at 40, 30 has no pixel on the screen.
    return {
        {.name = "256 colours"},
        {.name = "4 colours", .globalColours = 4, .indexLimit = 4},
        {.name = "2 colours, GIF87a", .globalColours = 2, .indexLimit = 2},
        {.name = "local colours only", .globalColours = 0, .localColours = 16, .indexLimit = 16},
        {.name = "local colours over global ones",
         .globalColours = 8,
         .localColours = 8,
         .indexLimit = 8},
        {.name = "no colours at all", .globalColours = 4, .indexLimit = 4, .withoutColours = true},
        {.name = "transparent index", .globalColours = 16, .transparent = 3, .indexLimit = 16},
        {.name = "transparent index never used",
         .globalColours = 16,
         .transparent = 200,
         .indexLimit = 16},
        {.name = "interlaced", .interlaced = true},
        {.name = "interlaced, 1000 x 700",
         .screenWidth = 1000,
         .screenHeight = 700,
         .width = 1000,
         .height = 700,
         .interlaced = true},
        {.name = "image inside the screen", .left = 5, .top = 3, .width = 20, .height = 10},
        {.name = "image across the screen's corner",
         .left = 30,
         .top = 20,
         .width = 20,
         .height = 10},
        {.name = "image beyond the screen", .left = 40, .top = 30, .width = 4, .height = 4},
        {.name = "image larger than the screen", .width = 50, .height = 40},
        {.name = "small image on a large screen",
         .screenWidth = 2000,
         .screenHeight = 1500,
         .left = 100,
         .top = 50,
         .width = 2,
         .height = 2},
        {.name = "two frames", .transparent = 5, .frames = 2},
        {.name = "indices past a 4-colour table", .globalColours = 4, .indexLimit = 16},
    };
}

// Pixels and statuses as gdk-pixbuf's GIF loader gives them, for every layout whole and cut.
TEST(GifDecode, EveryLayoutGivesThePixelsOfGdkPixbuf) {
    for (const GifLayout& layout : EveryGifLayout()) {
        SCOPED_TRACE(layout.name);
        const Bytes whole = WriteGif(layout);
        // One byte less takes off the trailer alone. Thirteen bytes end right after the screen
        // descriptor, and twenty go a little beyond it, before any image is complete.
        for (const std::size_t length : {whole.size(), whole.size() - 1, whole.size() * 3 / 4,
                                         whole.size() / 2, std::size_t{13}, std::size_t{20}}) {
            SCOPED_TRACE(testing::Message() << length << " bytes of " << whole.size());
            const Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(length));
            cairo_surface_t* expected = nullptr;
            // The expected result comes from gdk-pixbuf at run time instead of from stored pixels,
            // so both sides see the same bytes and the test follows the library installed.
            const GpStatus expectedStatus =
                gdiplus_engine::DecodeWithPixbuf("gif", bytes.data(), bytes.size(), &expected);
            cairo_surface_t* pixels = nullptr;
            const GpStatus status =
                gdiplus_engine::DecodeImage(bytes.data(), bytes.size(), &pixels);
            // An EXPECT lets the test go on to the clean-up below, where an ASSERT would leave the
            // surfaces undestroyed.
            EXPECT_EQ(status, expectedStatus);
            if (status == Ok && expectedStatus == Ok) {
                EXPECT_EQ(DifferentPixels(pixels, expected), 0);
                // The opaque mark is compared with the one on the reference surface, not worked
                // out from the pixels as in the TIFF test.
                EXPECT_EQ(gdiplus_engine::IsKnownOpaque(pixels),
                          gdiplus_engine::IsKnownOpaque(expected));
            }
            // The two may differ in outcome, so each is checked for null by itself.
            for (cairo_surface_t* surface : {pixels, expected}) {
                if (surface != nullptr) {
                    cairo_surface_destroy(surface);
                }
            }
        }
    }
}

}  // namespace
