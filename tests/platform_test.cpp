// The platform layer on the system it was built for (POSIX under ctest, Windows under Wine):
// the calls the load, the temporary file of rows and the settings make.
#include "platform.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "testutil.h"

namespace osmerin {
namespace {

using testing::TempDir;

// Names a user may give: spaces, letters outside any one ANSI code page.
const char* const kNames[] = {"plain.xml", "with space.xml", "员工-ü.xml", "данные.xml"};

// The file is written through the standard stream and read back through the platform calls, so a
// name converted differently on either side shows as a missing file or a wrong size.
TEST(Platform, OpensReadsAndSizesFilesByTheirUtf8Names) {
  TempDir dir;
  for (const char* name : kNames) {
    const std::string path = dir.path(name);
    {
      // The inner block closes the stream before the size is asked; otherwise the bytes could
      // still sit in its buffer.
      std::ofstream out(platform::FilePath(path), std::ios::binary);
      out << "<r>" << name << "</r>";
    }
    const std::string expected = std::string("<r>") + name + "</r>";
    ASSERT_EQ(platform::RegularFileSize(path), expected.size()) << name;
    const int fd = platform::OpenForReading(path);
    ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
    const platform::FileInfo info = platform::DescribeFile(fd);
    EXPECT_EQ(info.kind, platform::FileKind::Regular) << name;
    EXPECT_EQ(info.size, expected.size()) << name;
    // Eight bytes more than the file holds, so the count must come from the file and not from the
    // buffer: plain.xml gives 16 bytes of content and a buffer of 24.
    std::string got(expected.size() + 8, '\0');
    const long n = platform::ReadSome(fd, got.data(), got.size());
    ASSERT_EQ(n, static_cast<long>(expected.size())) << name;
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, expected);
    // The first read left the descriptor at the end, where the answer is 0 and not a negative
    // error.
    EXPECT_EQ(platform::ReadSome(fd, got.data(), got.size()), 0) << "the end, " << name;
    platform::CloseFile(fd);
  }
}

TEST(Platform, AFolderOrAMissingFileDoesNotOpen) {
  TempDir dir;
  std::filesystem::create_directory(platform::FilePath(dir.path("sub")));
  errno = 0;
  // Either outcome passes: the folder opens and is described as a folder, or the open fails with
  // EISDIR.
  if (const int fd = platform::OpenForReading(dir.path("sub")); fd >= 0) {
    EXPECT_EQ(platform::DescribeFile(fd).kind, platform::FileKind::Folder);
    platform::CloseFile(fd);
  } else {
    EXPECT_EQ(errno, EISDIR);
  }
  // Cleared again so that ENOENT can only come from the next call.
  errno = 0;
  EXPECT_EQ(platform::OpenForReading(dir.path("absent.xml")), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(platform::RegularFileSize(dir.path("sub")));
  EXPECT_FALSE(platform::RegularFileSize(dir.path("absent.xml")));
}

// The temporary file of rows: blocks written and read back at their offsets, out of order, and
// the file gone once closed.
TEST(Platform, TemporaryFileTakesPositionedWritesAndReadsAndLeavesNothing) {
  TempDir dir;
  const std::string folder = dir.path("");
  const int fd = platform::OpenTemporaryFile(folder);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string a(70000, 'a'), b = "second block", c(5, 'c');
  // The second block goes in first, at offset 70000 of an empty file, so a write that appended
  // instead of using its offset would misplace it.
  ASSERT_EQ(platform::WriteAt(fd, b.data(), b.size(), a.size()), static_cast<long>(b.size()));
  ASSERT_EQ(platform::WriteAt(fd, a.data(), a.size(), 0), static_cast<long>(a.size()));
  ASSERT_EQ(platform::WriteAt(fd, c.data(), c.size(), a.size() + b.size()),
            static_cast<long>(c.size()));
  std::string got(b.size(), '\0');
  ASSERT_EQ(platform::ReadAt(fd, got.data(), got.size(), a.size()), static_cast<long>(b.size()));
  EXPECT_EQ(got, b);
  got.assign(10, '\0');
  // This read straddles two blocks: from 69995 it takes the last five letters of the first and
  // five of the second.
  ASSERT_EQ(platform::ReadAt(fd, got.data(), got.size(), a.size() - 5), 10);
  EXPECT_EQ(got, "aaaaasecon");
  // The blocks are 70000, 12 and 5 bytes long, so offset 70017 is exactly the end.
  EXPECT_EQ(platform::ReadAt(fd, got.data(), got.size(), a.size() + b.size() + c.size()), 0)
      << "past the end";
  platform::SyncData(fd);
  platform::CloseFile(fd);
  std::size_t left = 0;
  // Counted only after the close; whether the file has a visible name while open is left
  // unchecked.
  for (const auto& entry : std::filesystem::directory_iterator(platform::FilePath(folder))) {
    (void)entry;
    ++left;
  }
  EXPECT_EQ(left, 0u) << "the temporary file stays behind";
}

TEST(Platform, TemporaryFileInAFolderThatIsNotThereFails) {
  TempDir dir;
  errno = 0;
  EXPECT_EQ(platform::OpenTemporaryFile(dir.path("absent")), -1);
  // The exact code is left open; a failure only has to set one.
  EXPECT_NE(errno, 0);
}

// Wine keeps no access list of a file: it shows one made from the file's POSIX mode.
bool underWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function, while that of Windows does not.
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

TEST(Platform, SettingsFileIsNarrowedToItsOwner) {
  TempDir dir;
  for (const char* name : kNames) {
    const std::string path = dir.path(std::string("settings ") + name);
    ASSERT_TRUE(platform::RestrictToOwner(path)) << name << ": " << std::strerror(errno);
    EXPECT_TRUE(std::filesystem::exists(platform::FilePath(path))) << "made when missing";
    if (!underWine()) EXPECT_FALSE(platform::OpenToOthers(path)) << name;
  }
  // A missing file is made, but not a missing folder above it.
  EXPECT_FALSE(platform::RestrictToOwner(dir.path("absent/settings.ini")));
}

TEST(Platform, PagesAreZeroedAndWritable) {
  // One byte must be rounded up to at least 4096, one full page may stay as it is, and 5 MiB spans
  // 1280 such pages.
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{5} << 20}) {
    const platform::Pages pages = platform::MapPages(bytes, true);
    ASSERT_NE(pages.data, nullptr);
    ASSERT_GE(pages.size, bytes);
    EXPECT_EQ(pages.size % 4096, 0u);
    EXPECT_EQ(pages.data[0], 0);
    // For the one-byte request this lies beyond what was asked for, so the rounded-up rest must be
    // zeroed and writable too.
    EXPECT_EQ(pages.data[pages.size - 1], 0);
    pages.data[pages.size - 1] = 7;
    platform::UnmapPages(pages);
  }
}

// The figures the load's bounds are taken from.
TEST(Platform, MachineFiguresAreThere) {
  EXPECT_GT(platform::PeakMemoryKb(), 0);
  // The bound is 16 MiB.
  EXPECT_GT(platform::PhysicalMemoryBytes(), std::uint64_t{1} << 24);
  TempDir dir;
  const std::optional<std::uint64_t> free = platform::FreeSpaceBytes(dir.path(""));
  // An assertion that stops the test, because the next line dereferences the value.
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(platform::FreeSpaceBytes(dir.path("absent/folder")));
}

}  // namespace
}  // namespace osmerin
