// The order in which an exchange sort leaves scored entries, without its quadratic loop.
#pragma once

#include "base/Types.h"

#include <cstddef>
#include <span>
#include <vector>

namespace pixmend {

// The exchange sort: for each position i from the first, and each later position j in order,
// entries i and j are exchanged when the score at i is greater than the score at j. It is not
// stable: equal scores can change their order. Returns the original indices of the entries that
// it leaves at positions 0 to Count - 1 (all of them when Count is at least the number of
// scores). Each position needs one pass over the entries' chain of ever smaller scores behind it,
// found in logarithmic time, so few distinct scores make it near-linear.
std::vector<Integer> ExchangeSortPrefix(std::span<const Integer> Scores, std::size_t Count);

} // namespace pixmend
