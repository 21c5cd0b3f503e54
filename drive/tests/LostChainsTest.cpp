// Bookkeeping of the lost-file scan: names and keys of found files, the cluster-size guess,
// rebuilt chains, open-file slots and the names taken from directory entries.
#include "drive/LostChains.h"
#include "drive/LostScan.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace pixmend {
namespace {

TEST(LostFileNames, NamesAndKeysRoundTrip) {
    EXPECT_EQ(LostFileName(1, "JPG"), "R0000001.JPG");
    EXPECT_EQ(LostFileName(1234567, "QT"), "R1234567.QT");
    // The blank that pads the type to three characters must not end up in the name.
    EXPECT_EQ(LostFileName(3, "QT "), "R0000003.QT"); // an MP4 of brand "qt  "
    const TImageFileName name = MakeImageFileName("R0000002.QT");
    // "R0000002.QT" has 11 characters, one less than a name with a three-letter extension, so the
    // place after it has to hold the terminating zero.
    EXPECT_EQ(name[11], u'\0');
    const std::string key = LostFileKey(4000000000u, 17, name, 123456);
    // The length does not depend on the values, which means that the fields have fixed widths. The
    // three Key functions read their numbers back from such a key.
    ASSERT_EQ(key.size(), 42u);
    // 4000000000 is above the largest signed 32-bit number, so it would come back negative or fail
    // if the key were read as signed.
    EXPECT_EQ(KeyFirstUnit(key), 4000000000u);
    EXPECT_EQ(KeyLastUnit(key), 17u);
    EXPECT_EQ(KeySize(key), 123456u);
    // Keys order by first unit, then last unit.
    EXPECT_LT(LostFileKey(9, 50, name, 1), LostFileKey(10, 0, name, 1));
    // Here the larger size belongs to the smaller key, so the last unit must be compared before
    // the size. In the pair above, 9 sorts before 10 only because the numbers are padded to a
    // fixed width; as plain text "9" would follow "10".
    EXPECT_LT(LostFileKey(10, 0, name, 9), LostFileKey(10, 1, name, 1));
}

TEST(LostClusterGuess, CommonDivisorOfGapsBetweenStarts) {
    struct TCase {
        std::vector<Cardinal> Starts;
        Byte Expected;
    };
    const TCase cases[] = {
        {{5, 100, 200, 300}, 1},                // fewer than 5 files
        {{3, 100, 132, 196, 260, 292}, 32},     // the lowest start is left out
        {{3, 100, 108, 124, 132, 140, 156}, 8}, // gaps 8, 16, 8, 8, 16
        {{0, 64, 64, 64, 64}, 128},             // equal starts: no gap information
        {{1, 10, 13, 20, 27, 29}, 1},           // no common divisor
    };
    for (const auto& c : cases) {
        // The second row has gaps of 32, 64, 64 and 32 after the lowest start is dropped, so the
        // divisor is 32; with that start the gap of 97 would bring it down to 1. Equal starts give
        // only gaps of 0, and the result is then 128, not 0.
        EXPECT_EQ(GuessClusterSize(c.Starts), c.Expected);
    }
    // A divisor with 0 returns the other number, so a gap of 0 between two equal starts does not
    // change the result of the remaining gaps.
    EXPECT_EQ(GreatestCommonDivisor(12, 0), 12u);
}

class ChainTest : public ::testing::Test {
protected:
    // A table of units 0 .. 20; the listed units are in use.
    void MakeTable(std::initializer_list<Cardinal> used) {
        // 0 marks a free unit. A used one holds either the number of the next unit or ChainEnd.
        fTable.assign(21, 0);
        for (Cardinal u : used) {
            fTable[u] = ChainEnd;
        }
    }
    // Follows the links and returns the units in order. The limit of 30 is above the 21 units of
    // the table, so it only takes effect if the links form a loop, and the comparison then fails
    // instead of running on.
    std::vector<Cardinal> Walk(Cardinal from) const {
        std::vector<Cardinal> units{from};
        while (fTable[units.back()] != ChainEnd && units.size() < 30) {
            units.push_back(fTable[units.back()]);
        }
        return units;
    }
    // The tests give this table to TChainTable and then read the result from here, so RebuildChain
    // has to write through to it. A call of MakeTable starts over with a fresh table.
    std::vector<Cardinal> fTable;
};

TEST_F(ChainTest, ChainSkipsUnitsInUseAndEndsAtTheSize) {
    MakeTable({0, 1, 5, 6});
    TChainTable chains(fTable, false, 1, 512);
    // 2038 bytes round up to four units of 512. Starting at 3 the chain takes 4, passes over 5 and
    // 6, which are in use, and goes on with 7 and 8. The second argument is the recorded last
    // unit; 0 means that none is known.
    chains.RebuildChain(3, 0, 4 * 512 - 10, false, 2);
    EXPECT_EQ(Walk(3), (std::vector<Cardinal>{3, 4, 7, 8}));
    // The chain ends with the size, so the next free unit is not touched.
    EXPECT_EQ(fTable[9], 0u);
}

TEST_F(ChainTest, ChainStopsAtTheRecordedLastUnit) {
    MakeTable({0, 1});
    TChainTable chains(fTable, false, 1, 512);
    // The size alone would ask for 100 units, more than the table has. The recorded last unit 5
    // ends the chain first, so it is complete and not undone.
    chains.RebuildChain(3, 5, 100 * 512, false, 2);
    EXPECT_EQ(Walk(3), (std::vector<Cardinal>{3, 4, 5}));
}

TEST_F(ChainTest, ChainThatRunsOutIsUndoneUnlessItIsTheLastFile) {
    MakeTable({0, 1});
    TChainTable chains(fTable, false, 1, 512);
    // Only units 17 to 20 are left, but the size needs ten. For a file that is not the last one
    // the links made so far are taken back, and the units stay free for other files.
    chains.RebuildChain(17, 0, 10 * 512, false, 2);
    EXPECT_EQ(fTable[17], 0u);
    EXPECT_EQ(fTable[20], 0u);
    // The same call for the last file keeps what was found, 17 to 20, because no later file can
    // need those units.
    chains.RebuildChain(17, 0, 10 * 512, true, 2);
    EXPECT_EQ(fTable[17], 18u);
    EXPECT_EQ(fTable[19], 20u);
    // The free units before the file never take part, and no unit links to itself.
    EXPECT_EQ(fTable[20], 0u);
    // The first argument is the unit that looks for a successor and is never returned itself; the
    // second is where the search begins. From 2 the first free unit is 2. From 20 only unit 20
    // itself is free, so the answer is ChainEnd.
    EXPECT_EQ(chains.NextFreeCluster(20, 2), 2u);
    EXPECT_EQ(chains.NextFreeCluster(20, 20), ChainEnd);
}

TEST_F(ChainTest, ChainOfAUsedFirstUnitIsLeftAlone) {
    MakeTable({0, 1, 4});
    TChainTable chains(fTable, false, 1, 512);
    // Unit 4 belongs to something else already. 3000 bytes would need six units, but nothing may
    // be linked behind it, so both the entry of 4 and the free unit 5 stay as they were.
    chains.RebuildChain(4, 0, 3000, false, 2);
    EXPECT_EQ(fTable[4], ChainEnd);
    EXPECT_EQ(fTable[5], 0u);
}

TEST_F(ChainTest, RawChainFillsItsLastCluster) {
    MakeTable({0, 12});
    TChainTable chains(fTable, true, 4, 512);
    // In raw mode a unit is one sector, and 3 * 512 bytes take sectors 8, 9 and 10 of a cluster of
    // four.
    chains.RebuildChain(8, 0, 3 * 512, false, 1);
    EXPECT_EQ(Walk(8), (std::vector<Cardinal>{8, 9, 10}));
    // One more free unit completes the 4-sector cluster; unit 12 was in use already.
    EXPECT_EQ(fTable[11], ChainEnd);
    // The filling stops at the end of the cluster, so the free sector behind the used 12 is not
    // taken.
    EXPECT_EQ(fTable[13], 0u);
}

TEST(LostSlots, PushDropsTheOldestAndPopRestoresTheNext) {
    TFileSlots slots(10 * kMiB, 512);
    const std::vector<Byte> unit(512, 7);
    // File i gets i units, so the length alone tells which file is in a slot. Three slots take
    // four files, so the fourth push drops file 1.
    for (Cardinal i = 1; i <= 4; ++i) {
        slots.PushFileSlot();
        slots.Slot(1).FileType = "JPG";
        slots.Slot(1).FileStart = i;
        // Only file 2 has the other byte order, which lets the values returned by the two pops
        // show which file became the current one.
        slots.Slot(1).ByteOrder = i == 2 ? 0x4949 : 0x4D4D;
        slots.GrowFileBuf(1);
        for (Cardinal k = 0; k < i; ++k) {
            slots.AppendCluster(unit);
        }
    }
    EXPECT_EQ(slots.Slot(3).FileStart, 2u);
    // Pop returns the byte order of the file that moves into slot 1, not that of the file it
    // removes: file 4 goes and file 3 is resumed.
    EXPECT_EQ(slots.Pop(), 0x4D4D);
    EXPECT_EQ(slots.Slot(1).FileStart, 3u);
    EXPECT_EQ(slots.Slot(1).FileBufLen, 3 * 512u);
    EXPECT_EQ(slots.Slot(1).FileBuf[3 * 512 - 1], 7);
    EXPECT_EQ(slots.Pop(), 0x4949);
    EXPECT_EQ(slots.Slot(1).FileStart, 2u);
    // The two pops moved files 3 and 2 forward. The last slot has no file behind it to take over
    // and must read as empty.
    EXPECT_TRUE(slots.Slot(3).FileType.empty());
}

TEST(LostSlots, BuffersStayWithinTheSizeLimit) {
    // A limit that is no multiple of the unit: the last unit that does not fit is left out.
    const Integer limit = 10 * kMiB + 700;
    const Cardinal unitBytes = 3 * 512;
    TFileSlots slots(limit, unitBytes);
    slots.PushFileSlot();
    slots.Slot(1).FileType = "CRW";
    slots.GrowFileBuf(5);
    const std::vector<Byte> unit(unitBytes, 1);
    // 8000 units of 1536 bytes are about 12.3 million bytes, well above the limit, so the buffer
    // has to grow past its first 5 MiB and then refuse units.
    for (int i = 0; i < 8000; ++i) {
        slots.AppendCluster(unit);
    }
    EXPECT_LE(slots.BufferLength(1), limit);
    // The limit is 10,486,460 bytes and holds 6827 whole units, 10,486,272 bytes. The 188 bytes
    // left over stay unused, since a unit is stored whole or not at all.
    EXPECT_EQ(slots.Slot(1).FileBufLen, Int64{limit} / unitBytes * unitBytes);

    // A full GIF buffer does not grow.
    TFileSlots gif(limit, unitBytes);
    gif.PushFileSlot();
    gif.Slot(1).FileType = "GIF";
    // Opens with a buffer of length 0. For another type the next append would enlarge it; for a
    // GIF the unit is dropped.
    gif.GrowFileBuf(0);
    gif.AppendCluster(unit);
    EXPECT_EQ(gif.Slot(1).FileBufLen, 0u);
}

// The slots as the straightforward version keeps them: each slot owns a buffer of whole MiB,
// and every push and pop copies the collected bytes into the destination slot's buffer.
class TCopyingSlots {
public:
    TCopyingSlots(Integer limit, Cardinal unitBytes) : fLimit(limit), fUnitBytes(unitBytes) {}

