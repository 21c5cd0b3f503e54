// Erased regions (runs of FF bytes, as erased flash reads) inside scan data are damage like a
// zeroed run: the detection cuts the same sectors, the repair comes out as it does for zeros,
// and the byte adjustment and the marker walks read a run of FF as fill only before a marker.
// A region whose last FF reads with the byte behind it as a restart marker out of sequence, or
// as an end marker where the scan goes on, is cut as well.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ScanFixtures.h"
#include "jpeg/tests/support/StreamLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace pixmend {
namespace {

constexpr std::size_t kSector = 512;

// ---- Erased sectors in camera-like scans ----

struct TErasedRow {
    std::string Name;
    std::function<std::vector<Byte>()> Make; // generated rows
    std::string File;                        // sample rows, below the sample root
    int Sectors = 1;
    // First byte of the region: this offset when above 0, else a third into the scan data.
    std::size_t At = 0;
    // The byte behind the region: any, or one that reads with the region's last FF as a
    // restart marker, as the one due after the last restart marker in front of the region, or
    // as the end marker (then the first such sector boundary from a third).
    enum class TBehind { Any, RestartCode, DueRestartCode, EndCode } Behind = TBehind::Any;
    // Above 0: the file loses its end marker, cut behind the region at this share of the rest
    // of its scan data.
    double KeepRest = 0;
};

std::ostream& operator<<(std::ostream& os, const TErasedRow& row) {
    return os << row.Name;
}

std::vector<Byte> CameraLike(int restartInterval, unsigned seed = 1) {
    test::TEncodeOptions o;
    o.Width = 1024;
    o.Height = 768;
    o.LumaH = 2;
    o.LumaV = 1;
    o.Quality = 90;
    o.RestartInterval = restartInterval;
    o.Seed = seed;
    return test::EncodeJpeg(o);
}

std::vector<TErasedRow> ErasedRows() {
    std::vector<TErasedRow> rows;
    for (const int sectors : {1, 8, 64}) {
        const std::string n = std::to_string(sectors);
        rows.push_back({"Generated_" + n, [] { return CameraLike(0); }, {}, sectors});
        rows.push_back({"GeneratedRestarts_" + n, [] { return CameraLike(4); }, {}, sectors});
        rows.push_back(
            {"PowerShotS40_" + n, {}, "digicam/Canon/PowerShot S40/IMG_0108.JPG", sectors, 88576});
        rows.push_back({"PentaxRestarts_" + n, {}, "digicam/Pentax/ist DL/IMGP6668.JPG", sectors});
    }
    // Regions followed by a restart or end code: the region's last FF and that byte read as a
    // marker, which is no reason to keep the region.
    using enum TErasedRow::TBehind;
    for (const int sectors : {1, 4}) {
        const std::string n = std::to_string(sectors);
        rows.push_back(
            {"GeneratedBeforeEndCode_" + n, [] { return CameraLike(0); }, {}, sectors, 0, EndCode});
        rows.push_back({"GeneratedBeforeRestartCode_" + n,
                        [] { return CameraLike(0); },
                        {},
                        sectors,
                        0,
                        RestartCode});
        rows.push_back({"GeneratedRestartsBeforeRestartCode_" + n,
                        [] { return CameraLike(4); },
                        {},
                        sectors,
                        0,
                        RestartCode});
        rows.push_back({"GeneratedRestartsBeforeEndCode_" + n,
                        [] { return CameraLike(4); },
                        {},
                        sectors,
                        0,
                        EndCode});
    }
    rows.push_back({"OlympusC5050BeforeEndCode",
                    {},
                    "digicam/Olympus/C-5050/PB180005.JPG",
                    1,
                    58368,
                    EndCode});
    rows.push_back({"HPC200RestartsBeforeRestartCode",
                    {},
                    "digicam/HP/C200/DSC00002.JPG",
                    1,
                    39936,
                    RestartCode});
    // Regions that swallow restart markers, followed by the code due after the last marker in
    // front of them: the interval from that marker does not end at the region, so the region
    // is no fill before the marker.
    for (const int sectors : {1, 4}) {
        rows.push_back({"GeneratedRestartsBeforeDueCode_" + std::to_string(sectors),
                        [] { return CameraLike(4); },
                        {},
                        sectors,
                        0,
                        DueRestartCode});
    }
    rows.push_back(
        {"PentaxBeforeDueCode", {}, "digicam/Pentax/ist DL/IMGP6668.JPG", 1, 64000, RestartCode});
    rows.push_back({"PentaxBeforeRestartMarkerInSequence",
                    {},
                    "digicam/Pentax/ist DL/IMGP6670.JPG",
                    1,
                    77824,
                    RestartCode});
    // Regions before an end code in a file that lost its end marker: the scan data behind the
    // look-alike decodes on, so the region is no fill before the scan's end.
    rows.push_back({"GeneratedBeforeEndCodeInACutShortFile",
                    [] { return CameraLike(0); },
                    {},
                    1,
                    0,
                    EndCode,
                    0.6});
    rows.push_back({"RicohBeforeEndCodeInACutShortFile",
                    {},
                    "features/Ricoh DC-3Z (normal res).jpg",
                    1,
                    56320,
                    EndCode,
                    0.6});
    return rows;
}

// The restart code due after the last restart marker in front of at (RST0 with none).
Byte DueCodeAt(const std::vector<test::TMarkerRun>& markers, std::size_t at) {
    Byte due = 0xD0;
    for (const test::TMarkerRun& m : markers) {
        if (m.End > at || m.Code == 0xD9) {
            break;
        }
        due = m.Code == 0xD7 ? Byte{0xD0} : static_cast<Byte>(m.Code + 1);
    }
    return due;
}

// The byte behind the region from at, of length bytes, is as the row asks.
bool IsBehind(TErasedRow::TBehind behind, const std::vector<Byte>& f,
              const std::vector<test::TMarkerRun>& markers, std::size_t at, std::size_t length) {
    const Byte b = f[at + length];
    switch (behind) {
    case TErasedRow::TBehind::Any:
        return true;
    case TErasedRow::TBehind::RestartCode:
        return b >= 0xD0 && b <= 0xD7;
    case TErasedRow::TBehind::DueRestartCode:
        return b == DueCodeAt(markers, at) &&
               std::any_of(markers.begin(), markers.end(), [&](const test::TMarkerRun& m) {
                   return m.Start >= at && m.End <= at + length;
               });
    case TErasedRow::TBehind::EndCode:
        return b == 0xD9;
    }
    return false;
}

// The first detection's answer on a file as read.
struct TAnswer {
    bool Found = false;
    TvxFixType Fix = vxRemoveSector;
    Integer Start = 0;
    Integer End = 0;
};

TAnswer FirstDetection(std::span<const Byte> f) {
    TPixmend e;
    Integer offset = 0;
    e.ScanJPEG(f, TPoint{0, 0}, offset);
    TAnswer a;
    a.Found = e.DetectTryFix(f, a.Fix, a.Start, a.End, TPixmend::TDetectInput::FileAsRead);
    return a;
}

std::vector<TvxPMDoListRec> RepairEntries(std::span<const Byte> f) {
    return TBulkRecoverProbe::RepairEntries(f);
}

// The image compiled from f with the first count entries.
std::vector<Byte> CompiledWith(std::span<const Byte> f, std::span<const TvxPMDoListRec> entries) {
    TPixmend e;
    Integer offset = 0;
    e.ScanJPEG(f, TPoint{0, 0}, offset);
    std::copy(entries.begin(), entries.end(), e.DoList.begin());
    e.DoListNum = static_cast<Integer>(entries.size());
    const auto out = e.CompileImage(f);
    return out ? std::vector<Byte>(out->Bytes().begin(), out->Bytes().end()) : std::vector<Byte>{};
}

// Index of the first sector cut, or the list's size.
std::size_t FirstCut(const std::vector<TvxPMDoListRec>& entries) {
    std::size_t i = 0;
    while (i < entries.size() && entries[i].ActionCode != DLRemoveSectorAuto) {
        ++i;
    }
    return i;
}

// 16-row bands of the main image within 30 dB of the original's.
int GoodBands(const test::TDecoded& original, const std::vector<Byte>& damaged) {
    const std::vector<Byte> image = test::ScannerMainImage(damaged);
    return image.empty() ? 0 : test::GoodBands(original, image);
}

class ErasedSectors : public ::testing::TestWithParam<TErasedRow> {
protected:
    void SetUp() override {
        const TErasedRow& row = GetParam();
        if (!row.File.empty()) {
            PIXMEND_REQUIRE_TESTDATA();
            fOriginal = test::ReadFileBytes(test::TestDataDir() / row.File);
        } else {
            fOriginal = row.Make();
        }
        const auto layout = test::ReadHeaderLayout(fOriginal);
        ASSERT_TRUE(layout.has_value());
        const auto markers = test::ScanMarkers(fOriginal, layout->ScanStart);
        ASSERT_FALSE(markers.empty());
        const std::size_t scanEnd = markers.back().Start;
        const std::size_t length = std::size_t(row.Sectors) * kSector;
        fAt = row.At > 0 ? row.At : (layout->ScanStart + (scanEnd - layout->ScanStart) / 3);
        fAt = fAt / kSector * kSector;
        while (row.At == 0 && fAt + length < scanEnd &&
               !IsBehind(row.Behind, fOriginal, markers, fAt, length)) {
            fAt += kSector;
        }
        ASSERT_TRUE(IsBehind(row.Behind, fOriginal, markers, fAt, length));
        ASSERT_GT(fAt, layout->ScanStart + 2 * kSector);
        ASSERT_LT(fAt + length + 8 * kSector, scanEnd) << "the scan is too short for the region";
        fDamagedBase = fOriginal;
        if (row.KeepRest > 0) {
            const std::size_t behind = fAt + length;
            fDamagedBase.resize(behind + static_cast<std::size_t>(
                                             static_cast<double>(scanEnd - behind) * row.KeepRest));
        }
        fErased = fDamagedBase;
        fZeroed = fDamagedBase;
        std::fill_n(fErased.begin() + static_cast<std::ptrdiff_t>(fAt), length, Byte{0xFF});
        std::fill_n(fZeroed.begin() + static_cast<std::ptrdiff_t>(fAt), length, Byte{0x00});
        fFirstSector = static_cast<Integer>(fAt / kSector) + 1;
        fLastSector = fFirstSector + row.Sectors - 1;
    }

