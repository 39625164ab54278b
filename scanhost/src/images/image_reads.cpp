// Reads from images: every barcode zxing-cpp finds, turned into the record a
// device's decoder would hand to the plugin.
#include <ZXing/ReadBarcode.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "images/images.h"
#include "common/text.h"

namespace scanhost {

namespace {

// The code id that each symbology's reads carry. The GS1 plugins accept I, y,
// { and }: GS1-128 and the GS1 DataBar family get those, every other
// symbology one of its own that they refuse. First match wins.
struct CodeIdRow {
    const char *symbology;          // zxing-cpp's name of the format
    const char *identifier_prefix;  // "" for any symbology identifier
    uint8_t code_id;
};
const CodeIdRow kCodeIds[] = {
    {"Code128", "]C1", 'I'},       // GS1-128: FNC1 in first position
    {"DataBar", "", 'y'},          // GS1 DataBar omnidirectional, ]e0
    {"DataBarLimited", "", '{'},   // GS1 DataBar Limited, ]e0
    {"DataBarExpanded", "", '}'},  // GS1 DataBar Expanded, ]e0
    {"Code128", "", 'K'},          // Code 128 without FNC1 first, ]C0
    {"DataMatrix", "", 'w'},       // ]d1, and GS1 Data Matrix ]d2
    {"QRCode", "", 'Q'},           // ]Q1, and GS1 QR Code ]Q3
    {"MicroQRCode", "", 'Q'},
    {"EAN-13", "", 'd'},
    {"EAN-8", "", 'D'},
    {"UPC-A", "", 'c'},
    {"UPC-E", "", 'E'},
    {"Code39", "", 'b'},
    {"Code93", "", 'i'},
    {"Codabar", "", 'a'},
    {"ITF", "", 'e'},
    {"PDF417", "", 'r'},
    {"Aztec", "", 'z'},
    {"MaxiCode", "", 'x'},
};
constexpr uint8_t kUnknownCodeId = '?';

// The element string as transmitted: DataBar omnidirectional hands on its
// 14 digits without the AI, Expanded its human-readable form.
std::vector<uint8_t> transmitted(const std::string &symbology, const std::vector<uint8_t> &decoded) {
    if (symbology == "DataBar" || symbology == "DataBarLimited") {
        std::vector<uint8_t> out = {'0', '1'};
        out.insert(out.end(), decoded.begin(), decoded.end());
        return out;
    }
    if (symbology == "DataBarExpanded" && !decoded.empty() && decoded[0] == '(') {
        try {
            return hri_to_raw(std::string(decoded.begin(), decoded.end()));
        } catch (const std::invalid_argument &) {
        }
    }
    return decoded;
}

// One barcode as zxing-cpp reported it.
struct Decoded {
    std::string symbology, identifier;
    std::string bytes;
    double x = 0, y = 0;
};

// The decoder's passes, tried in turn until one finishes.
struct Pass {
    bool try_harder;
    ZXing::Binarizer binarizer;
};
const Pass kPasses[] = {{true, ZXing::Binarizer::LocalAverage},
                        {false, ZXing::Binarizer::LocalAverage},
                        {false, ZXing::Binarizer::FixedThreshold}};

std::vector<Decoded> decode(const GrayImage &image, const Pass &pass) {
    ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    // No downscaled passes: merging their finds trips the same assertion.
    hints.setTryHarder(pass.try_harder).setBinarizer(pass.binarizer).setTryRotate(true).setTryDownscale(false);
    std::vector<Decoded> out;
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid()) continue;
        const auto &p = r.position();
        out.push_back({ZXing::ToString(r.format()), r.symbologyIdentifier(),
                       std::string(r.bytes().begin(), r.bytes().end()),
                       (p.topLeft().x + p.topRight().x + p.bottomRight().x + p.bottomLeft().x) / 4.0,
                       (p.topLeft().y + p.topRight().y + p.bottomRight().y + p.bottomLeft().y) / 4.0});
    }
    return out;
}

// The child's report: length-prefixed fields ("4:]C1"). First the image's
// problem and height once the file is decoded, then five fields a barcode.
void put(std::string &out, const std::string &field) { out += std::to_string(field.size()) + ":" + field; }

