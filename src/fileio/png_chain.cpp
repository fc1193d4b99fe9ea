/*
 * Writes a PNG to a destination through a chain of external optimising tools run in the session
 * folder. The image is encoded once and decoded into a reference, then written as 0.png; the steps
 * copy or rewrite 0.png and 1.png in order. A step whose tool fails, or whose output no longer
 * decodes to the reference, has its file put back. The smaller of 0.png and 1.png is copied to the
 * destination, 1.png only at the slow levels, and ExchangeFilesGuard is held over both work files
 * for the run. A user script must be an existing file that is executable or ends in .sh; a
 * non-executable one runs through /bin/sh.
 */
#include "fileio/png_chain.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "fileio/errors.h"
#include "fileio/exchange_files.h"
#include "fileio/file_bytes.h"
#include "fileio/png_probe.h"
#include "fileio/replace_file.h"
#include "fileio/tool_commands.h"
#include "imaging/engine_state.h"
#include "platform/ascii.h"
#include "platform/file_size.h"
#include "pngenc/errors.h"
#include "pngenc/png_image.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace jx {
namespace {

// The comparison ignores case, so "RUN.SH" counts.
bool EndsWithShellExtension(const std::string& path) {
    return AsciiLower(fs::path(path).extension().string()) == ".sh";
}

// A failed copy leaves the old destination whole.
void CopyIntoPlace(const std::string& from, const fs::path& dest) {
    // The whole source is read into memory before the destination is replaced.
    ReplaceFileWithBytes(dest.string(), ReadFileBytes(from));
}

// Runs the tools in order over 0.png and 1.png. A tool that fails, or whose file no longer decodes
// to `reference`, has its work undone and leaves a warning. True when the user stopped the chain.
bool RunChainSteps(const std::vector<PngChainStep>& steps, const std::string& zero, const std::string& one,
                   const RgbaImage& reference, const PngChainJob& job, PngChainResult& result) {
    // Cancel and pump are shared by every step; each step copies these options and sets only
    // whether its console is shown.
    RunOptions run;
    run.cancel = job.cancel;
    run.pump = job.pump;
    for (size_t i = 0; i < steps.size(); ++i) {
        const PngChainStep& step = steps[i];
        // Progress is reported as (i, total) before each step; WritePngOptimized reports (total,
        // total) once the loop ends.
        if (job.progress) job.progress(i, steps.size());
        if (step.kind == PngChainStep::Kind::CopyZeroToOne) {
            // 1.png receives 0.png's current bytes, so later steps on 1.png start from what
            // earlier steps made of 0.png.
            WriteFileBytes(one, ReadFileBytes(zero));
            continue;
        }
        // The file as it was before this tool: known to be good, and put back if the tool spoils it.
        std::vector<uint8_t> before = ReadFileBytes(step.target);
        RunOptions opts = run;
        opts.showConsole = step.shown;
        RunResult r = RunAndWait(step.command.argv, opts);
        result.consoleOutput += r.output;
        // On cancel, the remaining steps are not run, and this step's file is not checked or put
        // back.
        if (r.canceled || (job.cancel && job.cancel->IsRequested())) return true;
        const std::string name = fs::path(step.target).filename().string();
        std::string problem;
        if (!r.Succeeded()) {
            problem = r.Describe(step.tool);
        } else {
            // The tool's output must decode and must pass SameImage against the reference decoded
            // from the first encoding.
            std::optional<RgbaImage> after = DecodePngFileRgba(step.target);
            if (!after) {
                problem = step.tool + " left no valid " + name;
            } else if (!SameImage(*after, reference)) {
                problem = step.tool + " changed the image in " + name;
            }
        }
        if (!problem.empty()) {
            WriteFileBytes(step.target, before);
            result.warnings.push_back(problem + "; " + name + " was kept as it was.");
        }
    }
    return false;
}

}  // namespace

// The pixel buffer must hold exactly width×height×4 bytes, with the product taken in size_t.
// Without alpha, the fourth byte of each pixel is dropped: a 2×1 image's 8 input bytes become 6
// row bytes.
std::vector<uint8_t> EncodeJxPng(uint32_t width, uint32_t height, bool hasAlpha, std::span<const uint8_t> rgba) {
    if (rgba.size() != std::size_t{width} * height * 4) throw FileIoError("Pixel data does not match the image size.");
    try {
        PngImage png(width, height, hasAlpha ? kPngRgba : kPngRgb, 8);
        const unsigned channels = hasAlpha ? 4 : 3;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = png.Row(y);
            const uint8_t* in = rgba.data() + std::size_t{y} * width * 4;
            for (uint32_t x = 0; x < width; ++x, row += channels, in += 4) std::memcpy(row, in, channels);
        }
        png.UseJxDefaults();
        return png.Encode();
    } catch (const PngError& e) {
        throw FileIoError(e.what());
    }
}

std::vector<uint8_t> EncodeJxPng(const TPixelImage& image, bool hasAlpha) {
    // Flattens the pixels to RGBA in the order Vector gives them.
    std::vector<uint8_t> rgba(static_cast<std::size_t>(image.Count()) * 4);
    std::size_t i = 0;
    for (const TPixelRec& p : image.Vector()) {
        rgba[i++] = p.R;
        rgba[i++] = p.G;
        rgba[i++] = p.B;
        rgba[i++] = p.A;
    }
    return EncodeJxPng(static_cast<uint32_t>(image.Width()), static_cast<uint32_t>(image.Height()), hasAlpha, rgba);
}

