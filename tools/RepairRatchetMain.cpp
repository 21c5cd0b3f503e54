// pixmend_ratchet: measures the per-file repair ratchet's rows and prints them as TSV lines
// (sample, kind, good/total bands, main image yes/no).
// Usage: pixmend_ratchet --list ROOT          the samples below ROOT, one a line
//        pixmend_ratchet ROOT [SAMPLE...]     the rows of the given samples (all when none)
#include "tools/RepairRatchet.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace pixmend::ratchet;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--list") {
        for (const std::string& sample : RatchetSamples(args[1])) {
            std::printf("%s\n", sample.c_str());
        }
        return 0;
    }
    if (args.empty() || args[0].starts_with("-")) {
        std::fprintf(stderr,
                     "usage: pixmend_ratchet --list ROOT | pixmend_ratchet ROOT [SAMPLE...]\n");
        return 2;
    }
    std::vector<std::string> samples(args.begin() + 1, args.end());
    if (samples.empty()) {
        samples = RatchetSamples(args[0]);
    }
    for (const std::string& sample : samples) {
        for (const TRatchetRow& row : MeasureRatchetSample(args[0], sample)) {
            std::printf("%s\n", FormatRatchetRow(row).c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
