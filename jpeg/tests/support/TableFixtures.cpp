// Fixtures for the table and component tests.
#include "jpeg/tests/support/TableFixtures.h"

#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "jpeg/BulkRecover.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pixmend::test {

namespace {

// Makes and changes JPEG files for table and component tests. FirstSegment finds headers by
// walking segment lengths, and RenumberComponents uses it to rewrite the same ids in the frame and
// the scan header. RunJpegTool and RepairedMainImage instead write their input to a temporary tree
// and return what an external tool or the folder scanner makes of it. Positions are signed so that
// -1 can mean not found, and At turns a valid one into an index.
std::size_t At(Int64 pos) {
    return static_cast<std::size_t>(pos);
}

} // namespace

Int64 FirstSegment(std::span<const Byte> file, Byte code) {
    const auto size = static_cast<Int64>(file.size());
    Int64 pos = 2;
    while (pos + 3 < size && file[At(pos)] == 0xFF) {
        // Tested before the SOS stop, so a search for DA itself succeeds.
        if (file[At(pos + 1)] == code) {
            return pos;
        }
        if (file[At(pos + 1)] == 0xDA) {
            return -1;
        }
        pos += 2 + (Int64{file[At(pos + 2)]} << 8) + file[At(pos + 3)];
    }
    return -1;
}

std::vector<Byte> RenumberComponents(std::vector<Byte> file, const std::array<Byte, 3>& ids) {
    const Int64 sof = FirstSegment(file, 0xC0);
    const Int64 sos = FirstSegment(file, 0xDA);
    // Nine bytes of frame components start at sof + 10 and six bytes of scan components at sos +
    // 5. If either is missing, including when the frame is not SOF0, the file comes back
    // unchanged.
    if (sof < 0 || sos < 0 || At(sof + 19) > file.size() || At(sos + 11) > file.size()) {
        return file;
    }
    std::array<Byte, 3> old{};
    for (std::size_t c = 0; c < 3; ++c) {
        old[c] = file[At(sof + 10) + 3 * c];
        file[At(sof + 10) + 3 * c] = ids[c];
    }
    const std::size_t count = file[At(sos + 4)];
    for (std::size_t s = 0; s < count && s < 3; ++s) {
        Byte& id = file[At(sos + 5) + 2 * s];
        for (std::size_t c = 0; c < 3; ++c) {
            if (id == old[c]) {
                id = ids[c];
                // Stops after one replacement, as the new id may equal another old one. Going from
                // 1, 2, 3 to 2, 3, 1, a 1 becomes 2 and would otherwise be matched again and
                // become 3.
                break;
            }
        }
    }
    return file;
}

std::optional<std::vector<Byte>>
RunJpegTool(const std::string& tool, const std::string& options, std::span<const Byte> input,
            const std::vector<std::pair<std::string, std::string>>& extraFiles) {
    TTempTree tree;
    std::string args = options;
    for (const auto& [name, text] : extraFiles) {
        const std::string path = tree.File(name, text).string();
        // Replaces each occurrence of the placeholder with the quoted path, so options must not
        // put quotes around it themselves.
        for (auto at = args.find("{" + name + "}"); at != std::string::npos;
             at = args.find("{" + name + "}")) {
            args.replace(at, name.size() + 2, "'" + path + "'");
        }
    }
    const auto in = tree.File("in", std::vector<Byte>(input.begin(), input.end()));
    const auto out = tree.Root() / "out";
    const std::string command =
        tool + " " + args + " -outfile '" + out.string() + "' '" + in.string() + "' 2>/dev/null";
    // A zero exit status is not enough; the output file must exist as well before it is read.
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(out)) {
        return std::nullopt;
    }
    return ReadFileBytes(out);
}

std::vector<Byte> RepairedMainImage(std::span<const Byte> buf) {
    TTempTree tree;
    const auto file = tree.File("image.jpg", std::vector<Byte>(buf.begin(), buf.end()));
    TBulkRecover scanner;
    const TBulkImageInfo info = scanner.GetAnImage(file.string(), true, false);
    if (info.MainImage == nullptr) {
        return {};
    }
    return {info.MainImage->Bytes().begin(), info.MainImage->Bytes().end()};
}

} // namespace pixmend::test
