// Walk of TIFF image file directories: the file's end, camera type and largest image.
#include "drive/Tiff.h"

#include "base/ByteView.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace pixmend {

namespace {

constexpr Int64 kNoEnd = kTiffNoEnd;
// Entry counts accepted in an IFD and in an Exif IFD.
constexpr Integer kMaxIfdEntries = 512;
constexpr Integer kMaxExifEntries = 256;
// Bounds of one walk: IFDs nested deeper, or more work than kTiffWorkBudget (entries, array
// elements and text bytes / 256), give no result; they also end every loop in the IFD tree.
constexpr std::size_t kMaxDepth = 128;
// The size that changes a walk which goes the same way whatever bytes follow: none.
constexpr Int64 kNeverOtherwise = std::numeric_limits<Int64>::max();

// Bytes per value of the TIFF 6.0 field types; unknown types count 0.
Int64 TiffTypeSize(Word type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

// The Exif IFD counts only the eight Exif field types.
Int64 ExifTypeSize(Word type) {
    switch (type) {
    case 1:
    case 2:
    case 7:
        return 1;
    case 3:
        return 2;
    case 4:
    case 9:
        return 4;
    case 5:
    case 10:
        return 8;
    default:
        return 0;
    }
}

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The type that a Make text names, or the type unchanged.
std::string MakerType(const std::string& make, const std::string& type) {
    const std::string head = UpperAscii(make.substr(0, 5));
    if (head == "CANON") {
        return "CR2";
    }
    if (head == "NIKON") {
        return "NEF";
    }
    if (head == "SONY" || head == "SONY ") {
        return "SRF";
    }
    if (head == "KODAK") {
        return "DCR";
    }
    if (head == "PENTA") {
        return "PEF";
    }
    if (head == "OLYMP") {
        return "ORF";
    }
    if (head == "EASTM") {
        return "K25";
    }
    return type;
}

// One ParseTIFF call: the buffer, the byte order and the bounds shared by its nested walks.
class TTiffWalk {
public:
    TTiffWalk(std::span<const Byte> buffer, Int64 size, Word byteOrder)
        : fView(buffer.first(static_cast<std::size_t>(size))), fOrder(byteOrder) {}

    TIFF_Record WalkIfd(Cardinal ifdOffset);
    // The smallest size at which a walk over the same bytes could go another way than this one:
    // every test of a place against the size that failed here passes from that size on.
    [[nodiscard]] Int64 SizeThatChangesTheWalk() const { return fNeeded; }
    [[nodiscard]] Int64 Work() const { return fWork; }

private:
    // The state of the walk of one IFD.
    struct TIfdState {
        TIFF_Record Rec;
        Int64 End = 0;
        Cardinal W = 0;
        Cardinal H = 0;
        Cardinal StripOffset = 0;
        Cardinal StripBytes = 0;
        Cardinal TileOffset = 0;
        Cardinal TileBytes = 0;
        Cardinal JpegOffset = 0;
    };

    // True when the n bytes at pos lie within the size; otherwise notes the size they need.
    bool Fits(Int64 pos, Int64 n) {
        if (fView.Has(pos, n)) {
            return true;
        }
        fNeeded = std::min(fNeeded, pos + n);
        return false;
    }
    [[nodiscard]] Word Word16(Int64 pos) const {
        return ReadWordInOrder(fView.Span(), pos, fOrder);
    }
    [[nodiscard]] Cardinal Long32(Int64 pos) const {
        return ReadLongInOrder(fView.Span(), pos, fOrder);
    }
    // Takes work from the budget; false once it is spent.
    bool Spend(Int64 work) {
        fWork += work;
        return fWork <= kTiffWorkBudget;
    }

    TIFF_Record WalkOpenIfd();
    bool WalkEntries(TIfdState& s, Int64& p);
    bool ActOnTag(TIfdState& s, Int64 p, Word tag, Cardinal count, Cardinal value);
    bool LastElement(Cardinal count, Cardinal value, Cardinal& element);
    bool WalkIfdArray(TIfdState& s, Int64 p, Word tag, Cardinal count, Cardinal value);
    void Merge(TIfdState& s, Cardinal ifdOffset);
    Int64 ExifIFDEnd(Int64 offset);
    static void UpdateFileEnd(TIfdState& s, Int64 value) { s.End = std::max(s.End, value); }
    static void UpdateMaxSize(TIFF_Record& rec, Integer width, Integer height) {
        rec.Max_Width = std::max(rec.Max_Width, width);
        rec.Max_Height = std::max(rec.Max_Height, height);
    }

    TByteView fView;
    Word fOrder;
    Int64 fWork = 0;
    Int64 fNeeded = kNeverOtherwise;
    std::vector<Cardinal> fOpen; // offsets of the IFDs being walked, outermost first
};

// Walk of one IFD and everything it points to.
// 1. Any read that would leave the size, and any end beyond it, gives no result.
// 2. An IFD already being walked (a loop), a tree deeper than kMaxDepth, or a walk past the
//    work budget gives no result.
// 3. A failed nested walk makes this walk fail too.
TIFF_Record TTiffWalk::WalkIfd(Cardinal ifdOffset) {
    if (fOpen.size() >= kMaxDepth ||
        std::find(fOpen.begin(), fOpen.end(), ifdOffset) != fOpen.end() || !Spend(1)) {
        return {};
    }
    fOpen.push_back(ifdOffset);
    TIFF_Record result = WalkOpenIfd();
    fOpen.pop_back();
    return result;
}

// The walk of the IFD at fOpen.back(), which stays open while the IFDs it leads to are walked.
TIFF_Record TTiffWalk::WalkOpenIfd() {
    TIfdState s;
    Int64 p = 0;
    if (!WalkEntries(s, p)) {
        return {};
    }
    UpdateFileEnd(s, p + 4);
    UpdateMaxSize(s.Rec, static_cast<Integer>(s.W), static_cast<Integer>(s.H));
    if (!Fits(0, s.End)) {
        return {};
    }
    const Cardinal next = Long32(p);
    if (next != 0) {
        if (!Fits(next, 1)) {
            return {};
        }
        Merge(s, next);
    }
    if (s.Rec.File_type == "DCR" && s.End < kNoEnd) {
        Merge(s, 12);
    }
    if (UpperAscii(s.Rec.Make.substr(0, 6)) == "PENTAX" && s.Rec.File_type == "DNG" &&
        s.End % 2 == 1 && s.End < kNoEnd) {
        s.End += 1;
    }
    if (s.End >= kNoEnd || !Fits(0, s.End)) {
        return {};
    }
    s.Rec.File_size = static_cast<Cardinal>(s.End);
    return s.Rec;
}

// Walks the entries of the IFD at fOpen.back(); p ends just after the last entry read.
bool TTiffWalk::WalkEntries(TIfdState& s, Int64& p) {
    const Int64 offset = fOpen.back();
    if (!Fits(offset, 2)) {
        return false;
    }
    s.End = offset;
    const Word n = Word16(offset);
    if (n > kMaxIfdEntries) {
        return false;
    }
    p = offset + 2;
    for (Word i = 0; i < n; ++i, p += 12) {
        // Each entry must be followed by at least four more valid bytes.
        if (!Fits(p, 16) || !Spend(1)) {
            return false;
        }
        const Word tag = Word16(p);
        const Word type = Word16(p + 2);
        const Cardinal count = Long32(p + 4);
        const Int64 typeSize = TiffTypeSize(type);
        const Int64 length = typeSize * count;
        Cardinal value = 0;
        if (length > 4) {
            value = Long32(p + 8);
            if (Int64{value} + length >= Int64{1} << 31 || !Fits(value, length)) {
                return false;
            }
            UpdateFileEnd(s, Int64{value} + length);
        } else if (typeSize == 1) {
            value = fView.At(p + 8);
        } else if (typeSize == 2) {
            value = Word16(p + 8);
        } else {
            value = Long32(p + 8);
        }
        if (!ActOnTag(s, p, tag, count, value)) {
            return false;
        }
        if (s.End >= kNoEnd) {
            return false;
        }
    }
    return true;
}

// The element that strip and tile tags use: the value itself for one element, else the last
// 32-bit element of the array at value. False when that element lies outside the size.
bool TTiffWalk::LastElement(Cardinal count, Cardinal value, Cardinal& element) {
    if (count == 1) {
        element = value;
        return true;
    }
    const Int64 pos = Int64{value} + 4 * (Int64{count} - 1);
    if (!Fits(pos, 4)) {
        return false;
    }
    element = Long32(pos);
    return true;
}

bool TTiffWalk::ActOnTag(TIfdState& s, Int64 p, Word tag, Cardinal count, Cardinal value) {
    switch (tag) {
    case 256:
        s.W = value;
        break;
    case 257:
        s.H = value;
        break;
    case 271: // Make: the ASCII text without its closing NUL
        if (count >= 5 && Fits(value, Int64{count} - 1)) {
            if (!Spend(count / 256)) {
                return false;
            }
            const auto text = fView.Sub(value, Int64{count} - 1).Span();
            s.Rec.Make.assign(text.begin(), text.end());
            s.Rec.File_type = MakerType(s.Rec.Make, s.Rec.File_type);
        }
        break;
    case 272: // Model: a Sony DSLR-A model makes the file an ARW sized by its image
        if (count >= 7 && s.Rec.File_type == "SRF" && Fits(value, 6)) {
            const auto text = fView.Sub(value, 6).Span();
            if (UpperAscii(std::string(text.begin(), text.end())) == "DSLR-A") {
                s.Rec.File_type = "ARW";
                s.End = Int64{s.W} * s.H;
            }
        }
        break;
    case 273:
        return LastElement(count, value, s.StripOffset);
    case 279:
        if (!LastElement(count, value, s.StripBytes)) {
            return false;
        }
        UpdateFileEnd(s, Int64{s.StripOffset} + s.StripBytes);
        break;
    case 324:
        return LastElement(count, value, s.TileOffset);
    case 325:
        if (!LastElement(count, value, s.TileBytes)) {
            return false;
        }
        UpdateFileEnd(s, Int64{s.TileOffset} + s.TileBytes);
        break;
    case 330:
    case 34853:
        return WalkIfdArray(s, p, tag, count, value);
    case 513:
        s.JpegOffset = value;
        break;
    case 514:
        UpdateFileEnd(s, Int64{s.JpegOffset} + value);
        break;
    case 34665: {
        const Int64 e = ExifIFDEnd(value);
        UpdateFileEnd(s, e);
        if (s.Rec.File_type == "SRF" && e < kNoEnd) {
            UpdateFileEnd(s, e + s.StripBytes);
        }
        break;
    }
    case 50706:
        s.Rec.File_type = "DNG";
        break;
    default:
        break;
    }
    return true;
}

// Walks the IFDs of a SubIFDs or GPS array: one offset stands in the entry, more lie at value.
bool TTiffWalk::WalkIfdArray(TIfdState& s, Int64 p, Word tag, Cardinal count, Cardinal value) {
    const Int64 start = count == 1 ? p + 8 : Int64{value};
    for (Int64 i = 0; i < count; ++i) {
        if (!Fits(start + 4 * i, 4) || !Spend(1)) {
            return false;
        }
        const Cardinal ifd = Long32(start + 4 * i);
        if (tag == 330 && s.Rec.File_type == "ARW") {
            UpdateFileEnd(s, Int64{s.W} * s.H * 4 / 5);
        }
        Merge(s, ifd);
        if (s.End >= kNoEnd) {
            return false;
        }
    }
    return true;
}

// Walks the IFD at ifdOffset and takes over its end and image sizes (not its make or type).
void TTiffWalk::Merge(TIfdState& s, Cardinal ifdOffset) {
    const TIFF_Record sub = WalkIfd(ifdOffset);
    UpdateFileEnd(s, sub.File_size);
    UpdateMaxSize(s.Rec, sub.Max_Width, sub.Max_Height);
}

// The end of an Exif IFD: the larger of its entries' out-of-line value ends and the end of its
// next-IFD field. Value ends are not held against the size here (the walk's last test is);
// a value offset from 2^31 up reads as negative and raises nothing.
Int64 TTiffWalk::ExifIFDEnd(Int64 offset) {
    if (!Fits(offset, 2)) {
        return kNoEnd;
    }
    const Word n = Word16(offset);
    if (n > kMaxExifEntries) {
        return kNoEnd;
    }
    Int64 largest = 0;
    Int64 p = offset + 2;
    for (Word i = 0; i < n; ++i, p += 12) {
        if (!Fits(p, 12) || !Spend(1)) {
            return kNoEnd;
        }
        const Int64 length = ExifTypeSize(Word16(p + 2)) * Long32(p + 4);
        if (length > 4) {
            largest = std::max(largest, Int64{static_cast<Integer>(Long32(p + 8))} + length);
        }
    }
    return std::max(largest, p + 4);
}

} // namespace

Word ReadWordInOrder(std::span<const Byte> bytes, Int64 pos, Word byteOrder) {
    const TByteView view(bytes);
    return byteOrder == kByteOrderII ? view.U16LE(pos) : view.U16BE(pos);
}

Cardinal ReadLongInOrder(std::span<const Byte> bytes, Int64 pos, Word byteOrder) {
    const TByteView view(bytes);
    return byteOrder == kByteOrderII ? view.U32LE(pos) : view.U32BE(pos);
}

Word TTiffWalker::SetByteOrder(std::span<const Byte> buffer) {
    const bool intel = buffer.size() >= 2 && buffer[0] == 0x49 && buffer[1] == 0x49;
    fCurrentByteOrder = intel ? kByteOrderII : kByteOrderMM;
    return fCurrentByteOrder;
}

Word TTiffWalker::ReadWord(std::span<const Byte> bytes, Int64 pos) const {
    return ReadWordInOrder(bytes, pos, fCurrentByteOrder);
}

Cardinal TTiffWalker::ReadLong(std::span<const Byte> bytes, Int64 pos) const {
    return ReadLongInOrder(bytes, pos, fCurrentByteOrder);
}

void TTiffWalker::ParseTIFF(std::span<const Byte> buffer, Cardinal ifdOffset, Cardinal size,
                            TIFF_Record& record) const {
    record = TIFF_Record{};
    const Int64 valid = std::min<Int64>(size, static_cast<Int64>(buffer.size()));
    TTiffWalk walk(buffer, valid, fCurrentByteOrder);
    record = walk.WalkIfd(ifdOffset);
}

// The last walk's record stands until the bytes reach the size that changes it, or until the
// file's budget is spent; a walk with another offset or byte order starts afresh.
void TTiffEndWalk::Walk(std::span<const Byte> bytes, Cardinal ifdOffset, Word byteOrder,
                        TIFF_Record& record) {
    if (ifdOffset != fIfdOffset || byteOrder != fByteOrder) {
        *this = {};
        fIfdOffset = ifdOffset;
        fByteOrder = byteOrder;
    }
    const auto size = static_cast<Int64>(bytes.size());
    if (size >= fNeeded && BudgetSpent()) {
        fLast = {};
        fNeeded = kNeverOtherwise;
    } else if (size >= fNeeded) {
        TTiffWalk walk(bytes, size, byteOrder);
        fLast = walk.WalkIfd(ifdOffset);
        fWork += walk.Work();
        fNeeded = walk.SizeThatChangesTheWalk();
    }
    record = fLast;
}

TTiffWalker& GlobalTiffWalker() {
    static TTiffWalker walker;
    return walker;
}

Word SetByteOrder(std::span<const Byte> buffer) {
    return GlobalTiffWalker().SetByteOrder(buffer);
}

Word ReadWord(std::span<const Byte> bytes, Int64 pos) {
    return GlobalTiffWalker().ReadWord(bytes, pos);
}

Cardinal ReadLong(std::span<const Byte> bytes, Int64 pos) {
    return GlobalTiffWalker().ReadLong(bytes, pos);
}

void ParseTIFF(std::span<const Byte> buffer, Cardinal ifdOffset, Cardinal size,
               TIFF_Record& record) {
    GlobalTiffWalker().ParseTIFF(buffer, ifdOffset, size, record);
}

} // namespace pixmend
