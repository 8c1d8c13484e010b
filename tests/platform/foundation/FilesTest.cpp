#include "platform/foundation/Files.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.h"

namespace {

using foundation_test::TempFolder;

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  // The directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Files, AtomicWriteCreatesAndReplacesLeavingNoTemporaryFile) {
  TempFolder folder;
  const auto path = folder / "manifest.json";
  ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("first version")).ok());
  ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("second")).ok());

  auto text = platform::readTextFile(path, 1024);
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_EQ(text.value(), "second");
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"manifest.json"});
}

TEST(Files, AtomicWriteTakesNamesUpToTheFileSystemLimit) {
  TempFolder folder;
  // A name of 255 bytes is the usual limit on Linux file systems. A temporary name built by adding
  // a suffix to the target's name would exceed it, although the target itself is allowed.
  const std::string longest(255, 'n');
  ASSERT_TRUE(platform::writeFileAtomically(folder / longest, std::string_view("x")).ok());
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{longest});
  EXPECT_FALSE(platform::writeFileAtomically(folder / std::string(256, 'n'), std::string_view("x")).ok());
}

TEST(Files, AtomicWriteKeepsBinaryBytesAndEmptyFiles) {
  TempFolder folder;
  std::vector<std::uint8_t> bytes(300000);
  // i * 7 alone repeats after 256 bytes; adding i >> 9 shifts the pattern by one in each 512-byte
  // block, so a block that is repeated, lost or out of place changes the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  ASSERT_TRUE(platform::writeFileAtomically(folder / "a.bin", bytes).ok());
  EXPECT_EQ(platform::readFile(folder / "a.bin", bytes.size()).value(), bytes);

  ASSERT_TRUE(platform::writeFileAtomically(folder / "empty.bin", std::span<const std::uint8_t>{}).ok());
  auto empty = platform::readFile(folder / "empty.bin", 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
}

TEST(Files, AtomicWriteUsesTheUsualPermissions) {
  TempFolder folder;
  // The mask belongs to the whole process, so it is set to a known value and put back straight
  // after the write. With 022 a new file gets 0666 less the write bits of group and others, which
  // is 0644; a temporary file left at 0600 would fail here.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(platform::writeFileAtomically(folder / "shared.txt", std::string_view("x")).ok());
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "shared.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(Files, AtomicWriteFailureLeavesTheOldFileAndNoLitter) {
  TempFolder folder;
  const auto missing = folder / "no-such-folder" / "file.txt";
  auto result = platform::writeFileAtomically(missing, std::string_view("x"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().domain, "files");
  EXPECT_EQ(result.error().code, ENOENT);
  EXPECT_NE(result.error().message.find("file.txt"), std::string::npos);

  // A target that is a folder cannot be replaced by a file; the rename fails after the temporary
  // file was written, which must then be gone again.
  std::filesystem::create_directory(folder / "taken");
  std::filesystem::create_directory(folder / "taken" / "inside");
  auto onFolder = platform::writeFileAtomically(folder / "taken", std::string_view("data"));
  ASSERT_FALSE(onFolder.ok());
  // The listing covers only the top level, where a leftover temporary file beside the target would
  // appear as a second name.
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"taken"});
}

TEST(Files, ReadRefusesFilesOverTheLimitAndReportsErrno) {
  TempFolder folder;
  ASSERT_TRUE(platform::writeFileAtomically(folder / "ten.bin", std::string_view("0123456789")).ok());
  EXPECT_TRUE(platform::readFile(folder / "ten.bin", 10).ok());
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  auto tooBig = platform::readFile(folder / "ten.bin", 9);
  ASSERT_FALSE(tooBig.ok());
  EXPECT_EQ(tooBig.error().code, EFBIG);

  auto missing = platform::readFile(folder / "absent.bin", 100);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);

  auto directory = platform::readFile(folder.path(), 100);
  ASSERT_FALSE(directory.ok());
  // Linux lets a folder be opened for reading and reports EISDIR only at the read, so a successful
  // open proves nothing yet.
  EXPECT_EQ(directory.error().code, EISDIR);
}

TEST(Files, ReadRefusesAFifoOrDeviceWithoutWaitingForAWriter) {
  TempFolder folder;
  const std::filesystem::path fifo = folder / "mesh.vhmesh";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // A blocking open would wait for a writer for ever; should it, the test opens the other end to
  // let it go and fails instead of hanging.
  auto pending = std::async(std::launch::async, [&] {
    auto read = platform::readFile(fifo, 1 << 20);
    return read.ok() ? platform::Error{} : read.error();
  });
  if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    FAIL() << "reading a FIFO blocked";
  }
  const platform::Error fromFifo = pending.get();
  EXPECT_EQ(fromFifo.code, EINVAL);
  EXPECT_NE(fromFifo.message.find(fifo.string()), std::string::npos);

  auto device = platform::readFile("/dev/zero", 1 << 20);
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().code, EINVAL);

  auto opened = platform::openRegularFileForReading(fifo);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().code, EINVAL);
}

TEST(Files, ReadHonoursTheLimitOnFilesWithoutASize) {
  // Pseudo files report size 0; the limit must still hold while reading.
  auto small = platform::readFile("/proc/self/status", 1);
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.error().code, EFBIG);
  auto whole = platform::readFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(whole.ok());
  EXPECT_GT(whole.value().size(), 10u);
}

TEST(Files, CreateDirectoriesMakesParentsAndAcceptsExisting) {
  TempFolder folder;
  const auto deep = folder / "VornhollowKez/UGCBlueprints";
  ASSERT_TRUE(platform::createDirectories(deep).ok());
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(platform::createDirectories(deep).ok());

  ASSERT_TRUE(platform::writeFileAtomically(folder / "plain", std::string_view("x")).ok());
  // An existing folder counts as success, but a plain file of that name must not.
  EXPECT_FALSE(platform::createDirectories(folder / "plain").ok());
}

}  // namespace
