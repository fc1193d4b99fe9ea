// The inputs: the file search and its masks, what stands under a name, and the list of files a
// run works on.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "platform/ascii.h"
#include "pngopt/program_internal.h"

namespace jx::quillox {
namespace fs = std::filesystem;

bool MatchesMask(const std::string& name, const std::string& mask) {
    // Iterative wildcard match with one backtrack point.
    size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

void SearchFiles(const std::string& folder, const std::string& mask, bool recurse, std::vector<std::string>& inputs) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    const std::string prefix = folder == "/" ? "" : folder;
    for (const fs::directory_entry& e : entries) {
        const std::string name = e.path().filename().string();
        std::error_code typeError;
        if (e.is_directory(typeError)) {
            if (recurse && !e.is_symlink(typeError)) SearchFiles(prefix + "/" + name, mask, recurse, inputs);
            continue;
        }
        if (!e.is_regular_file(typeError)) continue;
        if (InputKindOf(name) == InputKind::Unsupported) continue;
        if (MatchesMask(AsciiLower(name), mask)) inputs.push_back(prefix + "/" + name);
    }
}

namespace detail {

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A link at the name whose target is missing: writing would create a file elsewhere.
bool IsDanglingLink(const std::string& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec)) && !fs::exists(fs::status(path, ec));
}

// What stands under a name that is not a regular file; nullptr when nothing does.
const char* NonFileKind(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return nullptr;
    switch (fs::status(path, ec).type()) {
        case fs::file_type::not_found:
        case fs::file_type::none: return "a link that leads to no file";
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a pipe";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block:
        case fs::file_type::character: return "a device";
        default: return "an entry of an unknown kind";
    }
}

// Whether the system refuses the name itself as longer than it allows.
bool NameTooLong(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENAMETOOLONG;
}

InputList CollectInputs(const Options& options, const ProgramContext& context, Console& console) {
    InputList list;
    std::set<std::string> seen;  // normalised, so that "d.png" and "./d.png" are one file
    auto firstTime = [&](const std::string& f) { return seen.insert(Normal(f)).second; };
    for (const std::string& candidate : options.files) {
        const std::string path = Absolute(candidate, context.currentDir);
        if (NameTooLong(path)) {
            console.Error(candidate, "The name is too long for the system (File name too long)");
            list.unmatched = true;
            continue;
        }
        const bool regular = IsRegularFile(path);
        if (const char* kind = regular ? nullptr : NonFileKind(path)) {
            console.Error(candidate, std::string("It is not a regular file (") + kind + "); skipped");
            list.firstSkipped = list.firstSkipped || list.inputs.empty();
            list.skipped = true;
            continue;
        }
        std::vector<std::string> found;
        if (regular) found.push_back(path);
        else SearchFiles(FolderPart(path), AsciiLower(NamePart(path)), options.recurse, found);
        // The same file named twice (a name and a mask) is optimised once.
        for (std::string& f : found)
            if (firstTime(f)) list.inputs.push_back(std::move(f));
        if (found.empty()) {
            // A parameter shaped like an option that names no file is most likely a mistyped option.
            const bool optionLike = !candidate.empty() && (candidate[0] == '-' ||
                                    (candidate[0] == '/' && candidate.find('/', 1) == std::string::npos));
            console.Error(candidate, optionLike ? "No such file, and no file matches it, nor is it an option"
                                                : "No such file, and no file matches it");
            list.unmatched = true;
        }
    }
    return list;
}

}  // namespace detail
}  // namespace jx::quillox
