#include "gdiplus/engine/KeptImageFile.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gdiplus/engine/Image.h"

namespace gdiplus_engine {
namespace {

// Local file systems on which every change to a file's bytes goes through the kernel that
// reports it. Network, FUSE (virtiofs, sshfs), 9p, overlay and cluster file systems may change
// under it unreported, and always get the full compare.
bool ReportsEveryChange(int fd) {
    struct statfs system {};
    if (fstatfs(fd, &system) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(system.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// A 64-bit checksum of a slice, fed in pieces of any size: xxHash's XXH3, which keeps up with
// memory. A change of the bytes that keeps it is a one in 2^64 chance, not a pattern that writes
// make.
class SliceSum {
  public:
    SliceSum() { Restart(); }
    void Restart() { XXH3_64bits_reset(&state_); }
    void Add(const unsigned char* bytes, std::size_t size) {
        XXH3_64bits_update(&state_, bytes, size);
    }
    std::uint64_t Value() const { return XXH3_64bits_digest(&state_); }

  private:
    XXH3_state_t state_;
};

// Slices of whole pages, at most ROLLING_SLICES of them: a slice is read on a page boundary.
std::size_t SliceBytesFor(std::size_t size) {
    const std::size_t share = (size + ROLLING_SLICES - 1) / ROLLING_SLICES;
    return std::max(FILE_PAGE, (share + FILE_PAGE - 1) / FILE_PAGE * FILE_PAGE);
}

// The file as the memo reads it, from its start, each slice's checksum taken on the way.
class ChecksummedSource final : public ByteSource {
  public:
    ChecksummedSource(ByteSource& file, std::size_t sliceBytes, std::vector<std::uint64_t>& sums)
        : file_(file), sliceBytes_(sliceBytes), sums_(sums) {}

    std::size_t Read(unsigned char* into, std::size_t size) override {
        const std::size_t count = file_.Read(into, size);
        for (std::size_t at = 0; at < count;) {
            const std::size_t take = std::min(count - at, sliceBytes_ - inSlice_);
            sum_.Add(into + at, take);
            at += take;
            inSlice_ += take;
            if (inSlice_ == sliceBytes_) {
                EndSlice();
            }
        }
        read_ += count;
        return count;
    }

    // How many bytes went by; the last slice's checksum taken.
    std::size_t Finish() {
        if (inSlice_ > 0) {
            EndSlice();
        }
        return read_;
    }

  private:
    void EndSlice() {
        sums_.push_back(sum_.Value());
        sum_.Restart();
        inSlice_ = 0;
    }

    ByteSource& file_;
    std::size_t sliceBytes_;
    std::vector<std::uint64_t>& sums_;
    SliceSum sum_;
    std::size_t inSlice_ = 0;
    std::size_t read_ = 0;
};

}  // namespace

KeptImageFile::Identity KeptImageFile::IdentityOf(const struct stat& info) {
    return Identity{info.st_dev,
                    info.st_ino,
                    info.st_size,
                    {info.st_mtim.tv_sec, info.st_mtim.tv_nsec},
                    {info.st_ctim.tv_sec, info.st_ctim.tv_nsec}};
}

// The file system was one that reports every change when the file was read, and it still is:
// the same device and inode under a watch still alive lie on that very file system, since a
// device number names another one only after its file system has ended, and that end ends the
// watch with a notification, taken here after the open.
bool KeptImageFile::Reuse(int fd, const struct stat& info, cairo_surface_t** pixels, bool& shared,
                          GpStatus& status) {
    watch_.TakeEvents();
    if (!kept_ || !(IdentityOf(info) == identity_) || !watch_.Unchanged(info.st_dev, info.st_ino) ||
        !RollingSliceMatches(fd)) {
        return false;
    }
    *pixels = pixels_ == nullptr ? nullptr : cairo_surface_reference(pixels_);
    shared = pixels_ != nullptr;
    status = status_;
    return true;
}

GpStatus KeptImageFile::Load(int fd, const struct stat& info, ByteSource& file, DecodeMemo& memo,
                             cairo_surface_t** pixels, bool& shared) {
    Release();
    const auto size = static_cast<std::size_t>(info.st_size);
    // The watch is set before the first byte is read: a change made while reading is reported.
    const bool trusted = ReportsEveryChange(fd) && (watch_.Watches(info.st_dev, info.st_ino) ||
                                                    watch_.Watch(fd, info.st_dev, info.st_ino));
    if (!trusted) {
        return memo.Load(file, size, pixels, shared);
    }
    watch_.Settle();
    sliceBytes_ = SliceBytesFor(size);
    sliceSums_.clear();
    ChecksummedSource source(file, sliceBytes_, sliceSums_);
    const GpStatus status = memo.Load(source, size, pixels, shared);
    // A picture the memo does not share would be drawn into by its taker. A refusal is kept
    // like a picture: the same bytes are refused again.
    if (source.Finish() == size && (status != Ok || shared)) {
        kept_ = true;
        identity_ = IdentityOf(info);
        status_ = status;
        pixels_ = *pixels == nullptr ? nullptr : cairo_surface_reference(*pixels);
        nextSlice_ = 0;
        loadsUntilSlice_ = 0;
    }
    return status;
}

bool KeptImageFile::RollingSliceMatches(int fd) {
    if (sliceSums_.empty()) {
        return true;  // an empty file
    }
    // A round of slices, one every few loads, still ends within ROLLING_SLICES loads.
    if (loadsUntilSlice_ > 0) {
        --loadsUntilSlice_;
        return true;
    }
    loadsUntilSlice_ = ROLLING_SLICES / sliceSums_.size() - 1;
    const std::size_t slice = nextSlice_;
    nextSlice_ = (nextSlice_ + 1) % sliceSums_.size();
    const std::size_t start = slice * sliceBytes_;
    const std::size_t length =
        std::min(sliceBytes_, static_cast<std::size_t>(identity_.size) - start);
    sliceChunk_.resize(COMPARE_CHUNK);
    SliceSum sum;
    for (std::size_t done = 0; done < length;) {
        const ssize_t count = pread(fd, sliceChunk_.data(), std::min(COMPARE_CHUNK, length - done),
                                    static_cast<off_t>(start + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        sum.Add(sliceChunk_.data(), static_cast<std::size_t>(count));
        done += static_cast<std::size_t>(count);
    }
    return sum.Value() == sliceSums_[slice];
}

void KeptImageFile::Release() {
    cairo_surface_destroy(pixels_);
    pixels_ = nullptr;
    kept_ = false;
}

void KeptImageFile::Forget() {
    Release();
    sliceSums_.clear();
    FileBytes().swap(sliceChunk_);
    watch_.Stop();
    ReleaseRecycledPixels();
}

KeptImageFile& ImageFileKept() {
    static KeptImageFile kept;
    return kept;
}

}  // namespace gdiplus_engine
