// The per-file repair ratchet: damaged copies of every baseline sample photo, each repaired by
// the folder scanner and scored against libjpeg's decode of the original. The measuring program
// and the test that holds the recorded floors share this code.
#pragma once

#include "base/Types.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pixmend::ratchet {

// One row: a damage kind made to a sample and the repaired main image's score.
struct TRatchetRow {
    std::string Sample; // path relative to the sample root, '/' separated
    std::string Kind;
    Integer Good = 0;  // 16-row bands within 30 dB PSNR of the original's decode
    Integer Total = 0; // 16-row bands of the original
    bool Main = false; // the scanner gave back a main image
};

// The samples below root, sorted: every .jpg and .thm file that libjpeg decodes as a baseline
// frame without a warning.
std::vector<std::string> RatchetSamples(const std::filesystem::path& root);

// The damage kinds' names in table order.
std::vector<std::string> RatchetKinds();

// One row per damage kind that applies to the sample; empty when the sample is missing or does
// not qualify. The damaged bytes go through a temporary file to GetAnImage(path, true, false).
std::vector<TRatchetRow> MeasureRatchetSample(const std::filesystem::path& root,
                                              const std::string& sample);

// A row as a line of the measured table: sample, kind, good/total, yes or no (no line end).
std::string FormatRatchetRow(const TRatchetRow& row);

// A score written as good/total.
std::optional<std::pair<Integer, Integer>> ParseRatchetScore(const std::string& text);

} // namespace pixmend::ratchet
