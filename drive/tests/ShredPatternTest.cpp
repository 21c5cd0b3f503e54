// The overwrite patterns: every pass of each method fills the whole 48 KiB buffer.
#include "drive/ShredPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace pixmend {
namespace {

// The buffer repeats the given bytes from its first byte to its last.
void ExpectRepeats(const TShredPattern& pattern, const std::vector<Byte>& unit) {
    const auto data = pattern.Data();
    // ASSERT_EQ and FAIL leave only this helper, which must return void for them; the calling test
    // goes on with its next pass.
    ASSERT_EQ(data.size(), 49152u);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // 49,152 is a multiple of 3, so a three-byte unit also ends whole at the end of the
        // buffer.
        if (data[i] != unit[i % unit.size()]) {
            // The braces turn the byte into an int, so the message shows a number and not a
            // character.
            FAIL() << "byte " << i << " is " << int{data[i]};
        }
    }
}

// 49,152 random bytes hold every byte value (a miss has odds of about 1 in 10^80).
bool LooksRandom(const std::vector<Byte>& bytes) {
    return std::set<Byte>(bytes.begin(), bytes.end()).size() == 256;
}

TEST(ShredPatternTest, GutmannPassesInTheirPublishedOrder) {
    TShredPattern pattern;
    const std::vector<std::vector<Byte>> fixed = {
        {0x55}, {0xAA}, {0x92, 0x49, 0x24}, {0x49, 0x24, 0x92}, {0x24, 0x92, 0x49}};
    for (Integer p = 5; p <= 9; ++p) {
        SCOPED_TRACE(p);
        pattern.FillGutmann(p);
        ExpectRepeats(pattern, fixed[static_cast<std::size_t>(p - 5)]);
    }
    for (Integer p = 10; p <= 25; ++p) {
        SCOPED_TRACE(p);
        pattern.FillGutmann(p);
        // Pass 10 gives 0x00, pass 11 gives 0x11, and so on up to 15 * 0x11 = 0xFF for pass 25.
        ExpectRepeats(pattern, {static_cast<Byte>((p - 10) * 0x11)});
    }
    // Passes 26 to 28 repeat passes 7 to 9, and 29 to 31 are their bitwise complements: 0x92
    // becomes 0x6D.
    const std::vector<std::vector<Byte>> tail = {{0x92, 0x49, 0x24}, {0x49, 0x24, 0x92},
                                                 {0x24, 0x92, 0x49}, {0x6D, 0xB6, 0xDB},
                                                 {0xB6, 0xDB, 0x6D}, {0xDB, 0x6D, 0xB6}};
    for (Integer p = 26; p <= 31; ++p) {
        SCOPED_TRACE(p);
        pattern.FillGutmann(p);
        ExpectRepeats(pattern, tail[static_cast<std::size_t>(p - 26)]);
    }
}

// Both passes fill the same buffer, so a byte that pass 7 skipped would still show 0xAA.
TEST(ShredPatternTest, ThreeBytePassLeavesNothingOfThePassBefore) {
    TShredPattern pattern;
    pattern.FillGutmann(6);
    pattern.FillGutmann(7);
    ExpectRepeats(pattern, {0x92, 0x49, 0x24});
}

TEST(ShredPatternTest, RandomPassesDifferFromEachOtherAndFromFixedOnes) {
    TShredPattern pattern;
    std::vector<std::vector<Byte>> seen;
    for (const Integer p : {1, 2, 3, 4, 32, 33, 34, 35}) {
        pattern.FillGutmann(p);
        // Copied because the next pass refills the buffer, and the comparison needs the earlier
        // contents.
        const std::vector<Byte> bytes(pattern.Data().begin(), pattern.Data().end());
        EXPECT_TRUE(LooksRandom(bytes)) << "pass " << p;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), bytes), seen.end()) << "pass " << p;
        seen.push_back(bytes);
    }
}

TEST(ShredPatternTest, ThreePassMethodAndPassCounts) {
    TShredPattern pattern;
    pattern.Fill3Pass(2);
    ExpectRepeats(pattern, {0xFF});
    pattern.Fill3Pass(3);
    ExpectRepeats(pattern, {0x00});
    // Filled after the zeros of pass 3, so the variety found below can only come from this call.
    pattern.Fill3Pass(1);
    EXPECT_TRUE(LooksRandom({pattern.Data().begin(), pattern.Data().end()}));
    // An unknown method overwrites a file once with zeros and makes no pass over free space.
    pattern.FillForPass(7, 1);
    ExpectRepeats(pattern, {0x00});
    EXPECT_EQ(TShredPattern::FilePasses(7), 1);
    EXPECT_EQ(TShredPattern::FreeSpacePasses(7), 0);
    EXPECT_EQ(TShredPattern::FilePasses(ShredMethodGutmann), 35);
    EXPECT_EQ(TShredPattern::FreeSpacePasses(ShredMethodThreePass), 3);
}

} // namespace
} // namespace pixmend
