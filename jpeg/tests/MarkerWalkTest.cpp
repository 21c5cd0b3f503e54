// Marker walk, damaged-start handling (Exif retry, header rebuild) and the rebuilt file's layout.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/StandardTables.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>

namespace pixmend {
namespace {

using test::TJpegBuilder;

constexpr TPoint kFirstMCU{0, 0};

// One marker segment of a clean file: the FF's position and its size with marker and length.
struct TSegment {
    Byte Marker = 0;
    std::size_t Pos = 0;
    std::size_t Size = 0;
};

// The segments of a well-formed file from after SOI up to and including the SOS segment.
std::vector<TSegment> HeaderSegments(const std::vector<Byte>& file) {
    std::vector<TSegment> out;
    std::size_t pos = 2;
    while (pos + 4 <= file.size() && file[pos] == 0xFF) {
        const auto size = static_cast<std::size_t>((file[pos + 2] << 8) | file[pos + 3]) + 2;
        out.push_back({file[pos + 1], pos, size});
        if (file[pos + 1] == 0xDA) {
            break;
        }
        pos += size;
    }
    return out;
}

std::vector<Byte> SegmentBytes(const std::vector<Byte>& file, const TSegment& s) {
    return {file.begin() + static_cast<std::ptrdiff_t>(s.Pos),
            file.begin() + static_cast<std::ptrdiff_t>(s.Pos + s.Size)};
}

void Append(std::vector<Byte>& to, const std::vector<Byte>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Which header pieces a damaged copy keeps in front of its SOS marker.
struct TDamage {
    bool OneDQTSegment = true; // both tables in one segment of length 132, else one each
    bool KeepDHT = false;
    bool KeepDRI = true;
    std::size_t SOSAt = 20000; // position of the SOS marker in the damaged copy
};

// A damaged copy of a clean libjpeg file: zero bytes where its start was, then only the kept
// header segments right before the SOS, then the SOS segment, the scan data and the EOI.
std::vector<Byte> DamagedCopy(const std::vector<Byte>& clean, const TDamage& d) {
    std::vector<Byte> header;
    std::vector<Byte> dqtTables;
    std::size_t sosPos = 0;
    for (const auto& s : HeaderSegments(clean)) {
        const auto bytes = SegmentBytes(clean, s);
        switch (s.Marker) {
        case 0xDB:
            if (d.OneDQTSegment) {
                dqtTables.insert(dqtTables.end(), bytes.begin() + 4, bytes.end());
            } else {
                Append(header, bytes);
            }
            break;
        case 0xC0:
        case 0xDD:
            if (s.Marker == 0xC0 || d.KeepDRI) {
                Append(header, bytes);
            }
            break;
        case 0xC4:
            if (d.KeepDHT) {
                Append(header, bytes);
            }
            break;
        case 0xDA:
            sosPos = s.Pos;
            break;
        default:
            break;
        }
    }
    if (d.OneDQTSegment) {
        const auto length = static_cast<Word>(dqtTables.size() + 2);
        std::vector<Byte> dqt = {0xFF, 0xDB, static_cast<Byte>(length >> 8),
                                 static_cast<Byte>(length & 0xFF)};
        Append(dqt, dqtTables);
        header.insert(header.begin(), dqt.begin(), dqt.end());
    }
    EXPECT_GT(d.SOSAt, header.size()) << "the damaged copy must start with a non-FF byte";
    std::vector<Byte> out(d.SOSAt - header.size(), 0x00);
    Append(out, header);
    out.insert(out.end(), clean.begin() + static_cast<std::ptrdiff_t>(sosPos), clean.end());
    return out;
}

// The rebuilt file as the compile step makes it from the engine's slots.
std::vector<Byte> Rebuilt(const TPixmend& p, const std::vector<Byte>& damaged) {
    std::vector<Byte> out(static_cast<std::size_t>(p.CompiledImageSize()), 0);
    p.BuildImageFromHeader(out, damaged);
    return out;
}

// A complete Exif JPEG of exactly totalSize bytes: SOI, an APP1 "Exif" segment (and APP2
// segments when one is not enough) padded with zeros, then the clean file's segments after SOI.
std::vector<Byte> ExifJpeg(const std::vector<Byte>& clean, std::size_t totalSize) {
    constexpr std::size_t kSmallest = 14; // marker, length and the Exif signature
    const std::string signature("Exif\0\0MM\0*", 10);
    std::vector<Byte> out = {0xFF, 0xD8};
    EXPECT_GE(totalSize, clean.size() + kSmallest);
    std::size_t remaining = totalSize - clean.size();
    Byte marker = 0xE1;
    while (remaining > 0) {
        std::size_t segment = std::min<std::size_t>(remaining, 65537);
        if (remaining > segment && remaining - segment < kSmallest) {
            segment -= kSmallest;
        }
        const auto length = static_cast<Word>(segment - 2);
        out.insert(out.end(), {0xFF, marker, static_cast<Byte>(length >> 8),
                               static_cast<Byte>(length & 0xFF)});
        const std::size_t body = out.size();
        out.resize(body + segment - 4, 0x00);
        if (marker == 0xE1) {
            std::copy(signature.begin(), signature.end(),
                      out.begin() + static_cast<std::ptrdiff_t>(body));
        }
        marker = 0xE2;
        remaining -= segment;
    }
    out.insert(out.end(), clean.begin() + 2, clean.end());
    EXPECT_EQ(out.size(), totalSize);
    return out;
}

// One 512-byte sector of some other file: random bytes that do not start with FF.
std::vector<Byte> ForeignSector(unsigned seed = 11) {
    auto sector = test::AppendGarbage({}, 512, seed);
    sector[0] = 0x5A;
    return sector;
}

std::vector<Byte> Standard64x48(int restartInterval = 0) {
    test::TEncodeOptions o;
    o.Pattern = test::TPattern::Noise;
    o.Quality = 90;
    o.RestartInterval = restartInterval;
    return test::EncodeJpeg(o);
}

void ExpectSamePixels(const std::vector<Byte>& actual, const std::vector<Byte>& expected) {
    const auto a = test::DecodeJpeg(actual);
    const auto e = test::DecodeJpeg(expected);
    ASSERT_TRUE(a.has_value()) << "libjpeg cannot decode the rebuilt file";
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(a->Width, e->Width);
    EXPECT_EQ(a->Height, e->Height);
    EXPECT_EQ(a->Warnings, 0);
    EXPECT_TRUE(a->Rgb == e->Rgb) << "the rebuilt file decodes to other pixels";
}

// ---- The rebuilt layout ----

struct TLayoutCase {
    std::string Name;
    TDamage Damage;
    int RestartInterval;
    Integer PadStart;   // H
    Integer DQTBytes;   // Q
    bool StandardInDHT; // no DHT found: the standard segment in slot 0
};

void PrintTo(const TLayoutCase& c, std::ostream* os) {
    *os << c.Name;
}

class RebuildLayout : public testing::TestWithParam<TLayoutCase> {};

TEST_P(RebuildLayout, SOSKeepsItsSectorOffsetAndDecodesToTheOriginal) {
    const auto& c = GetParam();
    const auto clean = Standard64x48(c.RestartInterval);
    const auto damaged = DamagedCopy(clean, c.Damage);
    const auto sosAt = static_cast<Integer>(c.Damage.SOSAt);

    TPixmend p;
    Integer offset = -5;
    ASSERT_EQ(p.ScanJPEG(damaged, kFirstMCU, offset), rcOK);
    EXPECT_EQ(offset, sosAt);
    EXPECT_TRUE(p.ExifRemoved());
    EXPECT_EQ(TPixmendProbe::InitBytesToSkip(p), 0);
    EXPECT_EQ(TPixmendProbe::SOI(p), (std::array<Byte, 2>{0xFF, 0xD8}));
    EXPECT_EQ(TPixmendProbe::DataOffset(p), sosAt);
    EXPECT_EQ(TPixmendProbe::DataLength(p), static_cast<Integer>(damaged.size()) - sosAt);
    EXPECT_TRUE(p.HasStoredDQT());
    EXPECT_TRUE(p.HasStoredDHT());
    EXPECT_EQ(p.StoredDQTSize(), c.DQTBytes);
    const auto& dht = TPixmendProbe::DHT(p);
    if (c.StandardInDHT) {
        EXPECT_TRUE(
            std::equal(kStandardDHTSegment.begin(), kStandardDHTSegment.end(), dht[0].begin()));
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(dht[i][0], 0xFF) << "slot " << i;
        }
    }

    const Integer pad = ((sosAt - c.PadStart) % 512 + 512) % 512;
    const auto comLength = static_cast<Word>(pad + 2);
    EXPECT_EQ(TPixmendProbe::COM(p),
              (std::array<Byte, 4>{0xFF, 0xFE, static_cast<Byte>(comLength >> 8),
                                   static_cast<Byte>(comLength & 0xFF)}));
    EXPECT_EQ(p.CompiledImageSize(), c.PadStart + pad + TPixmendProbe::DataLength(p));

    const auto rebuilt = Rebuilt(p, damaged);
    const auto landing = static_cast<std::size_t>(c.PadStart + pad);
    EXPECT_EQ(landing % 512, c.Damage.SOSAt % 512);
    EXPECT_EQ(rebuilt[landing], 0xFF);
    EXPECT_EQ(rebuilt[landing + 1], 0xDA);
    EXPECT_EQ(rebuilt[static_cast<std::size_t>(c.PadStart) - 4], 0xFF);
    EXPECT_EQ(rebuilt[static_cast<std::size_t>(c.PadStart) - 3], 0xFE);
    EXPECT_TRUE(std::all_of(rebuilt.begin() + c.PadStart,
                            rebuilt.begin() + static_cast<std::ptrdiff_t>(landing),
                            [](Byte b) { return b == 0; }));
    ExpectSamePixels(rebuilt, clean);
}

// H = 29 + Q + T + R; Q = 134 for one segment of two tables, 138 for two segments; T = 416 for
// the four standard tables, whether found or copied in; R = 6 with a DRI segment.
INSTANTIATE_TEST_SUITE_P(
    MarkerWalk, RebuildLayout,
    testing::Values(
        TLayoutCase{"OneDQTNoDHTPadding477", {true, false, true, 20000}, 0, 579, 134, true},
        TLayoutCase{"WithDRIPadding471", {true, false, true, 20000}, 2, 585, 134, true},
        TLayoutCase{"TwoDQTSegmentsFillTwoSlots", {false, false, true, 20000}, 0, 583, 138, true},
        TLayoutCase{
            "FoundDHTTablesMergeIntoOneSegment", {false, true, true, 9000}, 1, 589, 138, false},
        TLayoutCase{"SOSBeforeHStillPadsWithin511", {true, false, false, 160}, 0, 579, 134, true}),
    [](const testing::TestParamInfo<TLayoutCase>& row) { return row.param.Name; });

TEST(MarkerWalk, WorkedExampleLandsTheSOSAt1056) {
    const auto clean = Standard64x48();
    const auto damaged = DamagedCopy(clean, {});
    TPixmend p;
    Integer offset = 0;
    ASSERT_EQ(p.ScanJPEG(damaged, kFirstMCU, offset), rcOK);
    EXPECT_EQ(TPixmendProbe::COM(p), (std::array<Byte, 4>{0xFF, 0xFE, 0x01, 0xDF})); // 479
    const auto rebuilt = Rebuilt(p, damaged);
    EXPECT_EQ(rebuilt[1056], 0xFF);
    EXPECT_EQ(rebuilt[1057], 0xDA);
    EXPECT_EQ(rebuilt.size(), 1056 + damaged.size() - 20000);
    const auto& dqt = TPixmendProbe::DQT(p)[0];
    EXPECT_TRUE(std::equal(dqt.begin(), dqt.begin() + 134, damaged.begin() + (20000 - 134 - 19)));
}

TEST(MarkerWalk, DataLengthStopsAfterTheFirstEOI) {
    const auto clean = Standard64x48();
    auto damaged = DamagedCopy(clean, {});
    const auto withEOI = damaged.size();
    damaged = test::AppendGarbage(damaged, 700);
    damaged.insert(damaged.end(), {0xFF, 0xD9});
    TPixmend p;
    Integer offset = 0;
    ASSERT_EQ(p.ScanJPEG(damaged, kFirstMCU, offset), rcOK);
    EXPECT_EQ(TPixmendProbe::DataLength(p), static_cast<Integer>(withEOI) - 20000);
    ExpectSamePixels(Rebuilt(p, damaged), clean);
}

// ---- The forward walk ----

TEST(MarkerWalk, CleanFileCountsBlocksWithItsOwnTables) {
    for (const bool optimize : {false, true}) {
        test::TEncodeOptions o;
        o.Optimize = optimize;
        o.RestartInterval = optimize ? 3 : 0;
        const auto file = test::EncodeJpeg(o);
        const auto coeffs = test::ReadCoefficients(file);
        ASSERT_TRUE(coeffs.has_value());
        TPixmend p;
        TPixmendProbe::DRIExistField(p) = true;
        TPixmendProbe::BlockCount(p) = 99;
        Integer offset = 0;
        EXPECT_EQ(p.ScanJPEG(file, kWholeScan, offset), rcOK);
        EXPECT_EQ(p.NumBlock(), coeffs->TotalBlocks) << "optimize " << optimize;
        EXPECT_EQ(p.DRIExist(), optimize);
        EXPECT_EQ(p.DRIValue(), optimize ? 3 : 0);
        EXPECT_GT(offset, static_cast<Integer>(test::FindMarker(file, 0xDA)));
        EXPECT_FALSE(p.ExifRemoved());
        EXPECT_EQ(TPixmendProbe::SOI(p)[0], 0) << "no rebuild on a sound file";

        EXPECT_EQ(p.ScanJPEG(file, kFirstMCU, offset), rcOK);
        EXPECT_EQ(p.NumBlock(), p.BlockPerMCU());
        EXPECT_EQ(p.ImageWidthOriginal(), 64);
    }
}

TEST(MarkerWalk, RejectedDHTFallsBackOnTheStandardTables) {
    // The file's own DHT segments are replaced by four accepted one-code tables and then a
    // 418-byte DHT whose first class-and-id byte is 25, which is rejected: the walk builds the
    // standard tables over the one-code tables, and the scan, coded with the standard tables,
    // decodes whole.
    const auto clean = Standard64x48();
    const Byte counts[16] = {1};
    const Byte symbol[1] = {0};
    TJpegBuilder oneCode;
    oneCode.DHT(0, 0, counts, symbol).DHT(1, 0, counts, symbol);
    oneCode.DHT(0, 1, counts, symbol).DHT(1, 1, counts, symbol);
    std::vector<Byte> rejected = {0xFF, 0xC4, 0x01, 0xA2};
    rejected.insert(rejected.end(), kStandardDHTSegment.begin() + 2, kStandardDHTSegment.end());
    rejected[4] = 0x25;
    std::vector<Byte> file = {0xFF, 0xD8};
    for (const auto& s : HeaderSegments(clean)) {
        if (s.Marker == 0xDA) {
            Append(file, oneCode.Bytes());
            Append(file, rejected);
            file.insert(file.end(), clean.begin() + static_cast<std::ptrdiff_t>(s.Pos),
                        clean.end());
        } else if (s.Marker != 0xC4) {
            Append(file, SegmentBytes(clean, s));
        }
    }
    const auto coeffs = test::ReadCoefficients(clean);
    ASSERT_TRUE(coeffs.has_value());
    TPixmend p;
    Integer offset = 0;
    EXPECT_EQ(p.ScanJPEG(file, kWholeScan, offset), rcOK);
    EXPECT_EQ(p.NumBlock(), coeffs->TotalBlocks);
}

TEST(MarkerWalk, ZeroRestartIntervalLeavesRestartOff) {
    const std::vector<Byte> file = {0xFF, 0xD8, 0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00};
    TPixmend p;
    Integer offset = 0;
    EXPECT_EQ(p.ScanJPEG(file, kFirstMCU, offset), rcOK);
    EXPECT_FALSE(p.DRIExist());
}

struct TEndCase {
    std::string Name;
    std::vector<Byte> Bytes;
};

void PrintTo(const TEndCase& c, std::ostream* os) {
    *os << c.Name;
}

class WalkEnd : public testing::TestWithParam<TEndCase> {};

// Every file here ends (or has a marker whose fields end) before any SOS: the result is 0 with
// nothing decoded, and no byte past the buffer is read (ASan checks the exact-size buffers).
TEST_P(WalkEnd, EndsWithoutScanAsSuccess) {
    const auto& bytes = GetParam().Bytes;
    const std::vector<Byte> exact(bytes.begin(), bytes.end());
    TPixmend p;
    TPixmendProbe::BlockCount(p) = 7;
    Integer offset = 99;
    EXPECT_EQ(p.ScanJPEG(exact, kFirstMCU, offset), rcOK);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(p.NumBlock(), 0);
    EXPECT_EQ(TPixmendProbe::SOI(p)[0], 0);
}

INSTANTIATE_TEST_SUITE_P(
    MarkerWalk, WalkEnd,
    testing::Values(TEndCase{"Empty", {}}, TEndCase{"LoneFF", {0xFF}},
                    TEndCase{"MarkerCodeOnly", {0xFF, 0xD8, 0xFF}},
                    TEndCase{"LengthCutAfterOneByte", {0xFF, 0xD8, 0xFF, 0xDB, 0x00}},
                    TEndCase{"SOFCutBeforeComponentCount",
                             {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00}},
                    TEndCase{"SOFPendingCutBeforeComponentCount",
                             {0xFF, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10}},
                    TEndCase{"DRICutBeforeInterval", {0xFF, 0xD8, 0xFF, 0xDD, 0x00, 0x04, 0x00}},
                    TEndCase{"SOSCutInLength", {0xFF, 0xD8, 0xFF, 0xDA, 0x00}},
                    TEndCase{"LastLengthCarriesPastEnd", {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 1}},
                    TEndCase{"PendingCodeNotReportedAtEnd", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF}}),
    [](const testing::TestParamInfo<TEndCase>& row) { return row.param.Name; });

// ---- Failure codes ----

struct TFailCase {
    std::string Name;
    std::vector<Byte> Bytes;
    Integer Expected;
};

void PrintTo(const TFailCase& c, std::ostream* os) {
    *os << c.Name;
}

class WalkFailure : public testing::TestWithParam<TFailCase> {};

TEST_P(WalkFailure, ReportsTheCodeOfTheTable) {
    const auto& c = GetParam();
    TPixmend p;
    Integer offset = 99;
    EXPECT_EQ(p.ScanJPEG(c.Bytes, kWholeScan, offset), c.Expected);
    if ((c.Expected >= 1004 && c.Expected <= 1008) || c.Expected == rcWalkException) {
        EXPECT_EQ(offset, 0);
        EXPECT_FALSE(p.ExifRemoved());
    }
}

std::vector<Byte> WithTail(std::vector<Byte> head, std::size_t zeros = 100) {
    head.insert(head.end(), zeros, 0x00);
    return head;
}

std::vector<Byte> SOF0Bytes(int precision, int components, Byte lumaSampling = 0x22) {
    std::vector<Byte> out = {0xFF, 0xC0, 0x00, 0x11, static_cast<Byte>(precision),
                             0x00, 0x10, 0x00, 0x10, static_cast<Byte>(components)};
    out.insert(out.end(), {1, lumaSampling, 0, 2, 0x11, 1, 3, 0x11, 1});
    return out;
}

std::vector<Byte> Concat(std::initializer_list<std::vector<Byte>> parts) {
    std::vector<Byte> out;
    for (const auto& part : parts) {
        Append(out, part);
    }
    return out;
}

// A 4:4:4 8x8 file whose code tables each hold one one-bit code "0" (DC category 0, AC end of
// block), followed by the given scan bytes: the first 1 bit where a code is due fails it.
std::vector<Byte> OneBitCodeFile(std::vector<Byte> scan, bool withFrame = true,
                                 int restartInterval = 0) {
    const Byte counts[16] = {1};
    const Byte symbol[1] = {0};
    TJpegBuilder b;
    b.SOI().DQT(0, test::StandardLumaQuant()).DQT(1, test::StandardLumaQuant());
    if (withFrame) {
        b.SOF0(8, 8, 1, 1);
    }
    b.DHT(0, 0, counts, symbol).DHT(1, 0, counts, symbol);
    b.DHT(0, 1, counts, symbol).DHT(1, 1, counts, symbol);
    if (restartInterval > 0) {
        b.DRI(restartInterval);
    }
    b.SOS().Raw(scan).EOI();
    return b.Bytes();
}

std::vector<TFailCase> FailureRows() {
    const std::vector<Byte> soi = {0xFF, 0xD8};
    // Sampling 15 x 15 for luminance and 3 x 5 and 4 x 4 for chrominance: 256 blocks per MCU,
    // which the 8-bit count wraps to 0.
    std::vector<Byte> noBlocks = SOF0Bytes(8, 3, 0xFF);
    noBlocks[14] = 0x35;
    noBlocks[17] = 0x44;
    auto noFrame = OneBitCodeFile({0x00, 0x00}, false);
    noFrame.erase(noFrame.begin(), noFrame.begin() + 2);
    return {
        {"ZeroStartNothingFoundGives1004", WithTail({}, 1000), rcNoScan},
        {"EOIBeforeDamageGives1005", WithTail({0xFF, 0xD8, 0xFF, 0xD9}), rcEOIBeforeScan},
        {"FillByteBeforeSOFGives1006", WithTail(Concat({soi, {0xFF}, SOF0Bytes(8, 3)})),
         rcInvalidMarker},
        {"BadMarkerCodeGives1006", WithTail({0xFF, 0xD8, 0xFF, 0x42}), rcInvalidMarker},
        {"TwelveBitFrameGives1007", WithTail(Concat({soi, SOF0Bytes(12, 3)})), rcNot8Bit},
        {"OneComponentGives1008", WithTail(Concat({soi, SOF0Bytes(8, 1)})), rcNot3Components},
        {"1008WinsOver1007InOneFrame", WithTail(Concat({soi, SOF0Bytes(12, 1)})), rcNot3Components},
        {"LastPendingCodeIsReported", WithTail({0xFF, 0xFF, 0xD9}), rcEOIBeforeScan},
        {"MCUWithoutBlocksThrowsAs1999", Concat({soi, noBlocks, noFrame}), rcWalkException},
        {"NoFrameHeaderGives4100", OneBitCodeFile({0x00, 0x00}, false), rcNoFrameHeader},
        {"LumaDCMismatchGives4000", OneBitCodeFile({0x80, 0x00}), rcLumaDCNotFound},
        {"LumaACMismatchGives4001", OneBitCodeFile({0x40, 0x00}), rcLumaACNotFound},
        {"ChromaDCMismatchGives4002", OneBitCodeFile({0x20, 0x00}), rcChromaDCNotFound},
        {"ChromaACMismatchGives4003", OneBitCodeFile({0x10, 0x00}), rcChromaACNotFound},
        {"RestartOutOfPlaceGives5001", test::SwapRst(Standard64x48(1), 0, 2), rcRestartOutOfPlace},
    };
}

INSTANTIATE_TEST_SUITE_P(MarkerWalk, WalkFailure, testing::ValuesIn(FailureRows()),
                         [](const testing::TestParamInfo<TFailCase>& row) {
                             return row.param.Name;
                         });

// ---- Exif retry ----

TEST(MarkerWalk, ExifRetryTakesTheTailBehindAForeignSector) {
    test::TEncodeOptions o;
    o.Width = 128;
    o.Height = 96;
    o.Pattern = test::TPattern::Noise;
    const auto clean = test::EncodeJpeg(o);
    const auto exif = ExifJpeg(clean, 80 * 1024 - 512);
    auto file = ForeignSector();
    Append(file, exif);
    ASSERT_EQ(file.size(), 80u * 1024);

    TPixmend reference;
    Integer tailOffset = 0;
    ASSERT_EQ(reference.ScanJPEG(exif, kFirstMCU, tailOffset), rcOK);

    TPixmend p;
    Integer offset = 0;
    EXPECT_EQ(p.ScanJPEG(file, kFirstMCU, offset), rcOK);
    EXPECT_EQ(offset, tailOffset) << "the data offset counts from the tail's start";
    EXPECT_EQ(TPixmendProbe::InitBytesToSkip(p), 512);
    EXPECT_FALSE(p.ExifRemoved());
    EXPECT_EQ(TPixmendProbe::SOI(p)[0], 0) << "no rebuild after a good tail";
    EXPECT_EQ(p.NumBlock(), reference.NumBlock());
}

struct TExifCase {
    std::string Name;
    std::size_t Prefix; // bytes in front of the Exif JPEG
    std::size_t Total;  // file size
    Integer Skip;       // fInitBytesToSkip after the call
};

void PrintTo(const TExifCase& c, std::ostream* os) {
    *os << c.Name;
}

class ExifSearch : public testing::TestWithParam<TExifCase> {};

// Where the Exif retry does not take the start, the rebuild recovers the same image.
TEST_P(ExifSearch, TakesOnlyBoundariesUpTo64KiBInBuffersOverIt) {
    const auto& c = GetParam();
    test::TEncodeOptions o;
    o.Width = 96;
    o.Height = 64;
    o.Pattern = test::TPattern::Noise;
    const auto clean = test::EncodeJpeg(o);
    std::vector<Byte> file;
    while (file.size() < c.Prefix) {
        Append(file, ForeignSector(static_cast<unsigned>(file.size())));
    }
    file.resize(c.Prefix);
    Append(file, ExifJpeg(clean, c.Total - c.Prefix));

    TPixmend p;
    Integer offset = 0;
    ASSERT_EQ(p.ScanJPEG(file, kFirstMCU, offset), rcOK);
    EXPECT_EQ(TPixmendProbe::InitBytesToSkip(p), c.Skip);
    EXPECT_EQ(p.ExifRemoved(), c.Skip == 0);
    if (c.Skip == 0) {
        ExpectSamePixels(Rebuilt(p, file), clean);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MarkerWalk, ExifSearch,
    testing::Values(TExifCase{"At512In80KiB", 512, 80 * 1024, 512},
                    TExifCase{"NotIn60KiBFile", 512, 60 * 1024, 0},
                    TExifCase{"NotInExactly64KiBFile", 512, 65536, 0},
                    TExifCase{"LastBoundary65536IsTested", 65536, 90 * 1024, 65536},
                    TExifCase{"Boundary66048IsNeverTested", 66048, 90 * 1024, 0},
                    TExifCase{"OffBoundaryIsNotTested", 700, 80 * 1024, 0}),
    [](const testing::TestParamInfo<TExifCase>& row) { return row.param.Name; });

TEST(MarkerWalk, FailedExifTailFallsBackOnTheRebuild) {
    // The tail's frame header is 12-bit: the tail gives 1007, the rebuild finds the same frame
    // header, its rebuilt file gives 1007 too, and the rebuild fails with 1004.
    auto clean = Standard64x48();
    const auto sof = static_cast<std::size_t>(test::FindMarker(clean, 0xC0));
    clean[sof + 4] = 12;
    auto file = ForeignSector();
    Append(file, ExifJpeg(clean, 70 * 1024));
    TPixmend p;
    Integer offset = 0;
    EXPECT_EQ(p.ScanJPEG(file, kFirstMCU, offset), rcNoScan);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(TPixmendProbe::InitBytesToSkip(p), 0);
    EXPECT_FALSE(p.ExifRemoved());
    EXPECT_EQ(TPixmendProbe::SOI(p), (std::array<Byte, 2>{0xFF, 0xFF}))
        << "a rebuild whose header does not parse is not completed";
    EXPECT_NE(TPixmendProbe::SOF(p)[0], 0) << "the slots stay as found";
}

// ---- The rebuild ----

TEST(MarkerWalk, RebuildRunsOncePerFileUntilInit) {
    const auto clean = Standard64x48();
    const auto damaged = DamagedCopy(clean, {});
    TPixmend p;
    Integer offset = 0;
    ASSERT_EQ(p.ScanJPEG(damaged, kFirstMCU, offset), rcOK);
    const auto slots = TPixmendProbe::DQT(p);
    EXPECT_EQ(p.ScanJPEG(damaged, kFirstMCU, offset), rcNoScan);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(TPixmendProbe::DQT(p), slots);
    EXPECT_EQ(TPixmendProbe::SOI(p), (std::array<Byte, 2>{0xFF, 0xD8}));
    p.Init();
    EXPECT_EQ(p.ScanJPEG(damaged, kFirstMCU, offset), rcOK);
    EXPECT_EQ(offset, 20000);
}

TEST(MarkerWalk, RebuiltHeaderThatDoesNotParseFailsTheRebuild) {
    struct TRow {
        const char* Name;
        Byte Precision;
        Byte LumaSampling;
        Integer Expected; // the outer walk has 1005 pending in one row
        bool EOIFirst;
    };
    for (const TRow row : {TRow{"TwelveBit", 12, 0x22, rcNoScan, false},
                           TRow{"TwelveBitWithEOIPending", 12, 0x22, rcEOIBeforeScan, true},
                           TRow{"MCUWithoutBlocks", 8, 0xFF, rcNoScan, false}}) {
        auto clean = Standard64x48();
        const auto sof = static_cast<std::size_t>(test::FindMarker(clean, 0xC0));
        clean[sof + 4] = row.Precision;
        clean[sof + 11] = row.LumaSampling;
        if (row.LumaSampling == 0xFF) {
            clean[sof + 14] = 0x35;
            clean[sof + 17] = 0x44;
        }
        auto damaged = DamagedCopy(clean, {});
        if (row.EOIFirst) {
            damaged[0] = 0xFF;
            damaged[1] = 0xD9;
        }
        TPixmend p;
        Integer offset = 0;
        EXPECT_EQ(p.ScanJPEG(damaged, kFirstMCU, offset), row.Expected) << row.Name;
        EXPECT_EQ(offset, 0) << row.Name;
        EXPECT_FALSE(p.ExifRemoved()) << row.Name;
        EXPECT_EQ(TPixmendProbe::SOI(p)[1], 0xFF) << row.Name;
    }
}

TEST(MarkerWalk, ScanDataErrorsOfTheRebuiltFileKeepTheRebuild) {
    // The rebuilt file's luminance DC code fails (4000): the rebuild stands, the repair loop
    // deals with the scan data.
    auto sound = OneBitCodeFile(std::vector<Byte>(2000, 0x80));
    TPixmend fresh;
    Integer offset = 0;
    ASSERT_EQ(fresh.ScanJPEG(sound, kFirstMCU, offset), rcLumaDCNotFound);
    sound[0] = 0x00;
    TPixmend p;
    EXPECT_EQ(p.ScanJPEG(sound, kFirstMCU, offset), rcOK);
    EXPECT_TRUE(p.ExifRemoved());
    EXPECT_EQ(offset, static_cast<Integer>(test::FindMarker(sound, 0xDA)));
}

TEST(MarkerWalk, BackwardWalkTakesOnlyWholeBaselineSegments) {
    // Precision-1 DQT of length 131 is whole (129 divides 129); 132 with precision 1 is not.
    for (const Word length : {Word{131}, Word{132}}) {
        std::vector<Byte> dqt = {0xFF, 0xDB, static_cast<Byte>(length >> 8),
                                 static_cast<Byte>(length & 0xFF), 0x10};
        dqt.resize(length + 2, 0x01);
        auto file = Concat({{0x00, 0x00}, dqt, SOF0Bytes(8, 3), {0xFF, 0xDA, 0x00, 0x0C}});
        file.resize(file.size() + 600, 0x00);
        TPixmend p;
        Integer offset = 0;
        const Integer result = p.ScanJPEG(file, kFirstMCU, offset);
        if (length == 131) {
            EXPECT_EQ(p.StoredDQTSize(), 133);
            EXPECT_TRUE(std::equal(dqt.begin(), dqt.end(), TPixmendProbe::DQT(p)[0].begin()));
            EXPECT_NE(result, rcNoScan);
        } else {
            EXPECT_FALSE(p.HasStoredDQT());
            EXPECT_EQ(result, rcNoScan);
        }
    }
}

TEST(MarkerWalk, BackwardWalkKeepsTheFirstTableOfARepeatedId) {
    // One DHT segment: DC luminance (00), then 00 again, then AC luminance (10).
    const Byte dcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1};
    std::vector<Byte> first = {0x00};
    first.insert(first.end(), dcCounts, dcCounts + 16);
    for (Byte s = 0; s < 12; ++s) {
        first.push_back(s);
    }
    std::vector<Byte> second = first;
    second.back() = 0x0C;
    std::vector<Byte> third = first;
    third[0] = 0x10;
    std::vector<Byte> body = Concat({first, second, third});
    const auto length = static_cast<Word>(body.size() + 2);
    std::vector<Byte> dht = {0xFF, 0xC4, static_cast<Byte>(length >> 8),
                             static_cast<Byte>(length & 0xFF)};
    Append(dht, body);
    std::vector<Byte> dqt = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    dqt.resize(0x45, 0x01);
    auto file = Concat({{0x00}, dqt, SOF0Bytes(8, 3), dht, {0xFF, 0xDA, 0x00, 0x0C}});
    file.resize(file.size() + 600, 0x00);
    TPixmend p;
    Integer offset = 0;
    p.ScanJPEG(file, kFirstMCU, offset);
    const auto& slots = TPixmendProbe::DHT(p);
    EXPECT_EQ(slots[0][0], 0x00);
    EXPECT_EQ(slots[0][1], 12 + 19);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), slots[0].begin() + 2));
    EXPECT_EQ(slots[1][0], 0xFF) << "the segment ended at the repeated id";
    EXPECT_EQ(slots[2][0], 0xFF);
}

