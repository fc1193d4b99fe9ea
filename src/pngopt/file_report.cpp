// What the console tells of one file: the input as read, the output format and chunks, the
// trial search's winner.
#include <algorithm>

#include "pngopt/chunks.h"
#include "pngopt/program_internal.h"

namespace jx::quillox::detail {
namespace {

const char* ColorTypeName(int n) {
    static const char* const kNames[] = {"Grayscale", "Indexed greyscale", "RGB", "Indexed",
                                         "Grayscale & Alpha", "Indexed greyscale & alpha", "RGB & Alpha",
                                         "Indexed & alpha"};
    return n >= 0 && n < 8 ? kNames[n] : "Unknown";
}

int ReportedColorType(int colorType, const std::vector<PaletteEntry>& palette, bool hasTrns) {
    if (colorType != kPngPalette) return colorType;
    bool grey = std::all_of(palette.begin(), palette.end(), [](const PaletteEntry& e) { return e.r == e.g && e.g == e.b; });
    if (hasTrns) return grey ? 5 : 7;
    return grey ? 1 : 3;
}

uint64_t DistinctColors(const WorkImage& image) {
    std::vector<uint64_t> packed;
    packed.reserve(image.rgba.size() / 4);
    for (uint64_t i = 0; i < image.rgba.size(); i += 4) {
        const uint16_t* p = &image.rgba[i];
        packed.push_back(uint64_t(p[0]) << 48 | uint64_t(p[1]) << 32 | uint64_t(p[2]) << 16 | p[3]);
    }
    std::sort(packed.begin(), packed.end());
    return uint64_t(std::unique(packed.begin(), packed.end()) - packed.begin());
}

}  // namespace

void PrintInputReport(Console& console, const std::string& input, const WorkImage& image, bool info) {
    if (console.quiet()) return;
    console << "Input file: " + input + " | " + std::to_string(image.fileSize) + " bytes\n";
    std::string line = "Image: " + std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels | " +
                       std::to_string(image.pngBitDepth) + " bits/sample | ";
    if (image.interlaced) line += "Interlaced | ";
    line += ColorTypeName(ReportedColorType(image.pngColorType, image.palette, image.hasTrns));
    if (info) line += " | " + std::to_string(DistinctColors(image)) + " color(s)\n";
    else line += "\n\r";
    console << line;
    int used = 0, last = 0;
    for (int f = 0; f < 5 && f < int(image.filtersUsed.size()); ++f)
        if (image.filtersUsed[size_t(f)]) ++used, last = f;
    static const char* const kFilterNames[] = {"None", "Sub", "Up", "Average", "Paeth", "Mixed"};
    console << std::string("Delta filter: ") + kFilterNames[used > 1 ? 5 : last] + "\n";
    if (info) {
        std::string rows;
        for (uint8_t f : image.rowFilters) rows += char('0' + std::min<int>(f, 9));
        console << "Filter per scanline:\n" + rows + "\n";
    }
    console << ChunkReport(image.chunkNames);
}

std::string OutputFormatLine(const OutputImage& out) {
    std::string line = "\nOutput format: " + std::to_string(out.bitDepth) + " bits/sample | ";
    if (out.interlace) line += "Interlaced | ";
    return line + ColorTypeName(ReportedColorType(out)) + "\n\r";
}

std::vector<std::string> OutputChunkNames(const OutputImage& out) {
    std::vector<std::string> names;
    if (out.hasGamma) names.push_back("gAMA");
    if (out.hasKey || std::any_of(out.palette.begin(), out.palette.end(), [](const PaletteEntry& e) { return e.a != 255; }))
        names.push_back("tRNS");
    for (const PngChunk& c : out.chunks) names.push_back(c.Name);
    return names;
}

std::string BestTrialLines(const TrialResult& result) {
    std::string line = "\nbest:\nzc:" + std::to_string(result.level) + "\tzm:" + std::to_string(result.memLevel) +
                       "\tzs:" + std::to_string(result.strategy) + "\t";
    line += result.filterIndex > 4 ? "fs:" + std::to_string(result.heuristic) + "\t" : std::string("fs:-\t");
    line += result.filterIndex > 5 ? std::string("f:5e\t") : "f:" + std::to_string(result.filterIndex) + "\t";
    line += "IDAT=" + std::to_string(result.idatSize) + "\tfile=" + std::to_string(result.fileSize) + "\n\r";
    return line;
}

FileOutcome LeftAsItIs(Console& console, const std::string& input) {
    console.Error(input, "The file was read with a warning; left as it is");
    return FileOutcome::Failed;
}

}  // namespace jx::quillox::detail