    std::array<FileRec, 3> Slots;

    // Copies from the back to the front. In the other order slot 2 would be overwritten before its
    // file had moved to slot 3.
    void Push() {
        Copy(Slots[2], Slots[1]);
        Copy(Slots[1], Slots[0]);
        Reset(Slots[0]);
    }
    // The reverse of Push, so the front slot is filled first. Slot 3 is cleared last, after its
    // file has been copied to slot 2.
    Word Pop() {
        Copy(Slots[0], Slots[1]);
        Copy(Slots[1], Slots[2]);
        Reset(Slots[2]);
        return Slots[0].ByteOrder;
    }
    void Grow(Cardinal n) {
        auto& buf = Slots[0].FileBuf;
        // The product is formed in 64 bits and then cut to the limit, so a full buffer may end
        // with part of a MiB. A smaller request never shortens a buffer.
        const Int64 wanted = std::min<Int64>(Int64{n} * kMiB, fLimit);
        if (static_cast<Int64>(buf.size()) < wanted) {
            buf.resize(static_cast<std::size_t>(wanted));
        }
    }
    void Append(const std::vector<Byte>& unit) {
        FileRec& slot = Slots[0];
        if (static_cast<Int64>(slot.FileBufLen) >= fLimit) {
            return;
        }
        // Too little room for a whole unit. A GIF stops here; other types grow to their present
        // whole MiB plus 5, for example from 5 to 10 MiB. When the limit cuts this short the unit
        // may still not fit, hence the second check.
        if (slot.FileBuf.size() - slot.FileBufLen < unit.size()) {
            if (slot.FileType == "GIF") {
                return;
            }
            Grow(static_cast<Cardinal>(slot.FileBuf.size() / kMiB + 5));
            if (slot.FileBuf.size() - slot.FileBufLen < unit.size()) {
                return;
            }
        }
        std::copy(unit.begin(), unit.end(), slot.FileBuf.begin() + slot.FileBufLen);
        slot.FileBufLen += fUnitBytes;
    }

private:
    static void Copy(FileRec& dest, const FileRec& src) {
        dest.FileType = src.FileType;
        dest.FileStart = src.FileStart;
        dest.FileBufLen = src.FileBufLen;
        dest.ExifLen = src.ExifLen;
        dest.ByteOrder = src.ByteOrder;
        // The destination keeps its own length when it is the longer one. That matters for a GIF,
        // which cannot grow: how much it may collect depends on the slot it lands in.
        if (dest.FileBuf.size() < src.FileBuf.size()) {
            dest.FileBuf.resize(src.FileBuf.size());
        }
        // Copies only the collected bytes; what lies behind them in the destination is left from
        // an earlier file and has no meaning.
        std::copy_n(src.FileBuf.begin(), src.FileBufLen, dest.FileBuf.begin());
    }
    // Clears type, start and lengths but leaves the buffer and the byte order alone. The next file
    // in the slot therefore begins with the old buffer length, and the comparison below expects
    // the same of TFileSlots.
    static void Reset(FileRec& slot) {
        slot.FileType.clear();
        slot.FileStart = slot.FileBufLen = slot.ExifLen = 0;
    }

