// One drawing for PNG, SVG and PDF: a cairo surface chosen by the file's
// extension, and zint symbols drawn into it from zint's vector output.
#pragma once

#include <cairo.h>
#include <zint.h>

#include <memory>
#include <string>

#include "images/images.h"

namespace scanhost::drawing {

constexpr double kPointsPerMm = 72.0 / 25.4;

struct SymbolDeleter {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// Encodes one symbol and lays out its vector (1 unit = 1 module, quiet zones
// included). Throws BarcodeError with zint's reason.
Symbol encode(int symbology, int input_mode, const std::string &data, float height_modules = 0, int option_3 = 0);

// A page of width x height points; PNG pages take pixels_per_point.
class Page {
public:
    Page(const std::string &path, double width_pt, double height_pt, double pixels_per_point);
    ~Page();
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;
    cairo_t *cr() const { return cr_; }
    // Writes the file whole (write_file_atomically); throws BarcodeError when
    // cairo could not draw it, WriteError when it could not be written.
    void finish();

private:
    std::string path_;
    DrawingFormat format_;
    std::string bytes_;  // the file as cairo makes it
    cairo_surface_t *surface_ = nullptr;
    cairo_t *cr_ = nullptr;
};

// Draws the symbol's bars with its top left corner at (x, y) points, the
// corner moved onto a whole device pixel so that raster bars stay sharp.
void draw_symbol(cairo_t *cr, const zint_symbol &symbol, double x, double y, double module_pt);
double symbol_width_pt(const zint_symbol &symbol, double module_pt);
double symbol_height_pt(const zint_symbol &symbol, double module_pt);

enum class Font { Regular, Bold, Mono, MonoBold };
void set_font(cairo_t *cr, Font font, double size_pt);
double text_width(cairo_t *cr, const std::string &text);
// Text with its baseline at y; align 0 left of x, 0.5 centred on x, 1 right of x.
void draw_text(cairo_t *cr, const std::string &text, double x, double y, double align = 0);

}  // namespace scanhost::drawing
