// A temporary folder tree for tests of folder walks, removed when the object goes.
#pragma once

#include "base/Types.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pixmend::test {

class TTempTree {
public:
    TTempTree();
    ~TTempTree();
    TTempTree(const TTempTree&) = delete;
    TTempTree& operator=(const TTempTree&) = delete;

    [[nodiscard]] const std::filesystem::path& Root() const { return fRoot; }
    [[nodiscard]] std::string RootString() const { return fRoot.string(); }
    // Creates a file (and its folders) below the root with the given bytes.
    std::filesystem::path File(const std::string& rel, const std::vector<Byte>& bytes = {});
    std::filesystem::path File(const std::string& rel, const std::string& text);
    // Creates a file of the given size without writing its bytes (sparse, reads as zeros).
    std::filesystem::path SparseFile(const std::string& rel, Int64 size);
    std::filesystem::path Folder(const std::string& rel);
    std::filesystem::path Symlink(const std::string& rel, const std::filesystem::path& target);
    std::filesystem::path Fifo(const std::string& rel);
    std::filesystem::path Socket(const std::string& rel);
    // The path below the root, with "/" (Filename "root/a/b.jpg" gives "a/b.jpg").
    [[nodiscard]] std::string Relative(const std::string& fullName) const;

private:
    std::filesystem::path fRoot;
    std::vector<int> fSockets;
};

} // namespace pixmend::test
