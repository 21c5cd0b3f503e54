// Memory stream: positions, growth and saving.
#include "base/MemoryStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pixmend {
namespace {

// Takes one stream through writes, seeks, a read and a shrink, where each step starts from the
// position the one before it left, and then saves another stream to a path that can be opened and
// to one that cannot.
TEST(MemoryStream, WriteGrowsReadStopsAtEndSeekClamps) {
    TMemoryStream s;
    const std::vector<Byte> data{1, 2, 3, 4};
    s.Write(data);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(s.Position(), 4);
    s.Seek(2);
    s.Write(data);
    EXPECT_EQ(s.Size(), 6);
    s.Seek(-5);
    EXPECT_EQ(s.Position(), 0);
    std::vector<Byte> out(10);
    EXPECT_EQ(s.Read(out), 6u);
    // The second write began at 2, so the stream holds 1 2 1 2 3 4 and its sixth byte is 4.
    EXPECT_EQ(out[5], 4);
    s.Seek(100);
    EXPECT_EQ(s.Position(), 6);
    s.SetSize(3);
    EXPECT_EQ(s.Position(), 3);
}

TEST(MemoryStream, SaveToFileReportsFailure) {
    const TMemoryStream s(std::vector<Byte>{0xFF, 0xD8});
    const auto dir = std::filesystem::temp_directory_path() / "pixmend_ms_test";
    std::filesystem::create_directories(dir);
    const auto file = dir / "a.jpg";
    ASSERT_TRUE(s.SaveToFile(file.string()));
    EXPECT_EQ(std::filesystem::file_size(file), 2u);
    // The folder in this path was never created, so the file cannot be opened.
    EXPECT_FALSE(s.SaveToFile((dir / "missing" / "b.jpg").string()));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace pixmend
