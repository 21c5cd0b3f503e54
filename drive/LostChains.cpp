// Keys, rebuilt chains, cluster-size guess and directory-entry names of the lost-file scan.
#include "drive/LostChains.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace pixmend {

namespace {

std::string TenDigits(Cardinal value) {
    char text[16];
    std::snprintf(text, sizeof text, "%010u", value);
    return text;
}

Cardinal ReadTenDigits(const std::string& key, std::size_t pos) {
    Cardinal value = 0;
    for (std::size_t i = pos; i < pos + 10 && i < key.size(); ++i) {
        value = value * 10 + static_cast<Cardinal>(key[i] - '0');
    }
    return value;
}

} // namespace

std::string LostFileName(Integer n, std::string_view fileType) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07d", n);
    fileType = fileType.substr(0, fileType.find_last_not_of(' ') + 1);
    return "R" + std::string(digits) + "." + std::string(fileType);
}

std::string LostFileKey(Cardinal firstUnit, Cardinal lastUnit, const TImageFileName& name,
                        Cardinal size) {
    std::string key = TenDigits(firstUnit) + TenDigits(lastUnit);
    for (char16_t c : name) {
        key.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    }
    return key + TenDigits(size);
}

Cardinal KeyFirstUnit(const std::string& key) {
    return ReadTenDigits(key, 0);
}
Cardinal KeyLastUnit(const std::string& key) {
    return ReadTenDigits(key, 10);
}
Cardinal KeySize(const std::string& key) {
    return ReadTenDigits(key, 32);
}

Cardinal GreatestCommonDivisor(Cardinal a, Cardinal b) {
    while (b != 0) {
        const Cardinal r = a % b;
        a = b;
        b = r;
    }
    return a;
}

Byte GuessClusterSize(const std::vector<Cardinal>& firstUnits) {
    const auto count = static_cast<Integer>(firstUnits.size());
    if (count < 5) {
        return 1;
    }
    Cardinal g = 128;
    const Integer m = std::min(count - 1, 12);
    // s[1..m] are the first units of keys 2 .. m + 1; the lowest key is left out.
    std::vector<Cardinal> s(static_cast<std::size_t>(m) + 1, 0);
    for (Integer i = 1; i <= m; ++i) {
        s[static_cast<std::size_t>(i)] = firstUnits[static_cast<std::size_t>(i)];
    }
    std::vector<Cardinal> d(static_cast<std::size_t>(m) + 1, 0);
    for (Integer i = 1; i <= m - 1; ++i) {
        const auto k = static_cast<std::size_t>(i);
        d[k] = s[k + 1] - s[k];
    }
    for (Integer i = 1; i <= m - 2; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const Cardinal e = GreatestCommonDivisor(d[k], d[k + 1]);
        if (e != g) {
            g = GreatestCommonDivisor(e, g);
        }
    }
    return static_cast<Byte>(g);
}

bool TChainTable::IsClusterUsed(Cardinal u) const {
    return u >= fTable.size() || fTable[u] != 0;
}

void TChainTable::MarkClusterEOF(Cardinal u) {
    if (u < fTable.size()) {
        fTable[u] = ChainEnd;
    }
}

void TChainTable::MarkRange(Cardinal from, Cardinal to) {
    for (Int64 u = from; u <= static_cast<Int64>(to); ++u) {
        MarkClusterEOF(static_cast<Cardinal>(u));
    }
}

Cardinal TChainTable::NextFreeCluster(Cardinal x, Cardinal wrap) const {
    const Cardinal last = Last();
    for (Int64 u = Int64{x} + 1; u <= last; ++u) {
        if (fTable[static_cast<std::size_t>(u)] == 0) {
            return static_cast<Cardinal>(u);
        }
    }
    if (x < wrap) {
        return ChainEnd;
    }
    for (Cardinal u = wrap; u < x && u <= last; ++u) {
        if (fTable[u] == 0) {
            return u;
        }
    }
    return ChainEnd;
}

void TChainTable::FreeChain(Cardinal f, Cardinal x) {
    Cardinal u = f;
    while (u <= x && u > 1 && u < fTable.size()) {
        const Cardinal next = fTable[u];
        fTable[u] = 0;
        u = next;
    }
}

void TChainTable::RebuildChain(Cardinal firstUnit, Cardinal lastUnit, Cardinal size,
                               bool keepPartial, Cardinal wrap) {
    if (IsClusterUsed(firstUnit) || fUnitBytes == 0) {
        return;
    }
    Cardinal x = firstUnit;
    Cardinal count = 0;
    Cardinal remaining = size;
    while (remaining > fUnitBytes) {
        const Cardinal y = NextFreeCluster(x, wrap);
        if (y == ChainEnd || y < firstUnit) {
            if (!keepPartial) {
                FreeChain(firstUnit, x);
                count = 0;
            }
            break;
        }
        fTable[x] = y;
        ++count;
        x = y;
        if (lastUnit != 0 && x >= lastUnit) {
            remaining = 0;
        } else {
            remaining -= fUnitBytes;
        }
    }
    if (lastUnit != 0 && x > lastUnit) {
        return;
    }
    if (remaining <= fUnitBytes) {
        fTable[x] = ChainEnd;
        ++count;
        const Cardinal r = count % fCs;
        if (fRaw && r > 0) {
            // The chain fills its last cluster: the free units after it are taken too.
            Cardinal toMark = fCs - r;
            for (Int64 u = Int64{x} + 1; u <= Last() && toMark > 0; ++u) {
                auto& entry = fTable[static_cast<std::size_t>(u)];
                if (entry == 0) {
                    entry = ChainEnd;
                    --toMark;
                }
            }
        }
    }
}

