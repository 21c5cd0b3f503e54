// FAT volume images made with mkfs.fat and changed with mtools.
#include "drive/tests/support/MtoolsImage.h"

#include <cstdlib>

namespace pixmend::test {

namespace {

// Drives mkfs.fat and mtools through the shell: each operation builds a command line, and Run
// turns its exit status into a bool.
std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

} // namespace

// The options stay unquoted so that the shell splits them into separate arguments.
TMtoolsImage::TMtoolsImage(const std::string& mkfsOptions, Cardinal sizeKiB)
    : fImage(fTree.Root() / "volume.img") {
    fOk = Run("mkfs.fat -C " + mkfsOptions + " " + Quoted(fImage) + " " + std::to_string(sizeKiB));
}

bool TMtoolsImage::Copy(const std::string& name, const std::vector<Byte>& bytes) {
    const auto source = fTree.File("files/" + name, bytes);
    // With -o mcopy overwrites an existing file instead of asking.
    return Run("mcopy -o -i " + Quoted(fImage) + " " + Quoted(source) + " ::/" + name);
}

bool TMtoolsImage::Delete(const std::string& name) {
    return Run("mdel -i " + Quoted(fImage) + " ::/" + name);
}

// The variable in front turns off mtools' own checks of the volume for this command.
bool TMtoolsImage::Run(const std::string& command) {
    const std::string line = "MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

} // namespace pixmend::test
