#include "gdiplus/engine/KeptImageFile.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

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

// A 64-bit checksum of a slice, fed in pieces of any size: XXH64's rounds (four lanes over
// 32-byte stripes, then the avalanche), which run at the speed of memory. A change of the bytes
// that keeps it is a one in 2^64 chance, not a pattern that writes make.
class SliceSum {
  public:
    void Add(const unsigned char* bytes, std::size_t size) {
        total_ += size;
        if (carried_ > 0) {
            const std::size_t take = std::min(size, STRIPE - carried_);
            std::memcpy(carry_ + carried_, bytes, take);
            carried_ += take;
            bytes += take;
            size -= take;
            if (carried_ < STRIPE) {
                return;
            }
            Stripe(carry_);
            carried_ = 0;
        }
        for (; size >= STRIPE; bytes += STRIPE, size -= STRIPE) {
            Stripe(bytes);
        }
        std::memcpy(carry_, bytes, size);
        carried_ = size;
    }

    std::uint64_t Value() const {
        std::uint64_t sum = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) +
                            std::rotl(lanes_[2], 12) + std::rotl(lanes_[3], 18);
        for (const std::uint64_t lane : lanes_) {
            sum = (sum ^ Round(0, lane)) * PRIME1 + PRIME4;
        }
        sum += total_;
        std::size_t at = 0;
        for (; at + 8 <= carried_; at += 8) {
            sum = std::rotl(sum ^ Round(0, Word(carry_ + at)), 27) * PRIME1 + PRIME4;
        }
        for (; at < carried_; ++at) {
            sum = std::rotl(sum ^ (carry_[at] * PRIME5), 11) * PRIME1;
        }
        sum = (sum ^ (sum >> 33)) * PRIME2;
        sum = (sum ^ (sum >> 29)) * PRIME3;
        return sum ^ (sum >> 32);
    }

  private:
    static constexpr std::size_t STRIPE = 32;
    static constexpr std::uint64_t PRIME1 = 0x9E3779B185EBCA87u;
    static constexpr std::uint64_t PRIME2 = 0xC2B2AE3D27D4EB4Fu;
    static constexpr std::uint64_t PRIME3 = 0x165667B19E3779F9u;
    static constexpr std::uint64_t PRIME4 = 0x85EBCA77C2B2AE63u;
    static constexpr std::uint64_t PRIME5 = 0x27D4EB2F165667C5u;

    static std::uint64_t Word(const unsigned char* bytes) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    static std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
        return std::rotl(lane + input * PRIME2, 31) * PRIME1;
    }
    void Stripe(const unsigned char* bytes) {
        for (std::size_t i = 0; i < 4; ++i) {
            lanes_[i] = Round(lanes_[i], Word(bytes + 8 * i));
        }
    }

    std::uint64_t lanes_[4] = {PRIME1 + PRIME2, PRIME2, 0, 0 - PRIME1};
    std::uint64_t total_ = 0;
    unsigned char carry_[STRIPE] = {};
    std::size_t carried_ = 0;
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
        sum_ = SliceSum();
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

bool KeptImageFile::Reuse(int fd, const struct stat& info, cairo_surface_t** pixels, bool& shared,
                          GpStatus& status) {
    if (!kept_ || !(IdentityOf(info) == identity_) || !watch_.Unchanged(info.st_dev, info.st_ino) ||
        !ReportsEveryChange(fd) || !RollingSliceMatches(fd)) {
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
    }
    return status;
}

bool KeptImageFile::RollingSliceMatches(int fd) {
    if (sliceSums_.empty()) {
        return true;  // an empty file
    }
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
}

KeptImageFile& ImageFileKept() {
    static KeptImageFile kept;
    return kept;
}

}  // namespace gdiplus_engine
