// The last loaded image file's outcome, answered again without reading the file while the file
// is certain to be unchanged: the layer in front of the decode memo that keeps a large picture
// from costing a read and a compare of all its bytes on every frame.
//
// Certain means all of: the kernel reported nothing on the file's inode since it was read
// (FileChangeWatch), its (device, inode, size, modification and change time) are the ones read,
// its file system is a local one whose every change reaches inotify, and the slice of its bytes
// due this time, if one is, matches the checksum taken when it was read. The slices cover the
// file in ROLLING_SLICES loads, so that a write through a shared memory map, which no
// notification reports, shows within as many; a file of fewer slices than that has one read only
// every few loads, which spares most loads of a small picture a read. Anything else reads the
// file and compares it in full.
#pragma once

#include <cairo.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdiplus/GdiPlusFlat.h"
#include "gdiplus/engine/DecodeMemo.h"
#include "gdiplus/engine/FileChangeWatch.h"

namespace gdiplus_engine {

inline constexpr std::size_t ROLLING_SLICES = 50;

class KeptImageFile {
  public:
    KeptImageFile() = default;
    ~KeptImageFile() { Forget(); }
    KeptImageFile(const KeptImageFile&) = delete;
    KeptImageFile& operator=(const KeptImageFile&) = delete;

    // First in every load, before the file is opened: a forked child's inherited instance is
    // let go of before it could cost the open its descriptor.
    void BeginLoad() { watch_.LeaveInheritedInstance(); }
    // The kept outcome, when the open regular file `fd` (of fstat `info`) is certain to be the
    // file it came from, unchanged: `pixels` gets a new reference to the kept picture, shared.
    // Asked in every load of a regular file, before any Load.
    bool Reuse(int fd, const struct stat& info, cairo_surface_t** pixels, bool& shared,
               GpStatus& status);
    // The memo's load of `file`, the rest of `fd` from its start, its outcome kept when it can
    // be trusted later.
    GpStatus Load(int fd, const struct stat& info, ByteSource& file, DecodeMemo& memo,
                  cairo_surface_t** pixels, bool& shared);
    // Lets go of the kept outcome, the watch and the waiting memory of a decoded picture (the
    // file went away, or GDI+ shuts down); after the memo's Forget, whose picture it may hold.
    void Forget();

  private:
    struct Identity {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        std::int64_t modified[2] = {};
        std::int64_t changed[2] = {};
        bool operator==(const Identity&) const = default;
    };
    static Identity IdentityOf(const struct stat& info);
    bool RollingSliceMatches(int fd);
    void Release();

    FileChangeWatch watch_;
    bool kept_ = false;
    Identity identity_;
    GpStatus status_ = Ok;
    cairo_surface_t* pixels_ = nullptr;
    std::size_t sliceBytes_ = 0;
    std::vector<std::uint64_t> sliceSums_;
    std::size_t nextSlice_ = 0;
    std::size_t loadsUntilSlice_ = 0;
    FileBytes sliceChunk_;
};

// The engine's one; GDI+ runs on one thread.
KeptImageFile& ImageFileKept();

}  // namespace gdiplus_engine
