// The log: its checks before a run, and the record appended for each file.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "pngopt/program_internal.h"

namespace jx::quillox::detail {
namespace {

// The log opened for appending without waiting: a pipe that no program reads fails at once
// (ENXIO) where a plain open would wait for a reader forever. Writes then block as usual.
int OpenLog(const std::string& logFile) {
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string LogOpenFailure(int error) {
    return error == ENXIO ? std::string("It is a pipe that no program reads") : std::strerror(error);
}

// Whether a file begins as an image of a kind these programs read or write.
bool BeginsAsImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[12] = {};
    in.read(head, sizeof head);
    const std::string h(head, size_t(in.gcount()));
    auto starts = [&](const char* sig, size_t n) { return h.size() >= n && h.compare(0, n, sig, n) == 0; };
    return starts("\x89PNG\r\n\x1a\n", 8) || starts("GIF8", 4) || starts("\xff\xd8\xff", 3) || starts("BM", 2) ||
           starts("8BPS", 4) || starts("\0\0\1\0", 4) || starts("\0\0\2\0", 4) ||
           (starts("RIFF", 4) && h.size() >= 12 && h.compare(8, 4, "WEBP") == 0) ||
           (h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && std::isspace(static_cast<unsigned char>(h[2])));
}

}  // namespace

LogFile::~LogFile() { ::close(fd_); }

void LogFile::Append(const std::string& input, const WorkImage& image, const OutputImage& out, const TrialResult& r) {
    char stamp[64];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%x %X", &local);
    std::string line = std::string(stamp) + "\n" + input + "\t";
    line += image.analysis.colorCount > 256 ? std::string("clr:tc\t") : "clr:" + std::to_string(image.analysis.colorCount) + "\t";
    if (image.kind == InputKind::Png) {
        line += "c:" + std::to_string(image.pngColorType) + "/" + std::to_string(out.colorType) + "\t";
        line += "b:" + std::to_string(image.pngBitDepth) + "/" + std::to_string(out.bitDepth) + "\t";
    }
    line += "zc:" + std::to_string(r.level) + "\tzm:" + std::to_string(r.memLevel) + "\tzs:" + std::to_string(r.strategy) + "\t";
    line += r.filterIndex > 4 ? "fs:" + std::to_string(r.heuristic) + "\t" : std::string("fs:-\t");
    line += "f:" + std::to_string(r.filterIndex) + "\tIDAT=" + std::to_string(r.idatSize) + "\tfile=" +
            std::to_string(r.fileSize) + "\n\r";
    // A reader that left the pipe fails this record, not the whole run: the signal is held back
    // for the write and taken away unseen.
    sigset_t brokenPipe, before;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
    const bool written = WriteAll(fd_, line.data(), line.size());
    const int error = errno;
    if (!written && error == EPIPE) {
        const timespec none{};
        sigtimedwait(&brokenPipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!written) throw PngError("Cannot write the log file " + name_ + ": " + std::strerror(error));
}

// The log is appended to: it must not be one of the images of the run, nor any image (a "/log"
// followed by a shell's "*.png" takes the first PNG as the log).
bool OpenRunLog(const Options& options, const ProgramContext& context, Console& console, const FileList& files,
                std::optional<LogFile>& log) {
    if (options.logFile.empty()) return true;
    const std::string name = Absolute(options.logFile, context.currentDir);
    for (const auto& [input, output] : files)
        if (SameFile(name, input) || SameFile(name, FinalOutputName(output, options))) {
            console.Error(name, "The log file is one of the images of this run; nothing was read or written");
            return false;
        }
    // Only a regular file is looked into: a read from a pipe or a terminal would wait for input.
    if (IsRegularFile(name) && BeginsAsImage(name)) {
        console.Error(name, "The log file is an image; nothing was read or written");
        return false;
    }
    const int fd = OpenLog(name);
    if (fd < 0) {
        console.Error(name, "Cannot open the log file: " + LogOpenFailure(errno) + "; nothing was read or written");
        return false;
    }
    log.emplace(name, fd);
    return true;
}

}  // namespace jx::quillox::detail
