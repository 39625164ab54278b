// The longest result each family can write back for a read of n bytes: the
// room a host must give the record. GS1: ten times the read (the display
// layouts) and an error report of CR, LF and "ERROR NNN"; Vandreth: the read
// and its growth limit.
#pragma once

#include <cstdint>

namespace quarlo_fuzz {

constexpr uint64_t kGs1LongestReport = 11;
constexpr uint64_t kVandrethGrowthLimit = 1000;

constexpr uint64_t longest_gs1_result(uint64_t n, int32_t char_size) { return 10 * n + kGs1LongestReport * char_size; }
constexpr uint64_t longest_vandreth_result(uint64_t n) { return n + kVandrethGrowthLimit; }

}  // namespace quarlo_fuzz
