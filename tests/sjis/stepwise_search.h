// The lookup by a coarse step of 100 entries and a backward scan of at most
// 100 (up to 174 probes): the independent reference for SearchChangeSet.
#pragma once

#include <cstdint>

// Same contract as SearchChangeSet: writes the code to sjis[0] (and sjis[1])
// and returns its length; a missing code point gives the fallback pair.
int SearchChangeSetStepwise(uint32_t code_point, unsigned char *sjis);
