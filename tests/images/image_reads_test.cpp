// Reads from images: the code-id table, several barcodes in one image, files
// that give no read, labels that zint refuses, and the CLI end to end.
#include <zint.h>

#include <cstdio>

#include "cli_run.h"
#include "image_files.h"
#include "plugin_harness.h"
#include "images/images.h"
#include "common/text.h"

using namespace scanhost;
using namespace images_test;

namespace {

// The four code ids are written out here and no plugin is loaded, so a change in what the plugins
// accept has to be made here as well.
bool accepted_by_gs1_plugins(uint8_t code_id) {
    return code_id == 'I' || code_id == 'y' || code_id == '{' || code_id == '}';
}

// The symbology's name is not enough: Code128 with ]C1 is GS1-128 and must be accepted, while the
// same name with ]C0 is plain Code 128 and must not. The DataBar forms share ]e0, so for them the
// name has to decide.
TEST(CodeIds, Gs1SymbologiesAreAcceptedAndNoOtherIs) {
    for (auto [symbology, identifier] : {std::pair{"Code128", "]C1"}, {"DataBar", "]e0"},
                                         {"DataBarLimited", "]e0"}, {"DataBarExpanded", "]e0"}})
        EXPECT_TRUE(accepted_by_gs1_plugins(code_id_for(symbology, identifier))) << symbology;
    // GS1 data alone does not make a symbology acceptable: ]d2 and ]Q3 mark GS1 Data Matrix and
    // GS1 QR Code, and both must stay outside the four ids. A name the table does not know must
    // not fall through to one of them either.
    for (auto [symbology, identifier] :
         {std::pair{"Code128", "]C0"}, {"DataMatrix", "]d2"}, {"QRCode", "]Q3"}, {"EAN-13", "]E0"},
          {"Code39", "]A0"}, {"PDF417", "]L2"}, {"Aztec", "]z0"}, {"ITF", "]I0"}, {"Unheard", "]X0"}})
        EXPECT_FALSE(accepted_by_gs1_plugins(code_id_for(symbology, identifier))) << symbology;
}

// The labels share a GTIN and differ in the lot, so a wrong order shows up in the data.
TEST(ImageReads, SeveralLabelsInOneImageComeTopToBottomLeftToRight) {
    const char *hris[] = {"(01)04912345678904(10)A1", "(01)04912345678904(10)B2", "(01)04912345678904(10)C3"};
    std::vector<GrayImage> labels;
    for (const char *hri : hris) {
        // The same file is written anew for each label, so it has to be loaded before the next one
        // is drawn.
        const std::string file = scratch_file("several.png");
        render_label(hri, file);
        labels.push_back(load_gray(file));
    }
    // Two side by side above one.
    GrayImage page{labels[0].width * 2 + 40, labels[0].height * 2 + 40, {}};
    // White everywhere first, so the 40-pixel gaps and the empty corner at the lower right
    // separate the labels.
    page.pixels.assign(size_t(page.width) * size_t(page.height), 255);
    // Copies row by row without checking bounds: the caller must choose offsets that keep the
    // whole label on the page.
    auto paste = [&](const GrayImage &g, int x0, int y0) {
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                page.pixels[size_t(y0 + y) * size_t(page.width) + size_t(x0 + x)] =
                    g.pixels[size_t(y) * size_t(g.width) + size_t(x)];
    };
    paste(labels[0], 0, 0);
    paste(labels[1], labels[0].width + 40, 0);
    paste(labels[2], 0, labels[0].height + 40);
    const std::string file = scratch_file("several-page.png");
    save_png(page, file);
    ImageScan scan = reads_from_image(file);
    // Asserted, since the loop indexes three reads. The scan's problem text tells why there are
    // fewer.
    ASSERT_EQ(scan.reads.size(), 3u) << scan.problem;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(escape_bytes(scan.reads[i].data), escape_bytes(hri_to_raw(hris[i])));
        // Reads from one image share its file name and are told apart by a number that starts at
        // 1.
        EXPECT_EQ(scan.reads[i].label, file + " #" + std::to_string(i + 1));
    }
}