TEST(MarkerWalk, ThumbnailSOIEndsTheBackwardWalk) {
    // Backwards: the main image's SOS, DHT, SOF0 and one-segment DQT (slot 0, ids 0 and 1),
    // then inside the APP1 the thumbnail's EOI, SOS, tables and its second DQT segment (id 1,
    // defined by the main segment: not taken), then the thumbnail's SOI ends the walk before
    // the DRI segment in front of the APP1.
    test::TEncodeOptions small;
    small.Quality = 50;
    const auto thumb = test::EncodeJpeg(small);
    const auto main = Standard64x48();
    std::vector<Byte> app1 = {0xFF, 0xE1, 0x00, 0x00};
    const std::string exif("Exif\0\0", 6);
    app1.insert(app1.end(), exif.begin(), exif.end());
    Append(app1, thumb);
    const auto appLength = static_cast<Word>(app1.size() - 2);
    app1[2] = static_cast<Byte>(appLength >> 8);
    app1[3] = static_cast<Byte>(appLength & 0xFF);
    const std::vector<Byte> dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01};
    TDamage d;
    d.KeepDHT = true;
    d.SOSAt = 30000;
    auto tail = DamagedCopy(main, d);
    const auto firstNonZero = static_cast<std::size_t>(
        std::find_if(tail.begin(), tail.end(), [](Byte b) { return b != 0; }) - tail.begin());
    std::vector<Byte> file(300, 0x00);
    Append(file, dri);
    Append(file, app1);
    file.insert(file.end(), tail.begin() + static_cast<std::ptrdiff_t>(firstNonZero), tail.end());

    TPixmend p;
    Integer offset = 0;
    ASSERT_EQ(p.ScanJPEG(file, kFirstMCU, offset), rcOK);
    EXPECT_EQ(TPixmendProbe::DRI(p)[0], 0) << "the DRI in front of the thumbnail is not reached";
    EXPECT_EQ(TPixmendProbe::DQT(p)[1][0], 0) << "the thumbnail's table 1 is not taken";
    EXPECT_EQ(p.StoredDQTSize(), 134);
    ExpectSamePixels(Rebuilt(p, file), main);
}