PngChainResult WritePngOptimized(const TPixelImage& workingImage, bool hasAlpha, const std::string& fileName,
                                 const std::string& folder, const PngChainJob& job) {
    // Encoding is deferred into the lambda, so nothing is encoded until the script and folder
    // checks pass.
    return WritePngOptimized([&] { return EncodeJxPng(workingImage, hasAlpha); }, fileName, folder, job);
}

// Returns the trimmed path, or empty when it is blank, not a regular file, or neither executable
// nor ending in .sh. For example, "  run.sh " gives "run.sh" if that file exists, even without its
// execute bit.
std::string CheckedScript(const std::string& ownScript) {
    std::string script = TrimBlanks(ownScript);
    std::error_code ec;
    if (script.empty() || !fs::is_regular_file(script, ec)) return {};
    if (::access(script.c_str(), X_OK) != 0 && !EndsWithShellExtension(script)) return {};
    return script;
}

std::string ScriptNotFoundText(const std::string& ownScript) {
    const std::string script = TrimBlanks(ownScript);
    // A blank setting gets the shared ScriptNotFoundMessage; otherwise the message quotes the path
    // as trimmed.
    if (script.empty()) return ScriptNotFoundMessage;
    return "Batch file is not found: \"" + script + "\".\n\rCheck the settings are correct.";
}

PngChainResult WritePngOptimized(std::span<const uint8_t> png, const std::string& fileName, const std::string& folder,
                                 const PngChainJob& job) {
    return WritePngOptimized([png] { return std::vector<uint8_t>(png.begin(), png.end()); }, fileName, folder, job);
}

PngChainResult WritePngOptimized(const std::function<std::vector<uint8_t>()>& encode, const std::string& fileName,
                                 const std::string& folder, const PngChainJob& job) {
    PngChainResult result;
    std::string script;
    // A missing script is reported as ScriptNotFound before anything is encoded or written.
    if (job.options.level == PngLevelScript) {
        script = CheckedScript(job.options.ownScript);
        if (script.empty()) {
            result.outcome = PngChainResult::Outcome::ScriptNotFound;
            result.message = ScriptNotFoundText(job.options.ownScript);
            result.status = "Error...";
            return result;
        }
    }
    const std::string s = FolderPrefix(job.sessionFolder);
    // Whether an executable deflopt sits in the session folder is passed on to PngChainSteps.
    const bool deflOpt = ::access((s + "deflopt").c_str(), X_OK) == 0;
    // Every setting is checked before anything is written.
    std::vector<PngChainStep> steps = PngChainSteps(job.options, s, deflOpt, script);
    // A script accepted only for its .sh ending is run by prepending /bin/sh to the first step's
    // arguments.
    if (!script.empty() && ::access(script.c_str(), X_OK) != 0) {
        steps.front().command.argv.insert(steps.front().command.argv.begin(), "/bin/sh");
    }
    const fs::path dest = fs::path(folder) / fileName;
    std::error_code ec;
    // A bare file name has an empty parent, so the current directory is checked instead.
    if (!fs::is_directory(dest.parent_path().empty() ? fs::path(".") : dest.parent_path(), ec)) {
        throw FileIoError("Cannot write \"" + dest.string() + "\": the folder does not exist.");
    }

    // The cancel flag is cleared before the timer starts, so an earlier request does not stop this
    // run.
    if (job.cancel) job.cancel->Clear();
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<uint8_t> png = encode();
    // The reference comes from the bytes about to be written; an invalid encoding throws before
    // either work file exists.
    std::optional<RgbaImage> reference = DecodePngRgba(png);
    if (!reference) throw FileIoError("The image to write is not a valid PNG.");
    const std::string zero = s + "0.png";
    const std::string one = s + "1.png";
    ExchangeFilesGuard cleanup({zero, one});
    WriteFileBytes(zero, png);

    const bool canceled = RunChainSteps(steps, zero, one, *reference, job, result);
    if (job.progress) job.progress(steps.size(), steps.size());
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();

    if (canceled || (job.cancel && job.cancel->IsRequested())) {
        result.outcome = PngChainResult::Outcome::Canceled;
        result.status = "Canceled...";
        return result;
    }
    // The error texts mark a negative size as 2 GB or larger and 0 as a missing file.
    const int32_t a = FileSizeOf(zero);
    if (a < 0) throw FileIoError("The optimized PNG is 2 GB or larger.");
    if (a == 0) throw FileIoError("The optimized PNG is missing: " + zero);
    const bool haveOne = job.options.level == PngLevelSlow || job.options.level == PngLevelVerySlow;
    // 1.png is considered only at the Slow and VerySlow levels. A tie goes to 1.png, because a < b
    // is false: sizes 1000 and 1000 pick 1.png, and 1200 against 1000 also picks 1.png.
    int32_t b = haveOne ? FileSizeOf(one) : INT32_MAX;
    if (b <= 0) b = INT32_MAX;  // missing or too large: never chosen
    CopyIntoPlace(a < b ? zero : one, dest);

    // The reported size is read from the destination after the copy.
    const int32_t n = FileSizeOf(dest.string());
    result.size = n;
    result.infoLine = "Write: " + std::to_string(n) + " bytes (" + std::to_string(elapsed) + "ms)";
    result.status = "Write (png): " + std::to_string(n) + " bytes";
    // A tool whose work was undone: the file is written, but not as optimised as asked.
    if (!result.warnings.empty()) {
        // The status shows the first warning and a count of the rest; three warnings add ";
        // <first> (2 more)".
        result.status += "; " + result.warnings.front();
        if (result.warnings.size() > 1) result.status += " (" + std::to_string(result.warnings.size() - 1) + " more)";
    }
    return result;
}

}  // namespace jx
