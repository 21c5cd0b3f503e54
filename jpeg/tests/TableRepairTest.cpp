// Legal but unusual tables stay, and a damaged table is repaired without losing the good ones:
// Huffman tables with impossible symbols, quantisation tables with values that fail the check.
#include "base/tests/support/TestData.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/TableFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace pixmend {
namespace {

using namespace pixmend::test;
using Bytes = std::vector<Byte>;

const char* const kS40 = "digicam/Canon/PowerShot S40/IMG_0102.JPG";
const char* const kD90 = "digicam/Nikon/D90/DSC_0003.JPG";

// A real sample, empty when the samples are absent.
Bytes Sample(const char* rel) {
    if (TestDataDir().empty()) {
        return {};
    }
    return ReadFileBytes(TestDataDir() / rel);
}

// A 4:2:0 picture of gentle gradients and fine grain as a binary PPM.
Bytes GrainPpm(int width, int height) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes ppm(header.begin(), header.end());
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grain(-8, 8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int base = (x * 160 / width) + (y * 60 / height) + 20;
            for (int c = 0; c < 3; ++c) {
                ppm.push_back(static_cast<Byte>(std::clamp(base + 15 * c + grain(rng), 0, 255)));
            }
        }
    }
    return ppm;
}

// ---- Huffman tables ----

struct TDhtCase {
    const char* name;
    bool realFile;      // cjpeg -quality 85 of the half-size S40 sample, else a libjpeg picture
    std::size_t symbol; // index of the DC luminance symbol set to 7A
};

void PrintTo(const TDhtCase& c, std::ostream* os) {
    *os << c.name;
}

class DcSymbolOutOfRange : public ::testing::TestWithParam<TDhtCase> {};

// The segment is rejected, the walk decodes with the standard tables, and the repair writes
// the standard DC table back: the image is the file as it was before the damage.
TEST_P(DcSymbolOutOfRange, IsRepairedToTheStandardTable) {
    const TDhtCase& c = GetParam();
    Bytes original;
    if (c.realFile) {
        const Bytes s40 = Sample(kS40);
        if (s40.empty()) {
            GTEST_SKIP() << "sample files are absent";
        }
        const auto half = RunJpegTool("djpeg", "-scale 1/2", s40);
        ASSERT_TRUE(half.has_value());
        const auto encoded = RunJpegTool("cjpeg", "-quality 85", *half);
        ASSERT_TRUE(encoded.has_value());
        original = *encoded;
    } else {
        TEncodeOptions o;
        o.Width = 320;
        o.Height = 240;
        original = EncodeJpeg(o);
    }
    const Int64 dht = FirstSegment(original, 0xC4);
    ASSERT_GE(dht, 0);
    // libjpeg writes one table a segment, the luminance DC table first.
    ASSERT_EQ(original.at(static_cast<std::size_t>(dht) + 4), 0x00);
    Bytes damaged = original;
    damaged.at(static_cast<std::size_t>(dht) + 21 + c.symbol) = 0x7A;
    ASSERT_FALSE(DecodeJpeg(damaged).has_value());
    EXPECT_EQ(RepairedMainImage(damaged), original);
}

INSTANTIATE_TEST_SUITE_P(Tables, DcSymbolOutOfRange,
                         ::testing::Values(TDhtCase{"GeneratedSymbol2", false, 2},
                                           TDhtCase{"GeneratedSymbol8", false, 8},
                                           TDhtCase{"S40HalfSymbol2", true, 2},
                                           TDhtCase{"S40HalfSymbol8", true, 8}),
                         [](const ::testing::TestParamInfo<TDhtCase>& p) { return p.param.name; });

// ---- Quantisation tables ----

// Positions of the 64 values of 8-bit table t of the first DQT segment holding it.
std::size_t TableValues(const Bytes& file, Byte t) {
    for (Int64 pos = FirstSegment(file, 0xDB); pos >= 0;) {
        const auto at = static_cast<std::size_t>(pos);
        const std::size_t end = at + 2 + (std::size_t{file.at(at + 2)} << 8) + file.at(at + 3);
        for (std::size_t p = at + 4; p + 65 <= end; p += 65) {
            if ((file.at(p) & 0x0F) == t) {
                return p + 1;
            }
        }
        if (end + 1 >= file.size() || file.at(end) != 0xFF || file.at(end + 1) != 0xDB) {
            break;
        }
        pos = static_cast<Int64>(end);
    }
    return 0;
}

