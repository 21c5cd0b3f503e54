// Checked byte access and checked division.
#include "base/ByteView.h"
#include "base/ByteWriter.h"
#include "base/SafeDiv.h"

#include <gtest/gtest.h>

#include <limits>

namespace pixmend {
namespace {

// Pins down the edges of checked byte access, checked division and the byte writer with small
// literal values. The view tests share kFour, whose four bytes all differ, so a wrong offset or
// byte order changes the result. The bounds cases run as a table, one test per row, while the
// division and writer tests need no shared data.
const std::vector<Byte> kFour{0x12, 0x34, 0x56, 0x78};

struct HasCase {
    const char* name;
    Int64 pos;
    Int64 n;
    bool expected;
};

class ByteViewHas : public ::testing::TestWithParam<HasCase> {};

TEST_P(ByteViewHas, BoundsAreOverflowProof) {
    const TByteView view(kFour);
    EXPECT_EQ(view.Has(GetParam().pos, GetParam().n), GetParam().expected);
}

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// messages instead of the raw bytes of the struct.
void PrintTo(const HasCase& row, std::ostream* os) {
    *os << row.name;
}

// An empty range is accepted at 4, the end, but not at 5. With position 2 and the largest Int64 as
// count, pos + n overflows, so a check built on that sum cannot be relied on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteViewHas,
    ::testing::Values(HasCase{"WholeView", 0, 4, true}, HasCase{"EmptyAtEnd", 4, 0, true},
                      HasCase{"OneTooMany", 1, 4, false}, HasCase{"PastEnd", 5, 0, false},
                      HasCase{"NegativePosition", -1, 1, false},
                      HasCase{"HugeCountWouldWrap", 2, std::numeric_limits<Int64>::max(), false},
                      HasCase{"HugePosition", std::numeric_limits<Int64>::max(), 1, false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ByteView, CheckedReadsThrowOutsideAndDefaultsNameTheirFallback) {
    const TByteView view(kFour);
    EXPECT_EQ(view.At(3), 0x78);
    EXPECT_THROW((void)view.At(4), ERangeError);
    EXPECT_THROW((void)view.At(-1), ERangeError);
    EXPECT_EQ(view.U16BE(1), 0x3456);
    EXPECT_EQ(view.U32BE(0), 0x12345678u);
    EXPECT_EQ(view.U16LE(0), 0x3412);
    EXPECT_THROW((void)view.U16BE(3), ERangeError);
    EXPECT_EQ(view.AtOr(9, 0xAB), 0xAB);
    EXPECT_EQ(view.AtOrFF(4), 0xFF);
    // The fallback depends on the side: past the end gives 0xFF, before the start gives 0x00.
    EXPECT_EQ(view.AtOrFF(-2), 0x00);
    EXPECT_THROW((void)view.Sub(2, 3), ERangeError);
    EXPECT_EQ(view.Sub(2, 2).At(0), 0x56);
}

TEST(SafeDiv, ZeroDivisorThrowsAndSignsFollowTruncation) {
    EXPECT_THROW((void)Div(5, 0), EDivByZero);
    EXPECT_THROW((void)Mod(5, Byte{0}), EDivByZero);
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Mod(-7, 2), -1);
}

TEST(ByteWriter, BigEndianWordsAndBackPatching) {
    TByteWriter w;
    w.Put(0xFF);
    w.PutU16BE(0);
    w.PutText("AB");
    // Offsets 1 and 2 hold the zero word put after the 0xFF; patching replaces it without moving
    // the text behind it.
    w.PatchU16BE(1, 0x0102);
    EXPECT_EQ(w.Take(), (std::vector<Byte>{0xFF, 0x01, 0x02, 'A', 'B'}));
    EXPECT_EQ(w.Size(), 0u);
}

} // namespace
} // namespace pixmend
