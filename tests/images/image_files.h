// Image files for the image tests: a scratch directory, and the decoder's
// harder cases made from a label (a quarter turn, a lower resolution).
#pragma once

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

struct GrayImage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

inline GrayImage load_gray(const std::string &path) {
    GrayImage g;
    int channels = 0;
    std::unique_ptr<unsigned char, void (*)(void *)> p(stbi_load(path.c_str(), &g.width, &g.height, &channels, 1),
                                                       stbi_image_free);
    if (p) g.pixels.assign(p.get(), p.get() + size_t(g.width) * size_t(g.height));
    return g;
}

inline void save_png(const GrayImage &g, const std::string &path) {
    ASSERT_TRUE(stbi_write_png(path.c_str(), g.width, g.height, 1, g.pixels.data(), g.width)) << path;
}

// A quarter turn clockwise.
inline GrayImage rotated(const GrayImage &g) {
    GrayImage r{g.height, g.width, std::vector<unsigned char>(g.pixels.size())};
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) r.pixels[size_t(x) * size_t(r.width) + size_t(g.height - 1 - y)] =
            g.pixels[size_t(y) * size_t(g.width) + size_t(x)];
    return r;
}

// Resampled to a fraction of the size: modules no longer fall on whole pixels.
inline GrayImage resampled(const GrayImage &g, double factor) {
    GrayImage r{int(g.width * factor), int(g.height * factor), {}};
    r.pixels.resize(size_t(r.width) * size_t(r.height));
    stbir_resize_uint8(g.pixels.data(), g.width, g.height, 0, r.pixels.data(), r.width, r.height, 0, 1);
    return r;
}

}  // namespace images_test
