// Code-point lookup in change_set.
#include "vandreth.h"

extern "C" {
const unsigned char Vandreth_Nothing_Char_1 = 0x81;
const unsigned char Vandreth_Nothing_Char_2 = 0x45;
}

namespace {

int put_entry(const ChangeSetEntry &e, unsigned char *sjis) {
    sjis[0] = static_cast<unsigned char>(e.sjis_lead);
    const unsigned char trail = static_cast<unsigned char>(e.sjis_trail);
    if (trail == 0) return 1;
    sjis[1] = trail;
    return 2;
}

int put_fallback(unsigned char *sjis) {
    sjis[0] = Vandreth_Nothing_Char_1;
    sjis[1] = Vandreth_Nothing_Char_2;
    return 2;
}

}  // namespace

extern "C" int SearchChangeSet(uint32_t code_point, unsigned char *sjis) {
    // First entry whose code point is not below code_point.
    int low = 0;
    int count = kChangeSetCount;
    while (count > 0) {
        const int half = count >> 1;
        if (change_set[low + half].code_point < code_point) {
            low += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    if (low < kChangeSetCount && change_set[low].code_point == code_point)
        return put_entry(change_set[low], sjis);
    return put_fallback(sjis);
}
