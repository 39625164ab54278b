// The table of label symbologies. zint.h gives its numbers only: this file
// needs no zint library and is part of the executable.
#include "images/label_symbologies.h"

#include <zint.h>

#include <algorithm>
#include <iterator>

namespace scanhost {

namespace {

// Ties each LabelSymbology to its command-line name, its zint number and its GTIN-only flag in one
// table, which the functions below scan from the top. label_symbology turns a typed name into the
// enumerator, and symbology_row leads from the enumerator to the rest of its row.
const SymbologyRow kSymbologies[] = {
    {"gs1-128", LabelSymbology::Gs1_128, BARCODE_GS1_128, false},
    {"databar-expanded", LabelSymbology::DatabarExpanded, BARCODE_DBAR_EXP, false},
    {"databar-expanded-stacked", LabelSymbology::DatabarExpandedStacked, BARCODE_DBAR_EXPSTK, false},
    {"databar", LabelSymbology::Databar, BARCODE_DBAR_OMN, true},
    {"databar-stacked", LabelSymbology::DatabarStacked, BARCODE_DBAR_STK, true},
    {"databar-stacked-omni", LabelSymbology::DatabarStackedOmni, BARCODE_DBAR_OMNSTK, true},
    {"databar-limited", LabelSymbology::DatabarLimited, BARCODE_DBAR_LTD, true},
    {"datamatrix", LabelSymbology::DataMatrix, BARCODE_DATAMATRIX, false},
    {"qr", LabelSymbology::Qr, BARCODE_QRCODE, false},
};

}  // namespace

// Every enumerator needs a row in kSymbologies: the search result is dereferenced without a test
// for the table's end, so add a new enumerator and its row together.
const SymbologyRow &symbology_row(LabelSymbology symbology) {
    return *std::find_if(std::begin(kSymbologies), std::end(kSymbologies),
                         [&](const SymbologyRow &r) { return r.symbology == symbology; });
}

LabelSymbology label_symbology(const std::string &name) {
    for (const auto &row : kSymbologies)
        if (name == row.name) return row.symbology;
    // The match above is exact, case included. A miss lists the accepted names in table order,
    // with no comma before the first.
    std::string names;
    for (const auto &n : label_symbology_names()) names += (names.empty() ? "" : ", ") + n;
    throw BarcodeError("unknown symbology '" + name + "' (one of " + names + ")");
}

std::vector<std::string> label_symbology_names() {
    std::vector<std::string> out;
    for (const auto &row : kSymbologies) out.push_back(row.name);
    return out;
}

}  // namespace scanhost
