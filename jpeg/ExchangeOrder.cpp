// Reproduces the exchange sort's permutation with a minimum tree over the unsorted positions.
#include "jpeg/ExchangeOrder.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

namespace pixmend {

namespace {

constexpr Integer kRetired = std::numeric_limits<Integer>::max();

// Minimum tree over positions: finds the first position at or after a start whose score is
// below a bound.
class TMinTree {
public:
    explicit TMinTree(std::span<const Integer> values) {
        while (fLeaves < values.size()) {
            fLeaves *= 2;
        }
        fMin.assign(2 * fLeaves, kRetired);
        std::copy(values.begin(), values.end(),
                  fMin.begin() + static_cast<std::ptrdiff_t>(fLeaves));
        for (std::size_t k = fLeaves - 1; k >= 1; --k) {
            fMin[k] = std::min(fMin[2 * k], fMin[2 * k + 1]);
        }
    }

    void Set(std::size_t pos, Integer value) {
        std::size_t k = fLeaves + pos;
        fMin[k] = value;
        for (k /= 2; k >= 1; k /= 2) {
            fMin[k] = std::min(fMin[2 * k], fMin[2 * k + 1]);
        }
    }

    // The first position at or after from whose value is below bound.
    [[nodiscard]] std::optional<std::size_t> FirstBelow(std::size_t from, Integer bound) const {
        if (from >= fLeaves) {
            return std::nullopt;
        }
        std::size_t k = fLeaves + from;
        // Visit the subtrees that cover [from, end) from left to right.
        while (fMin[k] >= bound) {
            while ((k & 1) != 0) {
                if (k == 1) {
                    return std::nullopt;
                }
                k /= 2;
            }
            ++k;
        }
        while (k < fLeaves) {
            k *= 2;
            if (fMin[k] >= bound) {
                ++k;
            }
        }
        return k - fLeaves;
    }

private:
    std::size_t fLeaves = 1;
    std::vector<Integer> fMin;
};

} // namespace

// Pass i of the exchange sort compares entry i with each later entry and takes the smaller one
// whenever the later one is strictly smaller. So the entries it takes are the chain of record
// lows j1 < j2 < ... < jk behind i, and the pass rotates along that chain: entry i goes to j1,
// j1's entry to j2, ..., and jk's entry ends at i. Example: scores 3 1 2 0 at i = 0 give the
// chain 1 (score 1), 3 (score 0): the pass leaves 0 3 2 1.
std::vector<Integer> ExchangeSortPrefix(std::span<const Integer> Scores, std::size_t Count) {
    const std::size_t n = Scores.size();
    Count = std::min(Count, n);
    std::vector<Integer> value(Scores.begin(), Scores.end());
    std::vector<Integer> id(n);
    std::iota(id.begin(), id.end(), 0);
    std::vector<Integer> order;
    order.reserve(Count);
    if (Count == 0) {
        return order;
    }
    TMinTree tree(value);
    std::vector<std::size_t> chain;
    for (std::size_t i = 0; i < Count; ++i) {
        chain.clear();
        Integer low = value[i];
        std::size_t from = i + 1;
        while (const auto j = tree.FirstBelow(from, low)) {
            chain.push_back(*j);
            low = value[*j];
            from = *j + 1;
        }
        Integer carryValue = value[i];
        Integer carryId = id[i];
        for (const std::size_t j : chain) {
            std::swap(carryValue, value[j]);
            std::swap(carryId, id[j]);
            tree.Set(j, value[j]);
        }
        value[i] = carryValue;
        id[i] = carryId;
        tree.Set(i, kRetired);
        order.push_back(id[i]);
    }
    return order;
}

} // namespace pixmend