    Integer fLimit;
    Cardinal fUnitBytes;
};

// Runs the same random steps on TFileSlots and on the copying version and compares all three slots
// after each step, so the first difference is reported with the step that caused it.
TEST(LostSlots, SameSlotsAsCopyingTheBytes) {
    // A limit that is no multiple of the unit, buffers of different lengths in the slots, and
    // GIF buffers that keep the length of the slot they open or resume in.
    const Integer limit = 12 * kMiB + 700;
    const Cardinal unitBytes = 131072;
    TFileSlots slots(limit, unitBytes);
    TCopyingSlots reference(limit, unitBytes);
    std::mt19937 random(23);
    const char* types[] = {"JPG", "GIF", "CRW"};
    const Cardinal openMiB[] = {0, 1, 2, 5, 15};
    std::vector<Byte> unit(unitBytes);
    for (int step = 0; step < 3000; ++step) {
        // Of 16 values, three push and three pop. Value 6 clears the slots once in about 30 times
        // and otherwise appends like the values above it, so most steps add data and the buffers
        // do reach the limit.
        const auto op = random() % 16;
        if (op < 3) {
            slots.PushFileSlot();
            reference.Push();
            const std::string type = types[random() % 3];
            const auto start = static_cast<Cardinal>(step);
            const Word order = random() % 2 == 0 ? 0x4949 : 0x4D4D;
            // The choices run from no growth to 15 MiB. The latter is above the limit of 12 MiB
            // and 700 bytes and has to be cut to it.
            const Cardinal mib = openMiB[random() % 5];
            for (FileRec* slot : {&slots.Slot(1), &reference.Slots[0]}) {
                slot->FileType = type;
                slot->FileStart = start;
                slot->ExifLen = start % 7;
                slot->ByteOrder = order;
            }
            slots.GrowFileBuf(mib);
            reference.Grow(mib);
        } else if (op < 6) {
            ASSERT_EQ(slots.PopFileSlot(), reference.Pop()) << step;
        } else if (op == 6 && random() % 30 == 0) {
            slots.ClearFileSlots();
            reference = TCopyingSlots(limit, unitBytes);
        } else {
            // The low byte of the step fills the unit and the high byte goes into its last place.
            // Together they identify each of the 3000 steps, so a unit that is lost, doubled or
            // out of order shows.
            std::fill(unit.begin(), unit.end(), static_cast<Byte>(step));
            unit.back() = static_cast<Byte>(step >> 8);
            // Has to be asked before the append, since the answer is about the next unit: the
            // length may stay the same exactly when Full said so.
            const bool full = slots.Full();
            const Cardinal before = slots.Slot(1).FileBufLen;
            slots.AppendCluster(unit);
            reference.Append(unit);
            EXPECT_EQ(slots.Slot(1).FileBufLen == before, full) << step;
        }
        for (int n = 1; n <= 3; ++n) {
            const FileRec& got = slots.Slot(n);
            const FileRec& want = reference.Slots[static_cast<std::size_t>(n - 1)];
            ASSERT_EQ(got.FileType, want.FileType) << step;
            ASSERT_EQ(got.FileStart, want.FileStart) << step;
            ASSERT_EQ(got.FileBufLen, want.FileBufLen) << step;
            ASSERT_EQ(got.ExifLen, want.ExifLen) << step;
            ASSERT_EQ(got.ByteOrder, want.ByteOrder) << step;
            // BufferLength has to give the length that a copied buffer would have. The bytes
            // themselves move between the slots with their file, so this length cannot simply be
            // that of the moved buffer.
            ASSERT_EQ(slots.BufferLength(n), static_cast<Int64>(want.FileBuf.size())) << step;
            // Each unit is told apart by its first and last bytes.
            for (std::size_t pos = 0; pos < got.FileBufLen; pos += unitBytes) {
                // The access is range-checked, so a buffer shorter than the collected length is
                // reported as an exception instead of read past its end.
                ASSERT_EQ(got.FileBuf.at(pos), want.FileBuf[pos]) << step;
                ASSERT_EQ(got.FileBuf.at(pos + unitBytes - 1), want.FileBuf[pos + unitBytes - 1])
                    << step;
            }
        }
    }
}

TEST(LostSlots, PushAndPopMoveTheBytesWithTheirFile) {
    TFileSlots slots(30 * kMiB, 512);
    slots.PushFileSlot();
    slots.Slot(1).FileType = "JPG";
    slots.GrowFileBuf(5);
    slots.AppendCluster(std::vector<Byte>(512, 3));
    // The address is the test: it stays the same through two pushes and two pops only if the
    // buffer itself is handed on. It is taken after the buffer was opened with 5 MiB, so nothing
    // enlarges it in between.
    const Byte* bytes = slots.Slot(1).FileBuf.data();
    slots.PushFileSlot();
    EXPECT_EQ(slots.Slot(2).FileBuf.data(), bytes);
    slots.PushFileSlot();
    EXPECT_EQ(slots.Slot(3).FileBuf.data(), bytes);
    slots.Pop();
    slots.Pop();
    EXPECT_EQ(slots.Slot(1).FileBuf.data(), bytes);
    EXPECT_EQ(slots.Slot(1).FileBufLen, 512u);
}

TEST(LostFileEntries, DeletedEntriesGetTheirFirstLetterBack) {
    struct TCase {
        const char* Name;
        char Expected;
    };
    // Live entries fill the prefix table; deleted ones (first byte E5) read from it or guess.
    const TCase cases[] = {
        {"IMG_0001JPG", 'I'},    {"\xE5MG_0002JPG", 'I'}, {"\xE5SC_0003JPG", 'D'},
        {"\xE5IMG0004JPG", 'C'}, {"\xE5TS00005JPG", 'S'}, {"\xE5VI_0006AVI", 'M'},
        {"\xE5XYZ0007JPG", 'P'}, {"DSC_0008JPG", 'D'},    {"\xE5SC_0009JPG", 'D'},
        {"XSC_0010JPG", 'X'},    {"\xE5SC_0011JPG", 'D'},
    };
    // One table serves all rows, so their order matters. The first deleted SC_ name comes before
    // any live DSC_ and gets its D by a guess; the last one comes after both DSC_ and XSC_ and
    // still gets D, so the later live name does not replace the earlier one.
    TNamePrefixTable prefixes = EmptyNamePrefixes();
    for (const auto& c : cases) {
        std::array<Byte, 11> name{};
        std::copy_n(reinterpret_cast<const Byte*>(c.Name), 11, name.begin());
        // XYZ matches no live name and no known beginning and gets P. The entry must take
        // 0x10002000 as its date, the first and larger of the two values passed.
        const TFileEntry entry = MakeFileEntry(prefixes, name, 5, 0x10002000, 0x10001000);
        EXPECT_EQ(entry.File_Name[0], static_cast<Byte>(c.Expected)) << c.Name;
        EXPECT_EQ(entry.File_Date, 0x10002000u);
    }
}

// A directory entry of the 11 name bytes at a unit with a date.
TFileEntry EntryAt(std::string_view name, Cardinal unit, Cardinal date = 1) {
    TFileEntry e;
    // Reads 11 characters without looking at the length of the view, so each name must be padded
    // to 11 with blanks and have no dot.
    std::copy_n(name.begin(), 11, e.File_Name.begin());
    e.File_Sector = unit;
    e.File_Date = date;
    return e;
}

TEST(LostFileEntries, MergeTakesTheLatestMatchingEntryOfTheUnit) {
    std::vector<TFileEntry> entries{
        EntryAt("NEWER   JPG", 10, 900), EntryAt("OLDER   JPG", 10, 100),
        EntryAt("MOVIE   qt ", 30, 1),   EntryAt("THUMB   THM", 20, 1),
        EntryAt("OTHER   AVI", 20, 5),   EntryAt("NOMATCH JPG", 40, 1),
    };
    std::vector<TImageInfo> images(4);
    const char* names[] = {"R0000001.JPG", "R0000002.JPG", "R0000003.MOV", "R0000004.QT"};
    const Cardinal units[] = {10, 20, 30, 40};
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i].FileName = MakeImageFileName(names[i]);
        images[i].FirstCluster = units[i];
    }
    // Units 10 to 40 each test one rule. At 10 the later date wins. At 20 the later entry is an
    // AVI, which does not suit a found JPG, so the older THM is taken. At 30 the lower-case "qt "
    // suits a MOV and is written as QT. At 40 a JPG entry does not suit a QT file, which keeps its
    // name.
    MergeFileNames(entries, images, 4);
    EXPECT_EQ(ImageFileNameText(images[0].FileName), "NEWER.JPG");
    EXPECT_EQ(ImageFileNameText(images[1].FileName), "THUMB.THM");
    EXPECT_EQ(ImageFileNameText(images[2].FileName), "MOVIE.QT");
    EXPECT_EQ(ImageFileNameText(images[3].FileName), "R0000004.QT");
    // The call sorts the caller's entries in place, for one unit from the older date to the later,
    // so the entry of 900 no longer stands first.
    EXPECT_EQ(entries.front().File_Date, 100u);
}

