// Temporary folder trees for tests of folder walks.
#include "base/tests/support/TempTree.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace pixmend::test {

namespace fs = std::filesystem;

// Builds real files, folders, links, FIFOs and sockets below a unique new root, so that tests can
// walk an actual file system. The constructor lets mkdtemp fill in the X characters in place,
// which is why the pattern is a mutable string, and keeps the result in fRoot. The creating
// methods take a path relative to that root, make missing parent folders, return the full path and
// throw on failure. The destructor closes the sockets and then removes the tree.
TTempTree::TTempTree() {
    std::string pattern = (fs::temp_directory_path() / "pixmend-tree-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    fRoot = pattern;
}

TTempTree::~TTempTree() {
    for (const int fd : fSockets) {
        ::close(fd);
    }
    std::error_code ec;
    // The error_code form does not report a failed removal by throwing, which would end the
    // program if it left a destructor.
    fs::remove_all(fRoot, ec);
}

fs::path TTempTree::File(const std::string& rel, const std::vector<Byte>& bytes) {
    const fs::path p = fRoot / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
    return p;
}

fs::path TTempTree::File(const std::string& rel, const std::string& text) {
    return File(rel, std::vector<Byte>(text.begin(), text.end()));
}

fs::path TTempTree::SparseFile(const std::string& rel, Int64 size) {
    const fs::path p = File(rel);
    // File has just made the file empty, so truncate extends it to the wanted size.
    if (::truncate(p.c_str(), static_cast<off_t>(size)) != 0) {
        throw std::system_error(errno, std::generic_category(), "truncate");
    }
    return p;
}

fs::path TTempTree::Folder(const std::string& rel) {
    const fs::path p = fRoot / rel;
    fs::create_directories(p);
    return p;
}

fs::path TTempTree::Symlink(const std::string& rel, const fs::path& target) {
    const fs::path p = fRoot / rel;
    fs::create_directories(p.parent_path());
    // The target is stored as given and need not exist, so dangling links can be made too.
    fs::create_symlink(target, p);
    return p;
}

fs::path TTempTree::Fifo(const std::string& rel) {
    const fs::path p = fRoot / rel;
    fs::create_directories(p.parent_path());
    if (::mkfifo(p.c_str(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), "mkfifo");
    }
    return p;
}

fs::path TTempTree::Socket(const std::string& rel) {
    const fs::path p = fRoot / rel;
    fs::create_directories(p.parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    // Recorded before the steps that can throw, so the destructor closes the descriptor even when
    // the path is too long or bind fails.
    fSockets.push_back(fd);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string name = p.string();
    // A name that exactly fills sun_path is refused as well, because the copy below includes the
    // terminating zero.
    if (name.size() >= sizeof(addr.sun_path)) {
        throw std::runtime_error("socket path too long: " + name);
    }
    std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        throw std::system_error(errno, std::generic_category(), "bind");
    }
    return p;
}

std::string TTempTree::Relative(const std::string& fullName) const {
    // The trailing slash keeps a sibling such as "root2/a" from passing as a path below "root".
    const std::string root = fRoot.string() + "/";
    if (fullName.compare(0, root.size(), root) == 0) {
        return fullName.substr(root.size());
    }
    return fullName;
}

} // namespace pixmend::test
