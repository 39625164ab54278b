/*
 * Finds a code point by stepping forward to the first sampled entry that is not below it, then
 * scanning back over the block just passed; this needs change_set in ascending order of code
 * point.
 */
#include "stepwise_search.h"

#include "vandreth.h"

namespace {
constexpr int kStep = 100;

int put(unsigned char first, unsigned char second, unsigned char *sjis) {
    sjis[0] = first;
    if (second == 0) return 1;
    sjis[1] = second;
    return 2;
}
}  // namespace

int SearchChangeSetStepwise(uint32_t code_point, unsigned char *sjis) {
    int k = 0;
    while (k < kChangeSetCount && change_set[k].code_point < code_point) k += kStep;
    const int first = k < kChangeSetCount - 1 ? k : kChangeSetCount - 1;
    // The sample at k - 100 was already found smaller, so k - 99 suffices.
    const int last = k - (kStep - 1) > 0 ? k - (kStep - 1) : 0;
    for (int i = first; i >= last; --i)
        if (change_set[i].code_point == code_point)
            return put(static_cast<unsigned char>(change_set[i].sjis_lead),
                       static_cast<unsigned char>(change_set[i].sjis_trail), sjis);
    return put(Vandreth_Nothing_Char_1, Vandreth_Nothing_Char_2, sjis);
}