// The barcode holds the bare GTIN, without an AI. The read keeps that as decoded and puts 01 in
// front for data, the form the element-string parsers need.
TEST(ImageReads, DataBarCarriesItsGtinAsAi01) {
    const std::string file = scratch_file("databar.png");
    LabelOptions options;
    options.symbology = LabelSymbology::Databar;
    render_label("(01)04912345678904", file, options);
    ImageScan scan = reads_from_image(file);
    ASSERT_EQ(scan.reads.size(), 1u) << scan.problem;
    EXPECT_EQ(escape_bytes(scan.reads[0].decoded), "04912345678904");
    EXPECT_EQ(escape_bytes(scan.reads[0].data), "0104912345678904");
    EXPECT_EQ(scan.reads[0].code_id, 'y');
}

// The symbologies zxing-cpp 1.4 reads, drawn as the label command draws them
// and read back through the image path.
TEST(ImageReads, LabelsReadBack) {
    // The code id expected for each form is part of the case. The stacked form shares y with plain
    // DataBar, while Expanded has its own.
    const struct {
        LabelSymbology symbology;
        const char *hri;
        uint8_t code_id;
    } cases[] = {
        {LabelSymbology::Gs1_128, "(01)04912345678904(10)ABC", 'I'},
        {LabelSymbology::DatabarExpanded, "(01)04912345678904(10)ABC", '}'},
        {LabelSymbology::Databar, "(01)04912345678904", 'y'},
        {LabelSymbology::DatabarStacked, "(01)04912345678904", 'y'},
    };
    for (const auto &c : cases) {
        const std::string file = scratch_file("every-symbology.png");
        LabelOptions options;
        options.symbology = c.symbology;
        render_label(c.hri, file, options);
        ImageScan scan = reads_from_image(file);
        // The symbology is printed as a number because several cases have the same text, which
        // alone would not name the one that failed.
        ASSERT_EQ(scan.reads.size(), 1u) << c.hri << " " << int(c.symbology) << ": " << scan.problem;
        // The comparison is with the raw form of the text that was drawn, so the path from label
        // to read must lose neither AIs nor separators.
        EXPECT_EQ(escape_bytes(scan.reads[0].data), escape_bytes(hri_to_raw(c.hri))) << int(c.symbology);
        EXPECT_EQ(scan.reads[0].code_id, c.code_id) << int(c.symbology);
    }
}

// Expanded Stacked, Stacked Omnidirectional and Limited labels are made
// (zxing-cpp 1.4 stops on the first two as drawn and does not read Limited);
// Limited carries only GTINs whose indicator digit is 0 or 1.
TEST(Labels, DataBarFormsTheDecoderCannotReadAreStillMade) {
    const struct {
        LabelSymbology symbology;
        const char *hri;
    } cases[] = {{LabelSymbology::DatabarExpandedStacked, "(01)04912345678904(10)AB(21)XYZ(17)251231"},
                 {LabelSymbology::DatabarStackedOmni, "(01)04912345678904"},
                 {LabelSymbology::DatabarLimited, "(01)04912345678904"}};
    for (const auto &c : cases) {
        LabelOptions options;
        options.symbology = c.symbology;
        const std::string file = scratch_file("made.png");
        // An empty result means that the label was drawn without a warning.
        EXPECT_EQ(render_label(c.hri, file, options), "") << c.hri;
        const GrayImage image = load_gray(file);
        EXPECT_GT(image.width, 100);
        // Counts the fully black pixels, since a blank picture of the right size would pass the
        // width check.
        EXPECT_GT(std::count(image.pixels.begin(), image.pixels.end(), 0), 1000) << c.hri;
    }
    LabelOptions limited;
    limited.symbology = LabelSymbology::DatabarLimited;
    // The check digit 8 is right for this GTIN, so it is the indicator digit 2 that is refused.
    // The next call has a good indicator and is refused for the lot, as Limited carries nothing
    // beside the GTIN.
    EXPECT_THROW(render_label("(01)24912345678908", scratch_file("limited.png"), limited), BarcodeError);
    EXPECT_THROW(render_label("(01)04912345678904(10)A", scratch_file("limited.png"), limited), BarcodeError);
}

