/*
 * Exercises RunAndWait, which starts a program from an argument vector and returns whether it
 * started, exited or was cancelled, its exit code, and its output when showConsole is set, with
 * Succeeded and Describe built on those fields. The tests cover arguments passed without a shell,
 * refusal of a missing program or an already set cancel flag, the child's process group and nice
 * value, and cleanup: cancelling from the pump, an exception thrown by the pump and the killing of
 * the calling program must each end the tool and what it started. GoneSoon polls /proc to confirm
 * that a process has ended.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "platform/process.h"
#include "platform_test_util.h"
#include "common/fork_child.h"

using jx::CancelFlag;
using jx::RunAndWait;
using jx::RunOptions;
using jx::test::ReadText;

namespace {

// Gone once it has vanished or only its zombie is left. SIGKILL is delivered asynchronously,
// hence the generous wait.
bool GoneSoon(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // The stat line reads "pid (name) state ...", and the name may itself contain ')', so the
        // state letter is looked for two characters after the last ')'; an empty read means the
        // /proc entry no longer exists.
        const std::string line = ReadText("/proc/" + std::to_string(pid) + "/stat");
        const auto close = line.rfind(')');
        if (line.empty() || (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z'))
            return true;
        // Only once the ten-second deadline passes does it give up; until then it sleeps 10 ms and
        // reads again.
        if (std::chrono::steady_clock::now() > until) return false;
        ::usleep(10000);
    }
}

}  // namespace

TEST(RunAndWait, ReportsExitCodesAndPassesArgumentsVerbatim) {
    EXPECT_TRUE(RunAndWait({"true"}).Succeeded());
    auto three = RunAndWait({"/bin/sh", "-c", "exit 3"});
    EXPECT_TRUE(three.started && three.exited);
    EXPECT_FALSE(three.Succeeded());
    EXPECT_EQ(three.Describe("tool"), "tool ended with exit code 3");

    RunOptions show;
    show.showConsole = true;
    // No shell parses the arguments: blanks, quotes and '$' arrive as given.
    auto echo = RunAndWait({"/bin/sh", "-c", "printf '%s|' \"$@\"; echo err >&2", "sh", "a b", "$HOME", "'q'"}, show);
    // Standard error lands in the same captured output, after what the printf wrote.
    EXPECT_EQ(echo.output, "a b|$HOME|'q'|err\n");
    // Without showConsole nothing is captured, so the output stays empty.
    EXPECT_EQ(RunAndWait({"/bin/sh", "-c", "echo hidden"}).output, "");
}

TEST(RunAndWait, MissingProgramOrSetCancelFlagStartsNothing) {
    auto r = RunAndWait({"/nonexistent/tool", "x"});
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.Describe("tool").find("could not be started"), std::string::npos);
    EXPECT_FALSE(RunAndWait({}).started);

    jx::test::TempDir dir;
    CancelFlag cancel;
    cancel.Request();
    RunOptions opts;
    opts.cancel = &cancel;
    // The flag is set before the call, so the file's absence proves the command never ran.
    r = RunAndWait({"/bin/sh", "-c", "touch \"$1\"", "sh", dir / "ran"}, opts);
    EXPECT_FALSE(r.started);
    EXPECT_TRUE(r.canceled);
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST(RunAndWait, ChildRunsInItsOwnGroupAtLowPriority) {
    RunOptions opts;
    opts.showConsole = true;
    // $$ is the shell's own pid, so the stat read is the child's own.
    auto r = RunAndWait({"/bin/sh", "-c", "cat /proc/$$/stat"}, opts);
    ASSERT_TRUE(r.Succeeded());
    // Fields after the parenthesised name: state ppid pgrp ... with nice the 17th after it.
    std::istringstream in(r.output.substr(r.output.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string s; in >> s;) f.push_back(s);
    ASSERT_GT(f.size(), 17u);
    // f[2] is the process group; std::stoi reads only the leading pid of the output, so equality
    // means the child leads its own group.
    EXPECT_EQ(std::stoi(f[2]), std::stoi(r.output));
    EXPECT_EQ(std::stoi(f[16]), 19);
}

TEST(RunAndWait, CancelOrAFailingPumpEndsTheToolAndItsChildren) {
    jx::test::TempDir dir;
    const std::string pidFile = dir / "pids";
    CancelFlag cancel;
    RunOptions opts;
    opts.cancel = &cancel;
    // The pump is called while the tool runs and cancels only once the shell has written both ids,
    // so the background sleep already exists.
    opts.pump = [&] {
        if (ReadText(pidFile).find('\n') != std::string::npos) cancel.Request();
    };
    // The tool ignores SIGTERM and leaves a child behind that does so too.
    auto r = RunAndWait({"/bin/sh", "-c", "trap '' TERM; sleep 1000 & echo $$ $! > \"$1\"; wait", "sh", pidFile}, opts);
    EXPECT_TRUE(r.started && r.canceled);
    EXPECT_FALSE(r.Succeeded());
    std::istringstream ids(ReadText(pidFile));
    pid_t tool = 0, child = 0;
    ids >> tool >> child;
    ASSERT_GT(child, 0);
    EXPECT_TRUE(GoneSoon(tool));
    EXPECT_TRUE(GoneSoon(child));

    const std::string one = dir / "pid";
    RunOptions failing;
    // This pump throws once the pid file has content; the exception leaves RunAndWait, and the
    // sleep, which replaced the shell through exec and so kept the written pid, still has to end.
    failing.pump = [&] {
        if (!ReadText(one).empty()) throw std::runtime_error("pump");
    };
    EXPECT_THROW(RunAndWait({"/bin/sh", "-c", "echo $$ > \"$1\"; exec sleep 1000", "sh", one}, failing),
                 std::runtime_error);
    EXPECT_TRUE(GoneSoon(std::stoi(ReadText(one))));
}

TEST(RunAndWait, TheToolDiesWithTheProgramThatStartedIt) {
    // The program is killed outright while it waits: nothing of it runs to end the tool.
    jx::test::TempDir dir;
    const std::string pidFile = dir / "pid";
    const pid_t program = jx::test::ForkSingleThreaded();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The pid is written to a .part file and renamed so the parent never reads a half-written
        // number.
        RunAndWait({"/bin/sh", "-c", "echo $$ > \"$1.part\" && mv \"$1.part\" \"$1\"; exec sleep 1000", "sh", pidFile});
        ::_exit(0);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadText(pidFile).empty() && std::chrono::steady_clock::now() < until) ::usleep(10000);
    const std::string id = ReadText(pidFile);
    ::kill(program, SIGKILL);
    int status = 0;
    // Reaping the killed program first keeps it from lingering as a zombie before the pid is
    // checked.
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_FALSE(id.empty());
    const pid_t tool = std::stoi(id);
    EXPECT_TRUE(GoneSoon(tool));
    ::kill(tool, SIGKILL);  // a stray one is not left behind by a failure
}
