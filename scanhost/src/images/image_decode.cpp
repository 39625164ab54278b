// PNG (libpng) and JPEG (libjpeg-turbo) files decoded to 8-bit grey for the
// barcode reader. The libraries report errors by longjmp: each call into them
// runs in a small function holding setjmp and nothing with a destructor; the
// C++ code between those calls owns every buffer.
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <string>

#include "images/images.h"

namespace scanhost {

namespace {

// libjpeg's working memory (a progressive file's coefficients above all: 384
// MiB for the largest image in full-resolution colour) and its number of
// scans: a file asking for more is not read.
constexpr long kJpegWorkingMemory = 400L << 20;
constexpr int kJpegMaxScans = 500;

const char kUnexpectedLayout[] = "the decoder gave an unexpected pixel layout";

// The dimensions a file declares, checked before any pixel is allocated.
std::string check_size(uint64_t width, uint64_t height) {
    if (width > uint64_t(kMaxImageSide) || height > uint64_t(kMaxImageSide) || width * height > uint64_t(kMaxImagePixels))
        return std::to_string(width) + " x " + std::to_string(height) + " pixels is over the limit of " +
               std::to_string(kMaxImageSide) + " per side and " + std::to_string(kMaxImagePixels) + " in all";
    return "";
}

// ---- PNG ------------------------------------------------------------------------

struct PngRead {
    const uint8_t *data;
    size_t size, at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = "";
    ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
};

extern "C" void png_on_error(png_structp png, png_const_charp message) {
    auto *r = static_cast<PngRead *>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}
extern "C" void png_on_warning(png_structp, png_const_charp) {}

extern "C" void png_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto *r = static_cast<PngRead *>(png_get_io_ptr(png));
    if (n > r->size - r->at) png_error(png, "the file ends inside the image");
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
}

// Up to the first pixel: the header, and transformations to 8-bit grey with or
// without alpha. False when libpng refused the file (its reason in message).
bool png_start(PngRead *r, png_uint_32 *width, png_uint_32 *height) {
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, png_on_error, png_on_warning);
    if (!r->png) return std::snprintf(r->message, sizeof r->message, "out of memory"), false;
    if (setjmp(png_jmpbuf(r->png))) return false;
    r->info = png_create_info_struct(r->png);
    if (!r->info) png_error(r->png, "out of memory");
    png_set_read_fn(r->png, r, png_from_memory);
    png_read_info(r->png, r->info);
    int depth = 0, colour = 0;
    png_get_IHDR(r->png, r->info, width, height, &depth, &colour, nullptr, nullptr, nullptr);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
    if (png_get_valid(r->png, r->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r->png);
    if (depth == 16) png_set_strip_16(r->png);
    if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(r->png, 1, -1, -1);
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    return true;
}

bool png_rows(PngRead *r, png_bytep *rows) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_image(r->png, rows);
    return true;
}

