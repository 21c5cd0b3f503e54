// The exchange sort's order computed without its quadratic loop, against the literal sort.
#include "jpeg/ExchangeOrder.h"
#include "jpeg/tests/support/DetectSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace pixmend {
namespace {

using test::LiteralExchangeSort;

// Checks ExchangeSortPrefix, which returns the indices of the scores in sorted order, against a
// fixed table and against LiteralExchangeSort. The table also holds the literal sort to the same
// orders, so the random rounds can then use it as the reference. Tie order matters throughout,
// because an exchange sort is not stable. The last test uses an input too long for the literal
// sort and checks the scores alone.
std::vector<Integer> Prefix(std::vector<Integer> order, std::size_t count) {
    // Without the min, a count past the end would pad the order with zeros.
    order.resize(std::min(count, order.size()));
    return order;
}

struct TOrderCase {
    const char* Name;
    std::vector<Integer> Scores;
    // Order[k] is the index in Scores of the entry that ends at place k: {30, 10, 10, 5} gives {3,
    // 2, 1, 0}, the two tens reversed.
    std::vector<Integer> Order;
};

class ExchangeOrderCases : public testing::TestWithParam<TOrderCase> {};

TEST_P(ExchangeOrderCases, GivesTheExchangeSortsPermutation) {
    const auto& c = GetParam();
    EXPECT_EQ(ExchangeSortPrefix(c.Scores, c.Scores.size()), c.Order);
    EXPECT_EQ(LiteralExchangeSort(c.Scores), c.Order);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TOrderCase.
void PrintTo(const TOrderCase& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeOrderCases,
    testing::Values(TOrderCase{"Empty", {}, {}}, TOrderCase{"One", {7}, {0}},
                    // Scores 30, 10, 10, 5 sort to 5, 10, 10, 30.
                    TOrderCase{"EqualScoresAfterALargerOne", {30, 10, 10, 5}, {3, 2, 1, 0}},
                    TOrderCase{"RecordChainRotates", {3, 1, 2, 0}, {3, 1, 2, 0}},
                    TOrderCase{"EqualScoresNeverSwap", {0, 0, 0}, {0, 1, 2}},
                    TOrderCase{"TiesJumpOverEachOther", {199, 0, 0, 99, 0}, {1, 2, 4, 3, 0}}),
    [](const testing::TestParamInfo<TOrderCase>& p) { return std::string(p.param.Name); });

TEST(ExchangeOrder, MatchesTheLiteralSortOnRandomScores) {
    std::mt19937 rng(11);
    // Few distinct values force many ties; the repeated 5 is drawn twice as often as 199.
    const std::vector<std::vector<Integer>> alphabets = {
        {0, 1}, {0, 1, 2, 3, 4, 5, 99, 199}, {5, 5, 199}, {-3, 0, 7, 1000000}};
    for (int round = 0; round < 600; ++round) {
        const std::size_t n = rng() % 60;
        std::vector<Integer> scores(n);
        if (round % 5 == 4) {
            for (auto& s : scores) {
                // The cast comes before the subtraction, so values run from -50000 to 49999
                // instead of wrapping unsigned.
                s = static_cast<Integer>(rng() % 100000) - 50000;
            }
        } else {
            const auto& alphabet = alphabets[static_cast<std::size_t>(round) % alphabets.size()];
            for (auto& s : scores) {
                s = alphabet[rng() % alphabet.size()];
            }
        }
        const auto literal = LiteralExchangeSort(scores);
        // A count of n + 5 must give just the n entries.
        for (const std::size_t count : {std::size_t{0}, n / 3, n, n + 5}) {
            ASSERT_EQ(ExchangeSortPrefix(scores, count), Prefix(literal, count))
                << "round " << round << " count " << count;
        }
    }
}

// A million entries: a quadratic ordering would run for hours and hit the test timeout.
TEST(ExchangeOrder, FewDistinctScoresSortManyEntries) {
    std::mt19937 rng(5);
    const std::vector<Integer> alphabet = {0, 1, 2, 3, 4, 5, 99, 199};
    std::vector<Integer> scores(1 << 20);
    for (auto& s : scores) {
        s = alphabet[rng() % alphabet.size()];
    }
    const auto order = ExchangeSortPrefix(scores, scores.size());
    ASSERT_EQ(order.size(), scores.size());
    for (std::size_t i = 1; i < order.size(); ++i) {
        // Equal neighbours are expected, with only eight distinct scores.
        ASSERT_LE(scores[static_cast<std::size_t>(order[i - 1])],
                  scores[static_cast<std::size_t>(order[i])]);
    }
}

} // namespace
} // namespace pixmend
