// Reads from images: every barcode zxing-cpp finds, turned into the record a
// device's decoder would hand to the plugin.
#include <ZXing/ReadBarcode.h>
#include <stb_image.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

struct Gray {
    std::unique_ptr<unsigned char, void (*)(void *)> pixels{nullptr, stbi_image_free};
    int width = 0, height = 0;
};

// Empty problem when the file was read.
std::string load(const std::string &path, Gray &image) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string("cannot open: ") + std::strerror(errno);
    int channels = 0;
    image.pixels.reset(stbi_load_from_file(f, &image.width, &image.height, &channels, 1));
    std::fclose(f);
    if (!image.pixels) {
        std::string reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
        return "not an image scanhost reads (PNG, JPEG, BMP, GIF, TGA, PNM): " + reason;
    }
    return "";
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

std::vector<Decoded> decode(const Gray &image, const Pass &pass) {
    ZXing::ImageView view(image.pixels.get(), image.width, image.height, ZXing::ImageFormat::Lum);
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

// Five length-prefixed fields per barcode: "4:]C1" and so on.
std::string serialise(const std::vector<Decoded> &decoded) {
    std::string out;
    auto field = [&](const std::string &f) { out += std::to_string(f.size()) + ":" + f; };
    for (const Decoded &d : decoded) {
        field(d.symbology), field(d.identifier), field(d.bytes);
        field(std::to_string(d.x)), field(std::to_string(d.y));
    }
    return out;
}

std::vector<Decoded> deserialise(const std::string &text) {
    std::vector<Decoded> out;
    size_t i = 0;
    auto field = [&] {
        size_t colon = text.find(':', i);
        size_t n = std::stoul(text.substr(i, colon - i));
        std::string f = text.substr(colon + 1, n);
        i = colon + 1 + n;
        return f;
    };
    while (i < text.size()) {
        Decoded d;
        d.symbology = field(), d.identifier = field(), d.bytes = field();
        d.x = std::stod(field()), d.y = std::stod(field());
        out.push_back(std::move(d));
    }
    return out;
}

// zxing-cpp 1.4 as packaged ends the process on an internal assertion for some
// GS1 DataBar Expanded images. The decoder therefore runs in a child process;
// nullopt when the child did not finish.
std::optional<std::vector<Decoded>> decode_apart(const Gray &image, const Pass &pass) {
    int fds[2];
    if (pipe(fds) != 0) return decode(image, pass);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]), close(fds[1]);
        return decode(image, pass);
    }
    if (child == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);  // the assertion's message is no news to the user
        if (null >= 0) dup2(null, 2);
        const std::string out = serialise(decode(image, pass));
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(1);
            done += size_t(n);
        }
        _exit(0);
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return deserialise(text);
}

}  // namespace

uint8_t code_id_for(const std::string &symbology, const std::string &symbology_identifier) {
    for (const auto &row : kCodeIds)
        if (symbology == row.symbology && symbology_identifier.rfind(row.identifier_prefix, 0) == 0)
            return row.code_id;
    return kUnknownCodeId;
}

ImageScan reads_from_image(const std::string &path, std::optional<uint8_t> code_id_override) {
    ImageScan scan;
    scan.file = path;
    Gray image;
    scan.problem = load(path, image);
    if (!scan.problem.empty()) return scan;

    std::optional<std::vector<Decoded>> decoded;
    for (const Pass &pass : kPasses)
        if ((decoded = decode_apart(image, pass))) break;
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
    const double band = std::max(8.0, image.height / 50.0);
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
