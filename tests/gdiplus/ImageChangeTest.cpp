// A picture answered from what was kept is the file as it is now: every way of changing what
// `data/image.jpg` names, or its bytes, shows on the very next load, and an unchanged file is
// not read again.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/loop.h>
#include <linux/magic.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "fixtures/ImageFixtures.h"
#include "gdiplus/engine/Decoders.h"
#include "gdiplus/engine/KeptImageFile.h"
#include "render/Owners.h"
#include "tests/gdiplus/EngineTestSupport.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

constexpr int SIDE = 256;
constexpr std::uint32_t OLD_GREY = 0x40;
constexpr std::uint32_t NEW_GREY = 0xC0;

// An uncompressed 24-bit BMP, every pixel (grey, grey, grey): 192 KiB, many rolling slices.
Bytes GreyBmp(unsigned char grey, int side = SIDE) {
    constexpr std::size_t HEADERS = 54;
    Bytes bmp(HEADERS + static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 3, grey);
    std::fill(bmp.begin(), bmp.begin() + HEADERS, 0);
    const auto put32 = [&bmp](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            bmp[at + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, HEADERS);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(side));
    put32(22, static_cast<std::uint32_t>(side));
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

// Where the pixel LoadedGrey looks at lies in the file: bitmaps keep their rows bottom up. The
// side is a multiple of 4, so that no row is padded.
constexpr std::size_t MiddlePixelAt(int side = SIDE) {
    const auto s = static_cast<std::size_t>(side);
    return 54 + (s / 2 - 1) * s * 3 + s / 2 * 3;
}

std::uint32_t Opaque(std::uint32_t grey) {
    return 0xFF000000u | grey << 16 | grey << 8 | grey;
}

// Writes `bytes` over the file's start without truncating it, as an editor saving in place does.
void WriteInPlace(const fs::path& path, const Bytes& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// The same, then the modification time set back: only the bytes tell the change.
void WriteInPlaceKeepingTime(const fs::path& path, const Bytes& bytes) {
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    WriteInPlace(path, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The grey of the picture data/image.jpg names now, a GreyBmp of `side`; 0 when it does not load.
std::uint32_t LoadedGrey(int side = SIDE) {
    ImageOwner image;
    const std::u16string path = Utf16("data/image.jpg");
    if (GdipLoadImageFromFile(path.c_str(), &image.handle) != Ok) {
        return 0;
    }
    const std::uint32_t pixel = PixelAt(image.handle, side / 2, side / 2);
    return pixel == Opaque(OLD_GREY) ? OLD_GREY : pixel == Opaque(NEW_GREY) ? NEW_GREY : 1;
}

// Runs in a folder of its own, which holds data/image.jpg with the old grey.
class ImageChange : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        root_ = MakeTemporaryDirectory();
        previous_ = fs::current_path();
        fs::current_path(root_);
        fs::create_directory("data");
        fixtures::WriteFile("data/image.jpg", GreyBmp(OLD_GREY));
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(root_);
        EngineTest::TearDown();
    }

    // Loads the old picture often enough that it is answered from what was kept.
    static void LoadUntilKept(int side = SIDE) {
        for (int load = 0; load < 3; ++load) {
            ASSERT_EQ(LoadedGrey(side), OLD_GREY);
        }
    }

  private:
    std::string root_;
    fs::path previous_;
};

struct Change {
    const char* name;
    void (*prepare)();  // before the old picture is first loaded
    void (*make)();
    std::uint32_t expected;  // the grey the next load gives, 0 for none
};

void Nothing() {}

void LinkElsewhere() {
    fs::create_directory("elsewhere");
    fs::create_hard_link("data/image.jpg", "elsewhere/link.jpg");
}

void DataAsLinkToFirst() {
    fs::rename("data", "first");
    fs::create_directory("second");
    fixtures::WriteFile("second/image.jpg", GreyBmp(NEW_GREY));
    fs::create_directory_symlink("first", "data");
}

void SecondFolderWithNewPicture() {
    fs::create_directories("second/data");
    fixtures::WriteFile("second/data/image.jpg", GreyBmp(NEW_GREY));
}

const Change CHANGES[] = {
    {"RewrittenInPlace", Nothing, [] { WriteInPlace("data/image.jpg", GreyBmp(NEW_GREY)); },
     NEW_GREY},
    {"RewrittenInPlaceWithTheSameSizeAndTime", Nothing,
     [] { WriteInPlaceKeepingTime("data/image.jpg", GreyBmp(NEW_GREY)); }, NEW_GREY},
    {"RewrittenThroughAHardLinkElsewhere", LinkElsewhere,
     [] { WriteInPlaceKeepingTime("elsewhere/link.jpg", GreyBmp(NEW_GREY)); }, NEW_GREY},
    {"ReplacedByARename", Nothing,
     [] {
         fixtures::WriteFile("data/next", GreyBmp(NEW_GREY));
         fs::rename("data/next", "data/image.jpg");
     },
     NEW_GREY},
    {"Truncated", Nothing, [] { fs::resize_file("data/image.jpg", 0); }, 0},
    {"ExtendedWithANewPicture", Nothing,
     [] {
         Bytes longer = GreyBmp(NEW_GREY);
         longer.resize(longer.size() + 5000, 0);
         WriteInPlace("data/image.jpg", longer);
     },
     NEW_GREY},
    {"DeletedAndRecreated", Nothing,
     [] {
         struct stat before {};
         stat("data/image.jpg", &before);
         fs::remove("data/image.jpg");
         fixtures::WriteFile("data/image.jpg", GreyBmp(NEW_GREY));
         const timespec times[2] = {before.st_atim, before.st_mtim};
         utimensat(AT_FDCWD, "data/image.jpg", times, 0);
     },
     NEW_GREY},
    {"Deleted", Nothing, [] { fs::remove("data/image.jpg"); }, 0},
    {"DataFolderRenamedAway", Nothing,
     [] {
         fs::rename("data", "old");
         fs::create_directory("data");
         fixtures::WriteFile("data/image.jpg", GreyBmp(NEW_GREY));
     },
     NEW_GREY},
    {"DataFolderSwappedWithAnother", Nothing,
     [] {
         fs::create_directory("incoming");
         fixtures::WriteFile("incoming/image.jpg", GreyBmp(NEW_GREY));
         ASSERT_EQ(renameat2(AT_FDCWD, "incoming", AT_FDCWD, "data", RENAME_EXCHANGE), 0);
     },
     NEW_GREY},
    {"DataLinkSwitchedToAnotherFolder", DataAsLinkToFirst,
     [] {
         fs::create_directory_symlink("second", "data.next");
         fs::rename("data.next", "data");
     },
     NEW_GREY},
    {"WorkingFolderChanged", SecondFolderWithNewPicture, [] { fs::current_path("second"); },
     NEW_GREY},
    {"Touched", Nothing, [] { utimensat(AT_FDCWD, "data/image.jpg", nullptr, 0); }, OLD_GREY},
};

void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

class ImageChangeTable : public ImageChange, public ::testing::WithParamInterface<Change> {};

TEST_P(ImageChangeTable, ShowsOnTheNextLoad) {
    const Change& change = GetParam();
    change.prepare();
    LoadUntilKept();
    change.make();
    EXPECT_EQ(LoadedGrey(), change.expected);
    EXPECT_EQ(LoadedGrey(), change.expected) << "the second load after the change";
}

INSTANTIATE_TEST_SUITE_P(Changes, ImageChangeTable, ::testing::ValuesIn(CHANGES),
                         [](const ::testing::TestParamInfo<Change>& test) {
                             return std::string(test.param.name);
                         });

constexpr uid_t NOBODY = 65534;

// A file made unreadable is refused from the next load on: every load opens it. Root reads any
// file whatever its mode, so a root test runs it in a child that has become nobody.
TEST_F(ImageChange, AFileMadeUnreadableIsRefusedOnTheNextLoad) {
    const auto refusedOnceUnreadable = [] {
        const std::u16string path = Utf16("data/image.jpg");
        ImageOwner image;
        const bool oldFirst = LoadedGrey() == OLD_GREY && LoadedGrey() == OLD_GREY;
        chmod("data/image.jpg", 0);
        return oldFirst && GdipLoadImageFromFile(path.c_str(), &image.handle) == AccessDenied &&
               LoadedGrey() == 0;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(refusedOnceUnreadable());
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (const char* owned : {".", "data", "data/image.jpg"}) {
            if (chown(owned, NOBODY, NOBODY) != 0) {
                _exit(2);
            }
        }
        if (setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0) {
            _exit(2);
        }
        _exit(refusedOnceUnreadable() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the unreadable file loaded; 2: could not become nobody";
}

// data/image.jpg mapped for writing, every page of it already written through the map: a further
// write changes neither a time nor raises a notification, until the kernel writes the pages back.
class MappedImage {
  public:
    MappedImage() {
        const int fd = open("data/image.jpg", O_RDWR | O_CLOEXEC);
        struct stat info {};
        fstat(fd, &info);
        size_ = static_cast<std::size_t>(info.st_size);
        map_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        // A byte of each page written back onto itself: the first write to a page, which
        // updates the file's times.
        for (std::size_t at = 0; map_ != MAP_FAILED && at < size_; at += 4096) {
            volatile unsigned char* const byte = static_cast<unsigned char*>(map_) + at;
            *byte = *byte;
        }
    }
    ~MappedImage() {
        if (map_ != MAP_FAILED) {
            munmap(map_, size_);
        }
    }
    MappedImage(const MappedImage&) = delete;
    MappedImage& operator=(const MappedImage&) = delete;
    bool Mapped() const { return map_ != MAP_FAILED; }
    // The middle pixel only, in one slice of the file, in the new grey.
    void PaintTheMiddlePixel(int side = SIDE) const {
        std::memset(static_cast<unsigned char*>(map_) + MiddlePixelAt(side), NEW_GREY, 3);
    }

  private:
    std::size_t size_ = 0;
    void* map_ = MAP_FAILED;
};

// A write through a shared memory map raises no notification and need not touch any time the
// file shows: the rolling compare finds it within one round of slices, which a file of fewer
// slices than ROLLING_SLICES spreads over as many loads. Pictures of one page, two, a few and
// the most slices there are.
class SharedMapWrite : public ImageChange, public ::testing::WithParamInterface<int> {};

TEST_P(SharedMapWrite, ShowsWithinOneRoundOfSlices) {
    const int side = GetParam();
    fixtures::WriteFile("data/image.jpg", GreyBmp(OLD_GREY, side));
    const MappedImage mapped;
    ASSERT_TRUE(mapped.Mapped());
    LoadUntilKept(side);
    mapped.PaintTheMiddlePixel(side);
    std::size_t loads = 1;
    while (LoadedGrey(side) != NEW_GREY && loads <= gdiplus_engine::ROLLING_SLICES) {
        ++loads;
    }
    EXPECT_LE(loads, gdiplus_engine::ROLLING_SLICES) << "a picture of side " << side;
}

INSTANTIATE_TEST_SUITE_P(Sides, SharedMapWrite, ::testing::Values(28, 40, 64, 96, SIDE));

// Without a descriptor to spare for an inotify instance, every load reads and compares the file
// in full, so that even a change nothing reports shows on the next load. In a child process,
// which closes its copy of its parent's instance and cannot make its own.
TEST_F(ImageChange, WithoutADescriptorForAWatchEveryLoadComparesInFull) {
    LoadUntilKept();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const MappedImage mapped;
        const rlimit few = {256, 256};
        if (!mapped.Mapped() || setrlimit(RLIMIT_NOFILE, &few) != 0) {
            _exit(2);
        }
        while (dup(STDERR_FILENO) >= 0) {
        }
        const bool oldFirst = LoadedGrey() == OLD_GREY && LoadedGrey() == OLD_GREY;
        mapped.PaintTheMiddlePixel();
        _exit(oldFirst && LoadedGrey() == NEW_GREY ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a load in the child gave the wrong picture";
}

constexpr int NO_RIGHT = 77;

// Runs `body` in a child process with a private mount namespace and gives its exit status;
// NO_RIGHT where this process may not make one, -1 where the child did not end by itself.
int InPrivateMountNamespace(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(NO_RIGHT);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A file system mounted over data/ and what it shows there, before it is unmounted again.
struct MountOver {
    const char* name;
    bool (*mount)();
    void (*change)();         // once mounted
    std::uint32_t unmounted;  // the grey data/image.jpg shows once unmounted again
};

void NewPictureInPlace() {
    WriteInPlace("data/image.jpg", GreyBmp(NEW_GREY));
}

bool OverlayOn(const char* layers) {
    fs::create_directories("layers/upper");
    fs::create_directories("layers/work");
    fs::create_directories("layers/empty");
    return mount("overlay", "data", "overlay", 0, layers) == 0;
}

const MountOver MOUNTS_OVER[] = {
    {"Tmpfs", [] { return mount("tmpfs", "data", "tmpfs", 0, "size=1m") == 0; },
     [] { fixtures::WriteFile("data/image.jpg", GreyBmp(NEW_GREY)); }, OLD_GREY},
    {"BindOfAnotherFolder",
     [] {
         fs::create_directory("other");
         fixtures::WriteFile("other/image.jpg", GreyBmp(NEW_GREY));
         return mount("other", "data", nullptr, MS_BIND, nullptr) == 0;
     },
     [] {}, OLD_GREY},
    // The write copies the file up into the upper layer; the lower one, data/ itself, stays.
    {"OverlayCopiedUp",
     [] { return OverlayOn("lowerdir=data,upperdir=layers/upper,workdir=layers/work"); },
     NewPictureInPlace, OLD_GREY},
    // The overlay's file is data/image.jpg itself, written through the overlay; without xino some
    // kernels give it the upper layer's own device and inode, those of the file kept.
    {"OverlayOverItsOwnUpperLayer",
     [] { return OverlayOn("lowerdir=layers/empty,upperdir=data,workdir=layers/work,xino=off"); },
     NewPictureInPlace, NEW_GREY},
};

void PrintTo(const MountOver& mountOver, std::ostream* out) {
    *out << mountOver.name;
}

class MountOverTheDataFolder : public ImageChange,
                               public ::testing::WithParamInterface<MountOver> {};

// In a private mount namespace of a child process (which also makes its own notifications, not
// reading its parent's).
TEST_P(MountOverTheDataFolder, ShowsOnTheNextLoadAndGoesWithItsUnmount) {
    LoadUntilKept();
    const int status = InPrivateMountNamespace([] {
        const bool oldBefore = LoadedGrey() == OLD_GREY && LoadedGrey() == OLD_GREY;
        if (!GetParam().mount()) {
            return NO_RIGHT;
        }
        GetParam().change();
        const bool newAfter = LoadedGrey() == NEW_GREY && LoadedGrey() == NEW_GREY;
        umount("data");
        return oldBefore && newAfter && LoadedGrey() == GetParam().unmounted ? 0 : 1;
    });
    if (status == NO_RIGHT) {
        GTEST_SKIP() << "no right to make a mount namespace and mount there";
    }
    EXPECT_EQ(status, 0) << "a load in the child gave the wrong picture";
    EXPECT_EQ(LoadedGrey(), GetParam().unmounted) << "the parent after its child";
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountOverTheDataFolder, ::testing::ValuesIn(MOUNTS_OVER),
                         [](const ::testing::TestParamInfo<MountOver>& test) {
                             return std::string(test.param.name);
                         });

// The block of the file behind `fd` that holds byte `at`, and the file system's block size; the
// kernel's own numbers (linux/fs.h, which clashes with sys/mount.h).
constexpr unsigned long BLOCK_OF_FILE_BLOCK = _IO(0x00, 1);     // FIBMAP
constexpr unsigned long FILE_SYSTEM_BLOCK_SIZE = _IO(0x00, 2);  // FIGETBSZ

// Where byte `at` of the open file lies on its device; -1 where the file system does not say.
off_t DeviceOffsetOf(int fd, off_t at) {
    int blockSize = 0;
    if (ioctl(fd, FILE_SYSTEM_BLOCK_SIZE, &blockSize) != 0 || blockSize <= 0) {
        return -1;
    }
    int block = static_cast<int>(at / blockSize);
    if (ioctl(fd, BLOCK_OF_FILE_BLOCK, &block) != 0 || block <= 0) {
        return -1;
    }
    return off_t{block} * blockSize + at % blockSize;
}

// An ext4 file system in the file `image`, on a loop device of its own that goes away with the
// process, mounted on data/ (a block device keeps its number from one mount to the next).
class LoopFileSystem {
  public:
    ~LoopFileSystem() {
        if (device_ >= 0) {
            close(device_);
        }
    }
    bool Make() {
        if (!MadeImage()) {
            return false;
        }
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int number = control < 0 ? -1 : ioctl(control, LOOP_CTL_GET_FREE);
        if (control >= 0) {
            close(control);
        }
        path_ = "/dev/loop" + std::to_string(number);
        device_ = number < 0 ? -1 : open(path_.c_str(), O_RDWR | O_CLOEXEC);
        const int image = open("image", O_RDWR | O_CLOEXEC);
        loop_config config{};
        config.fd = static_cast<std::uint32_t>(image);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        const bool attached =
            device_ >= 0 && image >= 0 && ioctl(device_, LOOP_CONFIGURE, &config) == 0;
        if (image >= 0) {
            close(image);
        }
        return attached && Mount();
    }
    bool Mount() const { return mount(path_.c_str(), "data", "ext4", 0, nullptr) == 0; }

  private:
    static bool MadeImage() {
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execlp("mkfs.ext4", "mkfs.ext4", "-q", "-F", "image", "8M", nullptr);
            _exit(127);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    std::string path_;
    int device_ = -1;
};

// data/image.jpg's middle pixel changed on the device while its file system is unmounted, and
// the file system mounted again: the same device number, inode, size and times, other bytes.
// Only the end of the file system, reported to the watch, tells the file from the one kept.
int ChangedWhileUnmounted(int unmountFlags) {
    LoopFileSystem system;
    if (!system.Make()) {
        return NO_RIGHT;
    }
    const Bytes old = GreyBmp(OLD_GREY);
    fixtures::WriteFile("data/image.jpg", old);
    struct stat before {};
    const int fd = open("data/image.jpg", O_RDONLY | O_CLOEXEC);
    const off_t middle = DeviceOffsetOf(fd, MiddlePixelAt());
    fstat(fd, &before);
    close(fd);
    if (middle < 0) {
        return 2;
    }
    for (int load = 0; load < 3; ++load) {
        if (LoadedGrey() != OLD_GREY) {
            return 3;
        }
    }
    const int image = open("image", O_WRONLY | O_CLOEXEC);
    const unsigned char grey[3] = {NEW_GREY, NEW_GREY, NEW_GREY};
    if (umount2("data", unmountFlags) != 0 || image < 0 ||
        pwrite(image, grey, sizeof grey, middle) != static_cast<ssize_t>(sizeof grey)) {
        return 4;
    }
    close(image);
    struct stat after {};
    if (!system.Mount() || stat("data/image.jpg", &after) != 0 || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino || after.st_size != before.st_size ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
        after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
        return 5;
    }
    return LoadedGrey() == NEW_GREY ? 0 : 1;
}

struct Unmount {
    const char* name;
    int flags;
};

void PrintTo(const Unmount& unmount, std::ostream* out) {
    *out << unmount.name;
}

class RemountedFileSystem : public ImageChange, public ::testing::WithParamInterface<Unmount> {};

TEST_P(RemountedFileSystem, ChangedWhileUnmountedShowsOnTheNextLoad) {
    const int status =
        InPrivateMountNamespace([] { return ChangedWhileUnmounted(GetParam().flags); });
    if (status == NO_RIGHT) {
        GTEST_SKIP() << "no right to make a mount namespace and a loop device, or no mkfs.ext4";
    }
    EXPECT_EQ(status, 0) << "1: the old picture after the remount; 2-5: the set-up failed";
}

const Unmount UNMOUNTS[] = {{"Unmounted", 0}, {"DetachedLazily", MNT_DETACH}};

INSTANTIATE_TEST_SUITE_P(Unmounts, RemountedFileSystem, ::testing::ValuesIn(UNMOUNTS),
                         [](const ::testing::TestParamInfo<Unmount>& test) {
                             return std::string(test.param.name);
                         });

// A JPEG decoded into the memory its predecessor of the same size let go of: every pixel is the
// new picture's, whatever came before, a refused file included.
TEST_F(ImageChange, AJpegReplacedByOneOfItsSizeShowsOnlyItsOwnPixels) {
    Bytes cut = fixtures::Jpeg(fixtures::JpegKind::Rgb);
    cut.resize(cut.size() / 2);
    const Bytes files[] = {
        fixtures::Jpeg(fixtures::JpegKind::Rgb), fixtures::Jpeg(fixtures::JpegKind::Gray), cut,
        fixtures::Jpeg(fixtures::JpegKind::Cmyk), fixtures::Jpeg(fixtures::JpegKind::Rgb)};
    for (const Bytes& bytes : files) {
        fixtures::WriteFile("data/next", bytes);
        fs::rename("data/next", "data/image.jpg");
        cairo_surface_t* expected = nullptr;
        const GpStatus expectedStatus =
            gdiplus_engine::DecodeImage(bytes.data(), bytes.size(), &expected);
        ImageOwner image;
        const std::u16string path = Utf16("data/image.jpg");
        ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image.handle), expectedStatus);
        for (int y = 0; expected != nullptr && y < fixtures::HEIGHT; ++y) {
            for (int x = 0; x < fixtures::WIDTH; ++x) {
                std::uint32_t want = 0;
                std::memcpy(&want,
                            cairo_image_surface_get_data(expected) +
                                y * cairo_image_surface_get_stride(expected) + 4 * x,
                            sizeof want);
                ASSERT_EQ(PixelAt(image.handle, x, y), want) << "(" << x << ", " << y << ")";
            }
        }
        cairo_surface_destroy(expected);
    }
}

// The inotify watches this process holds, over all its instances.
int WatchesHeld() {
    int watches = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);) {
            watches += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
        }
    }
    return watches;
}

// A file replaced many times, each one it replaced still alive under another name, leaves one
// watch, on the file of the moment.
TEST_F(ImageChange, AFileReplacedManyTimesLeavesOneWatch) {
    fs::create_directory("replaced");
    for (int replacement = 0; replacement < 20; ++replacement) {
        fs::create_hard_link("data/image.jpg", "replaced/" + std::to_string(replacement));
        fixtures::WriteFile("data/next", GreyBmp(replacement % 2 == 0 ? NEW_GREY : OLD_GREY));
        fs::rename("data/next", "data/image.jpg");
        ASSERT_EQ(LoadedGrey(), replacement % 2 == 0 ? NEW_GREY : OLD_GREY);
    }
    EXPECT_LE(WatchesHeld(), 1);
}

// The bytes this process has read so far, as the kernel counts them.
std::size_t BytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::size_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

bool OnAFileSystemThatReportsEveryChange() {
    struct statfs system {};
    if (statfs(".", &system) != 0) {
        return false;
    }
    const auto type = static_cast<unsigned long>(system.f_type);
    return type == EXT4_SUPER_MAGIC || type == TMPFS_MAGIC || type == XFS_SUPER_MAGIC ||
           type == BTRFS_SUPER_MAGIC || type == F2FS_SUPER_MAGIC;
}

struct Unchanged {
    const char* name;
    Bytes (*bytes)();
    GpStatus status;
};

// An unchanged file, decoded or refused, costs the loads that follow a slice of it each, not a
// read of all of it.
void PrintTo(const Unchanged& file, std::ostream* out) {
    *out << file.name;
}

class UnchangedFile : public ImageChange, public ::testing::WithParamInterface<Unchanged> {};

TEST_P(UnchangedFile, IsNotReadAgain) {
    if (!OnAFileSystemThatReportsEveryChange()) {
        GTEST_SKIP() << "the temporary folder's file system always gets the full compare";
    }
    const Bytes bytes = GetParam().bytes();
    fixtures::WriteFile("data/image.jpg", bytes);
    const std::u16string path = Utf16("data/image.jpg");
    constexpr int LOADS = 20;
    std::size_t before = 0;
    for (int load = 0; load <= LOADS; ++load) {
        if (load == 1) {
            before = BytesReadByThisProcess();
        }
        ImageOwner image;
        ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image.handle), GetParam().status);
    }
    const std::size_t read = BytesReadByThisProcess() - before;
    EXPECT_LT(read, LOADS * (bytes.size() / gdiplus_engine::ROLLING_SLICES + 8192))
        << "of " << LOADS << " loads of " << bytes.size() << " bytes";
}

