// The symbologies a test label can take: one table, read by the command
// line's options (in the executable) and by the label code (in the images
// module, common/module.h).
#pragma once

#include "images/images.h"

namespace scanhost {

struct SymbologyRow {
    const char *name;  // on the command line
    LabelSymbology symbology;
    int zint_symbology;
    bool gtin_only;  // carries AI (01) alone, as its 14 digits
};

const SymbologyRow &symbology_row(LabelSymbology symbology);

}  // namespace scanhost
