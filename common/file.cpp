#include "common/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dorvu {

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Whether `name` in the folder `dirfd` is a symbolic link.
bool IsLink(int dirfd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The error of a failed open of `name` in `dirfd` that followed no link: a
// link is named as such, the kernel's ELOOP would not say it.
Error OpenError(const char* op, int dirfd, const std::string& name, const std::string& path, int err) {
  if (err == ELOOP || (err == ENOTDIR && IsLink(dirfd, name))) return Error::From(LinkRefused(op, path));
  return PathError(op, path, err);
}

// Writes `data` to the open file `fd` and closes it.
Error WriteAndClose(int fd, const std::string& path, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return PathError("write", path, err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return PathError("close", path, errno);
  return Error();
}

// Opens `name` in `dirfd` (AT_FDCWD: `name` is a path) for writing, created
// or truncated; with `refuse_link`, a link there is not followed and a pipe
// without a reader does not block.
Result<int> OpenForWriting(int dirfd, const std::string& name, const std::string& path, mode_t mode,
                           bool refuse_link) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (refuse_link) flags |= O_NOFOLLOW | O_NONBLOCK;
  int fd = ::openat(dirfd, name.c_str(), flags, mode);
  if (fd < 0) {
    int err = errno;
    if (!refuse_link) return PathError("open", path, err);
    return OpenError("open", dirfd, name, path, err);
  }
  if (refuse_link) {
    // Writes wait as usual; only the open was not to.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
      int err = errno;
      ::close(fd);
      return PathError("open", path, err);
    }
  }
  return fd;
}

}  // namespace

Error WriteFile(const std::string& path, std::string_view data, mode_t mode, LastLink last) {
  Result<int> fd = OpenForWriting(AT_FDCWD, path, path, mode, last == LastLink::kRefuse);
  if (!fd.ok()) return fd.error();
  return WriteAndClose(*fd, path, data);
}

Result<Folder> Folder::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  return Folder(fd, path);
}

Folder::Folder(Folder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Folder> Folder::Sub(const std::string& rel) const {
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return PathError("open", path_, errno);
  Folder cur(fd, path_);
  for (size_t start = 0; start < rel.size();) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string name = rel.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    const std::string path = Join(cur.path_, name);
    // ".." would leave the folder: not a way this walk takes.
    if (name == "..") return PathError("open", path, EINVAL);
    int next = ::openat(cur.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return OpenError("open", cur.fd_, name, path, errno);
    cur = Folder(next, path);
  }
  return cur;
}

Error Folder::MakeFolder(const std::string& name, mode_t mode) const {
  const std::string path = Join(path_, name);
  if (::mkdirat(fd_, name.c_str(), mode) == 0) return Error();
  int err = errno;
  if (err != EEXIST) return PathError("mkdir", path, err);
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return PathError("mkdir", path, errno);
  if (S_ISLNK(st.st_mode)) return Error::From(LinkRefused("mkdir", path));
  if (!S_ISDIR(st.st_mode)) return PathError("mkdir", path, ENOTDIR);
  return Error();
}

Error Folder::WriteFile(const std::string& name, std::string_view data, mode_t mode) const {
  const std::string path = Join(path_, name);
  Result<int> fd = OpenForWriting(fd_, name, path, mode, true);
  if (!fd.ok()) return fd.error();
  return WriteAndClose(*fd, path, data);
}

}  // namespace dorvu
