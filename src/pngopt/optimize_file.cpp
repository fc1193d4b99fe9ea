// The per-file driver: one input read, optimised and written, or left as it is.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "pngopt/chunks.h"
#include "pngopt/program_internal.h"

namespace jx::quillox {
namespace fs = std::filesystem;
using namespace detail;

namespace {

// "/nz" and "/o0": the chunks are copied, the image data stays as it is.
FileOutcome CopyChunksOnlyFile(const std::string& input, const std::string& output, bool inPlace,
                               const std::optional<FileIdentity>& read, const struct stat* times,
                               const Options& options, ProgramContext& context, Console& console) {
    bool write = false;
    std::vector<std::string> lost;
    const std::vector<uint8_t> bytes = ReadInputBytes(input);
    std::vector<uint8_t> copied = CopyChunksOnly(bytes, options, &write, &lost);
    if (!write) return FileOutcome::AlreadyOptimized;  // "/md keep all": nothing to change
    for (const std::string& line : lost) console.Error(input, line);
    if (!lost.empty() && inPlace) return LeftAsItIs(console, input);
    // Nothing to drop: the file stays itself (its links, its times), as an optimised one does.
    if (inPlace && copied == bytes) {
        console << NamePart(input) + " is already optimized.\n";
        return FileOutcome::AlreadyOptimized;
    }
    if (!MayReplace(output, input, options, context, console)) return FileOutcome::Skipped;
    if (inPlace) CheckUnchanged(input, read, context);
    WriteResult(output, copied, inPlace, read);
    if (times) CopyTimes(*times, output);
    return FileOutcome::Written;
}

// Where memory is short the image runs on fewer trial threads of its own (none but the caller's
// at one).
ThreadPool* TrialPool(size_t fit, size_t threads, ThreadPool* pool, std::optional<ThreadPool>& fewer, Console& console) {
    if (fit >= threads) return pool;
    pool = fit > 1 ? &fewer.emplace(fit) : nullptr;
    console << "Memory is short: " + std::to_string(fit) + " of " + std::to_string(threads) + " trial threads\n";
    return pool;
}

// Up to 128 x 128 pixels (half that at 16 bits a sample) an image is optimised on the calling
// thread alone, without a look at the machine's load: its encodings take less than starting
// threads, handing them the work and looking at the load would cost (measured: a 128 x 128
// photograph alone in 22 ms, shared in 26; at 192 x 192, 43 ms alone and 34 shared).
bool TooSmallToShare(const WorkImage& image) {
    return uint64_t(image.width) * image.height * uint64_t(image.sampleDepth / 8) <= 128 * 128;
}

}  // namespace

FileOutcome OptimizeFile(const std::string& input, const std::string& outputName, const Options& options,
                         ProgramContext& context) {
    Console console(context.out, context.err, options.quiet);
    struct stat times {};
    bool haveTimes = options.keepTimes && stat(input.c_str(), &times) == 0;
    // Taken before the read, so that any change from here on keeps the input from being replaced.
    const std::optional<FileIdentity> read = IdentityOf(input);
    // One name whether the result is written or the input copied ("/out x" is "x.png" either way).
    const std::string output = FinalOutputName(outputName, options);
    const bool inPlace = ReplacesInput(output, input, read);
    try {
        const InputKind kind = InputKindOf(input);
        if (kind == InputKind::Unsupported) throw InputError("Unsupported file type");
        if (options.info && kind != InputKind::Png) return FileOutcome::EndRun;
        if (ChunkOnlyCopy(options)) return CopyChunksOnlyFile(input, output, inPlace, read, haveTimes ? &times : nullptr, options, context, console);
        const size_t threads = context.pool ? context.pool->Size() : 1;
        size_t fit = threads;
        ReadSettings settings{options.gammaMode, options.cleanTransparent, threads, &fit};
        settings.keepsChunk = [&](const std::string& name) { return OptionsKeepChunk(name, options); };
        WorkImage image = ReadInputFile(input, settings);
        std::optional<ThreadPool> fewer;
        ThreadPool* pool = TooSmallToShare(image) ? nullptr : TrialPool(fit, threads, context.pool, fewer, console);
        // What reading lost or found contradicted is told also under "/quiet".
        for (const std::string& w : image.warnings) console.Error(input, w);
        if (options.info) {
            PrintInputReport(console, input, image, true);
            return FileOutcome::EndRun;
        }
        if (kind == InputKind::Png) PrintInputReport(console, input, image, false);

        image.keepColour = KeepsRgbProfile(image, options);
        OutputImage out = BuildOutputImage(image, options, console.stream(), pool);
        console << OutputFormatLine(out);
        if (image.keepColour && image.analysis.grey)
            console << "iCCP: the colour profile kept is an RGB one, so the grey image stays in colour\n";
        ChunkNotes notes;
        CopyMetadataChunks(image, out, options, &notes);
        bool lost = !image.warnings.empty();
        for (const ChunkNote& note : notes.lines) {
            if (note.lost) console.Error(input, note.line);
            else console.Warning(input, note.line);
            lost = lost || note.lost;
        }
        // What was read of a damaged file does not replace it; another file gets it, told.
        if (lost && inPlace) return LeftAsItIs(console, input);
        if (kind == InputKind::Png) console << ChunkReport(OutputChunkNames(out));
        console << "\ntry...\n";
        const std::atomic<size_t>* left = context.filesLeft;
        const bool shared = context.poolShared;
        TrialResult result = RunTrialSearch(out, options, context.encode, pool, console.stream(),
                                            [shared, left] {
                                                return (!shared || (left && left->load() <= 1)) &&
                                                       !OtherProcessesKeepCoresBusy();
                                            });
        if (context.log) context.log->Append(input, image, out, result);

        if (inPlace) CheckUnchanged(input, read, context);
        std::error_code ec;
        uint64_t inputSize = fs::file_size(input, ec);
        if (ec) throw InputError("Cannot read the size of the input: " + ec.message());
        // A BMP or PPM input always becomes a PNG, whatever its size.
        const bool write = result.fileSize < inputSize || options.force || kind != InputKind::Png;
        FileOutcome outcome;
        if (write) {
            std::string why;
            if (!DecodesToSamePixels(result.best.bytes, image, options, &why))
                throw PngError("Internal error: the optimised image differs from the input (" + why + ")");
            console << BestTrialLines(result);
            if (!MayReplace(output, input, options, context, console)) return FileOutcome::Skipped;
            WriteResult(output, result.best.bytes, inPlace, read);
            // What the written file's background is, told only once there is such a file.
            if (notes.nearestBackground) console.Warning(input, kNearestBackgroundWarning);
            outcome = FileOutcome::Written;
        } else {
            console << "\n" + NamePart(input) + " is already optimized.\n";
            outcome = FileOutcome::AlreadyOptimized;
            if (output != input) {
                console << "Output file " + NamePart(output) + "\n";
                if (!MayReplace(output, input, options, context, console)) return FileOutcome::Skipped;
                WriteFileAtomically(output, ReadInputBytes(input));
            }
        }
        if (haveTimes && (outcome == FileOutcome::Written || output != input)) CopyTimes(times, output);
        return outcome;
    } catch (const FileChangedError&) {
        console.Error(input, "The file changed while it was optimised; left as it is");
    } catch (const std::bad_alloc&) {
        console.Error(input, "Not enough memory");
    } catch (const std::exception& e) {
        console.Error(input, e.what());
    }
    return FileOutcome::Failed;
}

}  // namespace jx::quillox
