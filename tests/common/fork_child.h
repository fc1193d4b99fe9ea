#pragma once
// fork() for a test child that runs more than exec or _exit. A child of a threaded process may
// wait forever on a lock (the allocator's, say) that a thread it does not have held at the fork,
// so such a child is made only while the test process runs no other thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace jx::test {

inline size_t ThreadsRunning() {
    size_t threads = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++threads;
    return threads;
}

// -1, with the test failed, where another thread runs.
inline pid_t ForkSingleThreaded() {
    const size_t threads = ThreadsRunning();
    if (threads != 1) {
        ADD_FAILURE() << "a test child forked beside " << threads - 1 << " other threads";
        return -1;
    }
    return ::fork();
}

}  // namespace jx::test
