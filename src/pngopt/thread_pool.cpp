/*
 * Runs submitted jobs on worker threads that start only at the first submission. There are two
 * queues: regular jobs, always taken first, and idle jobs, taken only when no regular job waits.
 * Workers sleep on one condition variable, and the destructor lets them finish the regular jobs
 * still queued before they exit. The file also reads /proc to tell whether other processes keep
 * the machine's hardware threads busy.
 */
#include "pngopt/thread_pool.h"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace jx::quillox {

// The affinity mask comes first, so a process pinned to 2 of 16 cores gets 2. hardware_concurrency
// may report 0, hence the floor of 1.
size_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

ThreadPool::ThreadPool(size_t threads) : size_(threads == 0 ? UsableCores() : threads) {}

// Only the first call creates the size_ threads; later calls return at once. Submit and SubmitIdle
// both call it with mutex_ held.
void ThreadPool::StartWorkers() {
    if (!workers_.empty()) return;
    workers_.reserve(size_);
    for (size_t i = 0; i < size_; ++i) workers_.emplace_back([this] { Work(); });
}

bool ThreadPool::Started() const {
    std::lock_guard lock(mutex_);
    return !workers_.empty();
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ThreadPool::Submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        StartWorkers();
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::SubmitIdle(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        StartWorkers();
        idle_.push_back(std::move(job));
    }
    wake_.notify_one();
}

namespace {

// Threads running now: the whole machine's, and this process's own.
bool RunningThreads(long& machine, long& own) {
    // procs_running counts the runnable threads of the whole machine, this process's included. own
    // counts this process's task entries whose state letter is R; that letter sits two characters
    // after the last ')', which closes the command name.
    std::ifstream stat("/proc/stat");
    std::string line;
    machine = -1;
    while (std::getline(stat, line))
        if (line.rfind("procs_running ", 0) == 0) machine = std::stol(line.substr(14));
    if (machine < 0) return false;
    own = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return false;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream task(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(task)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'R') ++own;
    }
    closedir(dir);
    return true;
}

}  // namespace

bool OtherProcessesKeepCoresBusy() {
    const long cores = std::max(1u, std::thread::hardware_concurrency());
    // The least of a few looks: a moment's burst elsewhere is no reason to hold back.
    long others = -1;
    for (int look = 0; look < 3; ++look) {
        long machine = 0, own = 0;
        if (!RunningThreads(machine, own)) return false;
        others = others < 0 ? machine - own : std::min(others, machine - own);
        if (look < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Example: with 8 hardware threads, the machine counts as busy when every one of the three
    // looks finds 4 or more threads of other processes running.
    return others >= std::max(1L, cores / 2);
}

void ThreadPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // Regular jobs are taken before the stopping_ check, so jobs queued by Submit still
            // run during shutdown. Idle jobs stay in idle_ once stopping_ is set.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !idle_.empty(); });
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else if (stopping_) {
                return;
            } else {
                job = std::move(idle_.front());
                idle_.pop_front();
            }
        }
        job();
    }
}

}  // namespace jx::quillox
