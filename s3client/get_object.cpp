// Object download: one GET (getObject) and the seekable object reader.
#include "s3client/get_object.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "s3client/api.h"
#include "s3client/pkg/s3utils/utils.h"
#include "s3client/utils.h"

namespace dorvu::s3 {
namespace {

// Downloads an object through a single GET whose answer is checked against the request, and builds
// on it a reader that can seek. getObject sends the request, refuses a 206 whose range does not
// match, and wraps the body so that a short one cannot pass for complete. Object's public calls
// take the lock, turn their arguments into a getRequest and pass it through doGetRequest to serve,
// which reuses the open body, opens a new one or asks for the object's status. The sticky
// prevErr_, the position currOffset_ and the entity tag from the first answer tie these calls
// together.
const Error& ErrClosed() {
  static const Error* e = new Error(Error::New("Object is already closed. Bad file descriptor."));
  return *e;
}

// Gives -1 for a missing, malformed or negative header, so callers read any negative value as an
// unknown length. The whole text must be digits: "12" gives 12, while "12x" stops early and gives
// -1.
int64_t ContentLength(const http::Header& h) {
  std::string v = h.Get("Content-Length");
  int64_t n = -1;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < 0) return -1;
  return n;
}

// left_ counts the bytes still owed by the body. It starts at the stated length, which must not be
// negative, and falls with each read.
class LengthCheckedBody final : public io::ReadCloser {
 public:
  LengthCheckedBody(std::shared_ptr<io::ReadCloser> body, int64_t length)
      : body_(std::move(body)), left_(length) {}

  io::ReadResult Read(char* buf, size_t len) override {
    // Once the stated length is delivered the inner body is not read again, so surplus bytes from
    // the server never reach the caller.
    if (left_ == 0) return {0, Eof()};
    // The cap keeps left_ from going below zero. With 3 bytes left and a buffer of 10, only 3 are
    // requested.
    io::ReadResult r = body_->Read(buf, std::min<size_t>(len, static_cast<size_t>(left_)));
    left_ -= static_cast<int64_t>(r.n);
    // The bytes that came with the early end are still handed over; only the error changes, so a
    // cut connection is not taken for a complete object.
    if (IsEof(r.err) && left_ > 0) return {r.n, io::ErrUnexpectedEof()};
    if (!r.err && left_ == 0) return {r.n, Error()};
    return r;
  }
  Error Close() override { return body_->Close(); }

