// Download of an object into a local file through a part file that a later
// call resumes.
//
// The part file is named after the object's entity tag (a tag that holds a
// path separator or a byte no entity tag may hold is refused before anything
// is made on disk), and every GET carries that tag as If-Match. An answer of
// another tag, or a range that does not continue the part file, is refused
// before a byte is written, so a part file only ever holds bytes of one
// version of the object. The status answer must state the object's length:
// the part file is locked while written (two downloads to one path cannot
// interleave), renamed only when it holds exactly that many bytes, and synced
// first.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "s3client/api.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

constexpr std::string_view kPartSuffix = ".part.vessa";

Error MkdirAll(const std::string& dir, mode_t mode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return PathError("mkdir", dir, ENOTDIR);
  }
  std::string parent = dir;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  size_t slash = parent.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (Error e = MkdirAll(parent.substr(0, slash), mode)) return e;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return PathError("mkdir", dir, errno);
  return Error();
}

// An open part file, locked for this download; closed on every way out.
class PartFile {
 public:
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  Error Open(const std::string& path) {
    path_ = path;
    // A download that just finished may have renamed the file between our
    // open and our lock: then the path names another file, and we open again.
    for (int tries = 0; tries < 3; ++tries) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd_ < 0) return PathError("open", path, errno);
      if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK) {
          return Error::New("open " + path + ": the part file is being written by another download");
        }
        return PathError("lock", path, err);
      }
      struct stat mine {}, named {};
      if (::fstat(fd_, &mine) != 0) return PathError("stat", path, errno);
      if (::stat(path.c_str(), &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev) {
        return Error();
      }
      ::close(fd_);
      fd_ = -1;
    }
    return Error::New("open " + path + ": the part file keeps being replaced by another download");
  }

  Result<int64_t> Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return PathError("stat", path_, errno);
    return static_cast<int64_t>(st.st_size);
  }

  Error Truncate() {
    if (::ftruncate(fd_, 0) != 0) return PathError("truncate", path_, errno);
    return Error();
  }

  Error Write(const char* data, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd_, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return PathError("write", path_, errno);
      }
      data += w;
      n -= static_cast<size_t>(w);
    }
    return Error();
  }

  // Synced, renamed while still locked, then closed.
  Error Finish(const std::string& target) {
    if (::fsync(fd_) != 0) return PathError("sync", path_, errno);
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return PathError("rename", path_ + " " + target, errno);
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return PathError("close", path_, errno);
    return Error();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Syncs the directory that holds `path`, so that the rename is durable.
void SyncDirectory(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ignoreError(fsync(fd) == 0 ? Error() : PathError("sync", dir, errno),
              "the file is complete and renamed; a directory that cannot be synced only weakens durability");
  ::close(fd);
}

// Whether the entity tag, as the client reads it, can be part of a file
// name: every byte one that an entity tag may hold (0x21, 0x23-0x7E, 0x80-0xFF),
// but never the path separator. The empty tag of a server that sent none
// gives the name of the target with the suffix alone.
bool isPartFileTag(std::string_view tag) {
  return std::all_of(tag.begin(), tag.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == 0x21 || (c >= 0x23 && c <= 0x7E && c != '/') || c >= 0x80;
  });
}

// A tag for an error text: in double quotes, with every byte outside the
// printable ASCII range as \xHH.
std::string quotedTag(std::string_view tag) {
  std::string out = "\"";
  for (char ch : tag) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += ch;
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out + "\"";
}

}  // namespace

Error Client::FGetObject(std::string_view bucketName, std::string_view objectName, const std::string& filePath,
                         const GetObjectOptions& opts) {
  return fGetObjectWithContext(context::Background(), bucketName, objectName, filePath, opts);
}

Error Client::FGetObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                    std::string_view objectName, const std::string& filePath,
                                    const GetObjectOptions& opts) {
  return fGetObjectWithContext(ctx, bucketName, objectName, filePath, opts);
}

