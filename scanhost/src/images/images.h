// Barcode images for scanhost: test labels made with zint, printable menu
// sheets drawn with cairo, and reads decoded from images with zxing-cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/deliverables.h"

namespace scanhost {

// A barcode that cannot be made or drawn: one line, zint's reason where it has one.
struct BarcodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The output format follows the file's extension: .png, .svg or .pdf.
enum class DrawingFormat { Png, Svg, Pdf };
DrawingFormat drawing_format(const std::string &path);  // throws BarcodeError

// ---- labels -----------------------------------------------------------------

// The symbologies a test label can take, by their command-line names.
enum class LabelSymbology {
    Gs1_128,
    DatabarExpanded,
    DatabarExpandedStacked,
    Databar,
    DatabarStacked,
    DatabarStackedOmni,
    DatabarLimited,
    DataMatrix,
    Qr,
};
LabelSymbology label_symbology(const std::string &name);  // throws BarcodeError
std::vector<std::string> label_symbology_names();

struct LabelOptions {
    LabelSymbology symbology = LabelSymbology::Gs1_128;
    double module_mm = 0.33;       // X dimension
    double bar_height_mm = 15.0;   // linear symbols
    int png_pixels_per_module = 4;
    bool gs1_nocheck = false;      // let zint encode element strings that break GS1 rules
};

// A GS1 label from "(01)04912345678904(10)ABC" text; zint places FNC1 first and
// after each variable-length element that is not the last. Returns zint's
// warning about data it encoded all the same (a wrong check digit, a month
// 13), without zint's number; empty when there is none.
std::string render_label(const std::string &hri, const std::string &path, const LabelOptions &options = {});
// The same from a transmitted element string ("0104912345678904" "10ABC\x1d21X"):
// each GS ends a variable-length element.
std::string render_label_raw(const std::vector<uint8_t> &element_string, const std::string &path,
                             const LabelOptions &options = {});
// A transmitted element string in human-readable form; AI lengths follow their
// first two digits, and fixed-length elements take their predefined length.
std::string raw_to_hri(const std::vector<uint8_t> &element_string);

// ---- menu sheets ----------------------------------------------------------------

struct MenuSheetOptions {
    double module_mm = 0.254;  // 10 mil, well inside a handheld's reach
    double png_dpi = 200;      // 2 pixels per module
};

// What a menu sheet shows of a plugin, gathered by its caller.
struct MenuSheet {
    std::string title;       // the sheet's heading
    std::string short_name;  // names the plugin below the heading and in errors
    std::string version, vendor, build_date;
    std::vector<MenuKeyword> keywords;  // in table order
    std::optional<Settings> defaults;   // the settings the plugin starts with; nullopt when it did not start
};

// An A4 sheet of the plugin's menu keywords as Code 128 barcodes, grouped by
// the setting each one changes, the defaults marked. Throws BarcodeError when
// there are no keywords or no defaults.
void render_menu_sheet(const MenuSheet &sheet, const std::string &path, const MenuSheetOptions &options = {});
// The keywords in the sheet's order: grouped by setting in the order of the
// settings, the keywords that change nothing last, table order within a group.
std::vector<MenuKeyword> menu_sheet_keywords(std::vector<MenuKeyword> keywords);

// ---- reads from images ----------------------------------------------------------

// One barcode decoded from an image, as the device's decoder hands it on.
struct ImageRead {
    std::string symbology;             // zxing-cpp's name: "Code128", "DataBarExpanded", ...
    std::string symbology_identifier;  // "]C1", "]e0", "]d2", ...
    std::vector<uint8_t> decoded;      // the bytes as the decoder gave them
    std::vector<uint8_t> data;         // the read's data: FNC1 separators as GS (0x1d)
    uint8_t code_id = 0;               // by code_id_for, or the override
    int char_size = 1;
    std::string label;                 // "FILE #N"
    double x = 0, y = 0;               // centre in the image, pixels
};

struct ImageScan {
    std::string file;
    std::vector<ImageRead> reads;  // top to bottom, then left to right
    std::string problem;           // empty, or why the file gave no read
};

// The code id of a read by its symbology, from the one table kCodeIds in
// image_reads.cpp: GS1-128 ('I') and the GS1 DataBar family ('y', '{', '}')
// get code ids that the GS1 plugins accept, every other symbology one they
// refuse ('?' when the table does not name it).
uint8_t code_id_for(const std::string &symbology, const std::string &symbology_identifier);

// An image as 8-bit grey, a byte a pixel, rows top to bottom.
struct GrayImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// The largest image read, by the dimensions its file declares (checked before
// any pixel is allocated): 64 MiB of grey, a 10000 x 6700 photo, an A4 page
// at 1200 dpi. Larger files are not read at all.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;
constexpr size_t kMaxImageFileBytes = size_t(256) << 20;

// A PNG or JPEG file's bytes in grey: 16-bit samples cut to 8, palette and
// colour weighted to grey, alpha laid over white. Empty when decoded, else why
// not ("not a PNG or JPEG file", the library's reason, the size over the
// limits). It runs in the caller's process; reads_from_image runs it apart.
std::string decode_gray(const uint8_t *data, size_t size, GrayImage &image);

// What the process that reads one image may take: address space beyond what it
// inherits, and processor time for decoding the file and finding its barcodes.
struct ImageLimits {
    uint64_t memory_bytes = uint64_t(512) << 20;
    unsigned cpu_seconds = 10;
};

// Called in the reader's process, its limits set, before it opens the file
// (the suite makes a reader fault with it).
using InReader = std::function<void(const std::string &path)>;

// Every barcode in a PNG or JPEG file (by content, whatever its name). The
// file is read and decoded in a child process under `limits`: a file it
// cannot read, a decoder that faults or runs out of a limit, gives the problem
// "image could not be read: REASON", and the caller goes on.
ImageScan reads_from_image(const std::string &path, std::optional<uint8_t> code_id_override = std::nullopt,
                           const ImageLimits &limits = {}, const InReader &in_reader = {});
// False in builds with AddressSanitizer, whose shadow memory takes terabytes of
// address space: there only the image limits bound the child's memory.
bool image_memory_bounded();

}  // namespace scanhost