TEST(MarkerWalk, DamagedFileUnder512BytesHasNoBackwardWalk) {
    // The same rebuildable file at 511 bytes is not walked; at 512 and more it is, also when
    // its SOS lies within the last 512 bytes.
    for (const std::size_t size : {std::size_t{511}, std::size_t{512}, std::size_t{1100}}) {
        auto file = OneBitCodeFile({});
        file.resize(size, 0x00);
        file[0] = 0x00;
        TPixmend p;
        Integer offset = 0;
        const Integer result = p.ScanJPEG(file, kFirstMCU, offset);
        EXPECT_EQ(TPixmendProbe::SOI(p)[0], 0xFF) << size;
        if (size < 512) {
            EXPECT_EQ(result, rcNoScan) << size;
            EXPECT_FALSE(p.HasStoredDQT()) << size;
        } else {
            EXPECT_EQ(result, rcOK) << size;
            EXPECT_TRUE(p.ExifRemoved()) << size;
        }
    }
}

TEST(MarkerWalk, SlotQueriesReadTheEmptyStates) {
    TPixmend p;
    EXPECT_FALSE(p.HasStoredDHT());
    EXPECT_FALSE(p.HasStoredDQT());
    EXPECT_EQ(p.StoredDQTSize(), 0);
    TPixmendProbe::DQT(p)[2] = {0xFF, 0xDB, 0x00, 0x43};
    TPixmendProbe::DQT(p)[3] = {0xFF, 0xDB, 0x00, 0x84};
    TPixmendProbe::DHT(p)[3][0] = 0x00;
    EXPECT_TRUE(p.HasStoredDQT());
    EXPECT_TRUE(p.HasStoredDHT());
    EXPECT_EQ(p.StoredDQTSize(), 69 + 134);
}

