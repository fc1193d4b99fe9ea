// The check that an encoded output decodes to the working image's pixels.
#include "pngopt/output.h"

namespace jx::quillox {
namespace {
// Brings a working sample to a 16-bit value for comparison: 16-bit samples pass as they are, and
// 8-bit ones, held in the high byte, are scaled by 257 (0x8000 at depth 8 becomes 0x80 * 257 =
// 0x8080).
uint32_t To16(uint16_t v, int depth) { return depth == 16 ? v : uint32_t(v >> 8) * 257; }
}  // namespace

bool DecodesToSamePixels(const std::vector<uint8_t>& encoded, const WorkImage& image, const Options& options,
                         std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    WorkImage decoded;
    try {
        ReadSettings settings{GammaMode::Keep, false};
        settings.checkMemory = false;
        decoded = ReadPng(encoded, settings);
    } catch (const std::exception& e) {
        return fail(std::string("result does not decode: ") + e.what());
    }
    // The loop below indexes the decoded pixels at the working image's offsets, so the sizes must
    // match first.
    if (decoded.width != image.width || decoded.height != image.height) return fail("result has another size");
    const bool colorMayChange = options.cleanTransparent || options.optimizeTransparent;
    for (uint64_t i = 0; i < image.rgba.size(); i += 4) {
        const uint16_t* a = &image.rgba[i];
        const uint16_t* b = &decoded.rgba[i];
        // Each image's own opaque value maps to 0xFFFF, so full alpha compares equal whatever the
        // two sample depths are.
        uint32_t alphaA = a[3] == image.OpaqueAlpha() ? 0xFFFF : To16(a[3], image.sampleDepth);
        uint32_t alphaB = b[3] == decoded.OpaqueAlpha() ? 0xFFFF : To16(b[3], decoded.sampleDepth);
        if (alphaA != alphaB) return fail("result differs in alpha at pixel " + std::to_string(i / 4));
        // When transparent colours may be recoloured, a fully transparent pixel's colour is free
        // to differ.
        if (alphaA == 0 && colorMayChange) continue;
        for (int c = 0; c < 3; ++c)
            if (To16(a[c], image.sampleDepth) != To16(b[c], decoded.sampleDepth))
                return fail("result differs in colour at pixel " + std::to_string(i / 4));
    }
    return true;
}

}  // namespace jx::quillox