    std::vector<Byte> fOriginal;
    std::vector<Byte> fDamagedBase; // the original, or its head where the row cuts it
    std::vector<Byte> fErased;
    std::vector<Byte> fZeroed;
    std::size_t fAt = 0;
    Integer fFirstSector = 0;
    Integer fLastSector = 0;
};

TEST_P(ErasedSectors, AreCutLikeZeroedSectors) {
    const TAnswer erased = FirstDetection(fErased);
    const TAnswer zeroed = FirstDetection(fZeroed);
    EXPECT_TRUE(erased.Found);
    EXPECT_EQ(erased.Fix, vxRemoveSector);
    EXPECT_EQ(erased.Start, fFirstSector);
    EXPECT_EQ(erased.End, fLastSector);
    EXPECT_EQ(erased.Start, zeroed.Start);
    EXPECT_EQ(erased.End, zeroed.End);
}

// The repair cuts the region and changes no byte outside it (an FF at the end of the sector
// before it, whose stuffed 00 the region took, may get that 00 back); behind the cut it makes
// the same entries as for the zeroed sectors, so the picture comes back at least as well.
TEST_P(ErasedSectors, RepairAsWellAsZeroedSectors) {
    const auto erased = RepairEntries(fErased);
    const auto zeroed = RepairEntries(fZeroed);
    const std::size_t erasedCut = FirstCut(erased);
    const std::size_t zeroedCut = FirstCut(zeroed);
    ASSERT_LT(erasedCut, erased.size());
    ASSERT_LT(zeroedCut, zeroed.size());
    EXPECT_EQ(erased[erasedCut].StartSector, fFirstSector);
    EXPECT_EQ(erased[erasedCut].NumSector, GetParam().Sectors);

    std::vector<Byte> regionCut = fDamagedBase;
    const auto at = static_cast<std::ptrdiff_t>(fAt);
    regionCut.erase(regionCut.begin() + at,
                    regionCut.begin() + at + std::ptrdiff_t(GetParam().Sectors) * 512);
    EXPECT_TRUE(CompiledWith(fErased, std::span(erased).first(erasedCut + 1)) == regionCut);

    ASSERT_EQ(erased.size() - erasedCut, zeroed.size() - zeroedCut);
    for (std::size_t i = 0; erasedCut + i < erased.size(); ++i) {
        const TvxPMDoListRec& a = erased[erasedCut + i];
        const TvxPMDoListRec& b = zeroed[zeroedCut + i];
        EXPECT_EQ(a.ActionCode, b.ActionCode) << i;
        EXPECT_EQ(a.StartSector, b.StartSector) << i;
        EXPECT_EQ(a.NumSector, b.NumSector) << i;
    }
    const auto original = test::DecodeJpeg(fOriginal);
    ASSERT_TRUE(original.has_value());
    EXPECT_GE(GoodBands(*original, fErased), GoodBands(*original, fZeroed));
}

INSTANTIATE_TEST_SUITE_P(Regions, ErasedSectors, ::testing::ValuesIn(ErasedRows()),
                         [](const auto& p) { return p.param.Name; });

// ---- An erased region behind an FF that ends the sector before it ----

struct TBehindFFRow {
    std::string Name;
    std::function<std::vector<Byte>()> Make; // generated rows
    std::string File;                        // sample rows, below the sample root
    std::size_t At = 0;                      // sample rows: the region's first byte
    int Sectors = 1;
};

std::ostream& operator<<(std::ostream& os, const TBehindFFRow& row) {
    return os << row.Name;
}

// A camera-like scan f with a comment segment in front that puts a stuffed FF 00 of its scan data
// on the last byte of a sector and the first byte of the next, such that the byte that follows
// some whole sectors later is a restart or end code. The region of the row starts at that 00.
struct TBehindFFFile {
    std::vector<Byte> Bytes;
    std::size_t At = 0;
    int Sectors = 0;
};

TBehindFFFile GeneratedBehindFF(const std::vector<Byte>& f) {
    const auto layout = test::ReadHeaderLayout(f);
    const auto markers = test::ScanMarkers(f, layout->ScanStart);
    const std::size_t scanEnd = markers.back().Start;
    for (std::size_t ff = layout->ScanStart + (scanEnd - layout->ScanStart) / 3;
         ff + 32 * kSector < scanEnd; ++ff) {
        if (f[ff] != 0xFF || f[ff + 1] != 0x00) {
            continue;
        }
        for (int sectors = 1; sectors <= 16; ++sectors) {
            const Byte behind = f[ff + 1 + std::size_t(sectors) * kSector];
            if ((behind >= 0xD0 && behind <= 0xD7) || behind == 0xD9) {
                // The comment segment, 4 bytes or more, moves the FF to a sector's last byte.
                std::size_t shift = (kSector - 1 + kSector - ff % kSector) % kSector;
                shift += shift < 4 ? kSector : 0;
                std::vector<Byte> out(f.begin(), f.begin() + 2);
                const std::size_t length = shift - 2;
                out.insert(out.end(), {0xFF, 0xFE, static_cast<Byte>(length >> 8),
                                       static_cast<Byte>(length & 0xFF)});
                out.insert(out.end(), shift - 4, Byte{'c'});
                out.insert(out.end(), f.begin() + 2, f.end());
                return {out, ff + shift + 1, sectors};
            }
        }
    }
    return {};
}

std::vector<TBehindFFRow> BehindFFRows() {
    return {
        {"Generated", [] { return CameraLike(0); }, {}},
        {"GeneratedRestarts", [] { return CameraLike(4); }, {}},
        {"GeneratedRowRestarts", [] { return CameraLike(64, 2); }, {}},
        {"OlympusC5050", {}, "digicam/Olympus/C-5050/PB180005.JPG", 858624, 15},
        {"NikonD90", {}, "digicam/Nikon/D90/DSC_0003.JPG", 537600, 13},
        {"IPhoneXRRestarts", {}, "digicam/Apple/iPhone XR/IMG_3580.JPG", 1828864, 4},
    };
}

class ErasedBehindAnFF : public ::testing::TestWithParam<TBehindFFRow> {};

// The run of FF starts at the FF that ends the sector before the region, and the byte behind it
// reads with its last FF as a restart or end marker where none belongs: the detection names that
// sector for the byte adjustment, which judges the run as the detection does and writes the
// stray code behind the FF; the region is then cut as the zeroed one is.
TEST_P(ErasedBehindAnFF, IsCutAfterOneAdjustment) {
    const TBehindFFRow& row = GetParam();
    std::vector<Byte> original;
    std::size_t at = row.At;
    int sectors = row.Sectors;
    if (!row.File.empty()) {
        PIXMEND_REQUIRE_TESTDATA();
        original = test::ReadFileBytes(test::TestDataDir() / row.File);
    } else {
        const TBehindFFFile g = GeneratedBehindFF(row.Make());
        ASSERT_GT(g.Sectors, 0) << "no stuffed FF 00 with a marker code behind whole sectors";
        original = g.Bytes;
        at = g.At;
        sectors = g.Sectors;
    }
    const std::size_t length = std::size_t(sectors) * kSector;
    ASSERT_EQ(at % kSector, 0U);
    ASSERT_EQ(original[at - 1], 0xFF);
    ASSERT_EQ(original[at], 0x00);
    std::vector<Byte> erased = original;
    std::vector<Byte> zeroed = original;
    std::fill_n(erased.begin() + static_cast<std::ptrdiff_t>(at), length, Byte{0xFF});
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(at), length, Byte{0x00});