 private:
  std::shared_ptr<io::ReadCloser> body_;
  int64_t left_;
};

// A decimal number of digits only, as byte positions are written.
bool ParsePosition(std::string_view s, int64_t* out) {
  // Eighteen digits always fit in an int64_t, so a longer number is refused before it could
  // overflow.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

// A Range header in one of the three forms the options write: "bytes=S-E",
// "bytes=S-" (last -1) and "bytes=-N" (first -1, the last N bytes).
struct askedRange {
  int64_t first = -1;
  int64_t last = -1;
  int64_t suffix = 0;
};

// "bytes=5-9" gives first 5 and last 9, "bytes=5-" leaves last at -1, and "bytes=-5" sets only
// suffix. Several ranges in one header, such as "bytes=0-4,8-9", fail on the comma and give
// nullopt, as does a range that ends before it starts.
std::optional<askedRange> ParseRange(std::string_view v) {
  if (!v.starts_with("bytes=")) return std::nullopt;
  v.remove_prefix(6);
  size_t dash = v.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view first = v.substr(0, dash), last = v.substr(dash + 1);
  askedRange r;
  if (first.empty()) {
    if (!ParsePosition(last, &r.suffix)) return std::nullopt;
    return r;
  }
  if (!ParsePosition(first, &r.first)) return std::nullopt;
  if (!last.empty() && (!ParsePosition(last, &r.last) || r.last < r.first)) return std::nullopt;
  return r;
}

// "bytes S-E/T" or "bytes S-E/*", with S <= E and E < T.
std::optional<contentRange> ParseContentRange(std::string_view v) {
  if (!v.starts_with("bytes ")) return std::nullopt;
  v.remove_prefix(6);
  size_t dash = v.find('-'), slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  contentRange r;
  if (!ParsePosition(v.substr(0, dash), &r.start) || !ParsePosition(v.substr(dash + 1, slash - dash - 1), &r.end)) {
    return std::nullopt;
  }
  std::string_view total = v.substr(slash + 1);
  if (total != "*" && !ParsePosition(total, &r.total)) return std::nullopt;
  // Positions are inclusive, so the last valid end is total - 1: "bytes 0-9/10" passes and "bytes
  // 0-10/10" does not.
  if (r.end < r.start || (r.total >= 0 && r.end >= r.total)) return std::nullopt;
  return r;
}

// Whether the bytes of `got` are those that `asked` names. A server may end
// a range early only at the object's end, which it then states.
bool Fits(const askedRange& asked, const contentRange& got) {
  if (asked.first < 0) {
    if (got.end - got.start + 1 > asked.suffix) return false;
    // For the last 5 bytes of a 10-byte object the answer must be 5-9. For a 3-byte object max()
    // moves the start to 0, so 0-2 is accepted. With an unknown total only the length limit above
    // can be checked.
    return got.total < 0 || (got.end == got.total - 1 && got.start == std::max<int64_t>(0, got.total - asked.suffix));
  }
  if (got.start != asked.first) return false;
  if (asked.last < 0 || got.end < asked.last) return got.total < 0 ? asked.last < 0 : got.end == got.total - 1;
  return got.end == asked.last;
}

// Reads the Content-Range of a 206 answer and holds it to the Range the
// request asked for (`asked`, the header as sent; "" when none was). A
// Range that is not one of the options' forms (a caller's own header) is
// not compared, only read.
Result<contentRange> partialAnswerRange(const http::Header& h, std::string_view asked, std::string_view bucketName,
                                        std::string_view objectName) {
  auto fail = [&](const std::string& why) {
    return Error::New(fmt::format("GET {}/{}: {}", bucketName, objectName, why));
  };
  if (asked.empty()) return fail("a partial answer (206) to a request for the whole object");
  const std::string value = h.Get("Content-Range");
  std::optional<contentRange> got = ParseContentRange(value);
  if (!got) return fail(fmt::format("a partial answer (206) without a readable Content-Range (\"{}\")", value));
  std::optional<askedRange> want = ParseRange(asked);
  if (want && !Fits(*want, *got)) {
    return fail(fmt::format("the answer holds \"{}\" where \"{}\" was asked for", value, asked));
  }
  const int64_t length = ContentLength(h);
  // The range 0-4 needs a length of 5. A header that is present but unreadable counts as -1 and is
  // refused too, while an absent header is let through.
  if (h.Has("Content-Length") && length != got->end - got->start + 1) {
    return fail(fmt::format("the answer's Content-Length {} is not the length of its Content-Range \"{}\"",
                            h.Get("Content-Length"), value));
  }
  return *got;
}

// What the reader holds an answer to beside the checks of getObject: a range
// that begins past the object's start is never answered by the whole object,
// and a range is of an object of the length the reader knows (`knownSize`,
// -1 when it knows none).
Error readerAnswerFits(const objectBody& got, std::string_view asked, int64_t knownSize,
                       std::string_view bucketName, std::string_view objectName) {
  if (got.statusCode == 200 && !asked.empty()) {
    std::optional<askedRange> want = ParseRange(asked);
    // A whole-object answer is tolerable for a range from 0, because its first bytes are the ones
    // asked for. Any other start, or a suffix range (first is -1), would put bytes from the
    // object's start at the wrong position.
    if (want && want->first != 0) {
      return Error::New(fmt::format("GET {}/{}: the answer holds the whole object where \"{}\" was asked for",
                                    bucketName, objectName, asked));
    }
  }
  // A different total means the object is not the one whose size the reader holds. The comparison
  // is skipped when either size is unknown.
  if (got.statusCode == 206 && knownSize >= 0 && got.range.total >= 0 && got.range.total != knownSize) {
    return Error::New(fmt::format("GET {}/{}: the answer is a range of an object of {} bytes where it holds {}",
                                  bucketName, objectName, got.range.total, knownSize));
  }
  return Error();
}

// An answer 416 to a range the reader set from a position: that position is
// at or past the end of the object.
bool IsPastEnd(const Error& err) {
  ErrorResponse r = ToErrorResponse(err);
  return r.StatusCode == 416 || r.Code == "InvalidRange";
}

}  // namespace

std::shared_ptr<io::ReadCloser> newLengthCheckedBody(std::shared_ptr<io::ReadCloser> body, int64_t length) {
  // Without a known length there is nothing to hold the body to, so it is returned unwrapped.
  if (length < 0 || body == nullptr) return body;
  return std::make_shared<LengthCheckedBody>(std::move(body), length);
}

// ---- One GET ----

Result<objectBody> Client::getObject(const context::Context& ctx, std::string_view bucketName,
                                     std::string_view objectName, const GetObjectOptions& opts) {
  Result<requestMetadata> request = objectRequest(bucketName, objectName);
  if (!request.ok()) return request.error();
  requestMetadata m = std::move(request).value();
  m.customHeader = opts.Header();
  m.contentSHA256Hex = std::string(emptySHA256Hex);
  // Copied out now because m is moved into executeMethod, and the check of a 206 answer needs the
  // Range as it was sent.
  const std::string asked = m.customHeader.Get("Range");
  Result<http::Response> resp = executeMethod(ctx, "GET", std::move(m));
  if (!resp.ok()) return resp.error();
  if (resp->status_code != 200 && resp->status_code != 206) {
    // The error is built before the response is closed, since it is made from that response. The
    // later error returns in this method close the response as well, as no body is handed to the
    // caller then.
    Error err = httpRespToErrorResponse(&*resp, bucketName, objectName);
    closeResponse(*resp);
    return err;
  }
  const http::Header& h = resp->header;
  contentRange range;
  if (resp->status_code == 206) {
    Result<contentRange> got = partialAnswerRange(h, asked, bucketName, objectName);
    if (!got.ok()) {
      closeResponse(*resp);
      return got.error();
    }
    range = *got;
  }
  Result<Time> modified = parseHTTPDate(h.Get("Last-Modified"));
  if (!modified.ok()) {
    ErrorResponse r;
    r.Code = "InternalError";
    r.Message = "Last-Modified time format not recognized." + std::string(reportIssue);
    r.RequestID = h.Get("x-amz-request-id");
    r.HostID = h.Get("x-amz-id-2");
    r.Region = h.Get("x-amz-bucket-region");
    closeResponse(*resp);
    return AsError(std::move(r));
  }
  objectBody out;
  out.statusCode = resp->status_code;
  out.range = range;
  out.info.ETag = trimEtag(h.Get("ETag"));
  out.info.Key = std::string(objectName);
  out.info.LastModified = *modified;
  // For a 206 this is the length of the range, not of the whole object, and it is -1 when the
  // header is absent. Callers that need the object's size must look at range.total.
  out.info.Size = ContentLength(h);
  out.info.ContentType = contentTypeOf(h);
  out.info.Metadata = extractObjMetadata(h);
  out.body = resp->body != nullptr ? resp->body : std::make_shared<io::BytesReader>(std::string());
  out.body = newLengthCheckedBody(std::move(out.body), out.info.Size);
  return out;
}

// ---- Making a reader ----

Result<std::shared_ptr<Object>> Client::GetObject(std::string_view bucketName, std::string_view objectName,
                                                  const GetObjectOptions& opts) {
  return getObjectWithContext(context::Background(), bucketName, objectName, opts);
}

Result<std::shared_ptr<Object>> Client::GetObjectWithContext(const context::Context& ctx,
                                                             std::string_view bucketName,
                                                             std::string_view objectName,
                                                             const GetObjectOptions& opts) {
  return getObjectWithContext(ctx, bucketName, objectName, opts);
}

Result<std::shared_ptr<Object>> Client::getObjectWithContext(const context::Context& ctx,
                                                             std::string_view bucketName,
                                                             std::string_view objectName,
                                                             const GetObjectOptions& opts) {
  // The names are checked now because no request is sent here; otherwise a bad name would surface
  // only at the first read.
  if (Error e = s3utils::CheckValidBucketName(bucketName)) return e;
  if (Error e = s3utils::CheckValidObjectName(objectName)) return e;
  // The reader keeps a strong reference, so the client outlives the readers made from it. That
  // works only if the client itself is owned by a shared_ptr; otherwise lock() gives null and the
  // call fails.
  std::shared_ptr<Client> self = weak_from_this().lock();
  if (self == nullptr) return ErrInvalidArgument("The client is not held by a shared pointer.");
  // The constructor is private and Client is a friend, so make_shared could not call it.
  return std::shared_ptr<Object>(
      new Object(std::move(self), ctx, std::string(bucketName), std::string(objectName), opts));
}

Object::Object(std::shared_ptr<Client> client, context::Context ctx, std::string bucketName,
               std::string objectName, GetObjectOptions opts)
    : client_(std::move(client)),
      ctx_(std::move(ctx)),
      bucketName_(std::move(bucketName)),
      objectName_(std::move(objectName)),
      opts_(std::move(opts)) {}

Object::~Object() { closeBody(); }

// ---- The request task's side ----

void Object::closeBody() {
  if (httpReader_ != nullptr) {
    ignoreError(httpReader_->Close(), "a body given up early only loses its connection");
    httpReader_.reset();
  }
  bodyForRead_ = false;
}

void Object::matchKnownETag() {
  // While no tag is known, the options stay as they are, including an If-Match the caller set.
  if (!etag_.empty()) ignoreError(opts_.SetMatchETag(etag_), "a tag that is not empty is always accepted");
}

Object::getResponse Object::fail(Error err) {
  closeBody();
  getResponse r;
  r.Error = std::move(err);
  return r;
}

Error Object::openBody(const getRequest& req) {
  closeBody();
  matchKnownETag();
  if (req.isReadAt) {
    // The end is inclusive: 5 bytes at offset 10 ask for 10 to 14. The caller must have ruled out
    // a Length of 0, which would put the end before the start.
    Error e = opts_.SetRange(req.Offset, req.Offset + static_cast<int64_t>(req.Length) - 1);
    if (e) return e;
    // Recorded separately from isFirstReq, because a ReadAt that meets the end of data does not
    // mark the reader as started. The next Read then still counts as the first, and without this
    // flag it would send the ReadAt's range as if it were the caller's.
    ownRange_ = true;
  } else if (req.Offset > 0) {
    // The range is left open at the end, so that later sequential reads can go on with the same
    // body instead of sending a GET each.
    if (Error e = opts_.SetRange(req.Offset, 0)) return e;
    ownRange_ = true;
  } else if (!req.isFirstReq || ownRange_) {
    // A read from the start: never the range of an earlier request (the
    // caller's own range serves only a first read that nothing preceded).
    opts_.Del("Range");
  }
  const std::string asked = opts_.Header().Get("Range");
  Result<objectBody> got = client_->getObject(ctx_, bucketName_, objectName_, opts_);
  if (!got.ok()) return got.error();
  const int64_t knownSize = objectInfoSet_ ? objectInfo_.Size : -1;
  if (Error e = readerAnswerFits(*got, asked, knownSize, bucketName_, objectName_)) {
    ignoreError(got->body->Close(), "the answer is refused; its connection is only lost");
    return e;
  }
  httpReader_ = std::move(got->body);
  taskInfo_ = std::move(got->info);
  // Only the first tag is kept. Taking over a later one would let the reader drift to another
  // version of the object.
  if (etag_.empty()) etag_ = taskInfo_.ETag;
  bodyPos_ = req.Offset;
  bodyForRead_ = !req.isReadAt;
  return Error();
}

Object::getResponse Object::fill(const getRequest& req) {
  getResponse r;
  r.didRead = true;
  r.objectInfo = taskInfo_;
  int empty = 0;
  // Loops until the buffer is full or an error comes, so a short read from the network is not
  // passed on as a short result. Bytes read before an error stay counted in r.Size.
  while (r.Size < req.Length) {
    io::ReadResult rr = httpReader_->Read(req.Buffer + r.Size, req.Length - r.Size);
    r.Size += rr.n;
    bodyPos_ += static_cast<int64_t>(rr.n);
    if (rr.err) {
      r.Error = rr.err;
      break;
    }
    // Only consecutive empty reads count; one byte of progress resets the counter. The limit stops
    // a body that returns neither data nor an error from looping forever.
    empty = rr.n == 0 ? empty + 1 : 0;
    if (empty >= io::kMaxEmptyReads) {
      r.Error = io::ErrNoProgress();
      break;
    }
  }
  if (r.Error && !IsEof(r.Error)) closeBody();
  return r;
}

Object::getResponse Object::serve(const getRequest& req) {
  if (req.isReadOp) {
    // The body is reused only when it was opened for Read and stands exactly at the wanted offset.
    // After a 4-byte Read followed by a ReadAt, the open body belongs to the ReadAt, so the next
    // Read opens a new one from offset 4.
    bool reuse = !req.isFirstReq && !req.DidOffsetChange && req.beenRead && httpReader_ != nullptr &&
                 bodyForRead_ && !req.isReadAt && bodyPos_ == req.Offset;
    if (!reuse) {
      if (Error e = openBody(req)) {
        // Our own range from a position at or past the end of an object
        // of unknown size: the end of data, and the reader stays usable.
        if (req.Offset > 0 && IsPastEnd(e)) {
          closeBody();
          getResponse r;
          r.Error = Eof();
          return r;
        }
        return fail(std::move(e));
      }
    }
    return fill(req);
  }
  // A status request: the whole object, never a range.
  opts_.Del("Range");
  matchKnownETag();
  Result<ObjectInfo> info = client_->statObject(ctx_, bucketName_, objectName_, StatObjectOptions(opts_));
  if (!info.ok()) return fail(info.error());
  if (etag_.empty()) etag_ = info->ETag;
  if (req.isFirstReq) taskInfo_ = *info;
  getResponse r;
  r.objectInfo = std::move(info.value());
  return r;
}

// ---- The reader's side ----

Object::getResponse Object::doGetRequest(const getRequest& request) {
  getResponse r = serve(request);
  // The end of data also returns here, leaving the state flags as they were. A first read that
  // meets the end in the same call therefore does not mark the reader as started, and a later Seek
  // or Stat sends a status request.
  if (r.Error) return r;
  isStarted_ = true;
  // A ReadAt's answer describes only its range: 5 bytes out of a 100-byte object would report a
  // size of 5. Storing that would make later reads end too early.
  if (!objectInfoSet_ && !request.isReadAt) {
    objectInfo_ = r.objectInfo;
    objectInfoSet_ = true;
  }
  if (!beenRead_) beenRead_ = r.didRead;
  // Also cleared after a ReadAt, yet the Read that follows still opens a new body, because
  // bodyForRead_ is false by then.
  seekData_ = false;
  return r;
}

bool Object::setOffset(int64_t bytesRead) {
  currOffset_ += bytesRead;
  // With an unknown (negative) size the position never counts as the end; the end then has to come
  // from the body.
  return objectInfo_.Size >= 0 && currOffset_ >= objectInfo_.Size;
}

Object::getResponse Object::readRequest(char* buf, size_t len, int64_t offset, bool offsetChanged, bool readAt) {
  getRequest req;
  req.Buffer = buf;
  req.Length = len;
  req.Offset = offset;
  req.DidOffsetChange = offsetChanged;
  req.beenRead = beenRead_;
  req.isReadAt = readAt;
  req.isReadOp = true;
  req.isFirstReq = !isStarted_;
  getResponse r = doGetRequest(req);
  // The end of data is not kept here, since it may belong only to a ReadAt's offset. Read stores
  // it itself when its own position reaches the known size.
  if (r.Error && !IsEof(r.Error)) prevErr_ = r.Error;
  return r;
}

io::ReadResult Object::Read(char* buf, size_t len) {
  std::lock_guard<std::mutex> l(mutex_);
  // A stored end of data also stops here, until a Seek clears it. After Close, prevErr_ holds the
  // closed error.
  if (prevErr_ || isClosed_) return {0, prevErr_};
  if (objectInfoSet_ && objectInfo_.Size >= 0 && currOffset_ >= objectInfo_.Size) {
    prevErr_ = Eof();
    return {0, Eof()};
  }
  if (len == 0) return {0, Error()};
  getResponse r = readRequest(buf, len, currOffset_, seekData_, false);
  // The position does not advance on a failure, even though the bytes read so far are returned.
  // The error is already kept, so later calls fail as well.
  if (r.Error && !IsEof(r.Error)) return {r.Size, r.Error};
  // Reading 10 bytes of a 10-byte object fills the buffer without an error from the body; the
  // comparison with the known size is what adds the end of data to the same call.
  if (setOffset(static_cast<int64_t>(r.Size))) {
    prevErr_ = Eof();
    return {r.Size, Eof()};
  }
  return {r.Size, r.Error};
}

io::ReadResult Object::ReadAt(char* buf, size_t len, int64_t off) {
  std::lock_guard<std::mutex> l(mutex_);
  // An end of data stored by Read concerns only the sequential position, so it does not block
  // reads at other offsets.
  if (isClosed_ || (prevErr_ && !IsEof(prevErr_))) return {0, prevErr_};
  if (off < 0) return {0, Eof()};
  if (objectInfoSet_ && objectInfo_.Size >= 0 && off >= objectInfo_.Size) return {0, Eof()};
  if (len == 0) return {0, Error()};
  getResponse r = readRequest(buf, len, off, true, true);
  if (r.Error && !IsEof(r.Error)) return {r.Size, r.Error};
  if (r.Size < len && !r.Error) return {r.Size, Eof()};
  return {r.Size, r.Error};
}

Result<int64_t> Object::Seek(int64_t offset, io::Whence whence) {
  switch (whence) {
    case io::Whence::kStart: return Seek(offset, 0);
    case io::Whence::kCurrent: return Seek(offset, 1);
    case io::Whence::kEnd: return Seek(offset, 2);
  }
  // A value outside the enum becomes -1, which the overload below rejects as an invalid whence.
  return Seek(offset, -1);
}

Result<int64_t> Object::Seek(int64_t offset, int whence) {
  std::lock_guard<std::mutex> l(mutex_);
  if (prevErr_ && !IsEof(prevErr_)) return prevErr_;
  // This also covers whence 1, so moving backwards has to be done with an absolute position or
  // from the end.
  if (offset < 0 && whence != 2) {
    return ErrInvalidArgument(fmt::format("Negative position not allowed for {}", whence));
  }
  // The limits below need the object's size. A ReadAt alone starts the reader without setting it,
  // hence both flags. With isReadOp left false, serve asks for the status and opens no body.
  if (!isStarted_ || !objectInfoSet_) {
    getRequest req;
    req.Offset = offset;
    req.isFirstReq = true;
    getResponse r = doGetRequest(req);
    if (r.Error) {
      prevErr_ = r.Error;
      return r.Error;
    }
  }
  const int64_t size = objectInfo_.Size;
  int64_t pos = 0;
  switch (whence) {
    case 0:
      // Seeking exactly to the size is allowed, and the next Read then reports the end. The
      // refusals in this switch return before currOffset_ changes, so a failed Seek keeps the old
      // position.
      if (size >= 0 && offset > size) return Eof();
      pos = offset;
      break;
    case 1:
      if (size >= 0 && currOffset_ + offset > size) return Eof();
      pos = currOffset_ + offset;
      break;
    case 2:
      if (size < 0) return ErrInvalidArgument("Whence END is not supported when the object size is unknown");
      if (offset > 0) return Eof();
      if (size + offset < 0) {
        return ErrInvalidArgument(fmt::format("Seeking at negative offset not allowed for {}", whence));
      }
      // With size 10, an offset of -3 gives position 7, and -11 was refused above.
      pos = size + offset;
      break;
    default:
      return ErrInvalidArgument(fmt::format("Invalid whence {}", whence));
  }
  currOffset_ = pos;
  if (IsEof(prevErr_)) prevErr_ = Error();
  // Makes the next Read open a new body, even if the position is unchanged. No GET is sent here,
  // so several seeks in a row cost nothing more.
  seekData_ = true;
  return currOffset_;
}

Result<ObjectInfo> Object::Stat() {
  std::lock_guard<std::mutex> l(mutex_);
  if ((prevErr_ && !IsEof(prevErr_)) || isClosed_) return prevErr_;
  // Once the description is stored it is returned without another request, so it does not show
  // later changes to the object.
  if (!isStarted_ || !objectInfoSet_) {
    getRequest req;
    req.isFirstReq = !isStarted_;
    req.settingObjectInfo = !objectInfoSet_;
    getResponse r = doGetRequest(req);
    if (r.Error) {
      prevErr_ = r.Error;
      return r.Error;
    }
  }
  return objectInfo_;
}

Error Object::Close() {
  std::lock_guard<std::mutex> l(mutex_);
  if (isClosed_) return prevErr_;
  closeBody();
  // Replaces any earlier error, so that calls after Close report the closed state. The first Close
  // itself returns no error, even when closing the body fails.
  prevErr_ = ErrClosed();
  isClosed_ = true;
  return Error();
}

}  // namespace dorvu::s3
