// The server side of the framework: a gRPC server that registers its services
// in the registry and dispatches incoming calls by method path
// ("/pkg.Service/Method") to handlers. Every call, unary or streaming, reaches
// its handler as a ServerCall that reads request frames and writes response
// frames; a handler runs on a thread of its own, which Stop() joins. A unary
// method may instead have an inline handler, which answers on gRPC's own
// callback threads with no thread of its own.
//
// A Server's methods may be called from any thread; handlers must be set
// before Start(). A ServerCall is used by its handler's thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/codec.h"
#include "common/micro/grpc_util.h"
#include "common/micro/registry/registry.h"

namespace dorvu::micro {

struct ServerOptions {
  std::string name = "dorvu.micro.server";
  std::vector<std::string> services;  // registry names served; empty: {name}
  std::string version = "latest";
  std::string address = "127.0.0.1:0";  // port 0: any free port
  std::map<std::string, std::string> metadata;
  std::shared_ptr<registry::Registry> registry;  // null: the default registry when the server is built
};
using ServerOption = std::function<void(ServerOptions*)>;

namespace server {
ServerOption Name(std::string name);
ServerOption Services(std::vector<std::string> names);
ServerOption Version(std::string version);
ServerOption Address(std::string address);
ServerOption Registry(std::shared_ptr<registry::Registry> r);
}  // namespace server

// One incoming call as its handler sees it.
class ServerCall {
 public:
  virtual ~ServerCall() = default;
  virtual const std::string& Method() const = 0;
  // The request metadata as received (lower-case keys).
  virtual const WireMetadata& Metadata() const = 0;
  // Carries the metadata and the call's deadline; cancelled when the call is.
  virtual const context::Context& Context() const = 0;
  // The next request frame; Eof() once the client has ended its requests.
  virtual Error Recv(std::string* frame) = 0;
  virtual Error Send(const std::string& frame) = 0;
};

// Ends the call with the error it returns (an ErrorRecord travels as its
// JSON text, any other error as its message) or successfully.
using Handler = std::function<Error(ServerCall&)>;

// The codec named by the call's "x-content-type", protocol-buffers binary
// when absent or unknown.
const Codec* CallCodec(const ServerCall& call);

// Typed reading and writing on a call, in the codec the call names.
template <class Req, class Rsp>
class TypedServerStream {
 public:
  explicit TypedServerStream(ServerCall& call) : call_(call), codec_(CallCodec(call)) {}
  const context::Context& Context() const { return call_.Context(); }
  // Eof() once the client has ended its requests.
  Error Recv(Req* req) {
    std::string frame;
    if (Error e = call_.Recv(&frame)) return e;
    return codec_->Unmarshal(frame, req);
  }
  Error Send(const Rsp& rsp) {
    std::string out;
    if (Error e = codec_->Marshal(rsp, &out)) return e;
    return call_.Send(out);
  }

 private:
  ServerCall& call_;
  const Codec* codec_;
};

// A unary method answered inline: `fn` gets the call's context and metadata
// and the request frame, and fills the response frame (or returns the error
// that ends the call). It runs on one of gRPC's callback threads, as many at
// once as gRPC has, so it must never block: no network call, no wait on
// another call.
using InlineHandler =
    std::function<Error(const context::Context& ctx, const WireMetadata& md, const std::string& request,
                        std::string* response)>;

// The codec named by "x-content-type" in `md`, protocol-buffers binary when
// absent or unknown.
const Codec* MetadataCodec(const WireMetadata& md);

// An inline handler for a unary method of typed messages.
template <class Req, class Rsp>
InlineHandler InlineUnaryHandler(std::function<Error(const context::Context&, const WireMetadata&, const Req&, Rsp*)> fn) {
  return [fn = std::move(fn)](const context::Context& ctx, const WireMetadata& md, const std::string& request,
                              std::string* response) -> Error {
    const Codec* codec = MetadataCodec(md);
    Req req;
    if (Error e = codec->Unmarshal(request, &req)) return e;
    Rsp rsp;
    if (Error e = fn(ctx, md, req, &rsp)) return e;
    return codec->Marshal(rsp, response);
  };
}

// A handler for a unary method.
template <class Req, class Rsp>
Handler UnaryHandler(std::function<Error(const context::Context&, const Req&, Rsp*)> fn) {
  return [fn = std::move(fn)](ServerCall& call) -> Error {
    TypedServerStream<Req, Rsp> s(call);
    Req req;
    if (Error e = s.Recv(&req)) return e;
    Rsp rsp;
    if (Error e = fn(s.Context(), req, &rsp)) return e;
    return s.Send(rsp);
  };
}

// A handler for a method with a stream of responses to one request: `fn`
// gets the request and a function that sends one response.
template <class Req, class Rsp>
Handler ServerStreamHandler(
    std::function<Error(const context::Context&, const Req&, const std::function<Error(const Rsp&)>&)> fn) {
  return [fn = std::move(fn)](ServerCall& call) -> Error {
    TypedServerStream<Req, Rsp> s(call);
    Req req;
    if (Error e = s.Recv(&req)) return e;
    return fn(s.Context(), req, [&s](const Rsp& rsp) { return s.Send(rsp); });
  };
}

// A handler for a client-stream or bidirectional method.
template <class Req, class Rsp>
Handler StreamHandler(std::function<Error(TypedServerStream<Req, Rsp>&)> fn) {
  return [fn = std::move(fn)](ServerCall& call) -> Error {
    TypedServerStream<Req, Rsp> stream(call);
    return fn(stream);
  };
}

class Server {
 public:
  virtual ~Server() = default;
  virtual const ServerOptions& Options() const = 0;
  virtual void Handle(std::string method_path, Handler h) = 0;
  // Answers the unary method inline (in place of a Handle of the same path).
  virtual void HandleInline(std::string method_path, InlineHandler h) = 0;
  // The handler of every method path that has none of its own.
  virtual void HandleUnknown(Handler h) = 0;
  // Listens and registers every service name with one node at the address.
  virtual Error Start() = 0;
  // Deregisters, ends the calls in flight and joins the handlers. Idempotent.
  virtual Error Stop() = 0;
  // "host:port" once started.
  virtual std::string Address() const = 0;
};

std::shared_ptr<Server> NewGrpcServer(const std::vector<ServerOption>& opts = {});

// The process-wide default server (never started by the tool).
std::shared_ptr<Server> DefaultServer();
void SetDefaultServer(std::shared_ptr<Server> s);

}  // namespace dorvu::micro
