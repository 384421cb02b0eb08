/*
 * Turns POSIX descriptor calls into the client's read results. Open and FromDescriptor both give
 * the descriptor to a shared File, which owns it from then on. Close sets it to -1, after which
 * Read, ReadAt, Seek and a second Close fail with EBADF.
 */
#include "s3client/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dorvu::s3 {

Result<std::shared_ptr<File>> File::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  return std::shared_ptr<File>(new File(fd, path));
}

std::shared_ptr<File> File::FromDescriptor(int fd, std::string name) {
  return std::shared_ptr<File>(new File(fd, std::move(name)));
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

io::ReadResult File::Read(char* buf, size_t len) {
  if (fd_ < 0) return {0, PathError("read", name_, EBADF)};
  // Answered early, because read would return 0 for a zero length and look like end of file.
  if (len == 0) return {0, Error()};
  for (;;) {
    ssize_t n = ::read(fd_, buf, len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {0, PathError("read", name_, errno)};
    if (n == 0) return {0, Eof()};
    return {static_cast<size_t>(n), Error()};
  }
}

// Loops because pread may return fewer bytes than asked, so a short count comes with Eof or an
// error. With len 10 at offset 100, a first pread of 6 makes the next ask for 4 at 106.
io::ReadResult File::ReadAt(char* buf, size_t len, int64_t off) {
  if (fd_ < 0) return {0, PathError("read", name_, EBADF)};
  if (off < 0) return {0, Error::New("read " + name_ + ": negative offset")};
  size_t got = 0;
  while (got < len) {
    ssize_t n = ::pread(fd_, buf + got, len - got, static_cast<off_t>(off + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {got, PathError("read", name_, errno)};
    if (n == 0) return {got, Eof()};
    got += static_cast<size_t>(n);
  }
  return {got, Error()};
}

Result<int64_t> File::Seek(int64_t offset, io::Whence whence) {
  if (fd_ < 0) return PathError("seek", name_, EBADF);
  int w = whence == io::Whence::kStart ? SEEK_SET : whence == io::Whence::kCurrent ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(fd_, static_cast<off_t>(offset), w);
  if (pos < 0) return PathError("seek", name_, errno);
  return static_cast<int64_t>(pos);
}

Error File::Close() {
  if (fd_ < 0) return PathError("close", name_, EBADF);
  int fd = fd_;
  // Cleared before the close call, so the destructor cannot close the same number again after a
  // failure.
  fd_ = -1;
  if (::close(fd) != 0) return PathError("close", name_, errno);
  return Error();
}

Result<int64_t> File::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return PathError("stat", name_, errno);
  return static_cast<int64_t>(st.st_size);
}

}  // namespace dorvu::s3
