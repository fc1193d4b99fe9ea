/*
 * Exercises the per-process session folder kept under a base directory: it is made private and
 * uniquely named, holds an flock on its lock file while the object lives, writes only plain names
 * inside itself without following links, and disappears on RemoveAll or destruction.
 * DeleteStaleSessions sweeps other folders with the session prefix, removing one only when its
 * lock is free and it is old enough, unless the grace is passed as 0. Several tests fork
 * single-threaded children, because a lock or a crash must come from another process; the children
 * report back through exit codes or a pipe. InstanceLock, RuntimeFolder and IsBatchMode are
 * checked at the end.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <vector>

#include "platform/errors.h"
#include "platform/session.h"
#include "platform/start_mode.h"
#include "platform_test_util.h"
#include "common/fork_child.h"

namespace fs = std::filesystem;
using jx::test::Age;

namespace {

// Each test gets a fresh temporary base directory, so sweeps and emptiness checks see only that
// test's folders.
class SessionTest : public ::testing::Test {
protected:
    // A session made by a process that then dies without cleaning up, as after a crash.
    std::string CrashedSession() {
        // The pipe carries the new folder's path from the child back to the parent.
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = jx::test::ForkSingleThreaded();
        if (pid == 0) {
            ::close(fds[0]);
            // Leaked and followed by _exit, so no destructor runs: the folder and its lock file
            // stay, while the flock goes when the process ends, as after a crash.
            auto* s = new jx::SessionFolder(base_);
            s->WriteFile("0.png", "x", 1);
            (void)!::write(fds[1], s->Path().data(), s->Path().size());
            ::_exit(0);
        }
        ::close(fds[1]);
        char buf[4096];
        std::string path;
        // Reads until end of file, which comes only after the child exits and the parent has
        // closed its own write end; otherwise this would block forever.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) path.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        ::waitpid(pid, nullptr, 0);
        // This is empty if the child failed before writing, which callers assert against.
        return path;
    }

    jx::test::TempDir dir_;
    // This relies on dir_ being declared above, since members are initialised in declaration
    // order.
    const std::string base_ = dir_.path.string();
};

TEST_F(SessionTest, FolderIsPrivateNamedAndLocked) {
    jx::SessionFolder s(base_);
    const std::string& p = s.Path();
    // The path ends in a slash, so callers can append names directly; the slash is dropped before
    // taking the folder's name.
    ASSERT_EQ(p.back(), '/');
    const std::string name = fs::path(p.substr(0, p.size() - 1)).filename();
    // The length is 19: the 11 characters of "JX_session_" plus exactly eight more.
    EXPECT_EQ(name.size(), 19u);
    EXPECT_EQ(name.rfind("JX_session_", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // A second session in the same process still gets a different folder.
    EXPECT_NE(jx::SessionFolder(base_).Path(), p);
    EXPECT_THROW(jx::SessionFolder(base_ + "/no/such/folder"), jx::PlatformError);

    // The lock is held: nobody else can take it while the session lives.
    const int fd = ::open(s.FilePath("session.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // A new open of the lock file conflicts with the session's flock even in the same process;
    // LOCK_NB turns that into a failure rather than a hang.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(SessionTest, WriteFileReplacesNeverFollowsALinkAndStaysInside) {
    jx::SessionFolder s(base_);
    s.WriteFile("0.png", "abc", 3);
    // A shorter write replaces the file rather than overwriting its start, as the size of 2 shows.
    s.WriteFile("0.png", "de", 2);
    EXPECT_EQ(fs::file_size(s.FilePath("0.png")), 2u);
    EXPECT_EQ(jx::test::Mode(s.FilePath("0.png")), 0600u);

    const std::string outside = base_ + "/outside.txt";
    jx::test::WriteText(outside, "keep");
    // A link planted at the name is replaced by a real file; the file it pointed to stays
    // untouched.
    fs::create_symlink(outside, s.FilePath("1.png"));
    s.WriteFile("1.png", "new", 3);
    EXPECT_FALSE(fs::is_symlink(s.FilePath("1.png")));
    EXPECT_EQ(jx::test::ReadText(outside), "keep");

    // The refused names are a parent step, a sub-path, an empty name and the lock file's own name.
    for (const char* bad : {"../escape", "a/b", "", "session.lock"})
        EXPECT_THROW(s.WriteFile(bad, "x", 1), jx::PlatformError) << bad;
    EXPECT_FALSE(fs::exists(base_ + "/escape"));
}

TEST_F(SessionTest, RemoveAllLeavesNothingBehindButNoLinkTarget) {
    fs::create_directory(base_ + "/outside");
    jx::test::WriteText(base_ + "/outside/keep", "x");
    std::string path;
    {
        jx::SessionFolder s(base_);
        path = s.Path();
        s.WriteFile("Quillox", "x", 1);
        fs::create_directories(path + "batch/a/b");
        jx::test::WriteText(path + "batch/a/b/0.png", "x");
        // Removal must delete this directory link itself without descending into the outside
        // folder.
        fs::create_directory_symlink(base_ + "/outside", path + "batch/link");
        EXPECT_TRUE(s.RemoveFile("Quillox"));
        // Removing a missing file counts as success, and a second RemoveAll succeeds too.
        EXPECT_TRUE(s.RemoveFile("missing"));
        EXPECT_TRUE(s.RemoveAll());
        EXPECT_TRUE(s.RemoveAll());
        // Once removed, the session accepts no more writes.
        EXPECT_THROW(s.WriteFile("late", "x", 1), jx::PlatformError);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(base_ + "/outside/keep"));
    fs::remove_all(base_ + "/outside");

    {
        jx::SessionFolder s(base_);  // the destructor cleans up too
        s.WriteFile("ScreenShot.bmp", "x", 1);
    }
    EXPECT_TRUE(fs::is_empty(base_));
}

TEST_F(SessionTest, SweepRemovesOnlyStaleSessionsOfThisUser) {
    jx::SessionFolder live(base_);
    live.WriteFile("0.png", "x", 1);
    const std::string crashed = CrashedSession();
    ASSERT_FALSE(crashed.empty());
    ASSERT_TRUE(fs::exists(crashed + "0.png"));
    // A stale folder goes whole, sub-folders included.
    fs::create_directories(crashed + "frames/deep");
    jx::test::WriteText(crashed + "frames/deep/1.bmp", "x");
    // Ages both the lock file and the folder, so that only the crashed session passes the sweep's
    // age test.
    ASSERT_TRUE(Age(crashed + "session.lock") && Age(crashed));
    // One that crashed a moment ago might still be a start-up in progress: it stays for now.
    const std::string recent = CrashedSession();

    // Names with the prefix but not exactly eight characters after it are not ours.
    fs::create_directory(base_ + "/JX_session_1234567");
    fs::create_directory(base_ + "/JX_session_123456789");
    // A link with a session name must not lead the sweep into its target.
    fs::create_directory(base_ + "/target");
    jx::test::WriteText(base_ + "/target/precious", "x");
    fs::create_directory_symlink(base_ + "/target", base_ + "/JX_session_LINKLINK");
    // A plain file with a session name is left alone.
    jx::test::WriteText(base_ + "/JX_session_FILEFILE", "x");
    // A folder without a lock goes only when old.
    const std::string young = base_ + "/JX_session_YOUNG000", old = base_ + "/JX_session_OLD00000";
    fs::create_directory(young);
    fs::create_directory(old);
    jx::test::WriteText(old + "/left.img", "x");
    ASSERT_TRUE(Age(old));

    // Only the crashed and the old lockless folders go. The live one is locked; recent and young
    // are not old enough; the others have the wrong name length or are not directories.
    EXPECT_EQ(jx::DeleteStaleSessions(base_), 2);
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(recent + "0.png"));
    EXPECT_TRUE(fs::exists(live.FilePath("0.png")));
    for (const char* kept : {"JX_session_1234567", "JX_session_123456789", "target/precious", "JX_session_LINKLINK",
                             "JX_session_FILEFILE"})
        EXPECT_TRUE(fs::exists(base_ + "/" + kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(base_ + "/JX_session_LINKLINK"));
}

// Start-ups that sweep while others are making their folders: none fails, none loses its folder.
TEST_F(SessionTest, RacingStartUpsKeepTheirFolders) {
    constexpr int kProcesses = 6;
    constexpr int kRounds = 60;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = jx::test::ForkSingleThreaded();
        if (pid == 0) {
            int code = 0;
            for (int round = 0; round < kRounds && code == 0; ++round) {
                try {
                    jx::SessionFolder s(base_);
                    // No age grace here, so the lock alone must protect the folder.
                    jx::DeleteStaleSessions(base_, 0);
                    s.WriteFile("0.png", "x", 1);
                    // Exit code 2 means this child's lock file was swept, code 3 means an
                    // exception was thrown, and 0 means every round passed.
                    if (!fs::exists(s.FilePath(jx::SessionFolder::kLockName))) code = 2;
                } catch (const std::exception&) {
                    code = 3;
                }
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Each round's session is destroyed at the end of its try block, so nothing should remain.
    EXPECT_TRUE(fs::is_empty(base_));
}

TEST_F(SessionTest, SecondInstanceIsTheOneThatCannotTakeTheLock) {
    {
        jx::InstanceLock first(base_);
        EXPECT_FALSE(first.SecondInstance());
        // A second lock in the same process fails just as it would in another process.
        jx::InstanceLock second(base_);
        EXPECT_TRUE(second.SecondInstance());

        // Another process sees the same.
        const pid_t pid = jx::test::ForkSingleThreaded();
        if (pid == 0) {
            jx::InstanceLock other(base_);
            ::_exit(other.SecondInstance() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Both locks were released with their scope, so the next one is first again.
    jx::InstanceLock after(base_);
    EXPECT_FALSE(after.SecondInstance());
}

TEST(RuntimeFolder, IsPrivate) {
    const std::string dir = jx::RuntimeFolder();
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // No group or other permission bits may be set.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(StartMode, BatchWordInAnyCaseOrSeveralArgumentsOrAFolder) {
    using jx::IsBatchMode;
    // The batch word counts in any case, bare or after "-", "--" or "/".
    for (const char* w : {"batch", "BATCH", "-Batch", "/batch", "--BATCH"}) EXPECT_TRUE(IsBatchMode({w})) << w;
    for (const char* w : {"batches", "-b", "/no/such/file.png", ""}) EXPECT_FALSE(IsBatchMode({w})) << w;
    EXPECT_FALSE(IsBatchMode({}));
    // Two or more arguments mean batch mode, whatever they name.
    EXPECT_TRUE(IsBatchMode({"a.png", "b.png"}));

    jx::test::TempDir dir;
    EXPECT_TRUE(IsBatchMode({dir.path.string()}));
    jx::test::WriteText(dir / "a.png", "x");
    // A single existing regular file is not a batch, unlike a folder.
    EXPECT_FALSE(IsBatchMode({dir / "a.png"}));
}

}  // namespace
