// Files that are not, or not quite, PNG or JPEG images (the image fuzz
// target's regression inputs): each gives its reason in bounded memory, a
// reader that faults or runs out of memory is reported, and the run goes on.
#include <sys/resource.h>

#include <csignal>

#include "cli_run.h"
#include "image_files.h"
#include "images/images.h"

using namespace scanhost;
using namespace images_test;

namespace {

const std::string kDir = IMAGE_REGRESSIONS;
const std::string kNotRead = "image could not be read: ";
const std::string kOverLimit = " pixels is over the limit of 16384 per side and 67108864 in all";
const std::string kNeither = kNotRead + "not a PNG or JPEG file";

// An empty problem: the file holds one QR code.
const struct {
    const char *file;
    std::string problem;
} kFiles[] = {
    {"png_truncated", kNotRead + "the file ends inside the image"},
    {"png_bad_crc", kNotRead + "IHDR: CRC error"},
    {"png_huge", kNotRead + "100000 x 100000" + kOverLimit},
    {"png_huge_area", kNotRead + "16384 x 16384" + kOverLimit},
    {"jpeg_huge", kNotRead + "65000 x 65000" + kOverLimit},
    {"jpeg_truncated", kNotRead + "Premature end of JPEG file"},
    {"png_16bit", ""},
    {"png_palette", ""},
    {"ppm_16bit", kNeither},
    {"pic", kNeither},
    {"text", kNeither},
};

// The largest resident set of this process and of every child it waited for.
long peak_rss_mb() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self), getrusage(RUSAGE_CHILDREN, &children);
    return std::max(self.ru_maxrss, children.ru_maxrss) / 1024;
}

TEST(UnreadableImages, EachSaysWhyInBoundedMemory) {
    for (const auto &f : kFiles) {
        ImageScan scan = reads_from_image(kDir + f.file);
        EXPECT_EQ(scan.problem, f.problem) << f.file;
        EXPECT_EQ(scan.reads.size(), f.problem.empty() ? 1u : 0u) << f.file;
    }
    EXPECT_LT(peak_rss_mb(), 600);
}

TEST(UnreadableImages, AReaderOutOfMemoryIsReported) {
    if (!image_memory_bounded()) GTEST_SKIP() << "the sanitizer's shadow memory leaves the address space unbounded";
    const std::string file = scratch_file("white-4096.png");
    save_png({4096, 4096, std::vector<uint8_t>(4096 * 4096, 255)}, file);
    ImageLimits limits;
    limits.memory_bytes = 8 << 20;  // half the grey pixels
    EXPECT_EQ(reads_from_image(file, std::nullopt, limits).problem, kNotRead + "out of memory (8 MiB)");
    EXPECT_EQ(reads_from_image(file).problem, "no barcode found in the image");
}

TEST(UnreadableImages, TheCommandGoesOnPastEach) {
    const std::string good = kDir + "png_16bit";
    std::string images;
    for (const auto &f : kFiles) images += " --image " + scanhost_test::quoted(kDir + f.file);
    scanhost_test::CliRun r = scanhost_test::run_cli("scan " + scanhost_test::plugin("Orvinda") + images +
                                                         " --image " + scanhost_test::quoted(good),
                                                     "/dev/null",
                                                     // the image reader's memory, not that of a coverage run's engine
                                                     "env -u SCANHOST_COVERAGE LC_ALL=C");
    for (const auto &f : kFiles) {
        if (f.problem.empty()) continue;
        EXPECT_NE(r.err.find(kDir + f.file + ": " + f.problem + "\n"), std::string::npos) << f.file << "\n" << r.err;
    }
    // png_16bit twice, png_palette once.
    size_t reads = 0;
    for (size_t at = 0; (at = r.out.find("barcode       QRCode ]Q3", at)) != std::string::npos; ++at) ++reads;
    EXPECT_EQ(reads, 3u) << r.out;
    EXPECT_LT(peak_rss_mb(), 600);
}

// A reader that crashes inside its process is that image's problem; the
// next image is read as before.
TEST(UnreadableImages, AFaultingReaderIsReportedAndTheNextRead) {
    const std::string good = kDir + "png_16bit", faulting = kDir + "png_palette";
    const InReader fault_on = [&](const std::string &path) {
        if (path == faulting) std::raise(SIGSEGV);
    };
    std::vector<std::string> problems;
    size_t reads = 0;
    for (const std::string &file : {good, faulting, good}) {
        ImageScan scan = reads_from_image(file, std::nullopt, {}, fault_on);
        problems.push_back(scan.problem);
        reads += scan.reads.size();
    }
    EXPECT_EQ(problems, (std::vector<std::string>{"", kNotRead + "its reader crashed (Segmentation fault)", ""}));
    EXPECT_EQ(reads, 2u);
}

}  // namespace
