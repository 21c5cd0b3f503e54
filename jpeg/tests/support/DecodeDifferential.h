// Runs the reference and the table-driven scan decoders from the same engine state and
// compares everything they give back. Header-only: the fuzz targets use it too.
#pragma once

#include "base/Errors.h"
#include "jpeg/Pixmend.h"
#include "jpeg/StandardTables.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <cstddef>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace pixmend::test {

enum class TDecoder { Reference, Fast };

// What one decoder call gave back, and the engine state it may change.
struct TDecodeOutcome {
    Integer Result = 0;
    Integer Position = 0;    // DecodeScan: the reader's position
    Integer BlockCount = 0;  // fBlockCount after the call
    Integer MCUAtOffset = 0; // CountMCUs
    Integer MCUCount = 0;    // CountMCUs
    bool DRIExist = false;
    Word DRIValue = 0;
    bool DivByZero = false; // the call raised EDivByZero
    friend bool operator==(const TDecodeOutcome&, const TDecodeOutcome&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const TDecodeOutcome& o) {
    return os << "{result " << o.Result << ", position " << o.Position << ", blocks "
              << o.BlockCount << ", MCU at offset " << o.MCUAtOffset << ", MCUs " << o.MCUCount
              << ", DRI " << o.DRIExist << "/" << o.DRIValue << (o.DivByZero ? ", div0" : "")
              << "}";
}

// The engine state a decoder call reads and may change; restored before each run so both
// decoders start alike.
struct TDecodeState {
    Integer BlockCount = 0;
    bool DRIExist = false;
    Word DRIValue = 0;

    static TDecodeState Of(TPixmend& e) {
        return {TPixmendProbe::BlockCount(e), TPixmendProbe::DRIExistField(e),
                TPixmendProbe::DRIValueField(e)};
    }
    void Put(TPixmend& e) const {
        TPixmendProbe::BlockCount(e) = BlockCount;
        TPixmendProbe::DRIExistField(e) = DRIExist;
        TPixmendProbe::DRIValueField(e) = DRIValue;
    }
};

// Calls call(outcome), catching the division error the decoders may raise on a frame whose
// blocks per MCU wrap to 0, and records the state afterwards.
template <typename TCall> TDecodeOutcome RunDecoder(TPixmend& e, TCall&& call) {
    TDecodeOutcome o;
    // A count that no run sets, so a run that leaves it as it was shows.
    TPixmendProbe::BlockCount(e) = -7;
    try {
        call(o);
    } catch (const EDivByZero&) {
        o.DivByZero = true;
    }
    o.BlockCount = TPixmendProbe::BlockCount(e);
    o.DRIExist = TPixmendProbe::DRIExistField(e);
    o.DRIValue = TPixmendProbe::DRIValueField(e);
    return o;
}

inline TDecodeOutcome RunDecodeScan(TPixmend& e, TDecoder d, std::span<const Byte> buf,
                                    Integer start, TPoint target) {
    return RunDecoder(e, [&](TDecodeOutcome& o) {
        o.Position = start;
        o.Result = d == TDecoder::Fast
                       ? e.DecodeScan(buf, o.Position, target)
                       : TPixmendProbe::ReferenceDecodeScan(e, buf, o.Position, target);
    });
}

inline TDecodeOutcome RunCountMCUs(TPixmend& e, TDecoder d, std::span<const Byte> buf,
                                   Integer offset) {
    return RunDecoder(e, [&](TDecodeOutcome& o) {
        o.MCUAtOffset = -99;
        o.MCUCount = -99;
        o.Result =
            d == TDecoder::Fast
                ? e.CountMCUs(buf, offset, o.MCUAtOffset, o.MCUCount)
                : TPixmendProbe::ReferenceCountMCUs(e, buf, offset, o.MCUAtOffset, o.MCUCount);
    });
}

inline TDecodeOutcome RunDecodeRestartInterval(TPixmend& e, TDecoder d, std::span<const Byte> buf,
                                               Integer offset) {
    return RunDecoder(e, [&](TDecodeOutcome& o) {
        o.Result = d == TDecoder::Fast
                       ? e.DecodeRestartInterval(buf, offset)
                       : TPixmendProbe::ReferenceDecodeRestartInterval(e, buf, offset);
    });
}

// Runs one decoder call with both decoders from the engine's present state; leaves the state
// the reference run left. Returns a description of the difference, empty when there is none.
template <typename TRun> std::string CompareRun(TPixmend& e, const char* what, TRun&& run) {
    const TDecodeState before = TDecodeState::Of(e);
    const TDecodeOutcome fast = run(TDecoder::Fast);
    before.Put(e);
    const TDecodeOutcome reference = run(TDecoder::Reference);
    TDecodeState{before.BlockCount, reference.DRIExist, reference.DRIValue}.Put(e);
    if (fast == reference) {
        return {};
    }
    std::ostringstream s;
    s << what << ": reference " << reference << ", table-driven " << fast;
    return s.str();
}

inline std::string CompareDecodeScan(TPixmend& e, std::span<const Byte> buf, Integer start,
                                     TPoint target) {
    std::ostringstream what;
    what << "DecodeScan from " << start << " to (" << target.X << ", " << target.Y << ")";
    return CompareRun(e, what.str().c_str(),
                      [&](TDecoder d) { return RunDecodeScan(e, d, buf, start, target); });
}

inline std::string CompareCountMCUs(TPixmend& e, std::span<const Byte> buf, Integer offset) {
    const std::string what = "CountMCUs at " + std::to_string(offset);
    return CompareRun(e, what.c_str(), [&](TDecoder d) { return RunCountMCUs(e, d, buf, offset); });
}

inline std::string CompareDecodeRestartInterval(TPixmend& e, std::span<const Byte> buf,
                                                Integer offset) {
    const std::string what = "DecodeRestartInterval from " + std::to_string(offset);
    return CompareRun(e, what.c_str(),
                      [&](TDecoder d) { return RunDecodeRestartInterval(e, d, buf, offset); });
}

// The decode fuzz target's input turned into a file: a control byte, a parameter byte, an
// offset byte, then the scan data.
//   control bits 0-1: sampling 4:4:4, 4:2:2, 4:2:0, or luma sampling = parameter byte and
//                     chroma sampling = offset byte (factors that may leave an MCU empty)
//   control bit 2:    a DRI segment with the parameter byte as interval (0 writes interval 0)
//   control bit 3:    the scan data starts with a DC table (class-and-id byte, 16 counts,
//                     symbols) that replaces the DC table its id selects
//   control bits 4-5: target (0, 0), the middle of the picture, the whole scan, or the MCU
//                     at the offset byte
//   control bit 6:    the scan data starts with an AC table that replaces the one its id
//                     selects
struct TDecodeFuzzCase {
    static constexpr int kWidth = 48;
    static constexpr int kHeight = 32;
    std::vector<Byte> File;
    Integer ScanStart = 0;
    Integer Offset = 0; // an offset inside the scan data, from the offset byte
    Byte Control = 0;
    Byte OffsetByte = 0;

