#pragma once
// What the program block's files share: path spelling, the console, and the steps each file
// offers the others. Only quillox's program files include this.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "pngopt/image.h"
#include "pngopt/options.h"
#include "pngopt/output.h"
#include "pngopt/program.h"
#include "pngopt/trials.h"
#include "platform/replace_file.h"

namespace jx::quillox::detail {

inline std::string NamePart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string FolderPart(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

inline std::string Absolute(const std::string& path, const std::string& currentDir) {
    if (path.empty() || path[0] == '/' || currentDir.empty()) return path;
    return currentDir + (currentDir.back() == '/' ? "" : "/") + path;
}

inline std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

class Console {
public:
    Console(std::ostream& out, std::ostream& err, bool quiet) : out_(out), err_(err), quiet_(quiet) {}
    Console& operator<<(const std::string& text) {
        if (!quiet_) {
            out_ << text;
            out_.flush();
        }
        return *this;
    }
    bool quiet() const { return quiet_; }
    std::ostream* stream() { return quiet_ ? nullptr : &out_; }
    // A failure is told whatever "/quiet" says; a warning only when not quiet.
    void Error(const std::string& subject, const std::string& message) {
        err_ << subject + "\n" + message + "\n";
        err_.flush();
    }
    void Warning(const std::string& subject, const std::string& message) {
        if (!quiet_) Error(subject, message);
    }

private:
    std::ostream& out_;
    std::ostream& err_;
    bool quiet_;
};

// Every input with the name its result is written under (before FinalOutputName).
using FileList = std::vector<std::pair<std::string, std::string>>;

// The inputs (input_list.cpp); each definition says what it gives.
bool IsRegularFile(const std::string& path);
bool IsDanglingLink(const std::string& path);
const char* NonFileKind(const std::string& path);
bool NameTooLong(const std::string& path);
struct InputList {
    std::vector<std::string> inputs;
    bool unmatched = false;     // a name or mask found nothing: the run stops before any file
    bool skipped = false;       // a name was no regular file: told and left out, the run fails
    bool firstSkipped = false;  // ... and it came before every input
};
InputList CollectInputs(const Options& options, const ProgramContext& context, Console& console);

// The outputs (output_files.cpp).
bool ChunkOnlyCopy(const Options& options);
std::string FinalOutputName(const std::string& output, const Options& options);
bool SameFile(const std::string& a, const std::string& b);
bool OutputFileIsSound(const Options& options, const ProgramContext& context, Console& console);
std::string OutputFolder(const Options& options, const ProgramContext& context);
bool PrepareOutputFolder(const std::string& outputDir, Console& console);
FileList OutputsOf(const std::vector<std::string>& inputs, const std::string& outputDir, const Options& options,
                   const ProgramContext& context);
bool MayReplace(const std::string& output, const std::string& input, const Options& options,
                ProgramContext& context, Console& console);
bool ReplacesInput(const std::string& output, const std::string& input, const std::optional<FileIdentity>& read);
void CheckUnchanged(const std::string& input, const std::optional<FileIdentity>& read, ProgramContext& context);
void WriteResult(const std::string& output, const std::vector<uint8_t>& bytes, bool inPlace,
                 const std::optional<FileIdentity>& read);
void CopyTimes(const struct stat& from, const std::string& to);

// The log (output_log.cpp): opened once for the run, so that a pipe's reader gets every record
// (opened and closed per file, the reader would see the end after the first).
class LogFile {
public:
    LogFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // One file's record. A run with a log goes one file after another, so records keep the input order.
    void Append(const std::string& input, const WorkImage& image, const OutputImage& out, const TrialResult& r);

private:
    std::string name_;
    int fd_;
};
// The run's log, or nothing without "/log"; false, told, when it is refused or cannot be opened.
bool OpenRunLog(const Options& options, const ProgramContext& context, Console& console, const FileList& files,
                std::optional<LogFile>& log);

// The reports of one file (file_report.cpp).
void PrintInputReport(Console& console, const std::string& input, const WorkImage& image, bool info);
std::string OutputFormatLine(const OutputImage& out);
std::vector<std::string> OutputChunkNames(const OutputImage& out);
// The trial search's winner, as the report's "best:" lines give it.
std::string BestTrialLines(const TrialResult& result);
FileOutcome LeftAsItIs(Console& console, const std::string& input);

}  // namespace jx::quillox::detail
