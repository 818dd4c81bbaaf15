// Whether an open file may have changed since it was last read, from the kernel's inotify
// notifications on its inode. Only what writes through the file system raises a notification:
// a write through a shared memory map, or one made on another machine of a network file system,
// raises none, so a caller must not rely on the watch alone.
#pragma once

#include <sys/types.h>

namespace gdiplus_engine {

class FileChangeWatch {
  public:
    FileChangeWatch() = default;
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    // In a child process, however it was made, closes the instance inherited from the parent,
    // whose notifications are the parent's; the child makes its own when it next watches. Costs
    // no system call otherwise.
    void LeaveInheritedInstance();
    // Takes what the kernel queued since the last call. Called once the file is open and its
    // identity read, so that whatever happened to it before shows in this call: the end of the
    // watched file's file system included, which must come before its device number can name
    // another. Without a watch there is nothing to take, and no instance is made.
    void TakeEvents();
    // Watches the open file `fd`, which is (dev, ino), instead of any other; false when it
    // cannot be watched (no inotify instance, too many watches, no /proc).
    bool Watch(int fd, dev_t dev, ino_t ino);
    bool Watches(dev_t dev, ino_t ino) const;
    // Whether (dev, ino) is watched and nothing has happened to it since the last Settle.
    bool Unchanged(dev_t dev, ino_t ino) const { return Watches(dev, ino) && !changed_; }
    // What happened so far is accounted for: the caller reads the file in full next.
    void Settle() { changed_ = false; }
    // Ends the watch and closes the instance.
    void Stop();

  private:
    bool HaveInstance();
    void DropWatch();

    int instance_ = -1;
    unsigned madeBy_ = 0;  // the number of the process that made the instance
    int watch_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool changed_ = true;
};

}  // namespace gdiplus_engine