const Unchanged UNCHANGED[] = {
    {"Picture", [] { return GreyBmp(OLD_GREY); }, Ok},
    {"Refusal",
     [] {
         Bytes jpeg = fixtures::JpegDeclaring(9000, 8000);
         jpeg.resize(jpeg.size() + 400000, 0);
         return jpeg;
     },
     OutOfMemory},
};

INSTANTIATE_TEST_SUITE_P(Files, UnchangedFile, ::testing::ValuesIn(UNCHANGED),
                         [](const ::testing::TestParamInfo<Unchanged>& test) {
                             return std::string(test.param.name);
                         });

// The bytes the C library's allocator has handed out and not had back; 0 where another allocator
// (a sanitizer's) serves the program.
std::size_t BytesAllocated() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

bool AllocatorCounts() {
    constexpr std::size_t PROBE = std::size_t{1} << 20;
    const std::size_t before = BytesAllocated();
    void* volatile probe = std::malloc(PROBE);  // volatile: an allocation made, not elided
    const bool counted = BytesAllocated() >= before + PROBE;
    std::free(probe);
    return counted;
}

// A picture whose file goes away leaves nothing of it behind: its pixels, and its bytes kept
// for the next compare.
TEST_F(ImageChange, APictureWhoseFileGoesAwayLeavesNoMemoryBehind) {
    if (!AllocatorCounts()) {
        GTEST_SKIP() << "the allocator in use does not count what it hands out";
    }
    constexpr int LARGE_SIDE = 1024;
    const Bytes large = GreyBmp(OLD_GREY, LARGE_SIDE);
    fixtures::WriteFile("data/image.jpg", large);
    const std::u16string path = Utf16("data/image.jpg");
    for (int load = 0; load < 2; ++load) {
        ImageOwner image;
        ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image.handle), Ok);
    }
    const std::size_t withPicture = BytesAllocated();
    fs::remove("data/image.jpg");
    ImageOwner image;
    ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image.handle), FileNotFound);
    const std::size_t pixelBytes = std::size_t{LARGE_SIDE} * LARGE_SIDE * 4;
    EXPECT_GE(withPicture, BytesAllocated() + pixelBytes + large.size() - (std::size_t{1} << 20))
        << "still held after the file went away";
}

