// Menu sheets scanned back: the PNG of each GS1 plugin's sheet gives all its
// keywords in sheet order, and scanning them sets what the typed keywords set.
#include "image_files.h"
#include "plugin_harness.h"
#include "images/images.h"
#include "session/introspect.h"

using namespace scanhost;
using namespace images_test;

namespace {

// The sheet of a plugin as the command line gathers it.
scanhost::MenuSheet sheet_of(const PluginObject &image) {
    const Descriptor &d = image.descriptor();
    const std::string version = d.version_major + "." + d.version_minor + "." + d.version_revision;
    // The values are matched by position, so their order here has to follow that of the fields in
    // scanhost::MenuSheet.
    return {d.title, d.short_name, version, d.vendor, d.build_date, menu_keywords(image), start_up_settings(image)};
}

// Inside this namespace the fixture hides scanhost::MenuSheet, which is why sheet_of spells out
// its return type.
class MenuSheet : public ::testing::TestWithParam<std::string> {};

TEST_P(MenuSheet, ScannedSheetAppliesEveryKeywordAsTyped) {
    const PluginObject &image = quarlo_test::plugin_object(GetParam());
    // The plugin's name is part of the file name, so the instances do not write over each other's
    // sheet.
    const std::string file = scratch_file(GetParam() + "-sheet.png");
    render_menu_sheet(sheet_of(image), file);
    const std::vector<MenuKeyword> keywords = menu_sheet_keywords(menu_keywords(image));
    ASSERT_EQ(keywords.size(), 24u);

    ImageScan scan = reads_from_image(file);
    // Stops the test on a mismatch, because the loops below index scan.reads by keyword position.
    ASSERT_EQ(scan.reads.size(), keywords.size()) << scan.problem;
    for (size_t i = 0; i < keywords.size(); ++i) {
        EXPECT_EQ(std::string(scan.reads[i].decoded.begin(), scan.reads[i].decoded.end()), keywords[i].text);
        EXPECT_EQ(scan.reads[i].symbology, "Code128");
    }

    // Neither machine is initialised again between keywords, so each comparison also covers
    // whatever state the earlier keywords left behind.
    Machine typed(image), scanned(image);
    ASSERT_EQ(typed.init().ret, 0);
    ASSERT_EQ(scanned.init().ret, 0);
    for (size_t i = 0; i < keywords.size(); ++i) {
        const ImageRead &r = scan.reads[i];
        typed.processing_barcode(keywords[i].text);
        scanned.processing_barcode(r.decoded, int32_t(r.decoded.size()));
        auto t = read_settings(typed), s = read_settings(scanned);
        ASSERT_TRUE(t && s);
        EXPECT_EQ(*s, *t) << keywords[i].text;
        // Two machines that both ignored a keyword would still agree, so the expected value is
        // checked too. A negative setting names no slot to index.
        if (keywords[i].setting >= 0) {
            EXPECT_EQ((*s)[size_t(keywords[i].setting)], keywords[i].value);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gs1Plugins, MenuSheet, ::testing::ValuesIn(quarlo_test::gs1_plugins()));

TEST(MenuSheetOrder, GroupsBySettingWithTheKeywordsThatChangeNothingLast) {
    const std::vector<MenuKeyword> keywords = menu_sheet_keywords(menu_keywords(quarlo_test::plugin_object("Orvinda")));
    ASSERT_EQ(keywords.size(), 24u);
    EXPECT_EQ(keywords.front().text, "AINUMON");
    EXPECT_EQ(keywords[22].text, "MEDICON");
    EXPECT_EQ(keywords[23].text, "MEDICOFF");
    // Compares the pairs from (0, 1) to (20, 21); neighbours may share a setting. The last two
    // keywords stand outside this order.
    for (size_t i = 1; i < 22; ++i) EXPECT_LE(keywords[i - 1].setting, keywords[i].setting) << keywords[i].text;
}

TEST(MenuSheetOrder, EveryFormatIsDrawnAndVandrethIsRefused) {
    const PluginObject &orvinda = quarlo_test::plugin_object("Orvinda");
    for (const char *extension : {".pdf", ".svg"}) {
        const std::string file = scratch_file(std::string("sheet") + extension);
        render_menu_sheet(sheet_of(orvinda), file);
        // A floor on the size shows that something substantial was written, not that the bars can
        // be read.
        EXPECT_GT(std::filesystem::file_size(file), 10000u) << file;
    }
    EXPECT_THROW(render_menu_sheet(sheet_of(orvinda), scratch_file("sheet.jpg")), BarcodeError);
    // Caught by hand because the message is checked as well as the type; ADD_FAILURE is reached
    // only if nothing was thrown.
    try {
        render_menu_sheet(sheet_of(quarlo_test::plugin_object("Vandreth")), scratch_file("vandreth.pdf"));
        ADD_FAILURE() << "Vandreth has no keywords";
    } catch (const BarcodeError &e) {
        EXPECT_NE(std::string(e.what()).find("Vandreth has no menu keywords"), std::string::npos) << e.what();
    }
}

}  // namespace
