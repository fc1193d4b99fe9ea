// The program block: the command line checked, the inputs and their outputs gathered, then each
// file run, in parallel where no two of them meet.
#include "pngopt/program.h"

#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "pngopt/parallel_files.h"
#include "pngopt/program_internal.h"

namespace jx::quillox {
namespace fs = std::filesystem;
using namespace detail;

namespace {

// The outcomes that make the run's exit code 1: nothing or not all was written for the file.
bool Unfinished(FileOutcome outcome) {
    return outcome == FileOutcome::Failed || outcome == FileOutcome::Skipped;
}

Options ParseCommandLine(const std::vector<std::string>& args, const ProgramContext& context) {
    ParseEnvironment env;
    env.currentDir = context.currentDir;
    env.exists = [&](const std::string& p) {
        std::error_code ec;
        return fs::exists(Absolute(p, context.currentDir), ec);
    };
    return ParseOptions(args, env);
}

// "d/", "." and ".." name folders; an output file of that name would become "d/.png" or "..png".
bool NamesFolder(const std::string& path) {
    const std::string name = NamePart(path);
    return name.empty() || name == "." || name == "..";
}

// Faults of the command line itself, told before anything is read or written.
bool CommandLineIsSound(const Options& options, const ProgramContext& context, Console& console) {
    for (const std::string& option : options.missingValues)
        console.Error(option, "The option needs a value, and it was empty or missing; nothing was read or written");
    for (const std::string& line : options.badValues) {
        context.err << line + "; nothing was read or written\n";
        context.err.flush();
    }
    if (!options.missingValues.empty() || !options.badValues.empty()) return false;
    if (!options.outputFile.empty() && !options.outputDir.empty()) {
        console.Error("/dir", "\"/out\" names one output file and \"/dir\" a folder for the outputs: give only one; "
                              "nothing was read or written");
        return false;
    }
    std::error_code ec;
    if (!options.outputFile.empty() &&
        (NamesFolder(options.outputFile) || fs::is_directory(Absolute(options.outputFile, context.currentDir), ec))) {
        console.Error(Absolute(options.outputFile, context.currentDir),
                      "The output file names a folder (\"/dir\" writes into a folder); nothing was read or written");
        return false;
    }
    return true;
}

FileOutcome RunOne(const std::string& input, const std::string& output, const Options& options,
                   ProgramContext& context, Console& console, bool& failed) {
    const FileOutcome outcome = OptimizeFile(input, output, options, context);
    if (Unfinished(outcome)) failed = true;
    console << "\n";
    return outcome;
}

// One file after another. Two inputs that map to one output (same name from two folders under
// "/dir") must not overwrite each other, nor may a result overwrite an input still to be read.
void RunInOrder(const FileList& files, const Options& options,
                ProgramContext& context, Console& console, bool& failed) {
    std::set<std::string> pending, claimed;
    for (const auto& file : files) pending.insert(Normal(file.first));
    for (const auto& [input, output] : files) {
        const std::string target = Normal(FinalOutputName(output, options));
        pending.erase(Normal(input));
        if (claimed.count(target) || (pending.count(target) && target != Normal(input))) {
            console.Error(input, "Output file " + target +
                                     (claimed.count(target) ? " was already written in this run" : " is another input of this run") +
                                     "; nothing written");
            failed = true;
            console << "\n";
            continue;
        }
        const FileOutcome outcome = RunOne(input, output, options, context, console, failed);
        if (outcome == FileOutcome::Written || outcome == FileOutcome::AlreadyOptimized) claimed.insert(target);
        if (outcome == FileOutcome::EndRun) break;
    }
}

// Every input into its output.
void RunInputs(const FileList& files, const Options& options,
               ProgramContext& context, Console& console, bool& failed) {
    // The parallel run needs outputs that meet no other file's input or output, by final name.
    std::vector<std::pair<std::string, std::string>> finalNames;
    for (const auto& [input, output] : files) finalNames.emplace_back(Normal(input), Normal(FinalOutputName(output, options)));
    if (CanOptimizeFilesInParallel(options, context, finalNames)) {
        for (FileOutcome outcome : OptimizeFilesInParallel(files, options, context))
            if (Unfinished(outcome)) failed = true;
        return;
    }
    RunInOrder(files, options, context, console, failed);
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, ProgramContext& caller) {
    ProgramContext context = caller;  // with this run's log
    if (args.empty()) {
        PrintBanner(context.out);
        PrintUsage(context.out);
        return 0;
    }
    Options options = ParseCommandLine(args, context);
    Console console(context.out, context.err, options.quiet);
    if (!options.quiet) PrintBanner(context.out);
    if (!CommandLineIsSound(options, context, console) || !OutputFileIsSound(options, context, console)) return 1;

    // A parameter that finds nothing is most likely a mistyped option or name: nothing is
    // touched until the command line is sound.
    const InputList list = CollectInputs(options, context, console);
    if (list.unmatched) return 1;
    if (list.inputs.empty()) {
        if (list.skipped) return 1;  // each name was told already
        if (!options.quiet) {
            PrintBanner(context.out);
            PrintUsage(context.out);
        }
        console.Error("quillox", "No input file given");
        return 1;
    }
    const std::string outputDir = OutputFolder(options, context);
    const auto files = OutputsOf(list.inputs, outputDir, options, context);
    std::optional<LogFile> log;
    if (!OpenRunLog(options, context, console, files, log) || !PrepareOutputFolder(outputDir, console)) return 1;
    context.log = log ? &*log : nullptr;
    if (options.outputFile.empty() && outputDir.empty()) options.inPlaceNoPrompt = true;

    bool failed = list.skipped;
    if (!options.outputFile.empty()) {
        // The output file is the first name's; when that one was no file, nothing is written. Each
        // input left out is told, so that none goes unseen.
        for (size_t i = list.firstSkipped ? 0 : 1; i < files.size(); ++i) {
            console.Error(files[i].first, "Left out: \"/out\" names one output file, for the first input only; "
                                          "nothing was written for this file");
            failed = true;
        }
        if (list.firstSkipped) return 1;
        // The one output must not land on an input the run was given: that file would be lost.
        const std::string target = FinalOutputName(files.front().second, options);
        for (size_t i = 1; i < files.size(); ++i)
            if (SameFile(target, files[i].first)) {
                console.Error(files.front().first, "Output file " + target + " is another input of this run; nothing written");
                return 1;
            }
        RunOne(files.front().first, files.front().second, options, context, console, failed);
        return failed ? 1 : 0;
    }
    RunInputs(files, options, context, console, failed);
    return failed ? 1 : 0;
}

}  // namespace jx::quillox
