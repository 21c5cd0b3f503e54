// Volumes made and read by the system's FAT tools (mkfs.fat and mtools), the tests' referees.
#pragma once

#include "base/Types.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pixmend::test {

// Runs a program found on PATH with its output discarded; its exit status, or -1 when it
// could not be started.
int RunTool(const std::vector<std::string>& args);

// mkfs.fat -C image with the given options over kib KiB; true when it succeeded.
bool MakeFatVolume(const std::filesystem::path& image, const std::vector<std::string>& options,
                   Cardinal kib);
// Creates a folder on the volume ("::/DCIM").
bool MakeVolumeFolder(const std::filesystem::path& image, const std::string& folder);
// Copies bytes into the volume as the file volumePath ("::/DCIM/IMG_0001.JPG").
bool CopyToVolume(const std::filesystem::path& image, const std::vector<Byte>& bytes,
                  const std::string& volumePath);
// Deletes a file of the volume.
bool DeleteFromVolume(const std::filesystem::path& image, const std::string& volumePath);
// A folder for volume images, removed with the object: in memory (/dev/shm) where the system
// has one, since the drive layer writes through to the medium one cluster at a time.
class TScratchFolder {
public:
    TScratchFolder();
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Root() const { return fRoot; }

private:
    std::filesystem::path fRoot;
};

// A digest of a file's bytes, read piece by piece: large images are never held in memory whole.
std::uint64_t FileDigest(const std::filesystem::path& file);
// The first count bytes of a file, and writing bytes over its start in place.
std::vector<Byte> ReadFileHead(const std::filesystem::path& file, std::size_t count);
void WriteFileHead(const std::filesystem::path& file, const std::vector<Byte>& bytes);

// Every file of the volume by its path below the root ("DCIM/IMG_0001.JPG"), read with mcopy;
// empty when the volume cannot be read.
std::map<std::string, std::vector<Byte>> VolumeFiles(const std::filesystem::path& image);

} // namespace pixmend::test
