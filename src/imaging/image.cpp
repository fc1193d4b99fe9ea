/*
 * Validates image sizes and builds the shared out-of-memory message; both take 64-bit sides, so
 * values read from files are checked before they are narrowed to int32.
 */
#include "imaging/image.h"

#include <string>

#include "imaging/errors.h"

namespace jx {

// A 16384 x 16384 image passes: its product equals kMaxImagePixels, and only a larger one raises.
void CheckImageSize(int64_t width, int64_t height) {
    if (width < 0 || height < 0)
        throw ImagingError("Invalid image size: " + std::to_string(width) + " x " + std::to_string(height));
    // Each side alone first, so the product cannot overflow.
    if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels)
        throw ImagingError("Image too large: " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels (at most " + std::to_string(kMaxImagePixels) + " pixels)");
}

std::string OutOfMemoryForImage(int64_t width, int64_t height) {
    return "Out of memory for an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

}  // namespace jx
