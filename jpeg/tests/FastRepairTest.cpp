// The whole repair of damaged files with the fast forms of the decoders and passes against the
// same repair with their straightforward forms: the same images, do-lists and repair points.
#include "base/tests/support/TestData.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/FastBitReader.h"
#include "jpeg/Pixmend.h"
#include "jpeg/StandardTables.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/RealignFixtures.h"
#include "jpeg/tests/support/RepairDifferential.h"
#include "jpeg/tests/support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

namespace pixmend {
namespace {

// ---- One block's codes ----

TEST(FastBlockCodes, EveryBlockRecordsWhatReadBlockCodesRecords) {
    // The fixed seed makes each run draw the same bytes, start positions and table choices, so a
    // round number in a failure message is enough to reproduce it.
    std::mt19937 rng(5);
    // The standard tables (a fresh engine's), and the optimised tables of a libjpeg file.
    TPixmend standard;
    TPixmend optimised;
    test::TEncodeOptions o;
    o.Optimize = true;
    ASSERT_TRUE(test::LoadScanTables(optimised, test::EncodeJpeg(o)).has_value());

    // Counts the blocks compared, so that the check after the loops can fail a run that barely
    // exercised the readers.
    Integer blocks = 0;
    for (int round = 0; round < 800; ++round) {
        // Even rounds use the standard tables and odd rounds the optimised ones. The FF density
        // cycles with a period of 5, so every ten rounds pair each table set with each density.
        TPixmend& engine = round % 2 == 0 ? standard : optimised;
        const TJpegInitTable& t = TPixmendProbe::Tables(engine);
        // Bytes of any value, FF among them at every density, 00 and restart codes after some.
        const int ffPercent = std::array{0, 1, 3, 8, 25}[static_cast<std::size_t>(round % 5)];
        std::vector<Byte> buf(1 + rng() % 1500);
        for (auto& b : buf) {
            // With ffPercent 8, draws 0 to 7 give FF, 8 and 9 give 00 or a code from D0 to D9, and
            // 10 to 99 give any byte value. Each byte is drawn without regard to the one before,
            // so what follows an FF is left to chance.
            const auto r = static_cast<int>(rng() % 100);
            b = r < ffPercent       ? Byte{0xFF}
                : r < ffPercent + 2 ? static_cast<Byte>(rng() % 2 == 0 ? 0x00 : 0xD0 + rng() % 10)
                                    : static_cast<Byte>(rng() & 0xFF);
        }
        TPixmendProbe::TBitReader exact{buf};
        TPixmendProbe::TFastBitReader fast{buf};
        // The start ranges from 0 to one past the end position, so a reader may also begin where
        // no data is left.
        const Int64 start = static_cast<Int64>(rng() % (buf.size() + 2));
        exact.InitBitReader(start);
        fast.InitBitReader(start);
        // The loop runs until the exact reader is 6 bytes behind the end of the buffer, so blocks
        // cut off by the end are compared as well. Watching one reader is enough because the
        // assertions below keep the other at the same position.
        while (exact.Position < static_cast<Int64>(buf.size()) + 6) {
            // About two blocks in three use the luma tables. The choice is made afresh for each
            // block, so the tables change in mid-stream.
            const bool luma = rng() % 3 != 0;
            TPixmendProbe::TBlockCodes expected;
            TPixmendProbe::TBlockCodes got;
            const auto r = TPixmendProbe::ReadBlockCodes(engine, exact, luma, expected);
            const auto g = luma ? fast.ReadBlockCodes(t.LumaDiffLookup, t.LumaLookup, got)
                                : fast.ReadBlockCodes(t.ChromaDiffLookup, t.ChromaLookup, got);
            ++blocks;
            ASSERT_EQ(g, r) << "round " << round;
            // The whole reader state has to agree after each block, not just the codes found. Both
            // readers carry on from where they stopped, so a difference left here would make every
            // later comparison meaningless; the assertion ends the test at once.
            ASSERT_EQ(fast.Exact.Position, exact.Position) << "round " << round;
            ASSERT_EQ(fast.Exact.BitOffset, exact.BitOffset) << "round " << round;
            ASSERT_EQ(fast.Exact.Window, exact.Window) << "round " << round;
            ASSERT_EQ(got.DCEntry, expected.DCEntry) << "round " << round;
            ASSERT_EQ(got.ACCount, expected.ACCount) << "round " << round;
            ASSERT_EQ(got.Bits, expected.Bits) << "round " << round;
            // DCBits is compared only when a DC code was found. The other fields must match even
            // after a failure, including the AC codes recorded before it.
            if (r != TPixmendProbe::TBlockResult::DCNotFound) {
                ASSERT_EQ(got.DCBits, expected.DCBits) << "round " << round;
            }
            // Only the first ACCount entries are compared; what the arrays hold beyond that is not
            // part of the result.
            for (Integer i = 0; i < expected.ACCount; ++i) {
                const auto at = static_cast<std::size_t>(i);
                ASSERT_EQ(got.ACEntry[at], expected.ACEntry[at]) << "round " << round;
                ASSERT_EQ(got.ACBits[at], expected.ACBits[at]) << "round " << round;
            }
            // After a failed block both readers skip 7 bits, so the next attempt begins at another
            // bit offset. Without this, a failure that consumed nothing could repeat without the
            // loop ever reaching its end.
            if (r != TPixmendProbe::TBlockResult::Ok) {
                exact.GetBits(7);
                fast.GetBits(7);
            }
        }
    }
    // Over 800 rounds this asks for an average of more than 37 blocks a round.
    EXPECT_GT(blocks, 30000);
}

// ---- The damage detection's sector scan ----

TEST(FastSectorScan, NamesWhatTheStraightforwardScanNames) {
    std::mt19937 rng(23);
    test::TEncodeOptions o;
    o.Width = 256;
    o.Height = 192;
    o.Pattern = test::TPattern::Noise;
    const auto clean = test::EncodeJpeg(o);
    const std::string text = "Copyright 2004, Camera Maker. All rights reserved 0123456789";
    Integer named = 0;
    for (int round = 0; round < 300; ++round) {
        auto file = clean;
        // A scan header takes at most 16 bytes with its marker, so 20 bytes on the damage lands in
        // the coded data and leaves the headers intact.
        const auto start = static_cast<std::size_t>(test::FindMarker(file, 0xDA) + 20);
        // Each file gets one to four damages. They may overlap, since every position is drawn
        // independently.
        for (int damage = 0; damage < 1 + round % 4; ++damage) {
            // The last 80 bytes are kept out of the draw, which leaves room for the longest write
            // below, a text run of 46 bytes.
            const std::size_t p = start + rng() % (file.size() - start - 80);
            switch (rng() % 4) {
            case 0: // a text run at any alignment
                // Copies 17 to 46 characters, always fewer than the 60 that the text holds.
                std::copy_n(text.begin(), 17 + rng() % 30, file.begin() + static_cast<long>(p));
                break;
            case 1: // zeros, 7 or 8 of them
                std::fill_n(file.begin() + static_cast<long>(p), 7 + rng() % 2, Byte{0});
                break;
            case 2: // a stray marker
                file[p] = 0xFF;
                // Gives codes from C1 to FD, since the remainder is at most 3C. Restart codes can
                // therefore come up here too.
                file[p + 1] = static_cast<Byte>(0xC1 + rng() % 0x3D);
                break;
            default: // a restart marker
                file[p] = 0xFF;
                file[p + 1] = static_cast<Byte>(0xD0 + rng() % 8);
                break;
            }
        }
        std::array<std::tuple<bool, int, Integer, Integer>, 2> answers;
        // Each form runs on a fresh engine, so nothing the first detection leaves behind can
        // influence the second. Slot 0 holds the fast answer and slot 1 the reference answer.
        for (const bool reference : {false, true}) {
            TPixmend e;
            e.Init();
            TPixmendProbe::ReferenceForms(e) = reference;
            // The threshold cycles through 1, 2 and 3 and is the same for both forms. Together
            // with the four damage counts, all twelve combinations occur every twelve rounds.
            e.SetCorruptDataThresdhold(1 + round % 3);
            // Both forms start from the same output values, so the tuples still compare equal if a
            // detection that finds nothing leaves them untouched.
            TvxFixType fix = vxOthers;
            Integer from = 0;
            Integer to = 0;
            const bool found = e.DetectTryFix(file, fix, from, to);
            answers[reference ? 1 : 0] = {found, static_cast<int>(fix), from, to};
        }
        ASSERT_EQ(answers[0], answers[1]) << "round " << round;
        // Two forms that both found nothing would agree trivially, so the rounds with a finding
        // are counted and more than 100 of the 300 are required.
        named += std::get<0>(answers[0]) ? 1 : 0;
    }
    EXPECT_GT(named, 100);
}

// ---- The whole repair ----

using TMutation = std::function<std::vector<Byte>(const std::vector<Byte>&)>;

// One way of damaging a file. Damage takes the original by const reference and returns a new one,
// so the same input can serve several cases. Name becomes part of the test name and must therefore
// consist of letters, digits and underscores.
struct TDamageCase {
    const char* Name;
    TMutation Damage;
    friend void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.Name; }
};

// A byte inside the scan data, a fraction of the way through the file, with no FF around it.
std::size_t ScanByte(const std::vector<Byte>& data, double fraction) {
    // The search moves forward from the fraction, which must put the start at byte 1 or later
    // because the byte before is read too. Checking from p - 1 to p + 2 keeps a change at p or p +
    // 1 from splitting an existing FF pair. If no place qualifies, the middle of the file is
    // returned without this check.
    for (auto p = static_cast<std::size_t>(static_cast<double>(data.size()) * fraction);
         p + 3 < data.size(); ++p) {
        if (data[p - 1] != 0xFF && data[p] != 0xFF && data[p + 1] != 0xFF && data[p + 2] != 0xFF) {
            return p;
        }
    }
    return data.size() / 2;
}

// Sectors are 512 bytes and numbered from 1. For 40000 bytes and a fraction of 0.4, 16000 / 512 is
// 31.25, which gives sector 32; its first byte is (32 - 1) * 512 = 15872.
int SectorAt(const std::vector<Byte>& data, double fraction) {
    return static_cast<int>(static_cast<double>(data.size()) * fraction / 512) + 1;
}

std::vector<TDamageCase> DamageCases() {
    return {
        {"OneSectorCut", [](const auto& f) { return test::CutSector(f, SectorAt(f, 0.4)); }},
        {"ThreeSectorsCut", [](const auto& f) { return test::CutSector(f, SectorAt(f, 0.6), 3); }},
        {"SectorCutNearTheStart",
         [](const auto& f) { return test::CutSector(f, SectorAt(f, 0.12)); }},
        {"BitFlipped",
         [](const auto& f) {
             auto d = f;
             d[ScanByte(f, 0.5)] ^= 0x10;
             return d;
         }},
        {"TwoBitsFlipped",
         [](const auto& f) {
             auto d = f;
             // Both places are looked up in the original, so the first flip cannot shift the
             // second.
             d[ScanByte(f, 0.3)] ^= 0x04;
             d[ScanByte(f, 0.7)] ^= 0x80;
             return d;
         }},
        // Stuffed FF bytes give a run of 1 bits that no DC code of the typical tables matches:
        // a Huffman error inside an interval.
        {"CodeBroken",
         [](const auto& f) {
             auto d = f;
             const std::size_t p = ScanByte(f, 0.55);
             // Four FF 00 pairs decode to 32 one bits, twice the 16 bits of the longest Huffman
             // code, so the run outlasts whatever code was under way when it began.
             for (std::size_t i = 0; i < 8; i += 2) {
                 d[p + i] = 0xFF;
                 d[p + i + 1] = 0x00;
             }
             return d;
         }},
        // The first cleared bit from the middle on that makes the whole-scan decoding fail on
        // a code: one bit away from a file that decodes.
        {"BitClearedBreaksACode",
         [](const auto& f) {
             const std::size_t from = ScanByte(f, 0.5);
             for (std::size_t p = from; p + 4 < f.size() && p < from + 150; ++p) {
                 for (const Byte bit : {Byte{0x01}, Byte{0x08}, Byte{0x40}}) {
                     // The bit must be set, or clearing it would change nothing. An FF and the
                     // byte behind it are passed over because changing either would disturb a
                     // stuffed pair or a marker. Clearing a bit can never produce a new FF.
                     if ((f[p] & bit) == 0 || f[p - 1] == 0xFF || f[p] == 0xFF) {
                         continue;
                     }
                     auto d = f;
                     d[p] = static_cast<Byte>(d[p] & ~bit);
                     TPixmend e;
                     e.Init();
                     Integer offset = 0;
                     // The point lies far beyond 65535, the largest side a JPEG can have, so no
                     // block of the picture can reach it.
                     const Integer r = e.ScanJPEG(d, TPoint{999999999, 999999999}, offset);
                     // Only results from 4000 to 4003 end the search; after any other outcome the
                     // next bit is tried on a new copy.
                     if (r >= 4000 && r <= 4003) {
                         return d;
                     }
                 }
             }
             // If none of the tried bits breaks a code, the file is returned undamaged and the
             // case compares the repair of an intact file.
             return f;
         }},
        {"ZerosOverThreeSectors",
         [](const auto& f) {
             auto d = f;
             // Starting 100 bytes into a sector, 1400 zeros cover offsets 100 to 1499: the rest of
             // the first sector, all of the second and most of the third.
             const auto p = static_cast<std::size_t>(SectorAt(f, 0.35) - 1) * 512 + 100;
             std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(p), 1400, Byte{0});
             return d;
         }},
        {"StrayMarkers",
         [](const auto& f) {
             auto d = f;
             const std::size_t p = ScanByte(f, 0.45);
             d[p] = 0xFF;
             d[p + 1] = 0xC8;
             return d;
         }},
        {"ZerosOverASector",
         [](const auto& f) {
             auto d = f;
             const auto p = static_cast<std::size_t>(SectorAt(f, 0.5) - 1) * 512;
             // From a sector boundary, 700 zeros cover that sector and 188 bytes of the next.
             std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(p), 700, Byte{0});
             return d;
         }},
        {"RestartMarkerRenumbered",
         [](const auto& f) {
             const Int64 sos = test::FindMarker(f, 0xDA);
             // Looks for the first restart marker in the second half of the file. A negative
             // search result skips the loop, and a file without such a marker comes back
             // unchanged.
             for (Int64 p = sos; p >= 0 && p + 1 < static_cast<Int64>(f.size()); ++p) {
                 const auto at = static_cast<std::size_t>(p);
                 if (f[at] == 0xFF && f[at + 1] >= 0xD0 && f[at + 1] <= 0xD7 &&
                     p > static_cast<Int64>(f.size()) / 2) {
                     auto d = f;
                     // Moves the number on by three within the cycle of eight: D6 becomes (6 + 3)
                     // & 7 = 1, so D1.
                     d[at + 1] = static_cast<Byte>(0xD0 + ((f[at + 1] - 0xD0 + 3) & 7));
                     return d;
                 }
             }
             return f;
         }},
        {"Truncated", [](const auto& f) { return std::vector<Byte>(f.begin(), f.end() - 900); }},
        {"GarbageBehindTheEnd", [](const auto& f) { return test::AppendGarbage(f, 3000); }},
    };
}