std::string serialise(const std::vector<Decoded> &decoded) {
    std::string out;
    for (const Decoded &d : decoded) {
        put(out, d.symbology), put(out, d.identifier), put(out, d.bytes);
        put(out, std::to_string(d.x)), put(out, std::to_string(d.y));
    }
    return out;
}

// Fields one by one; nullopt past the end of what the child wrote.
struct Fields {
    const std::string &text;
    size_t at = 0;
    std::optional<std::string> next() {
        const size_t colon = text.find(':', at);
        if (colon == std::string::npos || colon == at || colon - at > 12) return std::nullopt;
        size_t n = 0;
        for (size_t i = at; i < colon; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            n = n * 10 + size_t(text[i] - '0');
        }
        if (n > text.size() - colon - 1) return std::nullopt;
        at = colon + 1 + n;
        return text.substr(colon + 1, n);
    }
};

// nullopt when the report is cut short.
std::optional<std::vector<Decoded>> deserialise(Fields &fields) {
    std::vector<Decoded> out;
    while (fields.at < fields.text.size()) {
        std::optional<std::string> f[5];
        for (auto &field : f)
            if (!(field = fields.next())) return std::nullopt;
        out.push_back({*f[0], *f[1], *f[2], std::stod(*f[3]), std::stod(*f[4])});
    }
    return out;
}

const std::string kCouldNotRead = "image could not be read: ";

// The file in grey; empty when it was read.
std::string load(const std::string &path, GrayImage &image) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string("cannot open: ") + std::strerror(errno);
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (size_t n; bytes.size() <= kMaxImageFileBytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const int error = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (error) return kCouldNotRead + std::strerror(error);
    if (bytes.size() > kMaxImageFileBytes)
        return kCouldNotRead + "the file is over " + std::to_string(kMaxImageFileBytes >> 20) + " MiB";
    const std::string why = decode_gray(bytes.data(), bytes.size(), image);
    return why.empty() ? why : kCouldNotRead + why;
}

// A sanitizer's shadow memory takes terabytes of address space: built with
// AddressSanitizer, the child's memory is bounded by the image limits alone.
#if defined(__SANITIZE_ADDRESS__)
#define SCANHOST_UNBOUNDED_ADDRESS_SPACE
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCANHOST_UNBOUNDED_ADDRESS_SPACE
#endif
#endif

void lower_limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit now{};
    if (getrlimit(resource, &now) != 0) return;
    const rlimit to{std::min(soft, now.rlim_max), std::min(hard, now.rlim_max)};
    setrlimit(resource, &to);
}

// No core files; processor time, and address space beyond what the fork
// inherited (the parent's libraries and heap).
void limit_child(const ImageLimits &limits) {
    lower_limit(RLIMIT_CORE, 0, 0);
    lower_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
#ifndef SCANHOST_UNBOUNDED_ADDRESS_SPACE
    unsigned long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t space = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + limits.memory_bytes;
    lower_limit(RLIMIT_AS, space, space);
#endif
}

bool write_all(int fd, const std::string &out) {
    for (size_t done = 0; done < out.size();) {
        const ssize_t n = write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The child: reads and decodes the file, reports, then runs the pass.
[[noreturn]] void read_in_child(int out, const std::string &path, const Pass &pass, const ImageLimits &limits,
                                const InReader &in_reader) {
    limit_child(limits);
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) std::signal(fault, SIG_DFL);  // not the JIT's handlers
    if (in_reader) in_reader(path);
    int null = open("/dev/null", O_WRONLY);  // zxing's assertion message is no news to the user
    if (null >= 0) dup2(null, 2);
    GrayImage image;
    std::string problem;
    try {
        problem = load(path, image);
    } catch (const std::bad_alloc &) {
        problem = kCouldNotRead + "out of memory (" + std::to_string(limits.memory_bytes >> 20) + " MiB)";
    }
    std::string head;
    put(head, problem), put(head, std::to_string(image.height));
    if (!write_all(out, head)) _exit(1);
    if (!problem.empty()) _exit(0);
    _exit(write_all(out, serialise(decode(image, pass))) ? 0 : 1);
}

// Why a child that did not report ended.
std::string child_end(int status, const ImageLimits &limits) {
    if (WIFEXITED(status)) return "its reader stopped with status " + std::to_string(WEXITSTATUS(status));
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU) return "out of processor time (" + std::to_string(limits.cpu_seconds) + " s)";
    return std::string("its reader crashed (") + strsignal(signal) + ")";
}

