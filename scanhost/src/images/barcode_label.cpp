// Test labels: one GS1 symbol made by zint, with its human-readable text.
#include <algorithm>
#include <cstring>

#include "images/drawing.h"
#include "images/label_symbologies.h"
#include "common/text.h"

namespace scanhost {

namespace {

// Length of an AI by its first two digits; 2 where no longer AI begins so.
size_t ai_length(const std::string &prefix) {
    // Both bounds are two characters long, so string comparison orders two digits as numbers
    // would: "31" falls in 31 to 36 and gives 4, while "10" is in no row and gives 2. A lone
    // trailing digit sorts outside the ranges and also gives 2.
    static const struct {
        const char *first, *last;
        size_t length;
    } table[] = {{"23", "25", 3}, {"31", "36", 4}, {"39", "39", 4}, {"40", "42", 3}, {"43", "43", 4},
                 {"70", "70", 4}, {"71", "71", 3}, {"72", "72", 4}, {"80", "82", 4}};
    for (const auto &row : table)
        if (prefix >= row.first && prefix <= row.last) return row.length;
    return 2;
}

// DataBar omnidirectional, stacked and limited carry AI (01) alone: zint
// takes the 14 digits.
std::string databar_data(const std::string &hri) {
    const std::string ai = "(01)";
    // Exactly 18 characters pass: the four of "(01)" and 14 digits. The check digit is not tested
    // here.
    if (hri.compare(0, ai.size(), ai) != 0 || hri.size() != ai.size() + 14 ||
        hri.find_first_not_of("0123456789", ai.size()) != std::string::npos)
        throw BarcodeError("GS1 DataBar carries (01) with 14 digits and nothing else, not \"" + hri + "\"");
    return hri.substr(ai.size());
}

void draw_label(const zint_symbol &symbol, const std::string &text, const std::string &path,
                const LabelOptions &options) {
    using namespace drawing;
    const double module = options.module_mm * kPointsPerMm;
    const double margin = 4 * module, font_size = std::max(7.0, 7 * module), gap = 0.6 * font_size;
    // Measure the text on a scratch surface before the page's size is known.
    const double pixels_per_point = options.png_pixels_per_module / module;
    cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t *measure = cairo_create(scratch);
    // The same scale as the PNG page, so that the measured width matches the text drawn later.
    cairo_scale(measure, pixels_per_point, pixels_per_point);
    set_font(measure, Font::Mono, font_size);
    const double text_w = text_width(measure, text);
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);

    const double bars_w = symbol_width_pt(symbol, module), bars_h = symbol_height_pt(symbol, module);
    // The wider of bars and text sets the page, so a long text under a narrow symbol is not cut
    // off.
    const double width = 2 * margin + std::max(bars_w, text_w);
    const double height = 2 * margin + bars_h + gap + font_size;
    Page page(path, width, height, pixels_per_point);
    cairo_t *cr = page.cr();
    // Centres the bars between the margins: with a margin of 8, bars of 100 and text of 140, the
    // width is 156 and the bars start at 8 + 20 = 28.
    draw_symbol(cr, symbol, margin + (width - 2 * margin - bars_w) / 2, margin, module);
    set_font(cr, Font::Mono, font_size);
    // The baseline lies 0.8 of the font size below the gap, which leaves 0.2 above the bottom
    // margin for descenders.
    draw_text(cr, text, width / 2, margin + bars_h + gap + 0.8 * font_size, 0.5);
    page.finish();
}

// zint's text of a warning, "Warning 261: AI (01) position 14: Bad checksum
// '5', expected '4'", without its number.
std::string warning_text(const std::string &errtxt) {
    const size_t colon = errtxt.find(": ");
    if (errtxt.rfind("Warning ", 0) == 0 && colon != std::string::npos) return errtxt.substr(colon + 2);
    return errtxt;
}

}  // namespace

std::string render_label(const std::string &hri, const std::string &path, const LabelOptions &options) {
    // Called only for its exception: a wrong extension is refused before anything is encoded.
    drawing_format(path);
    const SymbologyRow &row = symbology_row(options.symbology);
    drawing::Symbol symbol;
    if (row.gtin_only) {
        const std::string gtin = databar_data(hri);
        // Reading gtin[0] needs no length check, because databar_data returns 14 digits or throws.
        if (options.symbology == LabelSymbology::DatabarLimited && gtin[0] > '1')
            throw BarcodeError("GS1 DataBar Limited carries GTINs whose first digit is 0 or 1, not \"" + hri + "\"");
        symbol = drawing::encode(row.zint_symbology, DATA_MODE, gtin);
    } else {
        int mode = GS1_MODE | GS1PARENS_MODE | (options.gs1_nocheck ? GS1NOCHECK_MODE : 0);
        // zint counts height in modules: bars of 10 mm with modules of 0.25 mm are 40 high. Zero
        // makes encode keep zint's own height.
        float height = options.symbology == LabelSymbology::Gs1_128
                           ? float(options.bar_height_mm / options.module_mm)
                           : 0;
        // Square Data Matrix only: the decoder misses small rectangular ones.
        int shape = options.symbology == LabelSymbology::DataMatrix ? DM_SQUARE : 0;
        symbol = drawing::encode(row.zint_symbology, mode, hri, height, shape);
    }
    draw_label(*symbol, hri, path, options);
    // A warning does not stop the label: the file is already written, and the caller gets the text
    // to show.
    return warning_text(symbol->errtxt);
}

// Walks the element string one AI at a time. With 10 of no predefined length, "10ABC", a 0x1d
// separator and "21X" become "(10)ABC(21)X": separators end a value and are dropped.
std::string raw_to_hri(const std::vector<uint8_t> &element_string) {
    const std::string s(element_string.begin(), element_string.end());
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == 0x1d) {
            ++i;
            continue;
        }
        const size_t ai_len = std::min(ai_length(s.substr(i, 2)), s.size() - i);
        const std::string ai = s.substr(i, ai_len);
        const int fixed = predefined_length(ai);
        // A nonzero predefined length counts from the start of the AI, so it includes the AI's own
        // digits. Other values run to the next separator, or to the end of the string when find
        // returns npos.
        size_t end = fixed ? std::min(s.size(), i + size_t(fixed)) : std::min(s.size(), s.find('\x1d', i));
        // A separator inside the AI, or a short predefined length, could put the end before the
        // value starts. This keeps the length passed to substr from wrapping below zero and makes
        // each turn advance.
        end = std::max(end, i + ai_len);
        out += "(" + ai + ")" + s.substr(i + ai_len, end - i - ai_len);
        i = end;
    }
    return out;
}

std::string render_label_raw(const std::vector<uint8_t> &element_string, const std::string &path,
                             const LabelOptions &options) {
    return render_label(raw_to_hri(element_string), path, options);
}

}  // namespace scanhost
