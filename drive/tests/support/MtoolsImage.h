// A FAT volume image made with mkfs.fat and changed with mtools, so that tests see the layout
// those tools write.
#pragma once

#include "base/Types.h"
#include "base/tests/support/TempTree.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pixmend::test {

class TMtoolsImage {
public:
    // mkfs.fat -C <mkfsOptions> over an image of sizeKiB KiB; Ok() tells whether it worked.
    TMtoolsImage(const std::string& mkfsOptions, Cardinal sizeKiB);

    [[nodiscard]] bool Ok() const { return fOk; }
    [[nodiscard]] const std::filesystem::path& Path() const { return fImage; }
    // Writes a file into the root folder (mcopy); false when the tool fails.
    bool Copy(const std::string& name, const std::vector<Byte>& bytes);
    // Deletes a file of the root folder (mdel); false when the tool fails.
    bool Delete(const std::string& name);

private:
    bool Run(const std::string& command);

    TTempTree fTree;
    std::filesystem::path fImage;
    bool fOk = false;
};

} // namespace pixmend::test
