#include "gdiplus/engine/FileChangeWatch.h"

#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace gdiplus_engine {
namespace {

// Everything that changes a file's bytes or its place: a write, a truncation, new attributes or
// link count (a hard link removed, a new mode), the end of a write, the inode deleted or moved.
constexpr std::uint32_t CHANGES =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// The kernel zeroes this page in every child process, however the child was made (the C
// library's fork, _Fork, a clone system call), fork handlers or none: a process tells the
// instances it made from inherited ones by the number the page holds, at no system call a load.
struct ProcessMark {
    unsigned process;
};

// Copied into a child, unlike the page: a number is never given out twice along a line of
// descent, so no inherited instance carries the number a child takes.
unsigned processesSoFar = 0;

ProcessMark* MarkWipedInChildren() {
    const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const page =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        return nullptr;
    }
    if (madvise(page, size, MADV_WIPEONFORK) != 0) {
        munmap(page, size);
        return nullptr;
    }
    return static_cast<ProcessMark*>(page);
}

// This process's number; 0 where the kernel cannot wipe a page in children.
unsigned ThisProcess() {
    static ProcessMark* const mark = MarkWipedInChildren();
    if (mark == nullptr) {
        return 0;
    }
    if (mark->process == 0) {
        mark->process = ++processesSoFar;
    }
    return mark->process;
}

}  // namespace

FileChangeWatch::~FileChangeWatch() {
    Stop();
}

// A child process shares its parent's instance: reading it would take the parent's events, and
// ending its watch would end the parent's. The child closes its copy and makes its own.
void FileChangeWatch::LeaveInheritedInstance() {
    if (instance_ >= 0 && madeBy_ != ThisProcess()) {
        close(instance_);
        instance_ = -1;
        watch_ = -1;
        changed_ = true;
    }
}

// Without the page a child could not tell its parent's instance from its own: no instance, and
// every load compares in full.
bool FileChangeWatch::HaveInstance() {
    LeaveInheritedInstance();
    if (instance_ < 0 && ThisProcess() != 0) {
        instance_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        madeBy_ = ThisProcess();
    }
    return instance_ >= 0;
}

void FileChangeWatch::TakeEvents() {
    LeaveInheritedInstance();
    if (watch_ < 0) {
        changed_ = true;
        return;
    }
    alignas(inotify_event) char queue[4096];
    for (;;) {
        const ssize_t count = read(instance_, queue, sizeof queue);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count < 0 && errno != EAGAIN) {
                changed_ = true;  // whatever went wrong, events may be lost
            }
            return;
        }
        for (ssize_t at = 0; at < count;) {
            inotify_event event{};
            std::memcpy(&event, queue + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            // A removed watch's events, its own removal included, belong to a file no longer
            // watched. A lost event may have been the watched file's.
            if ((event.mask & IN_Q_OVERFLOW) != 0 || (watch_ >= 0 && event.wd == watch_)) {
                changed_ = true;
            }
            if (event.wd == watch_ && (event.mask & IN_IGNORED) != 0) {
                watch_ = -1;  // the kernel ended it: the inode went away or its file system
            }
        }
    }
}

bool FileChangeWatch::Watch(int fd, dev_t dev, ino_t ino) {
    DropWatch();
    changed_ = true;
    if (!HaveInstance()) {
        return false;
    }
    // The open file itself, whatever name it has now or had when it was opened.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    watch_ = inotify_add_watch(instance_, path, CHANGES);
    if (watch_ < 0) {
        return false;
    }
    dev_ = dev;
    ino_ = ino;
    return true;
}

bool FileChangeWatch::Watches(dev_t dev, ino_t ino) const {
    return watch_ >= 0 && dev == dev_ && ino == ino_;
}

void FileChangeWatch::DropWatch() {
    LeaveInheritedInstance();
    if (watch_ >= 0) {
        inotify_rm_watch(instance_, watch_);
    }
    watch_ = -1;
}

void FileChangeWatch::Stop() {
    DropWatch();
    if (instance_ >= 0) {
        close(instance_);
    }
    instance_ = -1;
    changed_ = true;
}

}  // namespace gdiplus_engine
