// Fuzz target: the scanner's repair of one file (marker walk, repair loop, realignment) with the
// fast forms of the decoders and passes and with their straightforward forms, which must agree
// in the repaired image, the filler range, the do-list and the repair points.
#include "jpeg/tests/support/RepairDifferential.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<pixmend::Byte> file(data, data + size);
    const std::string difference = pixmend::test::CompareRepairs(file);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
