// The outputs: their names and folder, the overwrite question, and the identity check before a
// result replaces its input.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/ascii.h"
#include "platform/errors.h"
#include "pngopt/program_internal.h"

namespace jx::quillox {
namespace fs = std::filesystem;

void WriteFileAtomically(const std::string& target, const std::vector<uint8_t>& bytes,
                         const FileIdentity* unchanged) {
    try {
        // A crash that undoes the rename leaves the input as it was (or no output beside it): no
        // picture is lost, and waiting for the folder as well costs a small file about as much as
        // its trials.
        ReplaceFileBytes(target, bytes, unchanged, ReplaceSync::kContents);
    } catch (const FileChangedError&) {
        throw;
    } catch (const PlatformError& e) {
        throw PngError(e.what());
    }
}

bool ConfirmOverwrite(const std::string& name, const Options& options, ProgramContext& context) {
    std::error_code ec;
    // A link to nothing counts as a file: a write would go through it to wherever it points.
    if (options.noPrompt || !fs::exists(fs::symlink_status(name, ec))) return true;
    if (options.quiet) return false;  // asks nothing and so overwrites nothing
    // On the error stream, so that a report sent to a file never hides the question.
    context.err << name + ": Do you really want to overwrite the existing file? (y/n):";
    context.err.flush();
    // Read with a bound: an endless line (stdin from /dev/zero) is no answer, and what follows it
    // is no answer either, so the stream is closed to later questions.
    constexpr size_t kLongestAnswer = 256;
    std::string answer;
    for (int c; (c = context.in.get()) != std::char_traits<char>::eof() && c != '\n';) {
        if (answer.size() == kLongestAnswer) {
            context.in.setstate(std::ios::failbit);
            return false;
        }
        answer += char(c);
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

namespace detail {
namespace {

std::string WithPngExtension(std::string name) {
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        if (AsciiLower(name.substr(dot)) == ".png") return name;  // "X.PNG" stays itself
        name.resize(dot);
    }
    return name + ".png";
}

// An output left unwritten because a file of its name exists fails the run, told also under "/quiet".
void TellNotReplaced(Console& console, const std::string& output) {
    if (IsDanglingLink(output))
        console.Error(output, "The name is a link that leads to no file and was not written through; nothing was "
                              "written (\"/y\" writes through it)");
    else console.Error(output, "The file exists and was not replaced; nothing was written (\"/y\" replaces it)");
}

}  // namespace

bool ChunkOnlyCopy(const Options& options) { return options.chunkOnlyCopy && options.chunkList.has_value(); }

// The name a result is written under: PNG inputs keep theirs, others gain ".png".
std::string FinalOutputName(const std::string& output, const Options& options) {
    if (ChunkOnlyCopy(options)) return WithPngExtension(output);
    if (AsciiLower(output.size() >= 4 ? output.substr(output.size() - 4) : output) != ".png") return output + ".png";
    return output;
}

// One file under both names: the same name, or the same file reached by two.
bool SameFile(const std::string& a, const std::string& b) {
    if (Normal(a) == Normal(b)) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// "/out" must name a regular file or a new name, under the name given and the one written: the
// result is never to go to a device ("/dev/null" would become a new file "/dev/null.png").
bool OutputFileIsSound(const Options& options, const ProgramContext& context, Console& console) {
    if (options.outputFile.empty()) return true;
    const std::string given = Absolute(options.outputFile, context.currentDir);
    for (const std::string& name : {given, FinalOutputName(given, options)}) {
        if (NameTooLong(name)) {
            console.Error(name, "The output file's name is too long for the system; nothing was read or written");
            return false;
        }
        const char* kind = IsRegularFile(name) || IsDanglingLink(name) ? nullptr : NonFileKind(name);
        if (kind) {
            console.Error(name, std::string("The output file is not a regular file (") + kind +
                                    "); nothing was read or written");
            return false;
        }
    }
    return true;
}

// "/dir" made absolute, without a trailing "/"; empty without "/dir".
std::string OutputFolder(const Options& options, const ProgramContext& context) {
    if (options.outputDir.empty()) return "";
    std::string outputDir = Absolute(options.outputDir, context.currentDir);
    while (outputDir.size() > 1 && outputDir.back() == '/') outputDir.pop_back();
    return outputDir;
}

// The output folder created when missing; false when it cannot be.
bool PrepareOutputFolder(const std::string& outputDir, Console& console) {
    if (outputDir.empty()) return true;
    std::error_code ec;
    fs::create_directories(outputDir, ec);
    if (ec || !fs::is_directory(outputDir)) {
        console.Error(outputDir, "Failed to create output directory");
        return false;
    }
    return true;
}

// Every input with its output: the one output file, beside itself, or flat into the output folder.
std::vector<std::pair<std::string, std::string>> OutputsOf(const std::vector<std::string>& inputs,
                                                           const std::string& outputDir, const Options& options,
                                                           const ProgramContext& context) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& input : inputs) {
        std::string output = input;
        if (!options.outputFile.empty()) output = Absolute(options.outputFile, context.currentDir);
        else if (!outputDir.empty()) output = (outputDir == "/" ? "" : outputDir) + "/" + NamePart(input);
        files.emplace_back(input, output);
    }
    // A file reached by two names (a linked folder, a link, a hard link) is done once where both
    // would write one file (in place, or one output); where the outputs differ, each is written.
    std::vector<std::pair<FileIdentity, std::string>> done;  // each input's file with its output
    std::erase_if(files, [&](const std::pair<std::string, std::string>& named) {
        const std::optional<FileIdentity> id = IdentityOf(named.first);
        if (!id) return false;
        const std::string target = FinalOutputName(named.second, options);
        for (const auto& [file, output] : done)
            if (file.SameFileAs(*id) && SameFile(output, target)) return true;
        done.emplace_back(*id, target);
        return false;
    });
    return files;
}

// Only a result that replaces its own input goes unasked without "/y": a converted file's name
// ("a.bmp.png") may be a file of the user's.
bool MayReplace(const std::string& output, const std::string& input, const Options& options,
                ProgramContext& context, Console& console) {
    if ((options.inPlaceNoPrompt && output == input) || ConfirmOverwrite(output, options, context)) return true;
    TellNotReplaced(console, output);
    return false;
}

// Whether writing output replaces the input itself: the same name, or another name of that file.
bool ReplacesInput(const std::string& output, const std::string& input, const std::optional<FileIdentity>& read) {
    if (Normal(output) == Normal(input)) return true;
    const std::optional<FileIdentity> now = IdentityOf(output);
    return read && now && now->SameFileAs(*read);
}

// A result that is to replace its input is measured against it and written only while the input
// is still the file that was read: a newer image copied over it meanwhile stays.
void CheckUnchanged(const std::string& input, const std::optional<FileIdentity>& read, ProgramContext& context) {
    if (context.beforeReplacingInput) context.beforeReplacingInput(input);
    if (!read || IdentityOf(input) != *read) throw FileChangedError("changed");
}

void WriteResult(const std::string& output, const std::vector<uint8_t>& bytes, bool inPlace,
                 const std::optional<FileIdentity>& read) {
    WriteFileAtomically(output, bytes, inPlace && read ? &*read : nullptr);
}

void CopyTimes(const struct stat& from, const std::string& to) {
    struct timespec times[2] = {from.st_atim, from.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), times, 0);
}

}  // namespace detail
}  // namespace jx::quillox
