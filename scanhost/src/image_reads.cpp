// Reads from images: every barcode zxing-cpp finds, turned into the record a
// device's decoder would hand to the plugin.
#include <ZXing/ReadBarcode.h>
#include <stb_image.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "scanhost/barcodes.h"

namespace scanhost {

namespace {

struct CodeIdRow {
    const char *symbology;  // zxing-cpp's name of the format
    const char *identifier_prefix;  // "" for any
    uint8_t code_id;
};
// First match wins. The four code ids the GS1 plugins accept are I, y, { and }.
const CodeIdRow kCodeIds[] = {
    {"Code128", "]C1", 'I'},        {"DataBar", "", 'y'},     {"DataBarLimited", "", '{'},
    {"DataBarExpanded", "", '}'},   {"Code128", "", 'K'},     {"DataMatrix", "", 'w'},
    {"QRCode", "", 'Q'},            {"MicroQRCode", "", 'Q'}, {"EAN-13", "", 'd'},
    {"EAN-8", "", 'D'},             {"UPC-A", "", 'c'},       {"UPC-E", "", 'E'},
    {"Code39", "", 'b'},            {"Code93", "", 'i'},      {"Codabar", "", 'a'},
    {"ITF", "", 'e'},               {"PDF417", "", 'r'},      {"Aztec", "", 'z'},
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

    ZXing::ImageView view(image.pixels.get(), image.width, image.height, ZXing::ImageFormat::Lum);
    // No downscaled passes: zxing-cpp 1.4 asserts when it merges a linear
    // symbol found on several rows with its downscaled twin.
    ZXing::DecodeHints hints;
    hints.setTryHarder(true).setTryRotate(true).setTryDownscale(false);
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid()) continue;
        ImageRead read;
        read.symbology = ZXing::ToString(r.format());
        read.symbology_identifier = r.symbologyIdentifier();
        read.decoded.assign(r.bytes().begin(), r.bytes().end());
        read.data = transmitted(read.symbology, read.decoded);
        read.code_id = code_id_override ? *code_id_override : code_id_for(read.symbology, read.symbology_identifier);
        const auto &p = r.position();
        read.x = (p.topLeft().x + p.topRight().x + p.bottomRight().x + p.bottomLeft().x) / 4.0;
        read.y = (p.topLeft().y + p.topRight().y + p.bottomRight().y + p.bottomLeft().y) / 4.0;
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
    if (scan.reads.empty()) scan.problem = "no barcode found";
    return scan;
}

}  // namespace scanhost