// zxing-cpp 1.4 as packaged aborts on its first passes over a stacked GS1
// DataBar Expanded symbol; the host goes on and the plainer pass reads it.
TEST(ImageReads, StackedDataBarExpandedReadsWithoutEndingTheRun) {
    const std::string hri = "(01)04912345678904(10)AB(21)XYZ";
    zint_symbol *z = ZBarcode_Create();
    z->symbology = BARCODE_DBAR_EXPSTK;
    // GS1PARENS_MODE lets the AIs stand in round brackets, where zint otherwise expects square
    // ones.
    z->input_mode = GS1_MODE | GS1PARENS_MODE;
    z->scale = 2;
    z->output_options = BARCODE_QUIET_ZONES;
    // Results below ZINT_ERROR are success or a warning, and with both the bitmap is there to use.
    ASSERT_LT(ZBarcode_Encode_and_Buffer(z, reinterpret_cast<const unsigned char *>(hri.data()), int(hri.size()), 0),
              ZINT_ERROR);
    GrayImage g{z->bitmap_width, z->bitmap_height, {}};
    // The bitmap has three bytes per pixel. The symbol is black on white, so the first of them
    // serves as the grey value.
    for (size_t i = 0; i < size_t(g.width) * size_t(g.height); ++i) g.pixels.push_back(z->bitmap[3 * i]);
    // The bitmap belongs to the symbol and goes with it, so the pixels are copied before this.
    ZBarcode_Delete(z);
    const std::string file = scratch_file("stacked.png");
    save_png(g, file);
    ImageScan scan = reads_from_image(file);
    ASSERT_EQ(scan.reads.size(), 1u) << scan.problem;
    EXPECT_EQ(escape_bytes(scan.reads[0].data), escape_bytes(hri_to_raw(hri)));
    EXPECT_EQ(scan.reads[0].code_id, '}');
}

TEST(ImageReads, FilesWithoutAReadSayWhy) {
    // Named .png but holding text, which shows that the type is judged by the bytes and not by the
    // extension.
    const std::string text = scratch_file("not-an-image.png");
    std::ofstream(text) << "plain text\n";
    const std::string blank = scratch_file("blank.png");
    // A proper PNG with nothing on it: decoding succeeds, so the reason must be that no barcode
    // was found.
    save_png({64, 64, std::vector<unsigned char>(64 * 64, 255)}, blank);
    const struct {
        std::string file, problem;
    } cases[] = {{scratch_file("missing.png"), "cannot open: No such file or directory"},
                 {text, "image could not be read: not a PNG or JPEG file"},
                 {blank, "no barcode found in the image"}};
    for (const auto &c : cases) {
        // A file that fails gives no exception, just an empty list and a reason, so a caller can
        // go on to its next input.
        ImageScan scan = reads_from_image(c.file);
        EXPECT_TRUE(scan.reads.empty()) << c.file;
        EXPECT_EQ(scan.problem, c.problem) << c.file;
    }
}

TEST(Labels, ZintsReasonForBadDataAndTheFormatByExtension) {
    try {
        render_label("(01)0491234567890", scratch_file("bad.png"));
        // Reached only when render_label did not throw, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "a short GTIN is no GS1 data";
    } catch (const BarcodeError &e) {
        // The GTIN has 13 digits where 14 are needed. The text is zint's own, number included, so
        // another zint release may word it differently.
        EXPECT_EQ(std::string(e.what()), "Error 259: Invalid data length for AI (01)");
    }
    // The data is good here, so it is the extension .gif that is refused.
    EXPECT_THROW(render_label("(01)04912345678904", scratch_file("label.gif")), BarcodeError);
    for (const char *name : {"label.png", "label.svg", "label.pdf"}) {
        render_label("(01)04912345678904(10)ABC", scratch_file(name));
        // The size shows that something was drawn. What is in the SVG and PDF is not looked at.
        EXPECT_GT(std::filesystem::file_size(scratch_file(name)), 500u) << name;
    }
}

