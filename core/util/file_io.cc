/*
 * Reads whole files and replaces files through a hidden temporary sibling that is renamed over the
 * target, throwing corvex::Error with the system's error text on failure. FileDescriptor closes
 * descriptors on every exit path. writeFileAtomically resolves a link, creates the temporary,
 * writes, copies permissions, flushes, closes and renames, in that order, and removes the
 * temporary if any step throws.
 */
#include "core/util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "core/util/error.h"

namespace corvex::util {
namespace {

[[noreturn]] void failWithErrno(int code) { throw Error(std::strerror(code)); }

// Closes a descriptor on every path out of a scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // Skips -1, so a descriptor already handed back by close(), or a failed open, is never closed
  // twice.
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the error a delayed write may surface only at close.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void writeAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop advances by what was written and
    // retries a call interrupted by a signal.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failWithErrno(errno);
    }
    done += static_cast<size_t>(n);
  }
}

std::filesystem::path resolveLinks(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a path that is itself a link is resolved; on any error the path is used as given.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    auto target = std::filesystem::weakly_canonical(path, ec);
    if (!ec) return target;
  }
  return path;
}

// Creates a new file beside the target; the kernel applies the umask to a new file's mode.
int createTemporaryBeside(const std::filesystem::path& target, std::string& temporary) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    // Two 32-bit random values give 16 hex digits, so b.pdf gets a sibling like .b.pdf.<16
    // digits>.tmp.
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    temporary = (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp")).string();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name collision is retried; any other failure returns -1 and leaves errno for the
    // caller.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::vector<uint8_t> readWholeFile(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) failWithErrno(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) failWithErrno(errno);
  // A directory opens for reading, so it is refused here.
  if (S_ISDIR(info.st_mode)) failWithErrno(EISDIR);
  std::vector<uint8_t> bytes;
  // The size only sizes the buffer; reading continues to end of file, so a file that grows or
  // reports no size is still read whole.
  if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<size_t>(info.st_size));
  uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      failWithErrno(errno);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

void writeFileAtomically(const std::filesystem::path& requested, std::span<const uint8_t> bytes) {
  const std::filesystem::path target = resolveLinks(requested);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) failWithErrno(EISDIR);

  std::string temporary;
  FileDescriptor fd(createTemporaryBeside(target, temporary));
  if (fd.get() < 0) failWithErrno(errno);
  try {
    writeAll(fd.get(), bytes);
    // Permissions are copied before the rename, so the replaced file never appears with the
    // temporary's umask mode; 07777 keeps the permission and special bits and drops the type bits.
    if (exists && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) failWithErrno(errno);
    if (::fsync(fd.get()) != 0) failWithErrno(errno);
    if (fd.close() != 0) failWithErrno(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) failWithErrno(errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

}  // namespace corvex::util
