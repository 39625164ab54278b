// Image files for the image tests: a scratch directory, grey images written
// as PNG (libpng's simplified API) and JPEG, and the decoder's harder cases
// made from a label (a quarter turn, a lower resolution).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>  // before jpeglib.h
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include "images/images.h"

namespace images_test {

inline const std::filesystem::path &scratch_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::path(::testing::TempDir()) / ("images_tests." + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline std::string scratch_file(const std::string &name) { return (scratch_dir() / name).string(); }

// The scratch directory goes when the test binary ends.
struct ScratchCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_dir(), ignored);
    }
};
inline ::testing::Environment *const kScratchCleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

using GrayImage = scanhost::GrayImage;

inline std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline GrayImage load_gray(const std::string &path) {
    GrayImage g;
    const std::vector<uint8_t> bytes = file_bytes(path);
    EXPECT_EQ(scanhost::decode_gray(bytes.data(), bytes.size(), g), "") << path;
    return g;
}

// A PNG of `format` (PNG_FORMAT_GRAY, _RGBA, _LINEAR_Y, ...|PNG_FORMAT_FLAG_COLORMAP
// with `colormap`): the samples as the format lays them out.
inline void write_png(const std::string &path, int width, int height, png_uint_32 format, const void *samples,
                      const void *colormap = nullptr, int colormap_entries = 0) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width), image.height = png_uint_32(height);
    image.format = format;
    image.colormap_entries = png_uint_32(colormap_entries);
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, samples, 0, colormap)) << path << ": " << image.message;
}

inline void save_png(const GrayImage &g, const std::string &path) {
    write_png(path, g.width, g.height, PNG_FORMAT_GRAY, g.pixels.data());
}

inline void save_jpeg(const GrayImage &g, const std::string &path, bool progressive = false) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(g.width), c.image_height = JDIMENSION(g.height);
    c.input_components = 1, c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    for (JSAMPROW row; c.next_scanline < c.image_height;) {
        row = const_cast<JSAMPROW>(g.pixels.data() + size_t(c.next_scanline) * size_t(g.width));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// A quarter turn clockwise.
inline GrayImage rotated(const GrayImage &g) {
    GrayImage r{g.height, g.width, std::vector<unsigned char>(g.pixels.size())};
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) r.pixels[size_t(x) * size_t(r.width) + size_t(g.height - 1 - y)] =
            g.pixels[size_t(y) * size_t(g.width) + size_t(x)];
    return r;
}

// One line of n samples, `step` apart, shrunk by `factor`: each output sample
// the mean of the stretch of input it covers.
inline void shrink_line(const double *in, size_t step, int n, double factor, double *out, size_t out_step, int out_n) {
    for (int o = 0; o < out_n; ++o) {
        const double from = o / factor, to = std::min(double(n), (o + 1) / factor);
        double sum = 0;
        for (int i = int(from); i < to; ++i) sum += (std::min(to, i + 1.0) - std::max(from, double(i))) * in[size_t(i) * step];
        out[size_t(o) * out_step] = sum / (to - from);
    }
}

// Resampled to a fraction of the size (an area mean, rows then columns):
// modules no longer fall on whole pixels.
inline GrayImage resampled(const GrayImage &g, double factor) {
    const int w = int(g.width * factor), h = int(g.height * factor);
    const std::vector<double> in(g.pixels.begin(), g.pixels.end());
    std::vector<double> rows(size_t(w) * size_t(g.height)), both(size_t(w) * size_t(h));
    for (int y = 0; y < g.height; ++y)
        shrink_line(&in[size_t(y) * size_t(g.width)], 1, g.width, factor, &rows[size_t(y) * size_t(w)], 1, w);
    for (int x = 0; x < w; ++x) shrink_line(&rows[size_t(x)], size_t(w), g.height, factor, &both[size_t(x)], size_t(w), h);
    GrayImage r{w, h, std::vector<uint8_t>(both.size())};
    for (size_t i = 0; i < both.size(); ++i) r.pixels[i] = uint8_t(std::min(255.0, both[i] + 0.5));
    return r;
}

}  // namespace images_test
