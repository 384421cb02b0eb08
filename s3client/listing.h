// Listing records of the S3 client (buckets, object pages of both listing
// versions, incomplete uploads, parts) with their XML decoding, and Stream,
// the handle of a streaming listing or removal: a producer thread that sends
// records one at a time over a bounded channel.
//
// The records are plain values, safe to copy between threads. A Stream is
// used by one consumer thread; its destructor (or Stop) tells the producer to
// stop and joins it, so no producer outlives its handle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "common/concurrency/channel.h"
#include "common/context/context.h"
#include "common/error.h"
#include "s3client/no_throw.h"
#include "s3client/object_info.h"

namespace dorvu::s3 {

struct BucketInfo {
  std::string Name;
  Time CreationDate{};
};

struct CommonPrefix {
  std::string Prefix;
};

struct initiator {
  std::string ID;
  std::string DisplayName;
};

struct listAllMyBucketsResult {
  std::vector<BucketInfo> Buckets;
  ::dorvu::s3::Owner Owner;
  Error UnmarshalXML(const pugi::xml_node& root);
};

// One version 1 page.
struct ListBucketResult {
  std::vector<CommonPrefix> CommonPrefixes;
  std::vector<ObjectInfo> Contents;
  std::string Delimiter;
  std::string EncodingType;
  bool IsTruncated = false;
  std::string Marker;
  int64_t MaxKeys = 0;
  std::string Name;
  std::string NextMarker;
  std::string Prefix;
  Error UnmarshalXML(const pugi::xml_node& root);
};

// One version 2 page.
struct ListBucketV2Result {
  std::vector<CommonPrefix> CommonPrefixes;
  std::vector<ObjectInfo> Contents;
  std::string Delimiter;
  std::string EncodingType;
  bool IsTruncated = false;
  int64_t MaxKeys = 0;
  std::string Name;
  std::string NextContinuationToken;
  std::string ContinuationToken;
  std::string Prefix;
  std::string FetchOwner;
  std::string StartAfter;
  Error UnmarshalXML(const pugi::xml_node& root);
};

// One incomplete multipart upload.
struct ObjectMultipartInfo {
  Time Initiated{};
  initiator Initiator;
  ::dorvu::s3::Owner Owner;
  std::string StorageClass;
  std::string Key;
  int64_t Size = 0;  // bytes uploaded so far, when aggregated
  std::string UploadID;
  Error Err;  // a failure handed over by the listing in place of an upload
};

struct ListMultipartUploadsResult {
  std::string Bucket;
  std::string KeyMarker;
  std::string UploadIDMarker;
  std::string NextKeyMarker;
  std::string NextUploadIDMarker;
  std::string EncodingType;
  int64_t MaxUploads = 0;
  bool IsTruncated = false;
  std::vector<ObjectMultipartInfo> Uploads;
  std::string Prefix;
  std::string Delimiter;
  std::vector<CommonPrefix> CommonPrefixes;
  Error UnmarshalXML(const pugi::xml_node& root);
};

// One uploaded part.
struct ObjectPart {
  int PartNumber = 0;
  Time LastModified{};
  std::string ETag;  // without surrounding double quotes where the client trims them
  int64_t Size = 0;
};

struct ListObjectPartsResult {
  std::string Bucket;
  std::string Key;
  std::string UploadID;
  initiator Initiator;
  ::dorvu::s3::Owner Owner;
  std::string StorageClass;
  int PartNumberMarker = 0;
  int NextPartNumberMarker = 0;
  int MaxParts = 0;
  bool IsTruncated = false;
  std::vector<ObjectPart> ObjectParts;
  std::string EncodingType;
  Error UnmarshalXML(const pugi::xml_node& root);
};

// A caller-given page size: 0 and anything above 1000 become 1000.
int64_t listPageSize(int64_t requested);

// The records of a producer thread owned by this handle. Next waits for the
// next record and answers std::nullopt once the producer has ended and every
// record was taken. Stop (and the destructor) is the done signal: the
// producer ends at its next send (a request in flight is cancelled) and is
// joined; a record already in the channel may still be read afterwards.
template <class T>
class Stream {
 public:
  // The producer: sends records through `send` (false: stop now) and runs its
  // requests on `ctx`, which is cancelled when the stream is stopped.
  using Producer = std::function<void(const std::function<bool(T)>& send, const context::Context& ctx)>;

  Stream() = default;
  Stream(Stream&& o) noexcept = default;
  Stream& operator=(Stream&& o) noexcept {
    if (this != &o) {
      Stop();
      channel_ = std::move(o.channel_);
      stop_ = std::move(o.stop_);
      thread_ = std::move(o.thread_);
    }
    return *this;
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { Stop(); }

  // A closed stream holding just these records (no producer).
  static Stream Of(std::vector<T> records) {
    Stream s;
    s.channel_ = std::make_shared<Channel<T>>(records.size() + 1);
    for (T& r : records) {
      if (!s.channel_->Send(std::move(r))) break;
    }
    s.channel_->Close();
    return s;
  }

  // Starts `produce` on a thread of its own; `done` (the caller's done
  // signal, may be empty) stops it as Stop does. The channel holds one record.
  // An exception thrown by `produce` ends the stream with one record that
  // carries only the error (its Err).
  static Stream Start(std::stop_token done, Producer produce) {
    Stream s;
    s.channel_ = std::make_shared<Channel<T>>(1);
    try {
      s.thread_ = std::thread([ch = s.channel_, stop = s.stop_, done = std::move(done),
                               produce = std::move(produce)]() mutable {
        try {
          run(ch, stop, done, produce);
        } catch (...) {
          // Only the set-up around the producer gets here (memory ran out):
          // the error goes out if it can, and the stream ends either way.
          try {
            T record;
            record.Err = thrownError(std::current_exception());
            static_cast<void>(ch->Send(std::move(record), stop.get_token()));
          } catch (...) {
          }
          ch->Close();
        }
      });
    } catch (...) {
      // No thread to be had: the stream is that one error.
      T record;
      record.Err = thrownError(std::current_exception());
      static_cast<void>(s.channel_->Send(std::move(record)));
      s.channel_->Close();
    }
    return s;
  }

  std::optional<T> Next() {
    if (channel_ == nullptr) return std::nullopt;
    return channel_->Receive();
  }

  // Every record up to the end (for callers that want the whole listing).
  std::vector<T> Drain() {
    std::vector<T> out;
    while (std::optional<T> r = Next()) out.push_back(std::move(*r));
    return out;
  }

  void Stop() {
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // The producer's thread: `produce` until it ends or is stopped, then the
  // channel is closed.
  static void run(const std::shared_ptr<Channel<T>>& ch, std::stop_source& stop, const std::stop_token& done,
                  Producer& produce) {
    std::stop_callback relay(done, [stop]() mutable { stop.request_stop(); });
    std::stop_token token = stop.get_token();
    std::pair<context::Context, context::CancelFunc> derived = context::Background().WithCancel();
    const context::Context& ctx = derived.first;
    context::CancelFunc& cancel = derived.second;
    {
      std::stop_callback cancelRequests(token, [&cancel] { cancel(); });
      auto send = [&](T record) { return ch->Send(std::move(record), token); };
      // A producer that throws ends with one error record, as any failure does.
      if (Error thrown = noThrow([&] {
            produce(send, ctx);
            return Error();
          })) {
        T record;
        record.Err = std::move(thrown);
        send(std::move(record));
      }
    }
    cancel();
    ch->Close();
  }

  std::shared_ptr<Channel<T>> channel_;
  std::stop_source stop_;
  std::thread thread_;
};

}  // namespace dorvu::s3
