// The per-file repair ratchet: every row of RepairRatchet.tsv (a sample photo under one damage
// kind, made by tools/RepairRatchet.cpp) is repaired again and must score at least its recorded
// floor and, where recorded, give back a main image. One test per sample.
#include "tools/RepairRatchet.h"
#include "base/tests/support/TestData.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pixmend::ratchet {
namespace {

struct TFloor {
    std::string Kind;
    std::string Score; // good/total as recorded
    bool Main = false;
};

using TTable = std::map<std::string, std::vector<TFloor>>;

// The recorded floors by sample; lines starting with # are comments.
const TTable& Floors() {
    static const TTable table = [] {
        TTable out;
        std::ifstream in(PIXMEND_SOURCE_DIR "/jpeg/tests/ratchet/RepairRatchet.tsv");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            std::string sample;
            TFloor floor;
            std::string main;
            std::getline(fields, sample, '\t');
            std::getline(fields, floor.Kind, '\t');
            std::getline(fields, floor.Score, '\t');
            std::getline(fields, main, '\t');
            floor.Main = main == "yes";
            out[sample].push_back(floor);
        }
        return out;
    }();
    return table;
}

std::vector<std::string> TableSamples() {
    std::vector<std::string> samples;
    for (const auto& [sample, floors] : Floors()) {
        samples.push_back(sample);
    }
    return samples;
}

// The test name of a sample: its path with every other character than a letter or digit as _.
std::string SampleTestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

TEST(RepairRatchetTable, HoldsRowsWithScores) {
    ASSERT_FALSE(Floors().empty());
    for (const auto& [sample, floors] : Floors()) {
        for (const TFloor& floor : floors) {
            EXPECT_TRUE(ParseRatchetScore(floor.Score)) << sample << ' ' << floor.Kind;
        }
    }
}

class RepairRatchet : public testing::TestWithParam<std::string> {};

TEST_P(RepairRatchet, NoRowBelowItsFloor) {
    PIXMEND_REQUIRE_TESTDATA();
    const std::string& sample = GetParam();
    if (!std::filesystem::is_regular_file(test::TestDataDir() / sample)) {
        GTEST_SKIP() << sample << " is absent";
    }
    std::map<std::string, TRatchetRow> measured;
    for (TRatchetRow& row : MeasureRatchetSample(test::TestDataDir(), sample)) {
        measured[row.Kind] = std::move(row);
    }
    for (const TFloor& floor : Floors().at(sample)) {
        const auto it = measured.find(floor.Kind);
        if (it == measured.end()) {
            ADD_FAILURE() << sample << '\t' << floor.Kind << ": no longer made";
            continue;
        }
        const TRatchetRow& row = it->second;
        const auto score = ParseRatchetScore(floor.Score);
        ASSERT_TRUE(score) << sample << '\t' << floor.Kind;
        if (row.Good < score->first || row.Total != score->second) {
            ADD_FAILURE() << FormatRatchetRow(row) << ": below its floor " << floor.Score;
        }
        if (floor.Main && !row.Main) {
            ADD_FAILURE() << FormatRatchetRow(row) << ": lost its main image";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, RepairRatchet, testing::ValuesIn(TableSamples()), SampleTestName);

} // namespace
} // namespace pixmend::ratchet
