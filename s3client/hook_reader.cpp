/*
 * Passes a request body through unchanged while a hook is told of each successful read, and
 * decides whether a body can be rewound.
 */
#include "s3client/hook_reader.h"

namespace dorvu::s3 {

io::ReadResult hookReader::Read(char* buf, size_t len) {
  io::ReadResult r = source_->Read(buf, len);
  if (r.err && !IsEof(r.err)) return r;
  // The hook is offered the r.n bytes just read. Its own count is ignored, and its end of data
  // does not end the body.
  io::ReadResult h = hook_->Read(buf, r.n);
  if (h.err && !IsEof(h.err)) return {r.n, h.err};
  return r;
}

Result<int64_t> hookReader::Seek(int64_t offset, io::Whence whence) {
  auto* s = dynamic_cast<io::Seeker*>(source_.get());
  if (s == nullptr) return Error::New("seek not supported by the body's source");
  return s->Seek(offset, whence);
}

Error hookReader::Close() {
  auto* c = dynamic_cast<io::Closer*>(source_.get());
  return c == nullptr ? Error() : c->Close();
}

std::shared_ptr<io::Reader> newHook(std::shared_ptr<io::Reader> source, std::shared_ptr<io::Reader> hook) {
  if (hook == nullptr) return source;
  return std::make_shared<hookReader>(std::move(source), std::move(hook));
}

bool isSeekableBody(const io::Reader& body) {
  // Must come before the Seeker test: a hookReader is an io::Seeker by type whatever its source
  // is.
  if (const auto* h = dynamic_cast<const hookReader*>(&body)) {
    return h->source() != nullptr && isSeekableBody(*h->source());
  }
  if (const auto* d = dynamic_cast<const descriptorSource*>(&body)) {
    int fd = d->Fd();
    if (fd >= 0 && fd <= 2) return false;
  }
  return dynamic_cast<const io::Seeker*>(&body) != nullptr;
}

}  // namespace dorvu::s3