std::string decode_png(const uint8_t *data, size_t size, GrayImage &image) {
    PngRead r{data, size};
    png_uint_32 width = 0, height = 0;
    if (!png_start(&r, &width, &height)) return r.message;
    if (std::string too_big = check_size(width, height); !too_big.empty()) return too_big;
    const size_t channels = png_get_channels(r.png, r.info), row_bytes = png_get_rowbytes(r.png, r.info);
    if (png_get_bit_depth(r.png, r.info) != 8 || channels > 2 || row_bytes != width * channels)
        return kUnexpectedLayout;
    std::vector<uint8_t> pixels(row_bytes * height);
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
    if (!png_rows(&r, rows.data())) return r.message;
    if (channels == 2)  // grey and alpha: over white
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            const unsigned grey = pixels[2 * i], alpha = pixels[2 * i + 1];
            pixels[i] = uint8_t((grey * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    pixels.resize(size_t(width) * height);
    image = {int(width), int(height), std::move(pixels)};
    return "";
}

// ---- JPEG -----------------------------------------------------------------------

struct JpegRead {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump;
    bool created = false;
    char message[JMSG_LENGTH_MAX] = "";
    ~JpegRead() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

JpegRead *jpeg_read_of(j_common_ptr c) { return static_cast<JpegRead *>(c->client_data); }

extern "C" void jpeg_on_error(j_common_ptr c) {
    JpegRead *r = jpeg_read_of(c);
    if (c->err->msg_code == JERR_NO_BACKING_STORE)  // the working memory would not do
        std::snprintf(r->message, JMSG_LENGTH_MAX, "decoding needs over %ld MiB", kJpegWorkingMemory >> 20);
    else
        c->err->format_message(c, r->message);
    std::longjmp(r->jump, 1);
}
// Warnings (corrupt or missing data above all) end the read too: a damaged
// file is not read rather than read with grey gaps.
extern "C" void jpeg_on_message(j_common_ptr c, int level) {
    if (level < 0) jpeg_on_error(c);
}
extern "C" void jpeg_on_progress(j_common_ptr c) {
    auto *d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->is_decompressor && d->input_scan_number > kJpegMaxScans) {
        std::snprintf(jpeg_read_of(c)->message, JMSG_LENGTH_MAX, "more than %d scans", kJpegMaxScans);
        std::longjmp(jpeg_read_of(c)->jump, 1);
    }
}

bool jpeg_start(JpegRead *r, const uint8_t *data, size_t size) {
    r->info.err = jpeg_std_error(&r->errors);
    r->info.client_data = r;  // kept by jpeg_create_decompress
    r->errors.error_exit = jpeg_on_error;
    r->errors.emit_message = jpeg_on_message;
    if (setjmp(r->jump)) return false;
    jpeg_create_decompress(&r->info);
    r->created = true;
    r->progress.progress_monitor = jpeg_on_progress;
    r->info.progress = &r->progress;
    r->info.mem->max_memory_to_use = kJpegWorkingMemory;
    jpeg_mem_src(&r->info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&r->info, TRUE);
    r->info.out_color_space = JCS_GRAYSCALE;
    return true;
}

bool jpeg_rows(JpegRead *r, uint8_t *pixels) {
    if (setjmp(r->jump)) return false;
    jpeg_start_decompress(&r->info);
    if (r->info.output_components != 1)
        return std::snprintf(r->message, JMSG_LENGTH_MAX, "%s", kUnexpectedLayout), false;
    while (r->info.output_scanline < r->info.output_height) {
        JSAMPROW row = pixels + size_t(r->info.output_scanline) * r->info.output_width;
        jpeg_read_scanlines(&r->info, &row, 1);
    }
    return true;
}

std::string decode_jpeg(const uint8_t *data, size_t size, GrayImage &image) {
    JpegRead r;
    if (!jpeg_start(&r, data, size)) return r.message;
    const JDIMENSION width = r.info.image_width, height = r.info.image_height;
    if (std::string too_big = check_size(width, height); !too_big.empty()) return too_big;
    std::vector<uint8_t> pixels(size_t(width) * height);
    if (!jpeg_rows(&r, pixels.data())) return r.message;
    image = {int(width), int(height), std::move(pixels)};
    return "";
}

// The formats by their first bytes.
struct Format {
    const char *signature;
    size_t length;
    std::string (*decode)(const uint8_t *, size_t, GrayImage &);
};
const Format kFormats[] = {{"\x89PNG\r\n\x1a\n", 8, decode_png}, {"\xff\xd8\xff", 3, decode_jpeg}};

}  // namespace

std::string decode_gray(const uint8_t *data, size_t size, GrayImage &image) {
    for (const Format &f : kFormats)
        if (size >= f.length && std::memcmp(data, f.signature, f.length) == 0) return f.decode(data, size, image);
    return "not a PNG or JPEG file";
}

}  // namespace scanhost
