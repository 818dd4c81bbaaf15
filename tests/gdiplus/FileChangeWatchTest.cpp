// The watch on an image file's inode: what it reports, and that a forked child neither takes its
// parent's notifications nor ends its parent's watch.
#include "gdiplus/engine/FileChangeWatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/gdiplus/EngineTestSupport.h"

namespace {

namespace fs = std::filesystem;
using gdiplus_engine::FileChangeWatch;

// Holds one file open and keeps the device and inode numbers it had in SetUp: the checks ask about
// that inode, whatever the path names later.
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

    // Appending keeps the inode, so a later call changes the watched file instead of replacing it.
    // The first call, from SetUp, creates the file.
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
        // Notifications already queued are taken in first, so that a write made just before the
        // call counts in the answer.
        watch.TakeEvents();
        return watch.Unchanged(info_.st_dev, info_.st_ino);
    }
    // Runs `inChild` in a forked child and collects its exit status.
    static void InChild(void (*inChild)(FileChangeWatch&, const std::string&),
                        FileChangeWatch& watch, const std::string& path) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            inChild(watch, path);
            // The child must end here: returning would let it run the rest of the test and
            // TearDown, which removes the directory its parent still uses.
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

TEST_F(WatchedFile, AForkedChildNeitherTakesNorEndsItsParentsWatch) {
    FileChangeWatch watch;
    WatchAndSettle(watch);
    Append("second");
    // The child reads notifications and watches another file, as its own loads would.
    InChild(
        [](FileChangeWatch& inherited, const std::string& path) {
            // An inotify queue is shared across a fork, so a plain read here would take the event
            // of the second write before the parent sees it.
            inherited.TakeEvents();
            const std::string other = path + ".other";
            const int fd = open(other.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            struct stat info {};
            fstat(fd, &info);
            // In a shared instance, moving the watch to another file would also take it from the
            // parent.
            inherited.Watch(fd, info.st_dev, info.st_ino);
            inherited.TakeEvents();
            close(fd);
        },
        watch, path_);
    EXPECT_FALSE(Unchanged(watch)) << "the child took the parent's notification";
    watch.Settle();
    EXPECT_TRUE(Unchanged(watch));
    // The check after the fork needs only the event queued before it; this write is noticed only
    // if the parent's watch is still in place.
    Append("third");
    EXPECT_FALSE(Unchanged(watch)) << "the child ended the parent's watch";
}

}  // namespace
