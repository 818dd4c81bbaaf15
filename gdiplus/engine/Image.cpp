// Images: the engine's image object, and loading one from a file (read safely, then decoded by
// its content).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "gdiplus/engine/DecodeMemo.h"
#include "gdiplus/engine/Engine.h"
#include "gdiplus/engine/Image.h"
#include "gdiplus/engine/Ink.h"
#include "gdiplus/engine/KeptImageFile.h"
#include "gdiplus/engine/KnownOpaque.h"
#include "gdiplus/engine/PixelMemory.h"
#include "gdiplus/engine/PresentSwap.h"
#include "platform/Utf8FromUtf16.h"

namespace gdiplus_engine {
namespace {

// No image within the pixel bound needs a larger file in any format the engine decodes.
constexpr off_t MAX_FILE_BYTES = off_t{256} << 20;

GpStatus StatusOfOpenError(int error) {
    return error == ENOENT || error == ENOTDIR ? FileNotFound : AccessDenied;
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// The rest of an open file, from where it stands.
class FileSource final : public ByteSource {
  public:
    explicit FileSource(int fd) : fd_(fd) {}
    std::size_t Read(unsigned char* into, std::size_t size) override {
        for (;;) {
            const ssize_t count = read(fd_, into, size);
            if (count >= 0) {
                return static_cast<std::size_t>(count);
            }
            if (errno != EINTR) {
                return 0;
            }
        }
    }

  private:
    int fd_;
};

GpStatus ForgetTheFile(KeptImageFile& kept, DecodeMemo& memo, GpStatus status) {
    memo.Forget();
    kept.Forget();
    return status;
}

// Opening never blocks (O_NONBLOCK: a FIFO opens at once) and anything but a regular file is
// refused before a byte is read from it. The open and its fstat, in every load, say which file
// the path names now, through whatever working folder, links and mounts lie on the way; the
// kept outcome answers only for that very file, unchanged. A file gone lets go of the kept one.
GpStatus OpenAndLoad(const std::string& path, KeptImageFile& kept, DecodeMemo& memo,
                     cairo_surface_t** pixels, bool& shared) {
    kept.BeginLoad();
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) {
        return ForgetTheFile(kept, memo, StatusOfOpenError(errno));
    }
    struct stat info {};
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return ForgetTheFile(kept, memo, AccessDenied);
    }
    if (info.st_size > MAX_FILE_BYTES) {
        return ForgetTheFile(kept, memo, OutOfMemory);
    }
    if (GpStatus status = Ok; kept.Reuse(file.Get(), info, pixels, shared, status)) {
        return status;
    }
    FileSource source(file.Get());
    return kept.Load(file.Get(), info, source, memo, pixels, shared);
}

// Whatever the load's outcome, the last picture's memory has served the new decode or serves
// none, and waits no longer: also where its taker let go of it only after this load.
GpStatus LoadRegularFile(const std::string& path, KeptImageFile& kept, DecodeMemo& memo,
                         cairo_surface_t** pixels, bool& shared) {
    const GpStatus status = OpenAndLoad(path, kept, memo, pixels, shared);
    ReleaseRecycledPixels();
    return status;
}

// The path in UTF-8, null where a lone surrogate names no file (it has no UTF-8 of its own).
// A program loads the same path frame after frame: its last conversion serves again, and the
// frame allocates nothing for it.
const std::string* PathInUtf8(const WCHAR* filename) {
    static std::u16string lastFilename;
    static std::optional<std::string> lastPath;
    const std::u16string_view name(filename);
    if (!lastPath || name != lastFilename) {
        lastPath = Utf8FromUtf16(name, LoneSurrogate::Refuse);
        lastFilename = name;
    }
    return lastPath ? &*lastPath : nullptr;
}

std::size_t ByteSize(cairo_surface_t* pixels) {
    return static_cast<std::size_t>(cairo_image_surface_get_stride(pixels)) *
           static_cast<std::size_t>(cairo_image_surface_get_height(pixels));
}

}  // namespace

bool FitsImageBound(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE &&
           width * height <= MAX_IMAGE_PIXELS;
}

cairo_surface_t* Image::PixelsForDrawing() {
    cairo_surface_t* const pixels = PixelsForSurface();
    if (pixels != nullptr) {
        InkEverywhere(pixels);
    }
    return pixels;
}

cairo_surface_t* Image::PixelsForSurface() {
    SettleDeferredSwap(pixels_);
    if (!shared_) {
        ForgetOpaque(pixels_);
        return pixels_;
    }
    cairo_surface_t* const own = CreateUnfilledPixels(PixelWidth(), PixelHeight());
    if (own == nullptr) {
        return nullptr;
    }
    cairo_surface_flush(pixels_);
    std::memcpy(cairo_image_surface_get_data(own), cairo_image_surface_get_data(pixels_),
                ByteSize(pixels_));
    cairo_surface_mark_dirty(own);
    cairo_surface_destroy(pixels_);
    pixels_ = own;
    shared_ = false;
    return pixels_;
}

Image* ImageFromHandle(GpImage* handle) {
    return IsLiveObject(handle, ObjectKind::Image) ? static_cast<Image*>(handle) : nullptr;
}

GpImage* RegisterImage(Image* image) {
    GpImage* const handle = image;
    RegisterObject(handle, ObjectKind::Image);
    return handle;
}

}  // namespace gdiplus_engine

using namespace gdiplus_engine;

// Statuses: FileNotFound for a missing file, AccessDenied for one that cannot be read or is not a
// regular file (a directory, FIFO or device), UnknownImageFormat for content no decoder takes,
// OutOfMemory for a file or a declared picture beyond the engine's bounds.
extern "C" GpStatus WINGDIPAPI GdipLoadImageFromFile(const WCHAR* filename, GpImage** image) {
    return WhenStarted([&] {
        if (filename == nullptr || image == nullptr) {
            return InvalidParameter;
        }
        *image = nullptr;
        const std::string* const path = PathInUtf8(filename);
        if (path == nullptr || path->empty()) {
            return InvalidParameter;
        }
        // Opened every time, so that a replaced file shows at once; read only when it may have
        // changed, and decoded only when its bytes differ from the last file's.
        cairo_surface_t* pixels = nullptr;
        bool shared = false;
        if (const GpStatus status =
                LoadRegularFile(*path, ImageFileKept(), ImageFileMemo(), &pixels, shared);
            status != Ok) {
            return status;
        }
        *image = RegisterImage(new Image(pixels, shared));
        return Ok;
    });
}