// Elements of predefined length are split by counting, the others by the separator. In the third
// case 01 takes 14 digits, 3103 the next 6 and 15 the next 6, with no separator between them. In
// the fourth the GS ends the count 12, since digits alone would not show where 400 begins.
TEST(Labels, RawElementStringsInHumanReadableForm) {
    const struct {
        const char *raw, *hri;
    } cases[] = {{"0104912345678904", "(01)04912345678904"},
                 {"010491234567890410ABC\\x1d21XYZ", "(01)04912345678904(10)ABC(21)XYZ"},
                 {"0104912345678904310300123415260101", "(01)04912345678904(3103)001234(15)260101"},
                 {"02049123456789043712\\x1d400PO123", "(02)04912345678904(37)12(400)PO123"},
                 {"01049123456789048200http://x", "(01)04912345678904(8200)http://x"}};
    for (const auto &c : cases) EXPECT_EQ(raw_to_hri(unescape(c.raw)), c.hri) << c.raw;
}

using scanhost_test::CliRun;

CliRun run(const std::string &args) { return scanhost_test::run_cli(args); }

TEST(Cli, LabelThenScanTheImage) {
    const std::string label = scratch_file("cli-label.png");
    ASSERT_EQ(run("label --hri '(01)04912345678904(10)ABC(21)X1' --symbology databar-expanded -o '" + label + "'")
                  .status,
              0);
    const std::string orvinda = scanhost_test::plugin("Orvinda");
    CliRun json = run("scan " + orvinda + " --json --image '" + label + "' --image '" + scratch_file("none.png") + "'");
    // The status is for the run as a whole, so the good read does not hide the file that could not
    // be opened.
    EXPECT_EQ(json.status, 2) << json.err;  // the missing image; the label's read passed
    EXPECT_NE(json.out.find("\"symbology\":\"DataBarExpanded\",\"symbology_identifier\":\"]e0\""), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"decoded_text\":\"(01)04912345678904(10)ABC(21)X1\""), std::string::npos);
    // 125 is the character code of '}', the id given to DataBar Expanded.
    EXPECT_NE(json.out.find("\"code_id\":125"), std::string::npos);
    // The tabs between the fields come from the plugin. JSON writes them as \t, so the backslash
    // is escaped once more in the literal.
    EXPECT_NE(json.out.find("\"result_text\":\"04912345678904\\tABC\\tX1\""), std::string::npos) << json.out;
    EXPECT_NE(json.err.find("none.png: No such file or directory\n"), std::string::npos) << json.err;

    // The option replaces the code id found in the image. w is not one of the four GS1 ids, so the
    // plugin leaves the read unchanged.
    CliRun text = run("scan " + orvinda + " --code-id w --image '" + label + "'");
    EXPECT_NE(text.out.find("barcode       DataBarExpanded ]e0, decoded \"(01)04912345678904(10)ABC(21)X1\""), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("(unchanged)"), std::string::npos) << text.out;
}

// An image that gives no read is an input not read, as --image and as
// --menu-image: named on stderr, counted, status 2; the other reads still run.
TEST(Cli, ImagesWithoutAReadAreInputsNotRead) {
    const std::string text = scratch_file("cli-not-an-image.png");
    std::ofstream(text) << "plain text\n";
    const std::string blank = scratch_file("cli-blank.png");
    save_png({64, 64, std::vector<unsigned char>(64 * 64, 255)}, blank);
    const std::string reads = scratch_file("cli-reads.txt");
    // One good read beside the bad image, to show that the run goes on and still counts it.
    std::ofstream(reads) << "10ABC\n";
    const struct {
        std::string file, reason;
    } cases[] = {{scratch_file("cli-missing.png"), "No such file or directory"},
                 {text, "image could not be read: not a PNG or JPEG file"},
                 {blank, "no barcode found in the image"},
                 {scratch_dir().string(), "Is a directory"}};
    const std::string umbrisa = scanhost_test::plugin("Umbrisa");
    for (const auto &c : cases) {
        const std::string line = "scanhost: " + c.file + ": " + c.reason + "\n";
        CliRun check = run("check " + umbrisa + " '" + reads + "' --image '" + c.file + "'");
        EXPECT_EQ(check.status, 2) << c.file;
        // The whole of stderr is compared, so one line per failed input is required and nothing
        // beside it.
        EXPECT_EQ(check.err, line);
        // The image counts under inputs not read and not as a read, so the totals stay at one
        // read, passed.
        for (const char *part : {"reads            1\n", "  passed         1\n", "inputs not read  1\n"})
            EXPECT_NE(check.out.find(part), std::string::npos) << part << check.out;
        CliRun scan = run("scan " + umbrisa + " --menu-image '" + c.file + "' 10ABC");
        EXPECT_EQ(scan.status, 2) << c.file;
        EXPECT_EQ(scan.err, line);
        // The menu sheet could not be read, yet the read on the command line still gets its
        // verdict. Only the status tells of the failure.
        EXPECT_NE(scan.out.find("verdict       OK"), std::string::npos) << scan.out;
    }
}