    const auto entries = RepairEntries(erased);
    const std::size_t cut = FirstCut(entries);
    ASSERT_LT(cut, entries.size());
    EXPECT_LE(cut, 1U);
    EXPECT_EQ(entries[cut].StartSector, static_cast<Integer>(at / kSector) + 1);
    EXPECT_EQ(entries[cut].NumSector, sectors);
    const auto decoded = test::DecodeJpeg(original);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_GE(GoodBands(*decoded, erased), GoodBands(*decoded, zeroed));
    // In a scan with restart intervals the cut joins the FF in front of the region to the code
    // behind it: a restart marker inside the interval at the cut, which must not shift the
    // intervals behind it. The repair keeps at least the bands libjpeg shows of the file.
    EXPECT_GE(GoodBands(*decoded, erased), test::GoodBands(*decoded, erased));
}

INSTANTIATE_TEST_SUITE_P(Regions, ErasedBehindAnFF, ::testing::ValuesIn(BehindFFRows()),
                         [](const auto& p) { return p.param.Name; });

// ---- Long FF runs before a restart or end code: fill only where that marker belongs ----

struct TLookAlikeRow {
    std::string Name;
    int RestartInterval = 0;
    std::size_t Run = 8; // FF bytes before the code, the marker's own FF included
    // Before the restart marker of this index (its code renumbered by Renumber), or, when
    // negative, with an EOI code behind them at a third into the scan data (-1) or before the
    // file's own EOI (-2).
    int Marker = 0;
    int Renumber = 0;
    bool Damage = false; // the detection cuts the run's sector
};

