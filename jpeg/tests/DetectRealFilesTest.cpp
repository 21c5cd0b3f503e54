// Damage detection on real camera files: undamaged files name nothing, and each kind of damage
// applied to them is found with the answer the detection rules give.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/DetectSupport.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace pixmend {
namespace {

using namespace pixmend::test;

// Detection gets this as the initial End. A call that names nothing has to leave this value in
// place to compare equal to kNothing.
constexpr Integer kNoEnd = 999999999;

// The fields double as the in/out arguments of DetectTryFix, and Fix decides what Start and End
// mean. In the tests below they are a first and last sector for vxRemoveSector and vxAdjustByte,
// an offset and a marker code for vxRepairRRI, and an offset and a bit value for vxModifyRRI.
struct TAnswer {
    bool Found = false;
    TvxFixType Fix = vxRemoveSector;
    Integer Start = 1;
    Integer End = kNoEnd;
    // All four fields are compared, so an answer with Found false still differs from kNothing if
    // detection changed Fix, Start or End.
    friend bool operator==(const TAnswer&, const TAnswer&) = default;
};

std::ostream& operator<<(std::ostream& os, const TAnswer& a) {
    return os << "{" << a.Found << ", fix " << int{a.Fix} << ", " << a.Start << ", " << a.End
              << "}";
}

const TAnswer kNothing{};

// Parses the file as the folder scan does, then detects on it as the repair loop's first call.
TAnswer DetectAsRepairLoop(TPixmend& engine, std::span<const Byte> data) {
    Integer offset = 0;
    // The result code is dropped: a damaged file may fail to parse, and detection then runs with
    // whatever state the engine has. The same engine must serve both calls, because FileAsRead
    // detection relies on the state this parse leaves.
    engine.ScanJPEG(data, TPoint{0, 0}, offset);
    TAnswer a;
    a.Found = engine.DetectTryFix(data, a.Fix, a.Start, a.End, TPixmend::TDetectInput::FileAsRead);
    return a;
}

// A new engine for each call keeps state from an earlier file out of the answer. Tests that query
// the engine afterwards use the overload above.
TAnswer DetectAsRepairLoop(std::span<const Byte> data) {
    TPixmend engine;
    return DetectAsRepairLoop(engine, data);
}

std::vector<Byte> Sample(const std::string& path) {
    return ReadFileBytes(TestDataDir() / path);
}

// Camera files with restart intervals, and without.
const char* const kWithRestarts[] = {
    "digicam/Pentax/ist DL/IMGP6668.JPG", "digicam/HP/C200/DSC00001.JPG",
    "exif-samples/jpg/exif-org/fujifilm-mx1700.jpg", "exif-samples/jpg/exif-org/nikon-e950.jpg",
    "filetype/fixture.jpg"};
// Tests pick entries of both lists by index, so reordering them changes which file is damaged and
// which generated test names exist.
const char* const kWithoutRestarts[] = {"exif-samples/jpg/Canon_PowerShot_S40.jpg",
                                        "exif-samples/jpg/exif-org/canon-ixus.jpg",
                                        "digicam/Kodak/DC280/KODAK_PC/DCIM/100DC280/DCP_4385.JPG",
                                        "digicam/Epson/PhotoPC 3100Z/100EPSON/EPSN0001.JPG"};

TEST(DetectRealFiles, UndamagedCameraFilesNameNothing) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* path : kWithRestarts) {
        TPixmend engine;
        EXPECT_EQ(DetectAsRepairLoop(engine, Sample(path)), kNothing) << path;
        EXPECT_TRUE(engine.DRIExist()) << path;
    }
    for (const char* path : kWithoutRestarts) {
        TPixmend engine;
        EXPECT_EQ(DetectAsRepairLoop(engine, Sample(path)), kNothing) << path;
        EXPECT_FALSE(engine.DRIExist()) << path;
    }
    // Every other camera JPEG of moderate size that the marker walk takes.
    int checked = 0;
    for (const std::string sub : {"digicam", "exif-samples"}) {
        for (const auto& file : TestDataFiles(sub, {".jpg", ".thm"})) {
            const auto data = ReadFileBytes(file);
            TPixmend engine;
            Integer offset = 0;
            // The size test comes first, so a file above 256000 bytes is skipped without being
            // parsed. A file whose parse returns a nonzero code is skipped too, as it does not
            // count as undamaged.
            if (data.size() > 250 * 1024 || engine.ScanJPEG(data, TPoint{0, 0}, offset) != 0) {
                continue;
            }
            ++checked;
            EXPECT_EQ(DetectAsRepairLoop(engine, data), kNothing) << file;
        }
    }
    // Skipped files fail nothing, so without this bound the loop could pass after checking no file
    // at all.
    EXPECT_GT(checked, 40);
}