// Directory-entry bytes that are no short file name never become a found file's name: the file
// keeps its generated name, which a caller can join to its output folder.
TEST(LostFileEntries, MergedNamesAreShortFileNamesOrTheGeneratedOnes) {
    struct TCase {
        const char* Fault;
        // A std::string with a stated length, because one of the names contains a zero byte, at
        // which a plain literal would end.
        std::string Name; // the entry's 11 name bytes
        const char* Expected;
    };
    const TCase cases[] = {
        {"path up and out", "../../ABJPG", "R0000001.JPG"},
        {"path from the root", "/ETC/X  JPG", "R0000001.JPG"},
        {"the parent folder's name", "..      JPG", "R0000001.JPG"},
        {"backslashes", "..\\..\\ABJPG", "R0000001.JPG"},
        {"control bytes", std::string("IMG\x01\x0A   JPG", 11), "R0000001.JPG"},
        {"a control byte in the extension", std::string("IMG_0001JP\x00", 11), "R0000001.JPG"},
        {"a blank inside", "A B     JPG", "R0000001.JPG"},
        {"lower-case letters", "img_0001JPG", "R0000001.JPG"},
        {"bytes from 0x80 up", "\xC9T\xC9     JPG", "R0000001.JPG"},
        {"only blanks", "        JPG", "R0000001.JPG"},
        {"blanks padding the name", "NEWER   JPG", "NEWER.JPG"},
        {"blanks before the name", "   LEAD JPG", "LEAD.JPG"},
        {"every character a short name may hold", "!#$%&'()JPG", "!#$%&'().JPG"},
        {"more of them", "-@^_`{}~JPG", "-@^_`{}~.JPG"},
        {"digits and letters", "DSC_0815JPG", "DSC_0815.JPG"},
        {"the name another found file has", "R0000002JPG", "R0000001.JPG"},
    };
    for (const auto& c : cases) {
        std::vector<TFileEntry> entries{EntryAt(c.Name, 10)};
        // The second file has no entry at its unit. It is there for the last row, where an entry
        // offers the first file the name that the second already has; one of the two would then
        // overwrite the other in the output folder.
        std::vector<TImageInfo> images(2);
        images[0].FileName = MakeImageFileName("R0000001.JPG");
        images[0].FirstCluster = 10;
        images[1].FileName = MakeImageFileName("R0000002.JPG");
        images[1].FirstCluster = 20;
        MergeFileNames(entries, images, 2);
        // Blanks are accepted only as padding at either end, where they are removed. One in the
        // middle makes the whole name invalid, and nothing is repaired or shortened.
        EXPECT_EQ(ImageFileNameText(images[0].FileName), c.Expected) << c.Fault;
        EXPECT_EQ(ImageFileNameText(images[1].FileName), "R0000002.JPG") << c.Fault;
    }
}