std::ostream& operator<<(std::ostream& os, const TLookAlikeRow& row) {
    return os << row.Name;
}

class LongRunBeforeMarkerCode : public ::testing::TestWithParam<TLookAlikeRow> {};

TEST_P(LongRunBeforeMarkerCode, IsFillOnlyWhereTheMarkerBelongs) {
    const TLookAlikeRow& row = GetParam();
    std::vector<Byte> f = CameraLike(row.RestartInterval);
    const auto layout = test::ReadHeaderLayout(f);
    ASSERT_TRUE(layout.has_value());
    const auto markers = test::ScanMarkers(f, layout->ScanStart);
    std::size_t at = 0;
    if (row.Marker >= 0) {
        const test::TMarkerRun& m = markers.at(static_cast<std::size_t>(row.Marker));
        at = m.Start;
        f[m.End - 1] = static_cast<Byte>(0xD0 + ((m.Code - 0xD0 + row.Renumber) & 7));
    } else if (row.Marker == -1) {
        at = layout->ScanStart + (markers.back().Start - layout->ScanStart) / 3;
        while (f[at - 1] == 0xFF) {
            ++at;
        }
        f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, 0xD9});
    } else {
        at = markers.back().Start;
    }
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), row.Run - 1, Byte{0xFF});
    ASSERT_GT(at, layout->ScanStart + 2 * kSector);
    const TAnswer a = FirstDetection(f);
    const auto sector = static_cast<Integer>(at / kSector) + 1;
    if (row.Damage) {
        EXPECT_TRUE(a.Found);
        EXPECT_EQ(a.Fix, vxRemoveSector);
        EXPECT_LE(a.Start, sector);
        EXPECT_GE(a.End, sector);
    } else {
        EXPECT_FALSE(a.Found && a.Fix == vxRemoveSector && a.Start <= sector && a.End >= sector)
            << a.Start << " to " << a.End;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LongRunBeforeMarkerCode,
    ::testing::Values(TLookAlikeRow{"EightBeforeTheDueRestartMarker", 4, 8, 200, 0, false},
                      TLookAlikeRow{"EightBeforeARestartMarkerOutOfSequence", 4, 8, 200, 3, true},
                      TLookAlikeRow{"SevenBeforeARestartMarkerOutOfSequenceAreFill", 4, 7, 200, 3,
                                    false},
                      TLookAlikeRow{"EightBeforeTheEndMarkerInTheScan", 0, 8, -1, 0, true},
                      TLookAlikeRow{"EightBeforeTheEndMarkerInARestartScan", 4, 8, -1, 0, true},
                      TLookAlikeRow{"SectorBeforeTheDueRestartMarker", 4, 600, 200, 0, false},
                      TLookAlikeRow{"SevenBeforeTheEndMarkerInTheScanAreFill", 0, 7, -1, 0, false},
                      TLookAlikeRow{"EightBeforeTheFilesEndMarker", 0, 8, -2, 0, false},
                      TLookAlikeRow{"SectorBeforeTheFilesEndMarker", 4, 600, -2, 0, false}),
    [](const auto& p) { return p.param.Name; });

