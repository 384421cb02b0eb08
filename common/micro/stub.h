// The generic machinery of the service client stubs: the unary, server-stream,
// bidirectional and client-stream call helpers and the typed stream wrappers,
// so that each service package's stubs are a thin list of endpoints.
//
// A package's stub record holds the client and the service name and turns
// each RPC into one helper call; the stream interfaces are aliases:
//
//   using NodeProvider_ListNodesClient = micro::ServerStreamClient<ListNodesResponse>;
//
//   class nodeProviderClient final : public NodeProviderClient {
//    public:
//     nodeProviderClient(std::string name, std::shared_ptr<micro::Client> c)
//         : c(micro::ClientOrDefault(std::move(c))), serviceName(micro::ServiceNameOr(std::move(name), "tree")) {}
//     Result<ReadNodeResponse> ReadNode(const context::Context& ctx, const ReadNodeRequest& in,
//                                       const std::vector<micro::CallOption>& opts) override {
//       return micro::UnaryCall<ReadNodeResponse>(*c, serviceName, "NodeProvider.ReadNode", ctx, in, opts);
//     }
//     Result<std::unique_ptr<NodeProvider_ListNodesClient>> ListNodes(
//         const context::Context& ctx, const ListNodesRequest& in, const std::vector<micro::CallOption>& opts) override {
//       return micro::ServerStreamCall<ListNodesRequest, ListNodesResponse>(*c, serviceName, "NodeProvider.ListNodes",
//                                                                         ctx, in, opts);
//     }
//     std::shared_ptr<micro::Client> c;
//     std::string serviceName;
//   };
//
// Errors of the client pass through unchanged; the end of a response stream is
// Eof() from Recv/RecvMsg. tests/fixtures/recording_client.h records what a
// stub hands to its client, without a network.
//
// Helpers take no locks; a stub may be used by several threads as far as its
// client allows. A stream wrapper is used by one thread at a time and belongs
// to the caller, who closes it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/client.h"

namespace dorvu::micro {

// The stub's client: the given one, else a client of the framework with its
// own default options as they stand now.
inline std::shared_ptr<Client> ClientOrDefault(std::shared_ptr<Client> c) {
  return c ? std::move(c) : NewGrpcClient();
}

// The stub's service name: the given one, else the proto package's name.
inline std::string ServiceNameOr(std::string name, const char* package) {
  return name.empty() ? std::string(package) : std::move(name);
}

// The two fields a stub record holds, with the defaults above applied: a
// package's stub records may take them as a base,
//   class roleServiceClient final : public RoleServiceClient, micro::StubFields { using StubFields::StubFields; ... };
struct StubFields {
  StubFields(std::string name, std::shared_ptr<Client> client, const char* package)
      : c(ClientOrDefault(std::move(client))), serviceName(ServiceNameOr(std::move(name), package)) {}
  std::shared_ptr<Client> c;
  std::string serviceName;
};

// A stream of responses to one request.
template <class Rsp>
class ServerStreamClient {
 public:
  virtual ~ServerStreamClient() = default;
  virtual Error Close() = 0;
  // A new message each time; Eof() at the end of the stream.
  virtual Result<Rsp> Recv() = 0;
  virtual Error RecvMsg(Message* msg) = 0;
  virtual Error SendMsg(const Message& msg) = 0;
};

// Streams both ways.
template <class Req, class Rsp>
class BidiStreamClient {
 public:
  virtual ~BidiStreamClient() = default;
  virtual Error Close() = 0;
  virtual Result<Rsp> Recv() = 0;
  virtual Error RecvMsg(Message* msg) = 0;
  virtual Error Send(const Req& msg) = 0;
  virtual Error SendMsg(const Message& msg) = 0;
};

// A stream of requests with one response, read with RecvMsg after Close.
template <class Req>
class ClientStreamClient {
 public:
  virtual ~ClientStreamClient() = default;
  virtual Error Close() = 0;
  virtual Error RecvMsg(Message* msg) = 0;
  virtual Error Send(const Req& msg) = 0;
  virtual Error SendMsg(const Message& msg) = 0;
};

namespace internal {

class StreamHolder {
 public:
  explicit StreamHolder(std::unique_ptr<Stream> s) : stream_(std::move(s)) {}
  Error DoClose() { return stream_->Close(); }
  Error DoSendMsg(const Message& m) { return stream_->Send(m); }
  Error DoRecvMsg(Message* m) { return stream_->Recv(m); }
  template <class Rsp>
  Result<Rsp> DoRecv() {
    Rsp rsp;
    if (Error e = stream_->Recv(&rsp)) return e;
    return rsp;
  }