Error Client::fGetObjectWithContext(const context::Context& ctx, std::string_view bucketName,
                                    std::string_view objectName, const std::string& filePath,
                                    const GetObjectOptions& callerOpts) {
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  GetObjectOptions opts = callerOpts;  // the caller's options never gain our Range or If-Match
  auto fail = [&](const std::string& why) {
    return Error::New(fmt::format("download of {}/{}: {}", bucketName, objectName, why));
  };

  struct stat st {};
  if (::stat(filePath.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ErrInvalidArgument("fileName is a directory.");
  } else if (errno != ENOENT) {
    return PathError("stat", filePath, errno);
  }

  // What the server says of the object decides the part file's name and
  // when the download is complete; both are checked before anything on the
  // local disk is made.
  Result<ObjectInfo> info = StatObject(bucketName, objectName, StatObjectOptions(opts));
  if (!info.ok()) return info.error();
  const int64_t objectSize = info->Size;
  if (objectSize < 0) return fail("the status answer states no length, so no download can be known complete");
  if (!isPartFileTag(info->ETag)) {
    return fail("the entity tag " + quotedTag(info->ETag) + " cannot name a part file: it holds " +
                (info->ETag.find('/') != std::string::npos ? "a path separator" : "a byte no entity tag may hold"));
  }
  const std::string partPath = filePath + info->ETag + std::string(kPartSuffix);

  size_t slash = filePath.rfind('/');
  if (slash != std::string::npos) {
    if (Error e = MkdirAll(filePath.substr(0, slash + 1), 0700)) return e;
  }
  PartFile part;
  if (Error e = part.Open(partPath)) return e;
  Result<int64_t> have = part.Size();
  if (!have.ok()) return have.error();
  int64_t partSize = *have;
  if (partSize > objectSize) {
    // Longer than the object: not a part of it. Start over.
    if (Error e = part.Truncate()) return e;
    partSize = 0;
  }
  if (partSize < objectSize) {
    if (!info->ETag.empty()) {
      if (Error e = opts.SetMatchETag(info->ETag)) return e;
    }
    if (partSize > 0) {
      if (Error e = opts.SetRange(partSize, 0)) return e;
    }
    Result<objectBody> got = getObject(ctx, bucketName, objectName, opts);
    if (!got.ok()) return got.error();
    struct CloseBody {
      std::shared_ptr<io::ReadCloser> body;
      ~CloseBody() { ignoreError(body->Close(), "the download's outcome is decided by what was written"); }
    } closeBody{got->body};
    // A server that ignores If-Match may answer with another version: its
    // bytes never join a part file of this one.
    if (!info->ETag.empty() && got->info.ETag != info->ETag) {
      return fail("the answer is of entity tag " + quotedTag(got->info.ETag) + " where " + quotedTag(info->ETag) +
                  " was asked for");
    }
    if (got->statusCode == 206) {
      // getObject held the range to the one asked for; its object is this one.
      const contentRange& r = got->range;
      if (r.start != partSize || (r.total >= 0 && r.total != objectSize)) {
        return fail(fmt::format("the answer holds bytes {}-{} of {} where bytes {}- of {} are missing", r.start,
                                r.end, r.total < 0 ? "*" : std::to_string(r.total), partSize, objectSize));
      }
    } else if (partSize > 0) {
      // The server ignored the range and sends the whole object.
      if (Error e = part.Truncate()) return e;
      partSize = 0;
    }
    const int64_t length = got->info.Size;
    if (length >= 0 && length != objectSize - partSize) {
      return fail(fmt::format("the answer holds {} bytes where {} are missing", length, objectSize - partSize));
    }
    // The body comes in small reads; the file is written in large blocks.
    std::string buf(1 << 20, '\0');
    size_t used = 0;
    int empty = 0;
    for (;;) {
      io::ReadResult r = got->body->Read(buf.data() + used, buf.size() - used);
      used += r.n;
      if (used == buf.size() || (r.err && used > 0)) {
        if (Error e = part.Write(buf.data(), used)) return e;
        used = 0;
      }
      if (IsEof(r.err)) break;
      if (r.err) return r.err;
      empty = r.n == 0 ? empty + 1 : 0;
      if (empty >= io::kMaxEmptyReads) return io::ErrNoProgress();
    }
  }
  // An answer that stated no length is proven only by the bytes it gave.
  Result<int64_t> written = part.Size();
  if (!written.ok()) return written.error();
  if (*written != objectSize) {
    return fail(fmt::format("the part file holds {} bytes, the object {}", *written, objectSize));
  }
  if (Error e = part.Finish(filePath)) return e;
  SyncDirectory(filePath);
  return Error();
}

}  // namespace dorvu::s3