// ---- A legal scan cut short behind its fill ----

// A scan that holds the first 128 of the 256 rows its frame header gives, ending as an encoder
// ends it (padding bits, 8 FF fill bytes, the end marker), with bytes behind its end marker.
struct TCutShortRow {
    std::string Name;
    // The bytes behind, made from the file as encoded.
    std::function<std::vector<Byte>(const std::vector<Byte>& file)> Behind;
};

std::ostream& operator<<(std::ostream& os, const TCutShortRow& row) {
    return os << row.Name;
}

std::vector<Byte> RandomBytes(std::size_t n) {
    std::mt19937 rng(35);
    std::vector<Byte> v(n);
    for (Byte& b : v) {
        b = static_cast<Byte>(rng() & 0xFF);
    }
    return v;
}

// The file's own scan data up to its end marker, which decodes on with the file's code tables.
std::vector<Byte> ScanDataOf(const std::vector<Byte>& file) {
    const auto layout = test::ReadHeaderLayout(file);
    return {file.begin() + static_cast<std::ptrdiff_t>(layout->ScanStart), file.end()};
}

class ScanCutShortBehindItsFill : public ::testing::TestWithParam<TCutShortRow> {};

// The scan's data ends with only padding bits before its fill, whatever follows its end marker:
// nothing is repaired.
TEST_P(ScanCutShortBehindItsFill, IsLeftAsItStands) {
    test::TEncodeOptions o;
    o.Width = 256;
    o.Height = 128;
    o.LumaH = 2;
    o.LumaV = 1;
    std::vector<Byte> f = test::EncodeJpeg(o);
    const std::vector<Byte> behind = GetParam().Behind(f);
    const auto sof = static_cast<std::size_t>(test::FindMarker(f, 0xC0));
    f[sof + 5] = 0x01; // 256 rows
    f[sof + 6] = 0x00;
    f.insert(f.end() - 2, 7, Byte{0xFF});
    f.insert(f.end(), behind.begin(), behind.end());
    EXPECT_TRUE(RepairEntries(f).empty());
    const TAnswer a = FirstDetection(f);
    EXPECT_FALSE(a.Found) << a.Start << " to " << a.End;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ScanCutShortBehindItsFill,
    ::testing::Values(
        TCutShortRow{"NothingBehind", [](const auto&) { return std::vector<Byte>{}; }},
        TCutShortRow{"ZerosBehind", [](const auto&) { return std::vector<Byte>(4096, Byte{0}); }},
        TCutShortRow{"RandomBytesBehind", [](const auto&) { return RandomBytes(8192); }},
        TCutShortRow{"AnotherPictureBehind", [](const auto&) { return CameraLike(0); }},
        TCutShortRow{"ScanDataBehind", ScanDataOf}),
    [](const auto& p) { return p.param.Name; });