// ---- Sector damage ----

std::span<const Byte> AsBytes(const std::string& s) {
    // The span only points into the string, which must outlive it. A temporary string passed
    // within a call expression lasts until that call returns.
    return {reinterpret_cast<const Byte*>(s.data()), s.size()};
}

// Damage and Expected receive the same S, so each row states its place relative to the scan. With
// S = 5, ZeroedSectors clears sectors 8 and 9 and expects exactly that range.
struct TSectorDamage {
    const char* Name;
    // Damages the file; S is the first sector that the scan examines.
    std::function<std::vector<Byte>(std::vector<Byte>, Integer S)> Damage;
    std::function<TAnswer(Integer S)> Expected;
};

// A spot at about Pos where two marker bytes form no marker with the byte before.
std::size_t MarkerSpot(const std::vector<Byte>& data, std::size_t pos) {
    // Moving on by one byte is repeated because the next byte may be FF as well. With FF at 99 and
    // 100 and another value at 101, a start at 100 gives 102. The position passed in must be at
    // least 1.
    while (data[pos - 1] == 0xFF) {
        ++pos;
    }
    return pos;
}

const TSectorDamage kSectorDamages[] = {
    {"ZeroedSectors",
     [](std::vector<Byte> d, Integer s) {
         // 1024 bytes are two whole sectors, hence the expected range from s + 3 to s + 4.
         std::fill_n(d.begin() + static_cast<std::ptrdiff_t>(SectorStart(s + 3)), 1024, Byte{0});
         return d;
     },
     [](Integer s) {
         return TAnswer{true, vxRemoveSector, s + 3, s + 4};
     }},
    {"TextSector",
     [](std::vector<Byte> d, Integer s) {
         std::string text;
         // The sentence is repeated past 512 bytes and then cut, so the text fills exactly one
         // sector and spills into neither neighbour.
         while (text.size() < 512) {
             text += "Dear diary, today we went to the beach. It rained, 3 times. ";
         }
         return PutBytes(std::move(d), SectorStart(s + 3), AsBytes(text.substr(0, 512)));
     },
     [](Integer s) {
         return TAnswer{true, vxRemoveSector, s + 3, s + 3};
     }},
    {"SectorOfAnotherFilesHeaderPastedIn",
     [](std::vector<Byte> d, Integer s) {
         const auto other = Sample("digicam/Canon/PowerShot S40/IMG_0108.JPG");
         // An FF ending the sector before would make a marker with the pasted FF D8.
         if (d[SectorStart(s + 4) - 1] == 0xFF) {
             d[SectorStart(s + 4) - 1] = 0x00;
         }
         // The first 512 bytes of a JPEG file start with its FF D8 and hold header segments, which
         // have no place inside scan data.
         return PutBytes(std::move(d), SectorStart(s + 4), std::span<const Byte>(other).first(512));
     },
     [](Integer s) {
         return TAnswer{true, vxRemoveSector, s + 4, s + 4};
     }},
    {"StrayMarkersInOneSector",
     [](std::vector<Byte> d, Integer s) {
         const Byte a[2] = {0xFF, 0x12};
         const Byte b[2] = {0xFF, 0xC8};
         d = PutBytes(std::move(d), MarkerSpot(d, SectorStart(s + 5) + 100), a);
         return PutBytes(std::move(d), MarkerSpot(d, SectorStart(s + 5) + 300), b);
     },
     [](Integer s) {
         return TAnswer{true, vxAdjustByte, s + 5, s + 5};
     }},
    {"FlashPixSegmentInTheScanData",
     [](std::vector<Byte> d, Integer s) {
         // A complete APP2 segment: its length field 00 0F is 15 and counts itself and the 13
         // bytes behind it, which with the two marker bytes makes 17.
         const Byte segment[17] = {0xFF, 0xE2, 0x00, 0x0F, 'F',  'P',  'X',  'R', 0x00,
                                   0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
         return PutBytes(std::move(d), MarkerSpot(d, SectorStart(s + 2) + 77), segment);
     },
     [](Integer) {
         // The expected range is 0 to -1 wherever the segment lies, so the sector argument is
         // unused.
         return TAnswer{true, vxRemoveSector, 0, -1};
     }},
};

class RealSectorDamage
    : public testing::TestWithParam<std::tuple<const char*, const TSectorDamage*>> {};

TEST_P(RealSectorDamage, IsFoundWhereItWasMade) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto& [path, damage] = GetParam();
    const auto file = Sample(path);
    // The sector is taken from the undamaged file, so the place of the damage and the expected
    // answer share one base that the damage cannot shift.
    const Integer s = FirstScannedSector(file);
    // The rows reach no further than sector s + 5, so this leaves whole undamaged sectors behind
    // every damage.
    ASSERT_GT(file.size(), SectorStart(s + 12));
    EXPECT_EQ(DetectAsRepairLoop(damage->Damage(file, s)), damage->Expected(s)) << path;
}

