// scanhost label and scanhost menu-sheet: barcodes made for printing.
#include <cstdio>

#include "cli/cli.h"
#include "images/images.h"
#include "common/text.h"

namespace scanhost::cli {

// Makes printable barcodes: label draws one symbol from bracketed text or raw element data, and
// menu-sheet draws a plugin's menu barcodes with its name, version and settings. Each add function
// binds options to a shared flags object and returns a runner that reads it after parsing. Drawing
// is left to the images library, which gets the output path and a small options struct.
Runner add_label(CLI::App &app) {
    struct Flags {
        std::string hri, data, symbology = "gs1-128", output;
        bool nocheck = false;
    };
    auto f = std::make_shared<Flags>();
    auto *hri = app.add_option("--hri", f->hri, "the label's data in the bracketed form (01)04912345678904(10)ABC");
    auto *data = app.add_option("--data", f->data,
                                "the transmitted element string with escapes (\\x1d ends a variable-length element)");
    hri->excludes(data);
    app.add_option("--symbology", f->symbology, "the symbol; the databar forms without expanded carry (01) alone")
        ->check(word_index("a symbology", label_symbology_names()))
        ->default_str("gs1-128");
    app.add_flag("--gs1-nocheck", f->nocheck, "encode data that breaks GS1 rules (labels of faulty reads)");
    app.add_option("-o,--output", f->output, "the file to write: .png, .svg or .pdf")->required();
    return [f, hri, data] {
        // The parser refuses both options together through excludes(); having neither is caught
        // here.
        if (!hri->count() && !data->count()) throw UsageError("label takes one of --hri TEXT and --data TEXT");
        LabelOptions options;
        options.symbology = label_symbology(f->symbology);
        options.gs1_nocheck = f->nocheck;
        // Bracketed text is passed on as typed, while --data has its escapes turned into bytes
        // first. Either call may return a warning, which goes to stderr without changing the exit
        // code.
        const std::string warning = hri->count() ? render_label(f->hri, f->output, options)
                                                 : render_label_raw(unescape(f->data), f->output, options);
        if (!warning.empty()) std::fprintf(stderr, "scanhost: label: warning: %s\n", warning.c_str());
        return kExitOk;
    };
}

namespace {

// The fields are filled by position, so their order must follow the declaration of MenuSheet.
// Version parts "1", "4" and "2" are joined as "1.4.2".
MenuSheet menu_sheet_of(const PluginObject &object) {
    const Descriptor &d = object.descriptor();
    return {d.title,  d.short_name, d.version_major + "." + d.version_minor + "." + d.version_revision,
            d.vendor, d.build_date, menu_keywords(object), start_up_settings(object)};
}

}  // namespace

Runner add_menu_sheet(CLI::App &app) {
    struct Flags {
        std::string plugin, output;
        double dpi = 200;
    };
    auto f = std::make_shared<Flags>();
    app.add_option("PLUGIN", f->plugin, "the plugin object")->required();
    app.add_option("-o,--output", f->output, "the file to write: .pdf, .png or .svg")->required();
    // Whole numbers from 50 to 1200 are accepted, though the value is kept as a double.
    app.add_option("--dpi", f->dpi, "dots per inch of a PNG")->transform(whole_number(50, 1200))->default_val(200);
    return [f] {
        MenuSheetOptions options;
        options.png_dpi = f->dpi;
        // The object is loaded before the output name is looked at, so when both are wrong the
        // object's error is the one reported.
        const PluginObject object = PluginObject::load_file(f->plugin);
        drawing_format(f->output);  // a file the sheet cannot be is told before the plugin runs
        render_menu_sheet(menu_sheet_of(object), f->output, options);
        return kExitOk;
    };
}

}  // namespace scanhost::cli