TEST(LostFileEntries, DuplicateAndHostileEntriesOfSeveralFiles) {
    // One name at two units (a folder used again): the first file takes it. A hostile entry
    // sorted after a sound one at the same unit is passed over.
    std::vector<TFileEntry> entries{EntryAt("IMG_0001JPG", 10, 1), EntryAt("IMG_0001JPG", 20, 1),
                                    EntryAt("DSC_0003JPG", 30, 1), EntryAt("../../ABJPG", 30, 9)};
    std::vector<TImageInfo> images(3);
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i].FileName = MakeImageFileName(LostFileName(static_cast<Integer>(i) + 1, "JPG"));
        // Ties the files to units 10, 20 and 30 in ascending order, which is what makes the first
        // file the one that gets the doubled name.
        images[i].FirstCluster = 10 * (static_cast<Cardinal>(i) + 1);
    }
    MergeFileNames(entries, images, 3);
    EXPECT_EQ(ImageFileNameText(images[0].FileName), "IMG_0001.JPG");
    EXPECT_EQ(ImageFileNameText(images[1].FileName), "R0000002.JPG");
    // The entry with the path has the later date and would win at unit 30. It must be skipped, not
    // end the search, so that the older sound entry still gives the name.
    EXPECT_EQ(ImageFileNameText(images[2].FileName), "DSC_0003.JPG");
}

