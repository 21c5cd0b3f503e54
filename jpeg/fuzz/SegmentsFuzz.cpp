// Fuzz target: DHT and DQT segment checks and repairs on arbitrary segments.
#include "jpeg/Pixmend.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using pixmend::Byte;
using pixmend::Integer;

// Input: flags, DQT0 to DQT3, then the segment from its FF. Flags: 1 skip the DHT check,
// 2 skip the DQT check, 4 repair every DQT, 8 a DQT repair in the do-list, 16 the segment ends
// a buffer of about 409600 bytes (bits 5 to 7 move its size around that limit).
constexpr std::size_t kHeader = 5;
constexpr std::size_t kBigBufferBase = 409596;

// The segment's length field, or -1 when it lies outside the buffer.
Integer SegmentLength(const std::vector<Byte>& buf, std::size_t pos) {
    if (pos + 4 > buf.size()) {
        return -1;
    }
    return (Integer{buf[pos + 2]} << 8) | buf[pos + 3];
}

// True when a and b (of equal size) differ only inside [from, to).
bool SameOutside(const std::vector<Byte>& a, const std::vector<Byte>& b, std::size_t from,
                 std::size_t to) {
    from = std::min(from, a.size());
    to = std::clamp(to, from, a.size());
    const auto at = [](const std::vector<Byte>& v, std::size_t i) {
        return v.begin() + static_cast<std::ptrdiff_t>(i);
    };
    return std::equal(a.begin(), at(a, from), b.begin()) &&
           std::equal(at(a, to), a.end(), at(b, to));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pixmend;
    if (size < kHeader) {
        return 0;
    }
    const Byte flags = data[0];
    TPixmend engine;
    engine.SetSkipCheckDHT((flags & 1) != 0);
    engine.SetSkipCheckDQT((flags & 2) != 0);
    engine.SetRepairAllDQT((flags & 4) != 0);
    if ((flags & 8) != 0) {
        engine.AddRepairDQTList();
    }
    engine.SetDQT0(data[1]);
    engine.SetDQT1(data[2]);
    engine.SetDQT2(data[3]);
    engine.SetDQT3(data[4]);

    const std::size_t pad = (flags & 16) != 0 ? kBigBufferBase + (flags >> 5) : 0;
    std::vector<Byte> buf(pad, 0x00);
    buf.insert(buf.end(), data + kHeader, data + size);
    const auto pos = static_cast<Integer>(pad);
    const Integer length = SegmentLength(buf, pad);
    const std::size_t segmentEnd =
        length < 0 ? buf.size() : pad + 2 + static_cast<std::size_t>(length);

    const bool dhtAccepted = engine.CheckDHT(buf, pos);
    auto dht = buf;
    engine.RepairDHTSegment(dht, pos);
    if (!SameOutside(buf, dht, pad + 5, segmentEnd)) {
        std::abort();
    }
    if (dht != buf && (dhtAccepted || !engine.CheckDHT(dht, pos))) {
        std::abort();
    }

    (void)engine.CheckDQT(buf, pos);
    auto dqt = buf;
    engine.RepairDQTSegment(dqt, pos);
    if (!SameOutside(buf, dqt, pad + 4, segmentEnd)) {
        std::abort();
    }
    return 0;
}
