#include "platform/foundation/Files.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

Error filesError(int errnoValue, const std::string& step, const std::filesystem::path& path) {
  return Error{std::string(kFilesDomain), errnoValue,
               step + " \"" + path.string() + "\": " + std::strerror(errnoValue)};
}

// Closes a descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it.
  void release() { fd_ = -1; }
  // Closes now and reports the result, since close can surface a delayed write error.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

std::string randomSuffix();

// A hidden sibling name that never exceeds the file system's name limit, so any name that
// can be written at all can be written atomically.
std::string temporaryName(const std::string& finalName) {
  constexpr std::size_t kNameMax = 255;
  constexpr std::size_t kDecoration = 1 + 5 + 10;  // ".", ".tmp-", the random suffix
  std::string name = ".";
  name.append(finalName, 0, std::min(finalName.size(), kNameMax - kDecoration));
  name += ".tmp-";
  name += randomSuffix();
  return name;
}

std::string randomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string out;
  for (int i = 0; i < 10; ++i) out.push_back(kAlphabet[pick(device)]);
  return out;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

Result<void> writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
  if (path.filename().empty()) return Result<void>::failure(filesError(EISDIR, "write", path));
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();

  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / temporaryName(path.filename().string());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return Result<void>::failure(filesError(errno, "create a temporary file for", path));
  }
  if (fd < 0) return Result<void>::failure(filesError(EEXIST, "create a temporary file for", path));

  FileDescriptor file(fd);
  auto fail = [&](const std::string& step) {
    const int saved = errno;
    if (file.valid()) file.close();
    ::unlink(temporary.c_str());
    return Result<void>::failure(filesError(saved, step, path));
  };
  if (!writeAll(file.get(), data.data(), data.size())) return fail("write");
  if (::fsync(file.get()) != 0) return fail("flush");
  if (file.close() != 0) return fail("close");
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename onto");

  // Flush the folder too, so the rename itself survives a power loss. Some file systems refuse
  // fsync on a folder; the file is already in place, so that is not a failure.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) ::fsync(directory.get());
  return Result<void>::success();
}

Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view text) {
  return writeFileAtomically(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<int> openRegularFileForReading(const std::filesystem::path& path) {
  using R = Result<int>;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return R::failure(filesError(errno, "open", path));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return R::failure(filesError(errno, "inspect", path));
  if (S_ISDIR(info.st_mode)) return R::failure(filesError(EISDIR, "read", path));
  if (!S_ISREG(info.st_mode)) return R::failure(filesError(EINVAL, "read (not a regular file)", path));
  // Back to blocking reads, which a regular file never waits on anyway.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return R::failure(filesError(errno, "open", path));
  const int fd = file.get();
  file.release();
  return R::success(fd);
}

Result<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  using R = Result<std::vector<std::uint8_t>>;
  auto opened = GLOAM_TRY(openRegularFileForReading(path));
  FileDescriptor file(opened);

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return R::failure(filesError(errno, "inspect", path));
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    return R::failure(filesError(EFBIG, "read (over the size limit)", path));
  }

  // The size from fstat is only a hint (pseudo files report 0, a file may grow), so read until the
  // end, never keeping more than maxBytes.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return R::failure(filesError(errno, "read", path));
    }
    if (got == 0) break;
    if (static_cast<std::uint64_t>(got) > maxBytes - bytes.size()) {
      return R::failure(filesError(EFBIG, "read (over the size limit)", path));
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return R::success(std::move(bytes));
}

Result<std::string> readTextFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  auto bytes = GLOAM_TRY(readFile(path, maxBytes));
  return Result<std::string>::success(std::string(bytes.begin(), bytes.end()));
}

Result<void> createDirectories(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return Result<void>::failure(filesError(error.value(), "create the folder", path));
  if (!std::filesystem::is_directory(path, error)) {
    return Result<void>::failure(filesError(ENOTDIR, "create the folder", path));
  }
  return Result<void>::success();
}

std::filesystem::path partialPathFor(const std::filesystem::path& path) {
  std::string name(1, '.');
  name += path.stem().string();
  name += ".partial-";
  name += std::to_string(::getpid());
  name += path.extension().string();
  return path.parent_path() / name;
}

}  // namespace platform
