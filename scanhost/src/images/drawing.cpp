/*
 * Encodes barcodes with zint and paints them, along with text, through cairo into a PNG, SVG or
 * PDF file. A caller encodes a symbol, asks for its size in points, makes a Page large enough,
 * draws on the page's context and calls finish() last. The page gathers the whole file in memory,
 * so nothing reaches the path until finish() has seen cairo succeed. Drawing code works in points
 * for all three formats; only the PNG page adds a scale to pixels.
 */
#include "images/drawing.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <cmath>
#include <cstring>

#include "common/atomic_file.h"

namespace scanhost {

DrawingFormat drawing_format(const std::string &path) {
    static const struct {
        const char *extension;
        DrawingFormat format;
    } table[] = {{".png", DrawingFormat::Png}, {".svg", DrawingFormat::Svg}, {".pdf", DrawingFormat::Pdf}};
    for (const auto &row : table) {
        size_t n = std::strlen(row.extension);
        // The match is case-sensitive and needs a name before the extension: "a.png" passes,
        // "a.PNG" and a bare ".png" do not.
        if (path.size() > n && path.compare(path.size() - n, n, row.extension) == 0) return row.format;
    }
    throw BarcodeError("'" + path + "': the output file must end in .png, .svg or .pdf");
}

namespace drawing {

Symbol encode(int symbology, int input_mode, const std::string &data, float height_modules, int option_3) {
    Symbol s(ZBarcode_Create());
    if (!s) throw BarcodeError("zint could not make a symbol");
    s->symbology = symbology;
    s->input_mode = input_mode;
    s->scale = 0.5f;  // vector units are then modules
    s->output_options = BARCODE_QUIET_ZONES;
    // zint's own text is off, since callers draw theirs with draw_text.
    s->show_hrt = 0;
    if (height_modules > 0) s->height = height_modules;
    s->option_3 = option_3;
    int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char *>(data.data()), int(data.size()));
    // Codes below ZINT_ERROR are warnings: the symbol is usable, and the text stays in errtxt for
    // the caller.
    if (rc >= ZINT_ERROR) throw BarcodeError(s->errtxt);
    // Fills s->vector, which draw_symbol and the size functions read without a null check.
    rc = ZBarcode_Buffer_Vector(s.get(), 0);
    if (rc >= ZINT_ERROR) throw BarcodeError(s->errtxt);
    return s;
}

namespace {

// cairo's output goes to the page's bytes, which finish() puts in the file.
cairo_status_t append_bytes(void *bytes, const unsigned char *data, unsigned int length) {
    // cairo delivers the file in pieces, in order, so each is appended.
    static_cast<std::string *>(bytes)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Page::Page(const std::string &path, double width_pt, double height_pt, double pixels_per_point)
    : path_(path), format_(drawing_format(path)) {
    switch (format_) {
    case DrawingFormat::Png:
        // Rounded up so that a partial last pixel is kept: 100.2 points at 3 pixels per point is
        // 300.6, hence 301.
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::ceil(width_pt * pixels_per_point)),
                                              int(std::ceil(height_pt * pixels_per_point)));
        break;
    case DrawingFormat::Svg:
        surface_ = cairo_svg_surface_create_for_stream(append_bytes, &bytes_, width_pt, height_pt);
        break;
    case DrawingFormat::Pdf:
        surface_ = cairo_pdf_surface_create_for_stream(append_bytes, &bytes_, width_pt, height_pt);
        break;
    }
    // cairo returns an object in an error state rather than null, so a failure here surfaces in
    // finish().
    cr_ = cairo_create(surface_);
    if (format_ == DrawingFormat::Png) cairo_scale(cr_, pixels_per_point, pixels_per_point);
    // A new RGB24 surface is black, so the page is painted white before black is set for bars and
    // text.
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
}

// Without finish(), destroying an SVG or PDF surface may still call append_bytes; bytes_ is alive
// then, as members go after this body. No file is written.
Page::~Page() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// Call once, after all drawing: cr() is null afterwards. The order matters: the context's status
// is read before it is destroyed, a PNG is taken before its surface is finished, and SVG and PDF
// bytes are complete only after that.
void Page::finish() {
    cairo_status_t status = cairo_status(cr_);
    if (status == CAIRO_STATUS_SUCCESS && format_ == DrawingFormat::Png)
        status = cairo_surface_write_to_png_stream(surface_, append_bytes, &bytes_);
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    if (status != CAIRO_STATUS_SUCCESS)
        throw BarcodeError("'" + path_ + "': " + cairo_status_to_string(status));
    write_file_atomically(path_, bytes_);
}

void draw_symbol(cairo_t *cr, const zint_symbol &symbol, double x, double y, double module_pt) {
    double dx = x, dy = y;
    // Rounding has to happen in device units: at 3 pixels per point, x = 4.2 is pixel 12.6, moves
    // to 13 and returns as 4.33 points.
    cairo_user_to_device(cr, &dx, &dy);
    dx = std::round(dx), dy = std::round(dy);
    cairo_device_to_user(cr, &dx, &dy);
    // Only zint's rectangles are read, which suits bars and square modules. They form one path
    // filled once, so touching edges do not blend with the white page separately.
    for (const zint_vector_rect *r = symbol.vector->rectangles; r; r = r->next)
        cairo_rectangle(cr, dx + r->x * module_pt, dy + r->y * module_pt, r->width * module_pt,
                        r->height * module_pt);
    cairo_fill(cr);
}

double symbol_width_pt(const zint_symbol &symbol, double module_pt) { return symbol.vector->width * module_pt; }
double symbol_height_pt(const zint_symbol &symbol, double module_pt) { return symbol.vector->height * module_pt; }

void set_font(cairo_t *cr, Font font, double size_pt) {
    bool mono = font == Font::Mono || font == Font::MonoBold;
    bool bold = font == Font::Bold || font == Font::MonoBold;
    cairo_select_font_face(cr, mono ? "DejaVu Sans Mono" : "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size_pt);
}

double text_width(cairo_t *cr, const std::string &text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // The advance, unlike the inked width, counts spaces at either end.
    return e.x_advance;
}

void draw_text(cairo_t *cr, const std::string &text, double x, double y, double align) {
    // The font must already be set, as the width depends on it. With x = 100, a width of 40 and
    // align 0.5, the text starts at 80.
    cairo_move_to(cr, x - align * text_width(cr, text), y);
    cairo_show_text(cr, text.c_str());
}

}  // namespace drawing
}  // namespace scanhost
