// scanhost's image decoding (libpng, libjpeg-turbo) on any bytes, in process
// (scanhost itself decodes in a child): a file is refused with a reason or
// decoded to grey within the size limits; it must never crash, leak or hang.
#include <cstdlib>

#include "images/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    scanhost::GrayImage image;
    const std::string problem = scanhost::decode_gray(data, size, image);
    const bool decoded = problem.empty();
    if (decoded != (image.width > 0 && image.height > 0) || image.width > scanhost::kMaxImageSide ||
        image.height > scanhost::kMaxImageSide ||
        image.pixels.size() != size_t(image.width) * size_t(image.height))
        std::abort();
    return 0;
}