// Pointers into the table are enough as parameters, since the table has static storage and
// outlives the tests.
std::vector<const TSectorDamage*> SectorDamages() {
    std::vector<const TSectorDamage*> out;
    for (const auto& d : kSectorDamages) {
        out.push_back(&d);
    }
    return out;
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so
// "digicam/HP/C200/DSC00001.JPG" becomes "DSC00001_JPG". Without a slash, npos + 1 wraps to 0 and
// the whole string is kept.
std::string FileRowName(const char* path) {
    std::string name = path;
    name = name.substr(name.find_last_of('/') + 1);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, RealSectorDamage,
                         testing::Combine(testing::Values(kWithRestarts[0], kWithRestarts[1],
                                                          kWithoutRestarts[0], kWithoutRestarts[1]),
                                          testing::ValuesIn(SectorDamages())),
                         [](const testing::TestParamInfo<RealSectorDamage::ParamType>& p) {
                             return FileRowName(std::get<0>(p.param)) + "_" +
                                    std::get<1>(p.param)->Name;
                         });

// Scan data of a file with restart intervals pasted into one without: its restart markers mark
// the sector without raising the count.
TEST(DetectRealFiles, PastedScanDataWithRestartMarkers) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto donor = Sample(kWithRestarts[0]);
    const auto markers = RestartMarkers(donor);
    ASSERT_GE(markers.size(), 20U);
    auto file = Sample(kWithoutRestarts[1]);
    const Integer s = FirstScannedSector(file);
    // Two sectors of the donor's scan data that hold a restart marker and no other marker.
    const auto from = static_cast<std::size_t>(markers[10]) - 200;
    // The copy starts 200 bytes before the donor's marker, so that marker lands at byte 200 of
    // sector s + 6. Although two sectors are pasted, only this first one is expected in the
    // answer.
    file = PutBytes(file, SectorStart(s + 6), std::span<const Byte>(donor).subspan(from, 1024));
    // An FF just before the pasted data could form a marker with its first byte and bring the
    // sector before into the answer.
    if (file[SectorStart(s + 6) - 1] == 0xFF) {
        file[SectorStart(s + 6) - 1] = 0x00;
    }
    EXPECT_EQ(DetectAsRepairLoop(file), (TAnswer{true, vxAdjustByte, s + 6, s + 6}));
}

// ---- Restart markers ----

struct TRealRestartCase {
    const char* Name;
    int Erased; // the restart marker removed: the first from this index on with the code
    Byte Code;  // its code
};

class RealMissingMarker : public testing::TestWithParam<std::tuple<const char*, TRealRestartCase>> {
};