// The zig-zag positions at which table t of a differs from table t of b.
std::vector<std::size_t> ChangedValues(const Bytes& a, const Bytes& b, Byte t) {
    const std::size_t pa = TableValues(a, t);
    const std::size_t pb = TableValues(b, t);
    std::vector<std::size_t> changed;
    if (pa == 0 || pb == 0) {
        return {99};
    }
    for (std::size_t k = 0; k < 64; ++k) {
        if (a.at(pa + k) != b.at(pb + k)) {
            changed.push_back(k);
        }
    }
    return changed;
}

double RepairPsnr(const Bytes& repaired, const Bytes& reference) {
    const auto a = DecodeJpeg(repaired);
    const auto b = DecodeJpeg(reference);
    if (!a || !b || a->Width != b->Width || a->Height != b->Height) {
        return 0.0;
    }
    return Psnr(*a, *b);
}

// A damaged value of a camera table: only that value is repaired, the other table stays.
TEST(QuantValueRepair, FlippedBitInCameraTableChangesOnlyThatValue) {
    const Bytes original = Sample(kD90);
    if (original.empty()) {
        GTEST_SKIP() << "sample files are absent";
    }
    Bytes damaged = original;
    ASSERT_EQ(damaged.at(65569), 29); // table 0, zig-zag 26
    damaged.at(65569) |= 0x80;
    const Bytes repaired = RepairedMainImage(damaged);
    ASSERT_FALSE(repaired.empty());
    EXPECT_EQ(ChangedValues(repaired, original, 1), std::vector<std::size_t>{});
    const auto changed = ChangedValues(repaired, damaged, 0);
    EXPECT_EQ(changed, std::vector<std::size_t>{26});
    EXPECT_GT(RepairPsnr(repaired, original), 45.0);
}

struct TStepTableCase {
    const char* name;
    bool realFile; // the full-size S40 sample, else a generated picture of fine grain
};

void PrintTo(const TStepTableCase& c, std::ostream* os) {
    *os << c.name;
}

class LegalValue255 : public ::testing::TestWithParam<TStepTableCase> {};

// cjpeg with every step 2 (chroma 3) and 255 at zig-zag 63: the table fails the check in a
// file of this size, and its repair changes only that value, so the picture stays.
TEST_P(LegalValue255, KeepsThePicture) {
    const TStepTableCase& c = GetParam();
    Bytes picture;
    if (c.realFile) {
        const Bytes s40 = Sample(kS40);
        if (s40.empty()) {
            GTEST_SKIP() << "sample files are absent";
        }
        const auto full = RunJpegTool("djpeg", "", s40);
        ASSERT_TRUE(full.has_value());
        picture = *full;
    } else {
        picture = GrainPpm(1152, 864);
    }
    // cjpeg reads the tables in natural order; position 63 is zig-zag 63 too.
    std::string tables;
    for (int i = 0; i < 63; ++i) {
        tables += "2 ";
    }
    tables += "255\n";
    for (int i = 0; i < 64; ++i) {
        tables += "3 ";
    }
    const auto file =
        RunJpegTool("cjpeg", "-qtables {q} -quality 50 -baseline", picture, {{"q", tables + "\n"}});
    ASSERT_TRUE(file.has_value());
    ASSERT_GT(file->size(), 409600U);
    ASSERT_EQ(file->at(TableValues(*file, 0) + 63), 255);
    const Bytes repaired = RepairedMainImage(*file);
    ASSERT_FALSE(repaired.empty());
    EXPECT_EQ(ChangedValues(repaired, *file, 0), std::vector<std::size_t>{63});
    EXPECT_EQ(ChangedValues(repaired, *file, 1), std::vector<std::size_t>{});
    EXPECT_GT(RepairPsnr(repaired, *file), 50.0);
}

INSTANTIATE_TEST_SUITE_P(Tables, LegalValue255,
                         ::testing::Values(TStepTableCase{"Generated", false},
                                           TStepTableCase{"S40Full", true}),
                         [](const ::testing::TestParamInfo<TStepTableCase>& p) {
                             return p.param.name;
                         });

} // namespace
} // namespace pixmend
