// Object: the seekable reader of one stored object that GetObject hands out.
// It sends no request when it is made; each operation runs its GET or HEAD
// on the caller's thread, under the reader's lock, with the context the
// reader was made with. Once the first answer named the object's entity tag,
// every later request carries it as If-Match, so bytes of two versions of an
// object are never mixed: a changed object fails the next request and the
// reader keeps that error.
//
// Thread-safe: operations from several threads are serialised by the lock,
// and at most one request per reader is in flight. Dropping a reader without
// Close releases its connection.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/context/context.h"
#include "common/error.h"
#include "s3client/get_options.h"
#include "s3client/object_info.h"
#include "s3client/pkg/io/io.h"

namespace dorvu::s3 {

class Client;

class Object final : public io::Reader, public io::ReaderAt, public io::Seeker, public io::Closer {
 public:
  ~Object() override;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Reads from the current position; the last bytes may come with the end of
  // data in the same call.
  io::ReadResult Read(char* buf, size_t len) override;
  // Reads at `off` without moving the read position; fewer than len bytes
  // come with the end of data (or an error).
  io::ReadResult ReadAt(char* buf, size_t len, int64_t off) override;
  // whence: 0 from the start, 1 from the current position, 2 from the end.
  Result<int64_t> Seek(int64_t offset, int whence);
  Result<int64_t> Seek(int64_t offset, io::Whence whence) override;
  // The whole object's description (one HEAD when no GET gave it yet).
  Result<ObjectInfo> Stat();
  // The second Close, and every operation after Close, answers the closed error.
  Error Close() override;

 private:
  friend class Client;
  Object(std::shared_ptr<Client> client, context::Context ctx, std::string bucketName, std::string objectName,
         GetObjectOptions opts);

  struct getRequest {
    char* Buffer = nullptr;
    size_t Length = 0;
    int64_t Offset = 0;
    bool DidOffsetChange = false;
    bool beenRead = false;
    bool isReadAt = false;
    bool isReadOp = false;
    bool isFirstReq = false;
    bool settingObjectInfo = false;
  };
  struct getResponse {
    size_t Size = 0;
    ::dorvu::Error Error;
    bool didRead = false;
    ObjectInfo objectInfo;
  };

  // The exchange: serves the request and keeps what the answer tells.
  getResponse doGetRequest(const getRequest& request);
  // One read of Read or ReadAt into `buf` from `offset` (mutex_ held); a
  // failure other than the end of the object is kept in prevErr_.
  getResponse readRequest(char* buf, size_t len, int64_t offset, bool offsetChanged, bool readAt);
  // What the request task of the reader does with one request.
  getResponse serve(const getRequest& request);
  // Opens a new body for a read at `offset` (closing any open one).
  Error openBody(const getRequest& request);
  // Fills the buffer from the open body.
  getResponse fill(const getRequest& request);
  void closeBody();
  // Sets If-Match once the entity tag is known.
  void matchKnownETag();
  // The end of the request task: its body closed, nothing more served.
  getResponse fail(Error err);
  bool setOffset(int64_t bytesRead);

  std::mutex mutex_;

  // The reader's state.
  int64_t currOffset_ = 0;
  ObjectInfo objectInfo_;
  bool seekData_ = false;
  bool isClosed_ = false;
  bool isStarted_ = false;
  Error prevErr_;
  bool beenRead_ = false;
  bool objectInfoSet_ = false;

  // The request task's state.
  const std::shared_ptr<Client> client_;
  const context::Context ctx_;
  const std::string bucketName_;
  const std::string objectName_;
  GetObjectOptions opts_;
  std::shared_ptr<io::ReadCloser> httpReader_;
  ObjectInfo taskInfo_;
  std::string etag_;
  int64_t bodyPos_ = 0;       // the object offset the open body is at
  bool bodyForRead_ = false;  // the open body serves Read (not a ReadAt's range)
  bool ownRange_ = false;     // the options' Range is one the reader set
};

// The body of one answer held to the length the answer stated: an end
// before that length is io::ErrUnexpectedEof, never the end of data.
std::shared_ptr<io::ReadCloser> newLengthCheckedBody(std::shared_ptr<io::ReadCloser> body, int64_t length);

}  // namespace dorvu::s3