// A damaged start before 200000 chained comments, each holding an SOI whose own chain runs
// through all the comments behind it: the search for the main picture walks each once (a walk
// from every SOI would not end within the test's time limit).
TEST(MarkerWalk, ManySOIsInsideChainedSegmentsAreSearchedInLinearTime) {
    test::TJpegBuilder b;
    b.Raw({0x00});
    for (int i = 0; i < 200000; ++i) {
        b.Raw({0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD8});
    }
    b.DQT(0, test::StandardLumaQuant());
    b.SOF0(16, 8);
    b.SOS();
    const std::vector<Byte> zeros(600, 0x00);
    b.Raw(zeros);
    const std::vector<Byte> file = b.Bytes();

    TPixmend p;
    Integer offset = 0;
    EXPECT_EQ(p.ScanJPEG(file, kFirstMCU, offset), rcOK);
    EXPECT_EQ(offset, static_cast<Integer>(test::FindMarker(file, 0xDA)));
}

// Every SOF0 of the walk used to read the geometry again from the file's start, passing all
// segments in front of the first SOF0 each time: quadratic in a header of many segments.
TEST(MarkerWalk, ManyFrameHeadersBehindManySegmentsWalkInLinearTime) {
    test::TJpegBuilder b;
    b.SOI();
    for (int i = 0; i < 120000; ++i) {
        b.Raw({0xFF, 0xFE, 0x00, 0x02});
    }
    b.SOF0(16, 8, 2, 1);
    for (int i = 0; i < 30000; ++i) {
        b.SOF0(64, 48);
    }
    const std::vector<Byte> file = b.Bytes();

    const auto began = std::chrono::steady_clock::now();
    TPixmend p;
    Integer offset = 0;
    EXPECT_EQ(p.ScanJPEG(file, kFirstMCU, offset), rcOK);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took.count(), 30.0);
    // The geometry is the first frame header's.
    EXPECT_EQ(p.ImageWidthOriginal(), 16);
    EXPECT_EQ(p.ImageHeightOriginal(), 8);
    EXPECT_EQ(p.WidthPerMCU(), 16);
    EXPECT_EQ(p.HeightPerMCU(), 8);
}

