// Menu sheets: every menu keyword of a plugin as a Code 128 barcode on one A4
// page, grouped by the setting it changes, the start-up values marked.
#include <algorithm>
#include <map>

#include "images/drawing.h"
#include "images/images.h"

namespace scanhost {

namespace {

// Lays the sheet out from top to bottom with one running y, in points, which draw_title and the
// group loop in render_menu_sheet move down. The keywords are sorted first, because a group is
// simply a run of neighbours with the same setting. Each group takes a heading and rows of up to
// three cells, and draw_cell puts the keyword and its caption under the bars. A setting number is
// also the index into kSettingTexts, kSettingMeanings, kSettingNames and the defaults; a negative
// one means that nothing changes and must not be used as an index.
constexpr double kPageWidth = 210 * drawing::kPointsPerMm, kPageHeight = 297 * drawing::kPointsPerMm;
constexpr double kMargin = 14 * drawing::kPointsPerMm;
constexpr int kColumns = 3;
constexpr double kBarHeightMm = 7.5;

struct SettingText {
    const char *heading;
    const char *on, *off;  // flags: captions for 1 and 0
};
// By index into kSettingNames.
const SettingText kSettingTexts[] = {
    {"AI numbers", "show each AI number", "leave AI numbers out"},
    {"Element data", "show each element's data", "leave element data out"},
    {"Error report", "append ERROR nnn to a failed read", "no error report"},
    {"Separator around AI numbers", nullptr, nullptr},
    {"Separator around element data", nullptr, nullptr},
    {"Dates", "date AIs as YY/MM/DD", "date AIs as they were read"},
};
const char *const kNoSettingHeading = "Accepted, no setting changed";

std::string caption(const MenuKeyword &k) {
    if (k.setting < 0) return "changes nothing";
    const SettingText &t = kSettingTexts[k.setting];
    // A first_code of zero selects the on and off captions, so a row of kSettingTexts with null
    // captions needs a nonzero one.
    const int first_code = kSettingMeanings[size_t(k.setting)].first_code;
    if (!first_code) return k.value == 1 ? t.on : k.value == 0 ? t.off : "sets " + std::to_string(k.value);
    // Separator values count up from first_code: first_code itself gives the first name in
    // kSeparatorNames, and a value outside that list is shown as a plain number.
    int i = k.value - first_code;
    if (i < 0 || i >= int(std::size(kSeparatorNames))) return "sets " + std::to_string(k.value);
    return std::string("separator: ") + kSeparatorNames[size_t(i)];
}

std::string heading(int setting) {
    if (setting < 0) return kNoSettingHeading;
    return std::string(kSettingTexts[setting].heading) + "  (" + kSettingNames[size_t(setting)] + ")";
}

// Keys that put the groups in sheet order.
int group_rank(int setting) { return setting < 0 ? int(kSettingNames.size()) : setting; }

// With the default sizes a row is the bar height plus 30.5 points (8 + 6.5 + 16). Module, cell
// width and bar height have no defaults and must be set before use.
struct Layout {
    double module, cell_width, bar_height, keyword_size = 8, caption_size = 6.5, heading_size = 9.5;
    double row_height() const { return bar_height + keyword_size + caption_size + 16; }
};

// Text is placed by its baseline, so y moves before each line is drawn; it ends 71 points lower,
// below the rule.
void draw_title(cairo_t *cr, const MenuSheet &sheet, double &y) {
    using namespace drawing;
    set_font(cr, Font::Bold, 17);
    y += 17;
    draw_text(cr, sheet.title, kMargin, y);
    set_font(cr, Font::Regular, 9);
    y += 15;
    draw_text(cr,
              sheet.short_name + "  version " + sheet.version + "  \u00b7  " + sheet.vendor + "  \u00b7  built " +
                  sheet.build_date,
              kMargin, y);
    y += 13;
    draw_text(cr, "Scan one barcode to change one setting; it holds until changed or the scanner restarts.", kMargin,
              y);
    y += 12;
    draw_text(cr, "DEFAULT marks the value the plugin starts with.", kMargin, y);
    y += 8;
    cairo_set_line_width(cr, 0.8);
    cairo_move_to(cr, kMargin, y);
    cairo_line_to(cr, kPageWidth - kMargin, y);
    cairo_stroke(cr);
    y += 6;
}

void draw_default_mark(cairo_t *cr, double x, double baseline, double size) {
    using namespace drawing;
    set_font(cr, Font::Bold, size * 0.8);
    const std::string mark = "DEFAULT";
    const double w = text_width(cr, mark) + size * 0.6;
    cairo_rectangle(cr, x, baseline - size * 0.85, w, size * 1.1);
    cairo_fill(cr);
    // White lettering on the filled box; black has to be restored afterwards because later cells
    // draw with the current colour.
    cairo_set_source_rgb(cr, 1, 1, 1);
    draw_text(cr, mark, x + size * 0.3, baseline - size * 0.05);
    cairo_set_source_rgb(cr, 0, 0, 0);
}

void draw_cell(cairo_t *cr, const MenuKeyword &k, bool is_default, double x, double y, const Layout &l) {
    using namespace drawing;
    // The height is passed in modules: 7.5 mm bars at 0.254 mm a module are about 29.5.
    Symbol symbol = encode(BARCODE_CODE128, DATA_MODE, k.text, float(l.bar_height / l.module));
    draw_symbol(cr, *symbol, x, y, l.module);
    const double quiet = 10 * l.module;  // text lines up with the bars, not the quiet zone
    double baseline = y + symbol_height_pt(*symbol, l.module) + l.keyword_size + 2;
    set_font(cr, Font::MonoBold, l.keyword_size);
    draw_text(cr, k.text, x + quiet, baseline);
    if (is_default) draw_default_mark(cr, x + quiet + text_width(cr, k.text) + 5, baseline, l.keyword_size);
    set_font(cr, Font::Regular, l.caption_size);
    draw_text(cr, caption(k), x + quiet, baseline + l.caption_size + 3);
}

}  // namespace

// The sort is stable, so table order survives within a group: settings 2, -1, 0, 2 become 0, 2, 2,
// -1.
std::vector<MenuKeyword> menu_sheet_keywords(std::vector<MenuKeyword> keywords) {
    std::stable_sort(keywords.begin(), keywords.end(), [](const MenuKeyword &a, const MenuKeyword &b) {
        return group_rank(a.setting) < group_rank(b.setting);
    });
    return keywords;
}

void render_menu_sheet(const MenuSheet &sheet, const std::string &path, const MenuSheetOptions &options) {
    using namespace drawing;
    // Called only for its exception: an unsupported extension fails before anything is drawn.
    drawing_format(path);
    const std::vector<MenuKeyword> keywords = menu_sheet_keywords(sheet.keywords);
    if (keywords.empty())
        throw BarcodeError(sheet.short_name + " has no menu keywords: a menu barcode changes nothing in it, so it has "
                                              "no menu sheet");
    if (!sheet.defaults) throw BarcodeError("the plugin did not start: no defaults to mark");
    const Settings &defaults = *sheet.defaults;

    Layout l;
    l.module = options.module_mm * kPointsPerMm;
    l.cell_width = (kPageWidth - 2 * kMargin) / kColumns;
    l.bar_height = kBarHeightMm * kPointsPerMm;
    Page page(path, kPageWidth, kPageHeight, options.png_dpi / 72.0);
    cairo_t *cr = page.cr();
    double y = kMargin;
    draw_title(cr, sheet, y);

    // The inner loop advances i, and it runs at least once because the first keyword sets the
    // group.
    for (size_t i = 0; i < keywords.size();) {
        const int setting = keywords[i].setting;
        y += l.heading_size + 4;
        set_font(cr, Font::Bold, l.heading_size);
        draw_text(cr, heading(setting), kMargin, y);
        y += 5;
        for (int column = 0; i < keywords.size() && keywords[i].setting == setting; ++i, ++column) {
            // Wraps before drawing, so a group of exactly three leaves no empty row: the fourth
            // keyword starts the second one.
            if (column == kColumns) column = 0, y += l.row_height();
            const MenuKeyword &k = keywords[i];
            bool is_default = setting >= 0 && defaults[size_t(setting)] == k.value;
            // Shifted left by the ten-module quiet zone so that the bars and text, not the blank
            // edge, start at the margin.
            draw_cell(cr, k, is_default, kMargin + column * l.cell_width - 10 * l.module, y, l);
        }
        y += l.row_height();
    }
    // The height is known only after all groups are placed. The last row may run into the bottom
    // margin by half, to 290 of the page's 297 mm.
    if (y > kPageHeight - kMargin / 2) throw BarcodeError("the menu keywords do not fit on one A4 page");
    page.finish();
}

}  // namespace scanhost