TEST_P(RealMissingMarker, IsWrittenWhereItsIntervalEnds) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto& [path, c] = GetParam();
    const auto file = Sample(path);
    const auto markers = RestartMarkers(file);
    // Codes repeat every eight markers, so a search from index 1 ends at index 8 at the latest: D3
    // is found at 3, and D0 at 8, right after D7. Ten markers ensure that index + 1 also exists.
    ASSERT_GE(markers.size(), 10U);
    // The marker to remove: the first from index Erased on with the wanted code.
    std::size_t index = static_cast<std::size_t>(c.Erased);
    // Index 0 is taken without a search, as the first marker of a scan carries D0.
    while (index > 0 && file[static_cast<std::size_t>(markers[index]) + 1] != c.Code) {
        ++index;
    }
    const auto damaged = EraseBytes(file, static_cast<std::size_t>(markers[index]), 2);
    TPixmend engine;
    Integer offset = 0;
    engine.ScanJPEG(damaged, TPoint{0, 0}, offset);
    // No marker opens the first interval, so it is decoded from the start of the scan. The marker
    // before the gap keeps its offset, because only bytes behind it have moved.
    const Int64 from = index == 0 ? ScanStart(damaged) : markers[index - 1];
    const Integer end = engine.DecodeRestartInterval(damaged, static_cast<Integer>(from));
    ASSERT_GT(end, from);
    // Erasing two bytes moved every later marker back by two. The decoding must stop before the
    // next marker, which shows that the missing one belongs in between.
    ASSERT_LT(end, markers[index + 1] - 2);
    EXPECT_EQ(DetectAsRepairLoop(damaged), (TAnswer{true, vxRepairRRI, end, c.Code})) << path;
}

void PrintTo(const RealMissingMarker::ParamType& row, std::ostream* os) {
    *os << FileRowName(std::get<0>(row)) << "_" << std::get<1>(row).Name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RealMissingMarker,
    testing::Combine(testing::ValuesIn(kWithRestarts),
                     testing::Values(TRealRestartCase{"MissingD3", 1, 0xD3},
                                     TRealRestartCase{"MissingD0AfterD7", 1, 0xD0},
                                     TRealRestartCase{"MissingFirstMarker", 0, 0xD0})),
    [](const testing::TestParamInfo<RealMissingMarker::ParamType>& p) {
        return FileRowName(std::get<0>(p.param)) + "_" + std::get<1>(p.param).Name;
    });

TEST(DetectRealFiles, FirstRestartMarkerRenumberedBreaksTheSequenceAndNamesNothing) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* path : kWithRestarts) {
        // The first marker changes from D0 to D3, so the sequence is broken at its very start. No
        // marker precedes the break, which is why o1 is expected to be 0, and the initial -1 shows
        // that the call really wrote it.
        const auto damaged = RenumberRestart(Sample(path), 0, 3);
        TPixmend engine;
        Integer o1 = -1;
        Integer o2 = -1;
        EXPECT_TRUE(engine.LocateInvalidDRI(damaged, o1, o2)) << path;
        EXPECT_EQ(o1, 0) << path;
        EXPECT_EQ(o2, RestartMarkers(damaged).front()) << path;
        EXPECT_EQ(DetectAsRepairLoop(damaged), kNothing) << path;
    }
}

TEST(DetectRealFiles, CountDRICountsTheMarkersBehindTheScan) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* path : kWithRestarts) {
        const auto file = Sample(path);
        TPixmend engine;
        // CountDRI runs on an engine that has parsed nothing, so the count has to come from the
        // data passed in.
        EXPECT_EQ(engine.CountDRI(file), static_cast<Integer>(RestartMarkers(file).size())) << path;
    }
    TPixmend engine;
    EXPECT_EQ(engine.CountDRI(Sample(kWithoutRestarts[0])), 0);
}

// ---- Single flipped bits ----