// One child's work on the file. zxing-cpp 1.4 as packaged ends the process on
// an internal assertion for some GS1 DataBar Expanded images, and a file's
// decoder may fault or exceed a limit: both run apart from the host.
struct Attempt {
    std::string problem;  // why the image gave no read, when it did not decode
    int height = 0;
    std::optional<std::vector<Decoded>> decoded;  // nullopt when the pass did not finish
};

Attempt unread(const std::string &problem) {
    Attempt attempt;
    attempt.problem = problem;
    return attempt;
}

Attempt read_apart(const std::string &path, const Pass &pass, const ImageLimits &limits, const InReader &in_reader) {
    int fds[2];
    if (pipe(fds) != 0) return unread(kCouldNotRead + "no pipe to its reader: " + std::strerror(errno));
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(fds[0]), close(fds[1]);
        return unread(kCouldNotRead + "no process for its reader: " + std::strerror(error));
    }
    if (child == 0) {
        close(fds[0]);
        read_in_child(fds[1], path, pass, limits, in_reader);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Fields fields{text};
    const std::optional<std::string> problem = fields.next(), height = fields.next();
    if (!height) return unread(kCouldNotRead + child_end(status, limits));
    if (!problem->empty()) return unread(*problem);
    Attempt attempt;
    attempt.height = std::stoi(*height);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) attempt.decoded = deserialise(fields);
    return attempt;
}

}  // namespace

bool image_memory_bounded() {
#ifdef SCANHOST_UNBOUNDED_ADDRESS_SPACE
    return false;
#else
    return true;
#endif
}

uint8_t code_id_for(const std::string &symbology, const std::string &symbology_identifier) {
    for (const auto &row : kCodeIds)
        if (symbology == row.symbology && symbology_identifier.rfind(row.identifier_prefix, 0) == 0)
            return row.code_id;
    return kUnknownCodeId;
}

ImageScan reads_from_image(const std::string &path, std::optional<uint8_t> code_id_override,
                           const ImageLimits &limits, const InReader &in_reader) {
    ImageScan scan;
    scan.file = path;
    std::optional<std::vector<Decoded>> decoded;
    int height = 0;
    for (const Pass &pass : kPasses) {
        Attempt attempt = read_apart(path, pass, limits, in_reader);
        if (!attempt.problem.empty()) {
            scan.problem = attempt.problem;
            return scan;
        }
        height = attempt.height;
        if ((decoded = std::move(attempt.decoded))) break;
    }
    if (!decoded) {
        scan.problem = "the decoder stopped on this image";
        return scan;
    }
    for (Decoded &d : *decoded) {
        ImageRead read;
        read.symbology = d.symbology;
        read.symbology_identifier = d.identifier;
        read.decoded.assign(d.bytes.begin(), d.bytes.end());
        read.data = transmitted(read.symbology, read.decoded);
        read.code_id = code_id_override ? *code_id_override : code_id_for(read.symbology, read.symbology_identifier);
        read.x = d.x, read.y = d.y;
        scan.reads.push_back(std::move(read));
    }
    // Rows of a page: centres within a fiftieth of the height count as one row.
    const double band = std::max(8.0, height / 50.0);
    std::sort(scan.reads.begin(), scan.reads.end(), [](const ImageRead &a, const ImageRead &b) { return a.y < b.y; });
    for (size_t start = 0; start < scan.reads.size();) {
        size_t end = start + 1;
        while (end < scan.reads.size() && scan.reads[end].y - scan.reads[start].y < band) ++end;
        std::sort(scan.reads.begin() + long(start), scan.reads.begin() + long(end),
                  [](const ImageRead &a, const ImageRead &b) { return a.x < b.x; });
        start = end;
    }
    for (size_t i = 0; i < scan.reads.size(); ++i) scan.reads[i].label = path + " #" + std::to_string(i + 1);
    if (scan.reads.empty()) scan.problem = "no barcode found in the image";
    return scan;
}

}  // namespace scanhost