// ---- A run of FF much longer than a sector ----

// Megabytes of FF inserted into the scan: the detection cuts every sector of the run.
TEST(ErasedRun, OfTwoMebibytesIsCutWhole) {
    std::vector<Byte> f = CameraLike(0);
    const auto layout = test::ReadHeaderLayout(f);
    ASSERT_TRUE(layout.has_value());
    const std::size_t at = (layout->ScanStart + 8 * kSector) / kSector * kSector;
    constexpr std::size_t kRun = 2 * 1024 * 1024;
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), kRun, Byte{0xFF});
    const TAnswer a = FirstDetection(f);
    EXPECT_TRUE(a.Found);
    EXPECT_EQ(a.Fix, vxRemoveSector);
    EXPECT_EQ(a.Start, static_cast<Integer>(at / kSector) + 1);
    EXPECT_EQ(a.End, static_cast<Integer>((at + kRun) / kSector));
}

// ---- Byte adjustment of one sector ----

// A scan of filler bytes without FF or 00 around the sector under test (sector 3).
std::vector<Byte> AdjustFixture(bool restartInterval) {
    test::TJpegBuilder b;
    b.SOI().DQT(0, test::StandardLumaQuant()).SOF0(64, 64).StandardDHT();
    if (restartInterval) {
        b.DRI(4);
    }
    b.SOS();
    std::vector<Byte> f = b.Bytes();
    f.resize(6 * kSector, Byte{0x5A});
    f.push_back(0xFF);
    f.push_back(0xD9);
    return f;
}