struct TPicture {
    const char* Name;
    int H, V, Restart;
    friend void PrintTo(const TPicture& p, std::ostream* os) { *os << p.Name; }
};

// The three samplings appear once without restart intervals and once with them, so a difference
// can be tied to one or the other.
constexpr TPicture kPictures[] = {{"420", 2, 2, 0},      {"422", 2, 1, 0},
                                  {"444", 1, 1, 0},      {"420_Rst2", 2, 2, 2},
                                  {"422_Rst4", 2, 1, 4}, {"444_Rst16", 1, 1, 16}};

using TGeneratedRepair = std::tuple<TPicture, TDamageCase>;

// Runs every picture with every damage case: 6 pictures by 13 damages.
class GeneratedRepair : public ::testing::TestWithParam<TGeneratedRepair> {};

TEST_P(GeneratedRepair, BothFormsRepairAlike) {
    const auto& [picture, damage] = GetParam();
    test::TEncodeOptions o;
    // Both sides are multiples of 16, the largest MCU side among these samplings, so no picture
    // has partly filled MCUs at its edges.
    o.Width = 384;
    o.Height = 256;
    o.Quality = 90;
    o.LumaH = picture.H;
    o.LumaV = picture.V;
    o.RestartInterval = picture.Restart;
    const auto file = test::EncodeRgb(test::BandedTexture(o.Width, o.Height), o);
    // The comparison reports its finding as text, where an empty string means that both forms
    // agreed; otherwise the text becomes the failure message.
    const std::string difference = test::CompareRepairs(damage.Damage(file));
    EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(Damage, GeneratedRepair,
                         ::testing::Combine(::testing::ValuesIn(kPictures),
                                            ::testing::ValuesIn(DamageCases())),
                         [](const ::testing::TestParamInfo<TGeneratedRepair>& p) {
                             // Yields names such as 420_Rst2_CodeBroken. GoogleTest requires them
                             // to be unique within the suite.
                             return std::string(std::get<0>(p.param).Name) + "_" +
                                    std::get<1>(p.param).Name;
                         });

// Small camera files with and without restart intervals, damaged the same ways.
std::vector<std::filesystem::path> RepairSamples() {
    std::vector<std::filesystem::path> out;
    for (const char* name :
         {"digicam/HP/C200/DSC00001.JPG", "digicam/Pentax/ist DL/IMGP6668.JPG",
          "digicam/Kodak/DC280/KODAK_PC/DCIM/100DC280/DCP_4385.JPG",
          "exif-samples/jpg/exif-org/olympus-c960.jpg", "jpegdec/tests/reftest/images/mjpeg.jpg",
          "filetype/fixture/fixture.jpg"}) {
        const auto path = test::TestDataDir() / name;
        // Files that are not there are skipped, so the list may be empty. The check for an empty
        // directory keeps the relative names from being looked up in the working directory.
        if (!test::TestDataDir().empty() && std::filesystem::is_regular_file(path)) {
            out.push_back(path);
        }
    }
    return out;
}

using TSampleRepair = std::tuple<std::filesystem::path, TDamageCase>;

class SampleRepair : public ::testing::TestWithParam<TSampleRepair> {};

TEST_P(SampleRepair, BothFormsRepairAlike) {
    const auto& [path, damage] = GetParam();
    const auto file = test::ReadFileBytes(path);
    const std::string difference = test::CompareRepairs(damage.Damage(file));
    EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, SampleRepair,
    ::testing::Combine(::testing::ValuesIn(test::SanitizerSubset(RepairSamples(), 2)),
                       ::testing::ValuesIn(DamageCases())),
    [](const ::testing::TestParamInfo<TSampleRepair>& p) {
        std::string name;
        // Characters that GoogleTest does not accept in a name become underscores: fixture.jpg
        // with Truncated gives fixture_jpg_Truncated. Only the file name is used, so samples from
        // different directories must not share one. The cast is needed because isalnum is
        // undefined for negative char values.
        for (const char c : std::get<0>(p.param).filename().string()) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name + "_" + std::get<1>(p.param).Name;
    });
// With no sample files the suite has no parameters, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SampleRepair);

// Covers intact files, where the two forms must also agree on what, if anything, they change.
class UndamagedSampleRepair : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(UndamagedSampleRepair, BothFormsRepairAlike) {
    const std::string difference = test::CompareRepairs(test::ReadFileBytes(GetParam()));
    EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(Samples, UndamagedSampleRepair, ::testing::ValuesIn(RepairSamples()),
                         [](const auto& p) {
                             std::string name;
                             for (const char c : p.param.filename().string()) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });
// Needed for the same reason as for SampleRepair, since both suites draw on the same list of
// files.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UndamagedSampleRepair);

} // namespace
} // namespace pixmend
