// Labels made by zint, decoded by zxing-cpp from the PNG and run through every
// GS1 plugin: the result, the sequences and the console are those of the typed
// read. Each label is also read turned a quarter and at a lower resolution.
#include <map>

#include "image_files.h"
#include "plugin_harness.h"
#include "images/images.h"
#include "common/text.h"

using namespace scanhost;
using namespace images_test;

namespace {

// Element strings that pass and fail the checks: fixed and variable-length
// elements, GS separators, 4-digit AIs, the longest reads each symbol takes.
// `expanded` is false where GS1 DataBar Expanded cannot carry the read: its
// decoder rebuilds the element string from its own AI table, so a read that
// breaks that table's lengths, and AI (01) alone, come back as no barcode.
struct Case {
    const char *hri;
    bool expanded;
};
const Case kCorpus[] = {
    {"(01)04912345678904(17)251231(10)ABC123", true},
    {"(00)049123451234567892", true},
    {"(01)04912345678904(10)ABC(21)XYZ123", true},
    {"(01)04912345678904(3103)001234(15)260101(10)LOT7", true},
    {"(02)04912345678904(37)12(400)PO123", true},
    {"(02)04912345678904", true},                                       // fails: (02) wants (37)
    {"(01)04912345678904(02)04912345678904", true},                     // fails
    {"(01)04912345678904(8200)http://example.com/a", true},
    {"(01)04912345678904(10)ABCDEFGHIJKLMNOPQRST(21)ABCDEFG", true},    // 41 alphanumerics: Expanded's longest
    {"(01)04912345678904(3103)001234(15)260101(10)1234567890123456789(21)123456", true},
    {"(01)04912345678904", false},                                      // zxing-cpp 1.4 finds no Expanded symbol
    {"(01)0491234567890A", false},                                      // fails: a letter in a GTIN
    {"(01)0491234567890", false},                                       // fails: a short GTIN
    {"(01)04912345678904(21)ABCDEFGHIJKLMNOPQRSTU", false},             // fails: 21 characters in (21)
    {"(01)04912345678904(10)A~B", false},                               // fails: ~ is no GS1 character
    {"(01)04912345678904(3103)001234(15)260101(10)12345678901234567890(21)12345678901234567890", false},  // longest
};

enum class Variant { Straight, QuarterTurn, LowerResolution };
const char *const kVariantNames[] = {"straight", "quarter-turn", "lower-resolution"};

struct Scanned {
    std::string hri;
    std::vector<uint8_t> typed;  // the element string as typed
    ImageRead read;
};

std::string label_file(size_t index, LabelSymbology symbology, Variant variant) {
    const std::string base = scratch_file("case" + std::to_string(index) + "." + std::to_string(int(symbology)));
    const std::string straight = base + ".png";
    LabelOptions options;
    options.symbology = symbology;
    options.gs1_nocheck = true;
    render_label(kCorpus[index].hri, straight, options);
    if (variant == Variant::Straight) return straight;
    GrayImage g = load_gray(straight);
    const std::string path = base + "." + kVariantNames[int(variant)] + ".png";
    save_png(variant == Variant::QuarterTurn ? rotated(g) : resampled(g, 0.6), path);
    return path;
}

// Every label of the corpus, decoded once for all plugins.
const std::map<LabelSymbology, std::vector<Scanned>> &scanned_corpus() {
    static const auto corpus = [] {
        std::map<LabelSymbology, std::vector<Scanned>> out;
        for (LabelSymbology s : {LabelSymbology::Gs1_128, LabelSymbology::DatabarExpanded})
            for (size_t i = 0; i < std::size(kCorpus); ++i) {
                if (s == LabelSymbology::DatabarExpanded && !kCorpus[i].expanded) continue;
                for (Variant v : {Variant::Straight, Variant::QuarterTurn, Variant::LowerResolution}) {
                    const std::string file = label_file(i, s, v);
                    ImageScan scan = reads_from_image(file);
                    EXPECT_EQ(scan.reads.size(), 1u) << file << ": " << scan.problem;
                    if (scan.reads.size() == 1)
                        out[s].push_back({kCorpus[i].hri, hri_to_raw(kCorpus[i].hri), scan.reads[0]});
                }
            }
        return out;
    }();
    return corpus;
}

void expect_same_call(const ReadReport &typed, const ReadReport &scanned, const std::string &what) {
    EXPECT_EQ(scanned.ret, typed.ret) << what;
    EXPECT_EQ(escape_bytes(scanned.data), escape_bytes(typed.data)) << what;
    EXPECT_EQ(scanned.char_count, typed.char_count) << what;
    EXPECT_EQ(scanned.record_changed, typed.record_changed) << what;
    quarlo_test::expect_same_sequences(scanned, typed, what);
    EXPECT_EQ(escape_bytes({scanned.console.begin(), scanned.console.end()}),
              escape_bytes({typed.console.begin(), typed.console.end()}))
        << what;
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, DecodedLabelsGiveTheTypedReadsResults) {
    const PluginObject &image = quarlo_test::plugin_object(GetParam());
    for (const auto &[symbology, reads] : scanned_corpus()) {
        Machine typed(image), scanned(image);
        ASSERT_EQ(typed.init().ret, 0);
        ASSERT_EQ(scanned.init().ret, 0);
        for (const Scanned &s : reads) {
            const std::string what = s.hri + " via " + s.read.symbology;
            EXPECT_EQ(escape_bytes(s.read.data), escape_bytes(s.typed)) << what;
            ReadReport t = typed.data_edit(s.typed, 1, 'I');
            ReadReport r = scanned.data_edit(s.read.data, 1, s.read.code_id);
            expect_same_call(t, r, what);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gs1Plugins, RoundTrip, ::testing::ValuesIn(quarlo_test::gs1_plugins()));

TEST(RoundTripCorpus, DecodesWithTheSymbologysIdentifierAndCodeId) {
    const struct {
        LabelSymbology symbology;
        const char *name, *identifier;
        uint8_t code_id;
    } expected[] = {{LabelSymbology::Gs1_128, "Code128", "]C1", 'I'},
                    {LabelSymbology::DatabarExpanded, "DataBarExpanded", "]e0", '}'}};
    for (const auto &e : expected) {
        const auto &reads = scanned_corpus().at(e.symbology);
        EXPECT_FALSE(reads.empty());
        for (const Scanned &s : reads) {
            EXPECT_EQ(s.read.symbology, e.name) << s.hri;
            EXPECT_EQ(s.read.symbology_identifier, e.identifier) << s.hri;
            EXPECT_EQ(s.read.code_id, e.code_id) << s.hri;
        }
    }
}

// Umbrisa reports OK or an error for every read: the corpus holds both, in
// both symbologies.
TEST(RoundTripCorpus, HoldsPassingAndFailingReads) {
    Machine m(quarlo_test::plugin_object("Umbrisa"));
    ASSERT_EQ(m.init().ret, 0);
    for (const auto &[symbology, reads] : scanned_corpus()) {
        unsigned passed = 0, failed = 0;
        for (const Scanned &s : reads) {
            std::string result = escape_bytes(m.data_edit(s.read.data, 1, s.read.code_id).data);
            (result.size() > 3 && result.compare(result.size() - 3, 3, ",OK") == 0 ? passed : failed) += 1;
        }
        EXPECT_GT(passed, 0u) << int(symbology);
        EXPECT_GT(failed, 0u) << int(symbology);
    }
}

TEST(RoundTripCorpus, ReadsExpandedCannotCarryGiveNoBarcode) {
    for (size_t i = 0; i < std::size(kCorpus); ++i) {
        if (kCorpus[i].expanded) continue;
        LabelOptions options;
        options.symbology = LabelSymbology::DatabarExpanded;
        options.gs1_nocheck = true;
        const std::string file = scratch_file("expanded-refused" + std::to_string(i) + ".png");
        try {
            render_label(kCorpus[i].hri, file, options);
        } catch (const BarcodeError &) {
            continue;  // zint refuses to encode it at all
        }
        ImageScan scan = reads_from_image(file);
        EXPECT_TRUE(scan.reads.empty()) << kCorpus[i].hri;
        EXPECT_EQ(scan.problem, "no barcode found in the image") << kCorpus[i].hri;
    }
}

// GS1 Data Matrix reads carry the same bytes, but their code id is one the
// GS1 plugins refuse: the record comes back unchanged. With the code id
// overridden they give the typed read's result.
TEST(RoundTripCorpus, DataMatrixIsRefusedByCodeIdUnlessOverridden) {
    for (const std::string &plugin : quarlo_test::gs1_plugins()) {
        const PluginObject &image = quarlo_test::plugin_object(plugin);
        Machine typed(image), scanned(image), refusing(image);
        for (Machine *m : {&typed, &scanned, &refusing}) ASSERT_EQ(m->init().ret, 0);
        for (size_t i = 0; i < std::size(kCorpus); ++i) {
            LabelOptions options;
            options.symbology = LabelSymbology::DataMatrix;
            options.gs1_nocheck = true;
            const std::string file = scratch_file("datamatrix" + std::to_string(i) + ".png");
            render_label(kCorpus[i].hri, file, options);
            const std::vector<uint8_t> raw = hri_to_raw(kCorpus[i].hri);

            ImageScan plain = reads_from_image(file);
            ASSERT_EQ(plain.reads.size(), 1u) << file << ": " << plain.problem;
            const ImageRead &read = plain.reads[0];
            EXPECT_EQ(read.symbology_identifier, "]d2");
            EXPECT_EQ(escape_bytes(read.data), escape_bytes(raw));
            ReadReport refused = refusing.data_edit(read.data, 1, read.code_id);
            EXPECT_EQ(refused.ret, 0);
            EXPECT_FALSE(refused.record_changed) << plugin << " " << kCorpus[i].hri;
            EXPECT_TRUE(refused.sequences.empty());

            ImageScan overridden = reads_from_image(file, uint8_t('I'));
            ASSERT_EQ(overridden.reads.size(), 1u);
            expect_same_call(typed.data_edit(raw, 1, 'I'), scanned.data_edit(overridden.reads[0].data, 1, 'I'),
                             plugin + " " + kCorpus[i].hri);
        }
    }
}

}  // namespace