struct TAdjustRow {
    std::string Name;
    bool RestartInterval = false;
    std::size_t At = 0;         // offset in sector 3 (may run past it)
    std::vector<Byte> Bytes;    // written there
    std::vector<Byte> Expected; // what stands there after the adjustment
};

std::ostream& operator<<(std::ostream& os, const TAdjustRow& row) {
    return os << row.Name;
}

std::vector<Byte> FFs(std::size_t n, std::vector<Byte> tail) {
    std::vector<Byte> v(n, Byte{0xFF});
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

// 40 FF bytes and 1D from offset 508 or 509 of the sector: the pairs up to the sector's last FF
// are adjusted, the rest of the run stays.
std::vector<Byte> DamagedRunAdjusted() {
    std::vector<Byte> v{0xFF, 0x00, 0xFF, 0x00};
    const auto rest = FFs(36, {0x1D});
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

// 40 FF bytes and D3 from offset 500 of the sector, a long run before a restart code without
// a restart interval: the pairs up to the sector's last FF are adjusted, the rest stays.
std::vector<Byte> RefusedRunAdjusted() {
    std::vector<Byte> v;
    for (int i = 0; i < 6; ++i) {
        v.insert(v.end(), {0xFF, 0x00});
    }
    const auto rest = FFs(28, {0xD3});
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

std::vector<TAdjustRow> AdjustRows() {
    return {
        // Fill before a marker that may stand in scan data stays; the marker is judged.
        {"FillBeforeRestartWithInterval", true, 100, FFs(5, {0xD3}), FFs(5, {0xD3})},
        {"FillBeforeRestartWithoutInterval", false, 100, FFs(5, {0xD3}), FFs(5, {0x00})},
        {"FillBeforeStrayDHT", false, 100, FFs(4, {0xC4, 0x00, 0x04, 0x11, 0x22, 0xFF, 0x00}),
         FFs(4, {0x00, 0x00, 0x04, 0x11, 0x22, 0xFF, 0x00})},
        // A code that may not stand in scan data, even where its length lands on an FF: the run
        // is damage.
        {"RunBeforeFrameHeaderCode",
         false,
         100,
         FFs(4, {0xC0, 0x00, 0x04, 0x11, 0x22, 0xFF, 0x00}),
         {0xFF, 0x00, 0xFF, 0x00, 0xC0, 0x00, 0x04, 0x11, 0x22, 0xFF, 0x00}},
        {"RunBeforeReservedCode",
         false,
         100,
         FFs(4, {0xF0, 0x00, 0x04, 0x11, 0x22, 0xFF, 0x00}),
         {0xFF, 0x00, 0xFF, 0x00, 0xF0, 0x00, 0x04, 0x11, 0x22, 0xFF, 0x00}},
        // A segment code whose length leads nowhere near a marker: the run is damage.
        {"RunBeforeDataLikeASegmentCode",
         false,
         100,
         FFs(4, {0xDC, 0x5A}),
         {0xFF, 0x00, 0xFF, 0x00, 0xDC, 0x5A}},
        // A damaged run: each FF followed by an FF is a stray marker, as a single one.
        {"RunBeforeData", false, 100, FFs(4, {0x1D}), {0xFF, 0x00, 0xFF, 0x00, 0x1D}},
        {"OddRunBeforeData", false, 100, FFs(3, {0x1D}), {0xFF, 0x00, 0xFF, 0x00}},
        {"RunBeforeStuffedZero", false, 100, FFs(3, {0x00}), {0xFF, 0x00, 0xFF, 0x00}},
        // Nothing is written behind the byte after the sector's last FF.
        {"FillRunPastTheSector", false, 508, FFs(7, {0xD3}), FFs(7, {0xD3})},
        // A long run before a restart or end code is judged as the detection judges it: a
        // refused run is damage, and its last FF with the code behind it is a stray marker.
        {"RefusedRunBeforeRestartCode",
         true,
         100,
         FFs(9, {0xD3}),
         {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}},
        {"RefusedRunPastTheSector", false, 500, FFs(40, {0xD3}), RefusedRunAdjusted()},
        {"DamagedRunToTheSectorsEnd", false, 508, FFs(40, {0x1D}), DamagedRunAdjusted()},
        {"DamagedRunPastTheSectorsEnd", false, 509, FFs(40, {0x1D}), DamagedRunAdjusted()},
    };
}

class AdjustErasedBytes : public ::testing::TestWithParam<TAdjustRow> {};

TEST_P(AdjustErasedBytes, OnlyStrayCodesOfTheSectorChange) {
    const TAdjustRow& row = GetParam();
    std::vector<Byte> f = AdjustFixture(row.RestartInterval);
    const std::size_t at = 2 * kSector + row.At;
    std::copy(row.Bytes.begin(), row.Bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    TPixmend e;
    TvxPMDoListRec entry;
    entry.ActionCode = DLAdjustBytes;
    entry.ABSector = 3;
    e.DoList[0] = entry;
    e.DoListNum = 1;
    const auto out = e.CompileImage(f);
    ASSERT_NE(out, nullptr);
    std::vector<Byte> expected = f;
    std::copy(row.Expected.begin(), row.Expected.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(at));
    const std::span<const Byte> got = out->Bytes();
    ASSERT_EQ(got.size(), expected.size());
    const auto slice = [at](std::span<const Byte> v) {
        return std::vector<Byte>(v.begin() + static_cast<std::ptrdiff_t>(at) - 4,
                                 v.begin() + static_cast<std::ptrdiff_t>(at) + 64);
    };
    EXPECT_EQ(slice(got), slice(expected));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
}

INSTANTIATE_TEST_SUITE_P(Runs, AdjustErasedBytes, ::testing::ValuesIn(AdjustRows()),
                         [](const auto& p) { return p.param.Name; });

// ---- Restart markers behind fill and behind damaged runs ----

// A run of FF bytes that is no fill hides no marker: the restart marker behind it is counted,
// and an FF D3 after a damaged run is still an FF followed by D3.
TEST(ErasedRestartWalk, CountsMarkersBehindFillAndDamagedRuns) {
    test::TJpegBuilder b;
    b.SOI().DQT(0, test::StandardLumaQuant()).SOF0(64, 64).StandardDHT().DRI(1).SOS();
    b.Raw({0x12, 0x34}).Raw(FFs(6, {0xD0})).Raw({0x55}).Raw(FFs(5, {0x1D, 0xFF, 0xD1}));
    b.Raw({0x66}).Raw(FFs(7, {0x00, 0xFF, 0xD2})).EOI();
    const std::vector<Byte> f = b.Bytes();
    TPixmend e;
    EXPECT_EQ(e.CountDRI(f), 3);
    Integer offset1 = 0;
    Integer offset2 = 0;
    EXPECT_FALSE(e.LocateInvalidDRI(f, offset1, offset2));
}

} // namespace
} // namespace pixmend