TEST(FoundFileNames, OnlyShortFileNamesAreJoinedToTheOutputFolder) {
    const std::filesystem::path folder = "/out/found";
    struct TCase {
        std::string Name;
        bool Joined;
    };
    const TCase cases[] = {
        {"R0000001.JPG", true},
        {"IMG_0001.JPG", true},
        {"R0000004.QT", true},
        {"README", true},
        {"../../AB.JPG", false},
        {"/ETC/X.JPG", false},
        {"..", false},
        {".", false},
        {"", false},
        {"A/B.JPG", false},
        {"NEWER.JPG   ", false},
        {"IMG\x01.JPG", false},
        {"ABCDEFGHI.JPG", false},
        {"A.JPEG", false},
        {"A.", false},
        {".JPG", false},
        {"A.B.C", false},
    };
    for (const auto& c : cases) {
        const auto path = FoundFilePath(folder, MakeImageFileName(c.Name));
        // The accepted form is one to eight characters, alone or followed by one dot and one to
        // three more. "README" passes, while "A." and ".JPG" lack one of the parts. Padding blanks
        // are refused here too, as this step does not trim.
        ASSERT_EQ(path.has_value(), c.Joined) << c.Name;
        if (path) {
            EXPECT_EQ(*path, folder / c.Name);
            // Joining a path with an absolute one gives the absolute one alone, and ".." leads out
            // of the folder, so the result is also checked to lie directly in it.
            EXPECT_EQ(path->parent_path(), folder);
        }
    }
    // A character above 255 in the record's name.
    TImageFileName wide = MakeImageFileName("R0000001.JPG");
    // The low byte of this character is 0x30, the digit 0. A check that first cut the characters
    // to eight bits would see a valid name, so the full 16-bit value has to be tested.
    wide[0] = u'\u0130';
    EXPECT_FALSE(FoundFilePath(folder, wide).has_value());
}

} // namespace
} // namespace pixmend
