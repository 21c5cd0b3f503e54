// Volumes made and read by the system's FAT tools (mkfs.fat and mtools).
#include "drive/tests/support/FatTools.h"

#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

// Runs mkfs.fat and mtools as child processes to make, change and read FAT volumes, and adds
// helpers for scratch folders and file bytes. The volume functions build an argument list for
// RunTool and take exit status 0 as success. File contents pass through temporary trees, because
// mcopy works on files. The environment declared here is handed to each child, which is how the
// mtools setting reaches it.
extern char** environ;

namespace pixmend::test {

// Waits for the tool and returns its exit status, or -1 if it could not be started or did not exit
// normally. The first argument is the program, looked up on the PATH, so args must not be empty.
int RunTool(const std::vector<std::string>& args) {
    // mtools checks a volume's geometry against a floppy's unless told not to.
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // The argument array must end with a null pointer. The other pointers refer to the strings in
    // args, which outlive the call.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tools' messages are discarded, so the exit status is the only sign of failure.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool MakeFatVolume(const std::filesystem::path& image, const std::vector<std::string>& options,
                   Cardinal kib) {
    std::vector<std::string> args = {"mkfs.fat", "-C"};
    // Options go before the image name and the size, which are positional; the size counts blocks
    // of 1024 bytes.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(image.string());
    args.push_back(std::to_string(kib));
    return RunTool(args) == 0;
}

bool MakeVolumeFolder(const std::filesystem::path& image, const std::string& folder) {
    return RunTool({"mmd", "-i", image.string(), folder}) == 0;
}

bool CopyToVolume(const std::filesystem::path& image, const std::vector<Byte>& bytes,
                  const std::string& volumePath) {
    // The tree must stay in scope until RunTool has waited for mcopy, which reads the source file
    // from it.
    TTempTree tree;
    const auto source = tree.File("source", bytes);
    return RunTool({"mcopy", "-o", "-i", image.string(), source.string(), volumePath}) == 0;
}

bool DeleteFromVolume(const std::filesystem::path& image, const std::string& volumePath) {
    return RunTool({"mdel", "-i", image.string(), volumePath}) == 0;
}

TScratchFolder::TScratchFolder() {
    std::error_code ec;
    const std::filesystem::path memory = "/dev/shm";
    // Prefers the memory-backed folder when it exists and is writable. The error-code overload
    // turns a failed check into false instead of an exception.
    const auto parent = std::filesystem::is_directory(memory, ec) && ::access("/dev/shm", W_OK) == 0
                            ? memory
                            : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "pixmend-volume-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch folder in " + parent.string());
    }
    fRoot = pattern;
}

TScratchFolder::~TScratchFolder() {
    std::error_code ec;
    // The error-code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(fRoot, ec);
}

std::uint64_t FileDigest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> piece(1 << 20);
    std::uint64_t digest = 0;
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        // Multiplying before adding makes the order of the pieces count. std::hash promises equal
        // results only within one run, so digests are for comparing, not for storing.
        digest = digest * 1099511628211ull +
                 std::hash<std::string_view>{}(std::string_view(piece.data(), got));
    }
    return digest;
}

std::vector<Byte> ReadFileHead(const std::filesystem::path& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    std::vector<Byte> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // A file shorter than count gives only the bytes it has, and one that cannot be opened gives
    // none.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteFileHead(const std::filesystem::path& file, const std::vector<Byte>& bytes) {
    // Opening for both reading and writing keeps the existing contents, so only the head is
    // replaced; the file must already exist.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::map<std::string, std::vector<Byte>> VolumeFiles(const std::filesystem::path& image) {
    TTempTree tree;
    std::map<std::string, std::vector<Byte>> files;
    // No shell is involved, so mcopy itself expands the star. A failed copy returns an empty map,
    // the same as a volume without files.
    if (RunTool({"mcopy", "-s", "-n", "-i", image.string(), "::/*", tree.RootString()}) != 0) {
        return files;
    }
    for (const auto& item : std::filesystem::recursive_directory_iterator(tree.Root())) {
        if (item.is_regular_file()) {
            // Keys are paths relative to the volume root; folders get no entry of their own.
            files[std::filesystem::relative(item.path(), tree.Root()).string()] =
                ReadFileBytes(item.path());
        }
    }
    return files;
}

} // namespace pixmend::test