// A JPEG's memory waits for the next picture of its size no longer than the next load, even when
// its taker let go of it only after the load that replaced it, and the file stays unchanged.
TEST_F(ImageChange, APictureLetGoOfLateWaitsNoLongerThanTheNextLoad) {
    if (!AllocatorCounts() || !OnAFileSystemThatReportsEveryChange()) {
        GTEST_SKIP() << "needs an allocator that counts and a load answered from what was kept";
    }
    const std::u16string path = Utf16("data/image.jpg");
    const auto load = [&path] {
        ImageOwner image;
        EXPECT_EQ(GdipLoadImageFromFile(path.c_str(), &image.handle), Ok);
    };
    fixtures::WriteFile("data/image.jpg", fixtures::Jpeg(fixtures::JpegKind::Rgb));
    {
        ImageOwner first;
        ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &first.handle), Ok);
        load();  // answered from what was kept
        fixtures::WriteFile("data/next", fixtures::Jpeg(fixtures::JpegKind::Gray));
        fs::rename("data/next", "data/image.jpg");
        load();  // decoded, beside the first picture
    }
    const std::size_t withWaitingMemory = BytesAllocated();
    load();
    constexpr std::size_t PIXEL_BYTES = fixtures::WIDTH * fixtures::HEIGHT * 4;
    EXPECT_GE(withWaitingMemory, BytesAllocated() + PIXEL_BYTES - 1024)
        << "the first picture's memory still waits";
}

}  // namespace