TNamePrefixTable EmptyNamePrefixes() {
    TNamePrefixTable prefixes;
    for (auto& p : prefixes) {
        p = {' ', ' ', ' '};
    }
    return prefixes;
}

TFileEntry MakeFileEntry(TNamePrefixTable& prefixes, const std::array<Byte, 11>& name,
                         Cardinal firstUnit, Cardinal writeStamp, Cardinal createStamp) {
    TFileEntry entry;
    entry.File_Name = name;
    auto& n = entry.File_Name;
    if (n[0] == 0xE5) {
        // A deleted entry takes its first letter from a live entry with the same next two
        // letters met before it, else a likely letter by the second one.
        const auto match = std::find_if(prefixes.begin(), prefixes.end(), [&](const auto& p) {
            return p[1] == n[1] && p[2] == n[2];
        });
        if (match != prefixes.end()) {
            n[0] = (*match)[0];
        } else {
            switch (n[1]) {
            case 'C':
            case 'S':
                n[0] = 'D';
                break;
            case 'I':
            case 'R':
                n[0] = 'C';
                break;
            case 'M':
                n[0] = 'I';
                break;
            case 'T':
                n[0] = 'S';
                break;
            case 'V':
                n[0] = 'M';
                break;
            default:
                n[0] = 'P';
                break;
            }
        }
    } else {
        const std::array<Byte, 3> prefix{n[0], n[1], n[2]};
        for (auto& p : prefixes) {
            if (p == prefix) {
                break;
            }
            if (p[0] == ' ') {
                p = prefix;
                break;
            }
        }
    }
    entry.File_Sector = firstUnit;
    entry.File_Date = std::max(writeStamp, createStamp);
    return entry;
}

namespace {

bool EntryBefore(const TFileEntry& a, const TFileEntry& b) {
    if (a.File_Sector != b.File_Sector) {
        return a.File_Sector < b.File_Sector;
    }
    return a.File_Date < b.File_Date;
}

// The name an entry gives a found file: its bytes 0 to 7, blanks trimmed at both ends, a dot
// and its extension e (upper case, no trailing blanks); empty when that is not a short file
// name (path characters, control bytes, blanks inside, lower-case letters, bytes from 0x80 up).
std::string EntryFileName(const TFileEntry& entry, const std::string& e) {
    std::string base(entry.File_Name.begin(), entry.File_Name.begin() + 8);
    base.erase(base.find_last_not_of(' ') + 1);
    base.erase(0, std::min(base.find_first_not_of(' '), base.size()));
    const std::string name = base + "." + e;
    return IsShortFileName(name) ? name : std::string();
}

} // namespace

// 1. Entries whose name is no short file name are passed over; of the others, the one sorted
//    last at the image's unit names it.
// 2. A name another image of the list has, or is given first, leaves the image its own name.
void MergeFileNames(std::vector<TFileEntry>& entries, std::vector<TImageInfo>& images,
                    Integer numImage) {
    // Entries with the same unit and date keep the order in which the directories were read.
    std::stable_sort(entries.begin(), entries.end(), EntryBefore);
    const auto count =
        std::min<std::size_t>(images.size(), numImage < 0 ? 0 : static_cast<std::size_t>(numImage));
    std::multiset<std::string> kept; // the names of the images not renamed yet
    for (std::size_t j = 0; j < count; ++j) {
        kept.insert(ImageFileNameText(images[j].FileName));
    }
    std::set<std::string> given;
    for (std::size_t j = 0; j < count; ++j) {
        TImageInfo& image = images[j];
        const std::string own = ImageFileNameText(image.FileName);
        kept.erase(kept.find(own));
        const std::string t = own.substr(std::min<std::size_t>(9, own.size()));
        TFileEntry probe;
        probe.File_Sector = image.FirstCluster;
        auto it = std::lower_bound(
            entries.begin(), entries.end(), probe,
            [](const TFileEntry& a, const TFileEntry& b) { return a.File_Sector < b.File_Sector; });
        std::string name;
        for (; it != entries.end() && it->File_Sector == image.FirstCluster; ++it) {
            std::string e;
            for (std::size_t k = 8; k < 11; ++k) {
                const Byte b = it->File_Name[k];
                e.push_back(static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b));
            }
            e.erase(e.find_last_not_of(' ') + 1);
            const bool match = e == t || (t == "JPG" && e == "THM") || (t == "MOV" && e == "QT");
            const std::string merged = match ? EntryFileName(*it, e) : std::string();
            if (!merged.empty()) {
                name = merged;
            }
        }
        if (!name.empty() && !given.contains(name) && !kept.contains(name)) {
            image.FileName = MakeImageFileName(name);
        }
        given.insert(ImageFileNameText(image.FileName));
    }
}

} // namespace pixmend