TEST(DetectRealFiles, FlippedBitInsideAnIntervalIsNamed) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* path : {kWithRestarts[0], kWithRestarts[2]}) {
        const auto file = Sample(path);
        const auto markers = RestartMarkers(file);
        TPixmend parsed;
        Integer offset = 0;
        parsed.ScanJPEG(file, TPoint{0, 0}, offset);
        std::mt19937 rng(17);
        int checked = 0;
        for (int tries = 0; tries < 20000 && checked < 2; ++tries) {
            // This keeps five markers clear at each end: with 20 markers k runs from 5 to 14, so
            // markers[k + 1] exists.
            const std::size_t k = 5 + rng() % (markers.size() - 10);
            const auto first = static_cast<std::size_t>(markers[k]) + 2;
            const auto span = static_cast<std::size_t>(markers[k + 1]) - first;
            const std::size_t pos = first + rng() % span;
            const auto bit = static_cast<Byte>(1U << (rng() % 8));
            // Only a set bit can be cleared. Skipping FF and the byte behind it leaves stuffed FF
            // 00 pairs and markers intact, and clearing a bit can never create a new FF.
            if ((file[pos] & bit) == 0 || file[pos] == 0xFF || file[pos - 1] == 0xFF) {
                continue;
            }
            auto damaged = file;
            damaged[pos] = static_cast<Byte>(damaged[pos] & ~bit);
            // Only an interval that no longer decodes can stop the whole-scan decoding with a
            // Huffman code.
            if (parsed.DecodeRestartInterval(damaged, static_cast<Integer>(markers[k])) != 0) {
                continue;
            }
            TPixmend probe;
            Integer stopped = 0;
            const Integer code = probe.ScanJPEG(damaged, kWholeScan, stopped);
            // The decoding must stop inside the damaged interval, or the detector would work on
            // another interval than the literal deduction below. With markers at 1000 and 1400,
            // stops from 1003 to 1401 are accepted.
            if (code < 4000 || code > 4099 || stopped - 3 < markers[k] ||
                stopped - 1 > markers[k + 1]) {
                continue;
            }
            ++checked;
            const auto literal = LiteralDRIDeduce(probe, damaged, static_cast<Integer>(markers[k]),
                                                  static_cast<Integer>(markers[k + 1]));
            ASSERT_FALSE(literal.empty()) << path << " at " << pos;
            const TAnswer answer = DetectAsRepairLoop(damaged);
            // The answer has to be the best candidate of the literal deduction, which need not be
            // the bit that was cleared.
            EXPECT_EQ(answer,
                      (TAnswer{true, vxModifyRRI, literal.front().Offset, literal.front().Value}))
                << path << " bit " << int{bit} << " at " << pos;
        }
        EXPECT_GT(checked, 0) << path;
    }
}

// The bounded deduction against the literal one on intervals of real files, undamaged and with
// a bit cleared inside the interval.
TEST(DetectRealFiles, DeductionAgreesWithTheLiteralOne) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* path : {kWithRestarts[0], kWithRestarts[1], kWithRestarts[2]}) {
        const auto file = Sample(path);
        const auto markers = RestartMarkers(file);
        std::mt19937 rng(23);
        for (int round = 0; round < 4; ++round) {
            const std::size_t k = rng() % (markers.size() - 1);
            auto data = file;
            // Rounds 1 and 3 clear a bit, while rounds 0 and 2 use the file as it is. If the drawn
            // byte is FF or follows one, the round stays undamaged instead of drawing again.
            if (round % 2 == 1) {
                const auto first = static_cast<std::size_t>(markers[k]) + 2;
                const std::size_t pos =
                    first + rng() % (static_cast<std::size_t>(markers[k + 1]) - first);
                if (data[pos] != 0xFF && data[pos - 1] != 0xFF) {
                    // Clears the lowest set bit: 6C & 6B gives 68, and a zero byte stays zero.
                    data[pos] = static_cast<Byte>(data[pos] & (data[pos] - 1));
                }
            }
            const auto from = static_cast<Integer>(markers[k]);
            const auto to = static_cast<Integer>(markers[k + 1]);
            // Each deduction has its own engine, parsed in the same way, so neither sees state the
            // other leaves behind.
            TPixmend fast;
            TPixmend literal;
            Integer offset = 0;
            fast.ScanJPEG(data, kWholeScan, offset);
            literal.ScanJPEG(data, kWholeScan, offset);
            fast.DRIDeduceRepairPoints(data, from, to, {});
            const auto expected = LiteralDRIDeduce(literal, data, from, to);
            const auto& got = TPixmendProbe::RepairPoints(fast);
            // Equal sizes are required before indexing. The entries are then compared position by
            // position, so the ranking must agree as well as the set of candidates.
            ASSERT_EQ(got.size(), expected.size()) << path << " interval " << k;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].Offset, expected[i].Offset) << path << " entry " << i;
                ASSERT_EQ(got[i].Value, expected[i].Value) << path << " entry " << i;
                ASSERT_EQ(got[i].AggPixelChanges, expected[i].AggPixelChanges) << path;
            }
        }
    }
}

} // namespace
} // namespace pixmend