TEST(Cli, BadLabelDataIsOneLineAndStatusTwo) {
    CliRun r = run("label --hri '(01)123' -o '" + scratch_file("x.png") + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "scanhost: Error 259: Invalid data length for AI (01)\n");
    // Here only the form is checked, one line on stderr, and not the wording of the reason.
    CliRun v = run("menu-sheet " + scanhost_test::plugin("Vandreth") + " -o '" + scratch_file("v.pdf") + "'");
    EXPECT_EQ(v.status, 2);
    EXPECT_EQ(std::count(v.err.begin(), v.err.end(), '\n'), 1) << v.err;
}

// zint encodes data that breaks a GS1 rule it knows with a warning: the label
// is made, the warning shows, the status stays 0. (Under the sanitizers the
// leak checker may add its own lines to stderr after ours.)
TEST(Cli, LabelWarnsOfAWrongCheckDigit) {
    // zint counts positions from 1 within the element's data, so the last GTIN digit is 14. The
    // linters count from 0 and would give 13 for the same digit.
    const std::string warning = "scanhost: label: warning: AI (01) position 14: Bad checksum '5', expected '4'\n";
    const std::string file = scratch_file("warned.png");
    // A file left by an earlier run would satisfy the check that the label was made, so it is
    // removed first.
    std::remove(file.c_str());
    CliRun r = run("label --hri '(01)04912345678905' -o '" + file + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, warning.size()), warning) << r.err;
    // Our own line begins at 0. Searching from 1 finds a second message of the host while letting
    // lines from elsewhere pass.
    EXPECT_EQ(r.err.find("scanhost:", 1), std::string::npos) << r.err;
    EXPECT_TRUE(std::ifstream(file).good());
    // The same warning must come for raw data, another symbology and SVG output, so it does not
    // hang on the bracketed form.
    CliRun raw = run("label --data 0104912345678905 --symbology datamatrix -o '" + scratch_file("warned.svg") + "'");
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.err.substr(0, warning.size()), warning) << raw.err;
    EXPECT_EQ(raw.err.find("scanhost:", 1), std::string::npos) << raw.err;
    // Two ways to stay quiet: a correct check digit, and the wrong one with zint's GS1 check
    // switched off.
    for (const char *args : {"--hri '(01)04912345678904'", "--gs1-nocheck --hri '(01)04912345678905'"}) {
        CliRun quiet = run(std::string("label ") + args + " -o '" + scratch_file("quiet.png") + "'");
        EXPECT_EQ(quiet.status, 0) << args;
        EXPECT_EQ(quiet.err.find("scanhost:"), std::string::npos) << args << "\n" << quiet.err;
    }
    // The function returns zint's text bare. The prefix with the program and command is put on by
    // the command line.
    EXPECT_EQ(render_label("(01)04912345678905", file), "AI (01) position 14: Bad checksum '5', expected '4'");
}

TEST(Cli, MenuImageAppliesTheSheet) {
    const std::string sheet = scratch_file("cli-sheet.png");
    const std::string quenlith = scanhost_test::plugin("Quenlith");
    ASSERT_EQ(run("menu-sheet " + quenlith + " -o '" + sheet + "'").status, 0);
    // The sheet made by the plugin's own menu-sheet command is read back as an image and applied
    // in the same run as the read.
    CliRun r = run("scan " + quenlith + " --menu-image '" + sheet + "' --hri '(01)04912345678904(10)ABC'");
    EXPECT_EQ(r.status, 0) << r.err;
    // Both names have to appear, so more than one barcode on the sheet was read and passed on.
    EXPECT_NE(r.out.find("menu \"AIDATADIVCAMMA\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("menu \"MEDICOFF\""), std::string::npos);
}

}  // namespace