    // The tables the control byte asks for, read where the scan data begins.
    void LoadTables(TPixmend& engine) const {
        if ((Control & 8) != 0) {
            TPixmendProbe::Tables(engine).InitHuffDiff(File, ScanStart);
        }
        if ((Control & 0x40) != 0) {
            TPixmendProbe::Tables(engine).InitHuff(File, ScanStart);
        }
    }

    // The target point the control byte asks for; the frame must have been located for the
    // last choice.
    [[nodiscard]] TPoint Target(TPixmend& engine) const {
        switch ((Control >> 4) & 3) {
        case 1:
            return TPoint{kWidth / 2, kHeight / 2};
        case 2:
            return TPoint{999999999, 999999999};
        case 3:
            return engine.LocateImageHeight(File) ? engine.MCUIndexToPixel(OffsetByte)
                                                  : TPoint{0, 0};
        default:
            return TPoint{0, 0};
        }
    }
};

inline TDecodeFuzzCase MakeDecodeFuzzCase(std::span<const Byte> data) {
    TDecodeFuzzCase c;
    if (data.size() < 3) {
        return c;
    }
    c.Control = data[0];
    const Byte parameter = data[1];
    c.OffsetByte = data[2];
    const auto scan = data.subspan(3);

    Byte lumaSampling = 0x11;
    Byte chromaSampling = 0x11;
    switch (c.Control & 3) {
    case 1:
        lumaSampling = 0x21;
        break;
    case 2:
        lumaSampling = 0x22;
        break;
    case 3:
        lumaSampling = parameter;
        chromaSampling = c.OffsetByte;
        break;
    default:
        break;
    }
    const auto put16 = [&](int v) {
        c.File.push_back(static_cast<Byte>((v >> 8) & 0xFF));
        c.File.push_back(static_cast<Byte>(v & 0xFF));
    };
    c.File = {0xFF, 0xD8, 0xFF, 0xC0};
    put16(17);
    c.File.push_back(8);
    put16(TDecodeFuzzCase::kHeight);
    put16(TDecodeFuzzCase::kWidth);
    c.File.insert(c.File.end(),
                  {3, 1, lumaSampling, 0, 2, chromaSampling, 1, 3, chromaSampling, 1});
    c.File.insert(c.File.end(), {0xFF, 0xC4});
    c.File.insert(c.File.end(), kStandardDHTSegment.begin(), kStandardDHTSegment.end());
    if ((c.Control & 4) != 0) {
        c.File.insert(c.File.end(), {0xFF, 0xDD, 0x00, 0x04, 0x00, parameter});
    }
    c.File.insert(c.File.end(), {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
    c.ScanStart = static_cast<Integer>(c.File.size());
    c.File.insert(c.File.end(), scan.begin(), scan.end());
    c.Offset = c.ScanStart +
               static_cast<Integer>(static_cast<std::size_t>(c.OffsetByte) * scan.size() / 255);
    return c;
}

} // namespace pixmend::test