// ---- Real camera files ----

struct TRealFile {
    std::filesystem::path Path;
    std::vector<Byte> Bytes;
};

std::vector<TRealFile> RealCameraFiles() {
    std::vector<TRealFile> out;
    for (const char* folder : {"digicam", "exif-samples"}) {
        for (const auto& path : test::TestDataFiles(folder, {".jpg"})) {
            auto bytes = test::ReadFileBytes(path);
            if (bytes.size() >= 4 * 1024 && bytes.size() <= 800 * 1024) {
                out.push_back({path, std::move(bytes)});
            }
        }
    }
    return out;
}

// The DQT segments in front of a file's first SOS, in file order.
std::vector<std::vector<Byte>> FrameDQTSegments(const std::vector<Byte>& file) {
    std::vector<std::vector<Byte>> out;
    for (const auto& s : HeaderSegments(file)) {
        if (s.Marker == 0xDB) {
            out.push_back(SegmentBytes(file, s));
        }
    }
    return out;
}

std::vector<std::vector<Byte>> FilledDQTSlots(TPixmend& p) {
    std::vector<std::vector<Byte>> out;
    for (const auto& slot : TPixmendProbe::DQT(p)) {
        if (slot[0] != 0) {
            const auto size = static_cast<std::size_t>((slot[2] << 8) | slot[3]) + 2;
            out.emplace_back(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(size));
        }
    }
    return out;
}

