// The seven GS1 deliverables: one source, one row each. The build selects the
// row with -DGS1_DELIVERABLE=<Name>.
#ifndef GS1_VARIANTS_H
#define GS1_VARIANTS_H

#include "gs1.h"

enum Gs1Deliverable { Orvinda, Pellaro, Quenlith, Rostiva, Selvane, Tirzello, Umbrisa };

enum class OutputStyle { Display, CheckResult };

// Separator codes: positions of their keywords in Ai_Check_Code.
enum SeparatorCode {
    kNumDivNone = 8, kNumDivParentheses = 9,
    kDataDivNone = 15, kDataDivTab = 17, kDataDivCr = 18,
};

struct Gs1Defaults {
    int num_disp, data_disp, err_disp, num_div, data_div, date_format;
};

struct Gs1Variant {
    Gs1Deliverable id;
    const char *title;
    const char *short_name;
    OutputStyle style;
    uint8_t mode;                    // rule mode written before every parse
    Gs1Defaults defaults;
    bool data_separator_after_last;  // display style: emit the data separator after the last element too
};

constexpr Gs1Variant kGs1Variants[] = {
    // id        title                           short name  style                     mode                      num dat err numdiv              datadiv       date  last-sep
    {Orvinda,  "Kestrane Checker Tab",         "Orvinda",  OutputStyle::Display,     GS1_MODE_GENERAL,         {0, 1, 0, kNumDivNone,        kDataDivTab,  0}, false},
    {Pellaro,  "Kestrane Checker CR",          "Pellaro",  OutputStyle::Display,     GS1_MODE_GENERAL,         {0, 1, 0, kNumDivNone,        kDataDivCr,   0}, false},
    {Quenlith, "Kestrane Checker Parenthesis", "Quenlith", OutputStyle::Display,     GS1_MODE_GENERAL,         {1, 1, 0, kNumDivParentheses, kDataDivNone, 0}, true},
    {Rostiva,  "Kestrane Charge Checker",      "Rostiva",  OutputStyle::CheckResult, GS1_MODE_BILL_PAYMENT,    {0, 0, 1, kNumDivNone,        kDataDivNone, 0}, false},
    {Selvane,  "Kestrane Medical App Checker", "Selvane",  OutputStyle::CheckResult, GS1_MODE_MEDICAL_DEVICE,  {0, 0, 1, kNumDivNone,        kDataDivNone, 0}, false},
    {Tirzello, "Kestrane Medical Checker",     "Tirzello", OutputStyle::CheckResult, GS1_MODE_PHARMA,          {0, 0, 1, kNumDivNone,        kDataDivNone, 0}, false},
    {Umbrisa,  "Kestrane Checker",             "Umbrisa",  OutputStyle::CheckResult, GS1_MODE_GENERAL,         {0, 0, 1, kNumDivNone,        kDataDivNone, 0}, false},
};

constexpr bool rows_in_order() {
    for (int i = 0; i < 7; ++i)
        if (kGs1Variants[i].id != i) return false;
    return true;
}
static_assert(rows_in_order(), "one row per deliverable, in enum order");

#ifdef GS1_DELIVERABLE
inline constexpr const Gs1Variant &kVariant = kGs1Variants[GS1_DELIVERABLE];
#endif

#endif
