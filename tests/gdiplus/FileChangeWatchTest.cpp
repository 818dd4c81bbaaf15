// The watch on an image file's inode: what it reports, the end of the file's file system included,
// and that a forked child neither takes its parent's notifications nor ends its parent's watch.
#include "gdiplus/engine/FileChangeWatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "tests/gdiplus/EngineTestSupport.h"

namespace {

namespace fs = std::filesystem;
using gdiplus_engine::FileChangeWatch;

class WatchedFile : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = MakeTemporaryDirectory();
        path_ = directory_ + "/image.jpg";
        Append("first");
        fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(fstat(fd_, &info_), 0);
    }
    void TearDown() override {
        close(fd_);
        fs::remove_all(directory_);
    }

    void Append(const std::string& text) const {
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    // Watches the file and takes everything so far as accounted for.
    void WatchAndSettle(FileChangeWatch& watch) const {
        ASSERT_TRUE(watch.Watch(fd_, info_.st_dev, info_.st_ino));
        watch.Settle();
    }
    bool Unchanged(FileChangeWatch& watch) const {
        watch.TakeEvents();
        return watch.Unchanged(info_.st_dev, info_.st_ino);
    }
    // Runs `inChild` in a child made by `makeChild` (a fork's return) and collects its status.
    static void InChild(pid_t (*makeChild)(), void (*inChild)(FileChangeWatch&, const std::string&),
                        FileChangeWatch& watch, const std::string& path) {
        const pid_t child = makeChild();
        ASSERT_GE(child, 0);
        if (child == 0) {
            inChild(watch, path);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::string directory_;
    std::string path_;
    int fd_ = -1;
    struct stat info_ {};
};

TEST_F(WatchedFile, ReportsAWriteUntilSettledAndTheFileGoingAway) {
    FileChangeWatch watch;
    EXPECT_FALSE(Unchanged(watch)) << "nothing is watched yet";
    WatchAndSettle(watch);
    EXPECT_TRUE(Unchanged(watch));
    Append("second");
    EXPECT_FALSE(Unchanged(watch));
    // Accepts the second write as known, so that the same inode counts as unchanged again.
    watch.Settle();
    EXPECT_TRUE(Unchanged(watch));
    EXPECT_FALSE(watch.Unchanged(info_.st_dev, info_.st_ino + 1)) << "another inode";
    // fd_ still holds the inode open, so the file outlives its name: the loss of the name alone
    // has to show.
    fs::remove(path_);
    EXPECT_FALSE(Unchanged(watch));
}

// The ways a program can make a child process that runs on with a copy of its memory. Only the
// C library's fork runs the fork handlers; the others reach the kernel without them.
struct ChildMaker {
    const char* name;
    pid_t (*make)();
};

const ChildMaker CHILD_MAKERS[] = {
    {"Fork", [] { return fork(); }},
    {"ForkWithoutHandlers", [] { return _Fork(); }},
    {"CloneSystemCall",
     [] { return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0)); }},
};

void PrintTo(const ChildMaker& maker, std::ostream* out) {
    *out << maker.name;
}

class WatchedFileAcrossAChild : public WatchedFile,
                                public ::testing::WithParamInterface<ChildMaker> {};

TEST_P(WatchedFileAcrossAChild, NeitherTakesNorEndsTheParentsWatch) {
    FileChangeWatch watch;
    WatchAndSettle(watch);
    Append("second");
    // The child reads notifications and watches another file, as its own loads would.
    InChild(
        GetParam().make,
        [](FileChangeWatch& inherited, const std::string& path) {
            inherited.TakeEvents();
            const std::string other = path + ".other";
            const int fd = open(other.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            struct stat info {};
            fstat(fd, &info);
            inherited.Watch(fd, info.st_dev, info.st_ino);
            inherited.TakeEvents();
            close(fd);
        },
        watch, path_);
    EXPECT_FALSE(Unchanged(watch)) << "the child took the parent's notification";
    watch.Settle();
    EXPECT_TRUE(Unchanged(watch));
    Append("third");
    EXPECT_FALSE(Unchanged(watch)) << "the child ended the parent's watch";
}

INSTANTIATE_TEST_SUITE_P(Children, WatchedFileAcrossAChild, ::testing::ValuesIn(CHILD_MAKERS),
                         [](const ::testing::TestParamInfo<ChildMaker>& test) {
                             return std::string(test.param.name);
                         });

// A kept file is trusted to lie on the file system it was read from while its device number and
// inode stay and the watch reports nothing: the number is free for another file system only
// once this one has ended, which must reach the watch. In a child with a private mount
// namespace, on a tmpfs of its own; needs the right to make one.
TEST(FileSystemEnd, EndsTheWatchWithANotification) {
    const std::string directory = MakeTemporaryDirectory();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=1m") != 0) {
            _exit(77);
        }
        const std::string path = directory + "/image.jpg";
        const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        struct stat info {};
        FileChangeWatch watch;
        if (fd < 0 || fstat(fd, &info) != 0 || !watch.Watch(fd, info.st_dev, info.st_ino)) {
            _exit(2);
        }
        watch.Settle();
        close(fd);
        watch.TakeEvents();
        const bool unchangedBefore = watch.Unchanged(info.st_dev, info.st_ino);
        if (umount(directory.c_str()) != 0) {
            _exit(3);
        }
        watch.TakeEvents();
        _exit(unchangedBefore && !watch.Unchanged(info.st_dev, info.st_ino) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    fs::remove_all(directory);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no right to make a mount namespace here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the end of the file system went unreported";
}

}  // namespace
