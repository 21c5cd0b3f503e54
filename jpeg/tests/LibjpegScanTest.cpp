// The scan decoders on libjpeg-made files, with libjpeg as referee, clean and damaged.
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace pixmend {
namespace {

struct TSampling {
    const char* name;
    int h, v;
};

constexpr TSampling kSamplings[] = {{"444", 1, 1}, {"422", 2, 1}, {"420", 2, 2}};

using TParams = std::tuple<TSampling, int, test::TPattern, int, bool>;

class LibjpegFiles : public ::testing::TestWithParam<TParams> {
protected:
    void SetUp() override {
        const auto& [sampling, restart, pattern, quality, optimize] = GetParam();
        test::TEncodeOptions o;
        o.Width = 96;
        o.Height = 64;
        o.LumaH = sampling.h;
        o.LumaV = sampling.v;
        o.RestartInterval = restart;
        o.Pattern = pattern;
        o.Quality = quality;
        o.Optimize = optimize;
        o.Seed = static_cast<unsigned>(restart * 7 + quality);
        fFile = test::EncodeJpeg(o);
        const auto coefficients = test::ReadCoefficients(fFile);
        ASSERT_TRUE(coefficients.has_value());
        fTotalBlocks = coefficients->TotalBlocks;
        fPerMCU = sampling.h * sampling.v + 2;
        fRestart = restart;
        const auto info = test::LoadScanTables(fEngine, fFile);
        ASSERT_TRUE(info.has_value());
        ASSERT_TRUE(info->Baseline);
        fScanStart = info->ScanStart;
        for (Int64 p = fScanStart; p + 1 < static_cast<Int64>(fFile.size()); ++p) {
            const Byte code = fFile[static_cast<std::size_t>(p) + 1];
            if (fFile[static_cast<std::size_t>(p)] == 0xFF && code >= 0xD0 && code <= 0xD7) {
                fMarkers.push_back(p);
            }
        }
    }

    std::vector<Byte> fFile;
    TPixmend fEngine;
    Integer fScanStart = 0;
    Integer fTotalBlocks = 0;
    Integer fPerMCU = 0;
    int fRestart = 0;
    std::vector<Int64> fMarkers; // positions of the FF of each restart marker
};

TEST_P(LibjpegFiles, WholeScanDecodesToTheEnd) {
    Integer pos = fScanStart;
    ASSERT_EQ(fEngine.DecodeScan(fFile, pos, kWholeScan), rcOK);
    EXPECT_EQ(fEngine.BlockPerMCU(), fPerMCU);
    // Every block of the frame is counted, also those whose codes lie in the final read-ahead.
    EXPECT_EQ(fEngine.NumBlock(), fTotalBlocks);
}

TEST_P(LibjpegFiles, TargetPointsStopAfterTheirMCU) {
    const Integer mcus = fTotalBlocks / fPerMCU;
    for (const TPoint target : {TPoint{0, 0}, TPoint{40, 17}, TPoint{95, 63}}) {
        Integer pos = fScanStart;
        ASSERT_EQ(fEngine.DecodeScan(fFile, pos, target), rcOK);
        const Integer mcu = fEngine.PixelToMCUIndex(target.Y, target.X);
        if (mcu + 1 < mcus) {
            EXPECT_EQ(fEngine.NumBlock(), (mcu + 1) * fPerMCU) << target.X << "," << target.Y;
        }
    }
}

TEST_P(LibjpegFiles, CountMCUsPutsEachRestartWhereLibjpegDoes) {
    Integer at = -1;
    Integer count = -1;
    ASSERT_EQ(fEngine.CountMCUs(fFile, static_cast<Integer>(fFile.size()), at, count), rcOK);
    const Integer mcus = fTotalBlocks / fPerMCU;
    EXPECT_LE(count, mcus);
    EXPECT_GE(count, mcus - 1);
    EXPECT_EQ(at, 0);
    ASSERT_EQ(fMarkers.size(),
              fRestart == 0 ? 0u : static_cast<std::size_t>((mcus + fRestart - 1) / fRestart - 1));
    // After the k-th marker libjpeg continues with MCU k x interval. From three bytes behind
    // the marker's FF on, the reader stands only on blocks after it.
    // Every whole scan decode costs the same, so a spread of markers is checked, the first
    // nine included (RST0 to RST7 and the RST0 that follows them).
    const std::size_t step = std::max<std::size_t>(1, fMarkers.size() / 12);
    for (std::size_t k = 0; k < fMarkers.size(); k += k < 9 ? 1 : step) {
        ASSERT_EQ(fEngine.CountMCUs(fFile, static_cast<Integer>(fMarkers[k] + 3), at, count), rcOK);
        EXPECT_EQ(at, static_cast<Integer>(k + 1) * fRestart) << "marker " << k;
    }
}

TEST_P(LibjpegFiles, DecodeRestartIntervalEndsAtTheNextMarker) {
    if (fRestart == 0) {
        // Without a restart interval an interval holds no blocks: nothing is decoded.
        const Integer end = fEngine.DecodeRestartInterval(fFile, fScanStart);
        EXPECT_GE(end, fScanStart + 1);
        EXPECT_LE(end, fScanStart + 2);
        return;
    }
    // An interval ends with its padding bits; the reader then holds the next marker's FF and
    // up to one byte after the marker, and the result is its position minus 1. When the data
    // before the marker ends with a stuffed FF 00, the position lags one byte behind (on the
    // marker's code byte, which the reader then skips as the byte after an FF).
    Int64 from = fScanStart;
    for (const Int64 next : fMarkers) {
        const Integer end = fEngine.DecodeRestartInterval(fFile, static_cast<Integer>(from));
        EXPECT_GE(end, next) << "interval from " << from;
        EXPECT_LE(end, next + 2) << "interval from " << from;
        from = next;
    }
}

std::string ParamName(const ::testing::TestParamInfo<TParams>& p) {
    const auto& [sampling, restart, pattern, quality, optimize] = p.param;
    std::ostringstream s;
    s << sampling.name << "_Rst" << restart << "_"
      << (pattern == test::TPattern::Noise ? "Noise" : "Gradient") << "_Q" << quality
      << (optimize ? "_Optimised" : "_Standard");
    return s.str();
}

void PrintTo(const TParams& row, std::ostream* os) {
    *os << ParamName({row, 0});
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, LibjpegFiles,
    ::testing::Combine(::testing::ValuesIn(kSamplings), ::testing::Values(0, 1, 3, 10),
                       ::testing::Values(test::TPattern::Noise, test::TPattern::Gradient),
                       ::testing::Values(50, 95), ::testing::Bool()),
    ParamName);

// ---- Damaged libjpeg files ----

std::vector<Byte> Encode(int h, int v, int restart, bool optimize = false) {
    test::TEncodeOptions o;
    o.Width = 96;
    o.Height = 64;
    o.LumaH = h;
    o.LumaV = v;
    o.RestartInterval = restart;
    o.Optimize = optimize;
    o.Pattern = test::TPattern::Noise;
    return test::EncodeJpeg(o);
}

Integer DecodeWhole(TPixmend& e, const std::vector<Byte>& file) {
    const auto info = test::LoadScanTables(e, file);
    EXPECT_TRUE(info.has_value());
    Integer pos = info ? info->ScanStart : 0;
    return e.DecodeScan(file, pos, kWholeScan);
}

TEST(DamagedLibjpegFiles, MarkerOneIntervalAheadWithinOneMCUResynchronises) {
    // Interval 1 MCU of 6 blocks: RST3 where RST2 is due is one MCU of blocks away.
    const auto clean = Encode(2, 2, 1);
    TPixmend ref;
    ASSERT_EQ(DecodeWhole(ref, clean), rcOK);
    TPixmend e;
    EXPECT_EQ(DecodeWhole(e, test::SwapRst(clean, 2, 3)), rcOK);
    EXPECT_EQ(e.NumBlock(), ref.NumBlock());
}

TEST(DamagedLibjpegFiles, MarkerOneIntervalAheadOfSeveralMCUsGives5001) {
    for (const int restart : {3, 10}) {
        const auto file = test::SwapRst(Encode(2, 1, restart), 0, 1);
        TPixmend e;
        EXPECT_EQ(DecodeWhole(e, file), rcRestartOutOfPlace) << "interval " << restart;
    }
}

TEST(DamagedLibjpegFiles, ChangedBytesGiveADocumentedResult) {
    const std::set<Integer> documented{rcOK,
                                       rcLumaDCNotFound,
                                       rcLumaACNotFound,
                                       rcChromaDCNotFound,
                                       rcChromaACNotFound,
                                       rcRestartOutOfPlace,
                                       rcRestartNotBeforeLuma};
    for (const int restart : {0, 3}) {
        const auto clean = Encode(2, 2, restart, true);
        TPixmend probe;
        const auto info = test::LoadScanTables(probe, clean);
        ASSERT_TRUE(info.has_value());
        const auto scanBytes = clean.size() - static_cast<std::size_t>(info->ScanStart) - 2;
        for (std::size_t i = 0; i < 24; ++i) {
            const std::size_t pos = static_cast<std::size_t>(info->ScanStart) + i * scanBytes / 24;
            for (const Byte value : {Byte{0x00}, Byte{0xFF}, Byte{0xD9}, Byte{0xD3}}) {
                const auto damaged = test::PutByte(clean, pos, value);
                TPixmend e;
                const Integer result = DecodeWhole(e, damaged);
                EXPECT_TRUE(documented.count(result)) << result << " at " << pos;
                Integer at = 0;
                Integer count = 0;
                const Integer counted = e.CountMCUs(damaged, static_cast<Integer>(pos), at, count);
                EXPECT_TRUE(counted == rcOK || (counted >= 4000 && counted <= 4003)) << counted;
                const Integer end = e.DecodeRestartInterval(damaged, info->ScanStart);
                EXPECT_TRUE(end == 0 || (end > info->ScanStart &&
                                         end <= static_cast<Integer>(damaged.size()) + 4))
                    << end;
            }
        }
    }
}

TEST(DamagedLibjpegFiles, TruncatedScanEndsWithoutReadingPastTheBuffer) {
    const auto clean = Encode(2, 2, 3);
    TPixmend probe;
    const auto info = test::LoadScanTables(probe, clean);
    ASSERT_TRUE(info.has_value());
    for (std::size_t cut = static_cast<std::size_t>(info->ScanStart); cut < clean.size();
         cut += 37) {
        const std::vector<Byte> part(clean.begin(),
                                     clean.begin() + static_cast<std::ptrdiff_t>(cut));
        TPixmend e;
        const Integer result = DecodeWhole(e, part);
        EXPECT_TRUE(result == rcOK || (result >= 4000 && result <= 4003) || result == 5001 ||
                    result == 5002)
            << result;
        Integer at = 0;
        Integer count = 0;
        (void)e.CountMCUs(part, 0, at, count);
    }
}

} // namespace
} // namespace pixmend
