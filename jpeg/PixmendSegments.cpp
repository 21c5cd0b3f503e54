// Checks and in-place repair of DHT and DQT segments, and the restart-marker test.
#include "base/ByteView.h"
#include "jpeg/Pixmend.h"
#include "jpeg/SegmentTables.h"
#include "jpeg/StandardTables.h"

#include <algorithm>
#include <bitset>

namespace pixmend {

namespace {

// Segments of this size and more have their quantisation tables compared with the library.
constexpr Int64 kLibraryCheckSize = 409600;
constexpr Integer kMinDQTLength = 67;
constexpr Integer kMaxDQTLength = 518;
constexpr Int64 kDHTTableHeader = 17; // class-and-id byte and 16 code counts

std::size_t Index(Int64 pos) {
    return static_cast<std::size_t>(pos);
}

// The number of the first library table equal to Table in all 64 values, or 0.
Integer FindLibraryTable(const std::array<Word, 64>& Table) {
    for (std::size_t n = 0; n < kDQTLibrarySize; ++n) {
        if (std::equal(Table.begin(), Table.end(), kDQTLibrary[n].begin())) {
            return static_cast<Integer>(n + 1);
        }
    }
    return 0;
}

// A quantisation value that the table check of large files rejects: 0, or above 127.
bool IsFailingQuantValue(Word Value) {
    return Value == 0 || Value > 127;
}

// The library table with the fewest values that differ from Table at the positions not in
// Ignored; the lowest number among equals.
Integer ClosestLibraryTable(const std::array<Word, 64>& Table, const std::bitset<64>& Ignored) {
    Integer best = 1;
    Integer bestDiff = 65;
    for (std::size_t n = 0; n < kDQTLibrarySize; ++n) {
        Integer diff = 0;
        for (std::size_t k = 0; k < 64; ++k) {
            diff += !Ignored.test(k) && Table[k] != kDQTLibrary[n][k] ? 1 : 0;
        }
        if (diff < bestDiff) {
            bestDiff = diff;
            best = static_cast<Integer>(n + 1);
        }
    }
    return best;
}

// T.81 F.1.2: a DC symbol is a magnitude category 0 to 11; an AC symbol is a run (high
// nibble) and a size 1 to 10, or size 0 with run 0 (end of block) or 15 (sixteen zeros).
bool IsPossibleSymbol(Byte Symbol, bool Dc) {
    if (Dc) {
        return Symbol <= 11;
    }
    const Integer run = Symbol >> 4;
    const Integer size = Symbol & 0x0F;
    return size <= 10 && (size != 0 || run == 0 || run == 15);
}

} // namespace

bool TPixmend::IsStandardDHTLength(Integer SegmentLength) {
    return SegmentLength == 31 || SegmentLength == 181 || SegmentLength == 227 ||
           SegmentLength == 418;
}

std::span<const Byte> TPixmend::DHTTemplate(Integer Number) {
    switch (Number) {
    case 1:
        return kStandardDHTSegment;
    case 2:
        return kDHTTemplate2;
    case 3:
        return kDHTTemplate3;
    case 4:
        return kDHTTemplate4;
    case 5:
        return kDHTTemplate5;
    case 6:
        return kDHTTemplate6;
    default:
        return {};
    }
}

std::span<const Byte> TPixmend::DQTLibraryTable(Integer Number) {
    if (Number < 1 || static_cast<std::size_t>(Number) > kDQTLibrarySize) {
        return {};
    }
    return kDQTLibrary[static_cast<std::size_t>(Number - 1)];
}

bool TPixmend::IsRestartMarkerAt(std::span<const Byte> Buf, Integer Pos) {
    const TByteView view(Buf);
    if (!view.Has(Pos, 2)) {
        return false;
    }
    const Byte marker = view.At(Int64{Pos} + 1);
    return view.At(Pos) == 0xFF && marker >= 0xD0 && marker <= 0xD7;
}

// Policy for a DHT segment at Pos (the FF of FF C4):
// 1. Only segments of a template length are examined; others are accepted.
// 2. A segment whose length field lies outside the buffer is rejected.
// 3. Each table is read as far as its counts say; a table that runs past the buffer is rejected.
// 4. A bad class-and-id byte, too many codes, a repeated symbol or a symbol that no baseline
//    8-bit scan can hold rejects the segment.
bool TPixmend::CheckDHT(std::span<const Byte> Buf, Integer Pos) {
    if (fSkipCheckDHT) {
        return true;
    }
    const TByteView view(Buf);
    const Int64 pos = Pos;
    if (!view.Has(pos + 2, 2)) {
        return false;
    }
    const Integer length = view.U16BE(pos + 2);
    if (!IsStandardDHTLength(length)) {
        return true;
    }
    const Int64 end = pos + 2 + length;
    for (Int64 p = pos + 4; p < end;) {
        if (!view.Has(p, kDHTTableHeader)) {
            return false;
        }
        const Byte classId = view.At(p);
        if ((classId & 0x0F) > 3 || (classId >> 4) > 1) {
            return false;
        }
        Integer codes = 0;
        for (Int64 i = 1; i <= 16; ++i) {
            codes += view.At(p + i);
        }
        if (codes > 256 || ((classId >> 4) == 0 && codes >= 16)) {
            return false;
        }
        if (!view.Has(p + kDHTTableHeader, codes)) {
            return false;
        }
        std::bitset<256> seen;
        const bool dc = (classId >> 4) == 0;
        for (Int64 i = 0; i < codes; ++i) {
            const Byte symbol = view.At(p + kDHTTableHeader + i);
            if (seen.test(symbol) || !IsPossibleSymbol(symbol, dc)) {
                return false;
            }
            seen.set(symbol);
        }
        p += kDHTTableHeader + codes;
    }
    return true;
}

// Policy for a DHT segment at Pos:
// 1. A segment that CheckDHT accepts, or whose length is not a template length, stays as it is.
// 2. So does a segment that runs past the end of the buffer.
// 3. Otherwise the first template whose length and first class-and-id byte equal the segment's
//    is written over the segment's tables; without such a template nothing changes.
void TPixmend::RepairDHTSegment(std::span<Byte> Buf, Integer Pos) {
    const TByteView view(Buf);
    const Int64 pos = Pos;
    if (!view.Has(pos + 2, 2)) {
        return;
    }
    const Integer length = view.U16BE(pos + 2);
    if (!IsStandardDHTLength(length) || CheckDHT(Buf, Pos) || !view.Has(pos + 2, length)) {
        return;
    }
    for (Integer number = 1; number <= 6; ++number) {
        const auto tpl = DHTTemplate(number);
        if (std::equal(tpl.begin(), tpl.begin() + 3, Buf.subspan(Index(pos + 2)).begin())) {
            std::copy(tpl.begin() + 3, tpl.end(), Buf.subspan(Index(pos + 5)).begin());
            return;
        }
    }
}

bool TPixmend::ParseDQTSegment(std::span<const Byte> Buf, Integer LenPos, TQuantTables& Tables,
                               std::array<bool, 4>& Present) {
    for (auto& table : Tables) {
        table.fill(0);
    }
    Present.fill(false);
    const TByteView view(Buf);
    const Int64 lenPos = LenPos;
    if (!view.Has(lenPos, 2)) {
        return false;
    }
    const Integer length = view.U16BE(lenPos);
    if (length < kMinDQTLength || length > kMaxDQTLength) {
        return false;
    }
    const Int64 last = lenPos + length - 1;
    for (Int64 p = lenPos + 2; p < last;) {
        if (!view.Has(p)) {
            return false;
        }
        const Byte header = view.At(p);
        const Integer precision = header >> 4;
        if (precision > 1) {
            return false;
        }
        const auto t = static_cast<std::size_t>(header & 3);
        Present[t] = true;
        const Int64 size = precision == 0 ? 64 : 128;
        if (p + size > last || !view.Has(p + 1, size)) {
            return false;
        }
        for (Int64 k = 0; k < 64; ++k) {
            Tables[t][Index(k)] = precision == 0 ? view.At(p + 1 + k) : view.U16BE(p + 1 + 2 * k);
        }
        p += 1 + size;
    }
    return true;
}

bool TPixmend::IsPlausibleQuantTable(const std::array<Word, 64>& Table) {
    return std::none_of(Table.begin(), Table.end(), IsFailingQuantValue);
}

// Policy for a DQT segment at Pos (the FF of FF DB):
// 1. Accepted when the check is switched off or a DQT repair is already among the applied
//    do-list entries; rejected when every segment is to be repaired.
// 2. Rejected when it does not parse (lengths, precision, tables past the segment or buffer).
// 3. In buffers over 409600 bytes, a table that is neither a library table nor within 1 to 127
//    rejects the segment.
bool TPixmend::CheckDQT(std::span<const Byte> Buf, Integer Pos) {
    if (fSkipCheckDQT) {
        return true;
    }
    const auto applied = std::min(static_cast<std::size_t>(std::max(DoListNum, 0)), DoList.size());
    for (std::size_t i = 0; i < applied; ++i) {
        if (DoList[i].ActionCode == DLRepairDQT) {
            return true;
        }
    }
    if (fRepairAllDQT) {
        return false;
    }
    TQuantTables tables{};
    std::array<bool, 4> present{};
    if (!ParseDQTSegment(Buf, Pos + 2, tables, present)) {
        return false;
    }
    if (static_cast<Int64>(Buf.size()) > kLibraryCheckSize) {
        for (std::size_t t = 0; t < 4; ++t) {
            if (present[t] && FindLibraryTable(tables[t]) == 0 &&
                !IsPlausibleQuantTable(tables[t])) {
                return false;
            }
        }
    }
    return true;
}

// Policy for a DQT segment at Pos:
// 1. Buffers under 409600 bytes and segments of a length outside 67 to 518 stay as they are.
// 2. Tables are repaired one by one; the walk stops at a header of precision above 1 or at a
//    table whose values run past the segment or the buffer; the tables before it stay repaired.
// 3. A table is replaced whole by the library table named for its number (DQT0 to DQT3) when
//    every table is to be repaired; else a library table stays; else the named table is
//    written whole; when every table is to be repaired and none is named, the closest library
//    table is written whole.
// 4. Otherwise only a table that fails the check changes, and in it only the failing values
//    (0, or above 127): each takes the value at its position in the library table closest to
//    the table's other values, so that sound coefficients keep their scale.
void TPixmend::RepairDQTSegment(std::span<Byte> Buf, Integer Pos) {
    const TByteView view(Buf);
    if (view.Size() < kLibraryCheckSize) {
        return;
    }
    const Int64 pos = Pos;
    if (!view.Has(pos + 2, 2)) {
        return;
    }
    const Integer length = view.U16BE(pos + 2);
    if (length < kMinDQTLength || length > kMaxDQTLength) {
        return;
    }
    const std::array<Integer, 4> named = {fDQT0, fDQT1, fDQT2, fDQT3};
    const Int64 last = pos + 1 + length;
    for (Int64 p = pos + 4; p < last;) {
        if (!view.Has(p)) {
            return;
        }
        const Byte header = view.At(p);
        const Integer precision = header >> 4;
        if (precision > 1) {
            return;
        }
        const Int64 size = precision == 0 ? 64 : 128;
        if (p + size > last || !view.Has(p + 1, size)) {
            return;
        }
        std::array<Word, 64> values{};
        for (Int64 k = 0; k < 64; ++k) {
            values[Index(k)] = precision == 0 ? view.At(p + 1 + k) : view.U16BE(p + 1 + 2 * k);
        }
        // A number outside 1 to DQTMax names no table: the table is chosen by similarity.
        Integer number = named[static_cast<std::size_t>(header & 3)];
        if (number < 1 || number > fDQTMax || static_cast<std::size_t>(number) > kDQTLibrarySize) {
            number = 0;
        }
        Integer chosen = 0;
        std::bitset<64> failing;
        if (number > 0 && fRepairAllDQT) {
            chosen = number;
        } else if (FindLibraryTable(values) > 0) {
            chosen = 0;
        } else if (number > 0) {
            chosen = number;
        } else if (fRepairAllDQT) {
            chosen = ClosestLibraryTable(values, failing);
        } else {
            for (std::size_t k = 0; k < 64; ++k) {
                failing[k] = IsFailingQuantValue(values[k]);
            }
            chosen = failing.any() ? ClosestLibraryTable(values, failing) : 0;
        }
        if (chosen > 0) {
            const auto& table = kDQTLibrary[static_cast<std::size_t>(chosen - 1)];
            for (Int64 k = 0; k < 64; ++k) {
                if (failing.any() && !failing.test(Index(k))) {
                    continue;
                }
                if (precision == 0) {
                    Buf[Index(p + 1 + k)] = table[Index(k)];
                } else {
                    Buf[Index(p + 1 + 2 * k)] = 0x00;
                    Buf[Index(p + 2 + 2 * k)] = table[Index(k)];
                }
            }
        }
        p += 1 + size;
    }
}

} // namespace pixmend