 private:
  std::unique_ptr<Stream> stream_;
};

template <class Rsp>
class ServerStreamWrapper final : public ServerStreamClient<Rsp>, StreamHolder {
 public:
  using StreamHolder::StreamHolder;
  Error Close() override { return DoClose(); }
  Result<Rsp> Recv() override { return DoRecv<Rsp>(); }
  Error RecvMsg(Message* m) override { return DoRecvMsg(m); }
  Error SendMsg(const Message& m) override { return DoSendMsg(m); }
};

template <class Req, class Rsp>
class BidiStreamWrapper final : public BidiStreamClient<Req, Rsp>, StreamHolder {
 public:
  using StreamHolder::StreamHolder;
  Error Close() override { return DoClose(); }
  Result<Rsp> Recv() override { return DoRecv<Rsp>(); }
  Error RecvMsg(Message* m) override { return DoRecvMsg(m); }
  Error Send(const Req& m) override { return DoSendMsg(m); }
  Error SendMsg(const Message& m) override { return DoSendMsg(m); }
};

template <class Req>
class ClientStreamWrapper final : public ClientStreamClient<Req>, StreamHolder {
 public:
  using StreamHolder::StreamHolder;
  Error Close() override { return DoClose(); }
  Error RecvMsg(Message* m) override { return DoRecvMsg(m); }
  Error Send(const Req& m) override { return DoSendMsg(m); }
  Error SendMsg(const Message& m) override { return DoSendMsg(m); }
};

// Opens a stream whose request object carries an empty request message.
template <class Req>
Result<std::unique_ptr<Stream>> OpenStream(Client& c, const std::string& service, const std::string& endpoint,
                                           const context::Context& ctx, const std::vector<CallOption>& opts) {
  Request req = c.NewRequest(service, endpoint, std::make_shared<const Req>());
  return c.Stream(ctx, req, opts);
}

}  // namespace internal

// Sends the request and gives the one response; no response on error.
template <class Rsp>
Result<Rsp> UnaryCall(Client& c, const std::string& service, const std::string& endpoint,
                      const context::Context& ctx, const Message& in, const std::vector<CallOption>& opts = {}) {
  Request req = c.NewRequest(service, endpoint, Borrow(in));
  Rsp out;
  if (Error e = c.Call(ctx, req, &out, opts)) return e;
  return out;
}

// Opens the stream with an empty request, sends the caller's request as the
// first stream message and gives the stream.
template <class Req, class Rsp>
Result<std::unique_ptr<ServerStreamClient<Rsp>>> ServerStreamCall(Client& c, const std::string& service,
                                                                  const std::string& endpoint,
                                                                  const context::Context& ctx, const Req& in,
                                                                  const std::vector<CallOption>& opts = {}) {
  auto s = internal::OpenStream<Req>(c, service, endpoint, ctx, opts);
  if (!s.ok()) return s.error();
  if (Error e = (*s)->Send(in)) return e;
  return std::unique_ptr<ServerStreamClient<Rsp>>(new internal::ServerStreamWrapper<Rsp>(std::move(*s)));
}

// Opens the stream; nothing is sent until the caller sends.
template <class Req, class Rsp>
Result<std::unique_ptr<BidiStreamClient<Req, Rsp>>> BidiStreamCall(Client& c, const std::string& service,
                                                                   const std::string& endpoint,
                                                                   const context::Context& ctx,
                                                                   const std::vector<CallOption>& opts = {}) {
  auto s = internal::OpenStream<Req>(c, service, endpoint, ctx, opts);
  if (!s.ok()) return s.error();
  return std::unique_ptr<BidiStreamClient<Req, Rsp>>(new internal::BidiStreamWrapper<Req, Rsp>(std::move(*s)));
}

template <class Req>
Result<std::unique_ptr<ClientStreamClient<Req>>> ClientStreamCall(Client& c, const std::string& service,
                                                                  const std::string& endpoint,
                                                                  const context::Context& ctx,
                                                                  const std::vector<CallOption>& opts = {}) {
  auto s = internal::OpenStream<Req>(c, service, endpoint, ctx, opts);
  if (!s.ok()) return s.error();
  return std::unique_ptr<ClientStreamClient<Req>>(new internal::ClientStreamWrapper<Req>(std::move(*s)));
}

}  // namespace dorvu::micro
