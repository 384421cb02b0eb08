// The RPC client of the framework: requests, unary calls and streams, with
// the client, call and wrapper options.
//
// A Client may be used by several threads at once. A Stream belongs to
// whoever opened it and may be used by two threads at once: one that sends
// (and closes), one that receives; see Stream.
#pragma once

#include <google/protobuf/message.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/codec.h"
#include "common/micro/registry/registry.h"
#include "common/micro/selector.h"

namespace dorvu::micro {

using Message = google::protobuf::Message;
using Duration = std::chrono::nanoseconds;

// One request: the registry name of the service, the endpoint
// ("Service.Method"), the body and the content type that encodes it.
class Request {
 public:
  Request(std::string service, std::string endpoint, std::shared_ptr<const Message> body, std::string content_type)
      : service_(std::move(service)),
        endpoint_(std::move(endpoint)),
        body_(std::move(body)),
        content_type_(std::move(content_type)) {}
  const std::string& Service() const { return service_; }
  const std::string& Endpoint() const { return endpoint_; }
  const Message& Body() const { return *body_; }
  const std::string& ContentType() const { return content_type_; }

 private:
  std::string service_;
  std::string endpoint_;
  std::shared_ptr<const Message> body_;
  std::string content_type_;
};

// A body that the caller keeps alive for as long as the request is used
// (unary calls; a stream keeps its request as long as it lives).
inline std::shared_ptr<const Message> Borrow(const Message& body) {
  // Owns nothing (no control block to allocate), yet points at the body.
  return std::shared_ptr<const Message>(std::shared_ptr<const Message>(), &body);
}

// An open stream. Recv gives Eof() at the end of the peer's messages; Close
// ends the sending side (the peer sees the end of the requests) and the
// stream can still be read. Dropping the stream cancels the call if it is
// still running.
//
// Threads: the sending side (Send and Close) and the receiving side (Recv)
// are independent. One thread may send and close while another receives, as
// a bidirectional call is usually driven; two threads must not send at once,
// nor receive at once. Once the call is over both sides give the same
// outcome. Context and GetRequest may be called from any thread. The stream
// may be destroyed only when no thread is inside one of its calls.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual const context::Context& Context() const = 0;
  virtual const Request& GetRequest() const = 0;
  virtual Error Send(const Message& msg) = 0;
  virtual Error Recv(Message* msg) = 0;
  virtual Error Close() = 0;
};

struct CallOptions {
  Duration request_timeout{std::chrono::seconds(5)};
};
using CallOption = std::function<void(CallOptions*)>;
CallOption WithRequestTimeout(Duration d);

class Client;
using Wrapper = std::function<std::shared_ptr<Client>(std::shared_ptr<Client>)>;

struct ClientOptions {
  std::string content_type = kContentTypeProto;
  std::shared_ptr<registry::Registry> registry;  // null: the default registry when the client is built
  std::shared_ptr<selector::Selector> selector;  // null: a selector over `registry`
  std::vector<Wrapper> wrappers;                 // applied from the last to the first
  Duration request_timeout{std::chrono::seconds(5)};
  Duration dial_timeout{std::chrono::seconds(5)};  // time allowed to connect
};
using ClientOption = std::function<void(ClientOptions*)>;

ClientOption Registry(std::shared_ptr<registry::Registry> r);
ClientOption Selector(std::shared_ptr<selector::Selector> s);
ClientOption RequestTimeout(Duration d);
ClientOption DialTimeout(Duration d);
ClientOption ContentType(std::string ct);
ClientOption Wrap(Wrapper w);

class Client {
 public:
  virtual ~Client() = default;
  virtual const ClientOptions& Options() const = 0;
  // A request for `endpoint` of `service` with the client's content type.
  Request NewRequest(std::string service, std::string endpoint, std::shared_ptr<const Message> body) const {
    return Request(std::move(service), std::move(endpoint), std::move(body), Options().content_type);
  }
  // Sends the request and decodes the one answer into `rsp`.
  virtual Error Call(const context::Context& ctx, const Request& req, Message* rsp,
                     const std::vector<CallOption>& opts = {}) = 0;
  // Starts the call and returns: `done` gets the call's outcome once, with
  // `rsp` filled when it succeeded, on an RPC thread (done must not block) or,
  // when there is no asynchronous path, on the calling thread before
  // CallAsync returns. The request's body and `rsp` must live until then.
  virtual void CallAsync(const context::Context& ctx, const Request& req, Message* rsp,
                         std::function<void(Error)> done, const std::vector<CallOption>& opts = {}) {
    done(Call(ctx, req, rsp, opts));
  }
  // Opens a stream for the request (its body is not sent, and the stream
  // keeps the request: give it a body it owns, not a borrowed one).
  virtual Result<std::unique_ptr<micro::Stream>> Stream(const context::Context& ctx, const Request& req,
                                                        const std::vector<CallOption>& opts = {}) = 0;
};

// The framework's gRPC client built from `opts` applied in order (a later
// option overrides an earlier one; wrappers accumulate).
std::shared_ptr<Client> NewGrpcClient(const std::vector<ClientOption>& opts = {});

// The gRPC method path of a request: "/" package "." service "/" method, the
// package being the last element of the body's proto package. An endpoint
// that begins with "/" or is not made of exactly two dot-separated parts is
// used unchanged.
std::string MethodPath(const Request& req);

// The process-wide default client (the framework's own until replaced).
std::shared_ptr<Client> DefaultClient();
void SetDefaultClient(std::shared_ptr<Client> c);

}  // namespace dorvu::micro
