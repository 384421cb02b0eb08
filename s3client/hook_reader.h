// hookReader: a request body that reports its progress. Each read from the
// source is also handed to the hook (a reader that counts what it is given).
// It can seek exactly when its source can.
//
// A hookReader is read by one thread at a time; one hook may stand behind
// several hookReaders read at once, so a hook must accept concurrent reads.
#pragma once

#include <memory>

#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

class hookReader final : public io::Reader, public io::Seeker, public io::Closer {
 public:
  hookReader(std::shared_ptr<io::Reader> source, std::shared_ptr<io::Reader> hook)
      : source_(std::move(source)), hook_(std::move(hook)) {}

  io::ReadResult Read(char* buf, size_t len) override;
  // Forwards to the source; an error when the source cannot seek.
  Result<int64_t> Seek(int64_t offset, io::Whence whence) override;
  // Closes the source when it can be closed.
  Error Close() override;

  const std::shared_ptr<io::Reader>& source() const { return source_; }

 private:
  std::shared_ptr<io::Reader> source_;
  std::shared_ptr<io::Reader> hook_;
};

// `source` itself when there is no hook, else a hookReader.
std::shared_ptr<io::Reader> newHook(std::shared_ptr<io::Reader> source, std::shared_ptr<io::Reader> hook);

// Whether a request body can be rewound: it is an io::Seeker (a hookReader
// only when its source is one) and not a standard stream of the process.
bool isSeekableBody(const io::Reader& body);

// A body over one of the process's descriptors; bodies over 0, 1 or 2 are
// never replayed.
class descriptorSource {
 public:
  virtual ~descriptorSource() = default;
  virtual int Fd() const = 0;
};

}  // namespace dorvu::s3