// Every real camera file whose first sector is overwritten by a sector of the next file is
// recovered, and its rebuilt file decodes in libjpeg. Where the stored DQT slots hold exactly
// the file's own DQT segments, it decodes to the original's pixels; a file whose embedded
// image adds a table to a slot left empty decodes with that table instead.
TEST(MarkerWalkReal, OverwrittenFirstSectorIsRecovered) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto files = RealCameraFiles();
    ASSERT_GE(files.size(), 2u);
    std::size_t exact = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].Path.string());
        const auto& other = files[(i + 1) % files.size()].Bytes;
        auto damaged = files[i].Bytes;
        std::copy_n(other.begin() + 3 * 512, 512, damaged.begin());
        damaged[0] = 0x00;
        TPixmend p;
        Integer offset = 0;
        ASSERT_EQ(p.ScanJPEG(damaged, kFirstMCU, offset), rcOK);
        ASSERT_TRUE(p.ExifRemoved());
        const auto rebuilt = Rebuilt(p, damaged);
        auto ownDQT = FrameDQTSegments(files[i].Bytes);
        auto stored = FilledDQTSlots(p);
        std::sort(ownDQT.begin(), ownDQT.end());
        std::sort(stored.begin(), stored.end());
        if (ownDQT == stored) {
            ExpectSamePixels(rebuilt, files[i].Bytes);
            ++exact;
        } else {
            const auto decoded = test::DecodeJpeg(rebuilt);
            const auto original = test::DecodeJpeg(files[i].Bytes);
            ASSERT_TRUE(decoded.has_value());
            ASSERT_TRUE(original.has_value());
            EXPECT_EQ(decoded->Width, original->Width);
            EXPECT_EQ(decoded->Height, original->Height);
        }
    }
    EXPECT_GE(exact * 2, files.size()) << "most files keep their own tables";
}

TEST(MarkerWalkReal, ForeignSectorInFrontIsSkippedByTheExifRetry) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const auto& f : RealCameraFiles()) {
        SCOPED_TRACE(f.Path.string());
        if (f.Bytes.size() + 512 <= 65536 || f.Bytes[3] != 0xE1) {
            continue;
        }
        auto file = ForeignSector();
        Append(file, f.Bytes);
        TPixmend reference;
        Integer tailOffset = 0;
        const Integer expected = reference.ScanJPEG(f.Bytes, kFirstMCU, tailOffset);
        TPixmend p;
        Integer offset = 0;
        EXPECT_EQ(p.ScanJPEG(file, kFirstMCU, offset), expected);
        EXPECT_EQ(TPixmendProbe::InitBytesToSkip(p), 512);
        EXPECT_EQ(offset, tailOffset);
        EXPECT_FALSE(p.ExifRemoved());
    }
}

} // namespace
} // namespace pixmend
