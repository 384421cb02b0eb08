// File: a local file opened for reading, as an upload body. Read moves the
// file's own offset (as a caller reading it expects); ReadAt uses pread and
// never moves it, so parallel parts and retries never share an offset.
//
// ReadAt may be called from several threads at once; Read, Seek and Close
// belong to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.h"
#include "s3client/hook_reader.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

class File final : public io::ReadCloser, public io::ReaderAt, public io::Seeker, public descriptorSource {
 public:
  // Opens `path` read-only; the error reads "open <path>: <reason>".
  static Result<std::shared_ptr<File>> Open(const std::string& path);
  // Takes over an open descriptor under the given name (closed by Close or
  // the destructor).
  static std::shared_ptr<File> FromDescriptor(int fd, std::string name);
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  io::ReadResult Read(char* buf, size_t len) override;
  io::ReadResult ReadAt(char* buf, size_t len, int64_t off) override;
  Result<int64_t> Seek(int64_t offset, io::Whence whence) override;
  Error Close() override;
  int Fd() const override { return fd_; }

  // The size of the file now.
  Result<int64_t> Size() const;
  const std::string& Name() const { return name_; }

 private:
  File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  int fd_;
  std::string name_;
};

}  // namespace dorvu::s3
