/*
 * Implements the data-tree stubs as thin adapters from typed methods to the generic RPC helpers.
 * Each factory builds a class private to this file and returns it as its abstract interface, so
 * callers depend only on the header. A method picks the helper that fits the shape of its RPC,
 * unary, server stream or bidirectional stream, and adds the endpoint name; context, options and
 * result pass through untouched. The classes differ only in their endpoints and message types, and
 * take their fields and constructor from StubFields.
 */
#include "common/proto/tree/client.h"

namespace tree {
namespace {

using dorvu::micro::BidiStreamCall;
using dorvu::micro::Client;
using dorvu::micro::ServerStreamCall;
using dorvu::micro::UnaryCall;

// Handed to the stubs as the service name to use when the caller gives an empty one.
constexpr const char* kPackage = "tree";

// The interface is a public base so that the factory's pointer converts to it, while StubFields is
// a private base, which keeps the client and service name out of callers' reach. The inherited
// constructor is what make_shared calls in the factory, so its argument order is the one used
// there.
class nodeProviderClient final : public NodeProviderClient, dorvu::micro::StubFields {
 public:
  using StubFields::StubFields;
  StreamResult<NodeProvider_ListNodesClient> ListNodes(const Context& ctx, const ListNodesRequest& in,
                                                       const CallOptions& opts) override {
    // Both message types are named, and they must agree with the stream alias in the return type:
    // ListNodesResponse is what the caller will receive from it.
    return ServerStreamCall<ListNodesRequest, ListNodesResponse>(*c, serviceName, "NodeProvider.ListNodes", ctx, in,
                                                                 opts);
  }
  dorvu::Result<ReadNodeResponse> ReadNode(const Context& ctx, const ReadNodeRequest& in,
                                           const CallOptions& opts) override {
    return UnaryCall<ReadNodeResponse>(*c, serviceName, "NodeProvider.ReadNode", ctx, in, opts);
  }
};

// The endpoint is plain text that the compiler cannot check against the schema. A misspelt name
// would still build and show up only when the call is made.
class nodeReceiverClient final : public NodeReceiverClient, dorvu::micro::StubFields {
 public:
  using StubFields::StubFields;
  dorvu::Result<CreateNodeResponse> CreateNode(const Context& ctx, const CreateNodeRequest& in,
                                               const CallOptions& opts) override {
    return UnaryCall<CreateNodeResponse>(*c, serviceName, "NodeReceiver.CreateNode", ctx, in, opts);
  }
  dorvu::Result<DeleteNodeResponse> DeleteNode(const Context& ctx, const DeleteNodeRequest& in,
                                               const CallOptions& opts) override {
    return UnaryCall<DeleteNodeResponse>(*c, serviceName, "NodeReceiver.DeleteNode", ctx, in, opts);
  }
  dorvu::Result<UpdateNodeResponse> UpdateNode(const Context& ctx, const UpdateNodeRequest& in,
                                               const CallOptions& opts) override {
    return UnaryCall<UpdateNodeResponse>(*c, serviceName, "NodeReceiver.UpdateNode", ctx, in, opts);
  }
};

// Uses the same request and response messages as the unary receiver, but under the separate
// service prefix "NodeReceiverStream", so the two sets of endpoints must not be mixed up.
class nodeReceiverStreamClient final : public NodeReceiverStreamClient, dorvu::micro::StubFields {
 public:
  using StubFields::StubFields;
  StreamResult<NodeReceiverStream_CreateNodeStreamClient> CreateNodeStream(const Context& ctx,
                                                                           const CallOptions& opts) override {
    // There is no request argument to pass on; the caller sends its messages on the returned
    // stream. The template order is request first, then response, as in the BidiStreamClient
    // aliases, and swapping them would give a stream type that does not fit the return type.
    return BidiStreamCall<CreateNodeRequest, CreateNodeResponse>(*c, serviceName,
                                                                 "NodeReceiverStream.CreateNodeStream", ctx, opts);
  }
  StreamResult<NodeReceiverStream_DeleteNodeStreamClient> DeleteNodeStream(const Context& ctx,
                                                                           const CallOptions& opts) override {
    return BidiStreamCall<DeleteNodeRequest, DeleteNodeResponse>(*c, serviceName,
                                                                 "NodeReceiverStream.DeleteNodeStream", ctx, opts);
  }
  StreamResult<NodeReceiverStream_UpdateNodeStreamClient> UpdateNodeStream(const Context& ctx,
                                                                           const CallOptions& opts) override {
    return BidiStreamCall<UpdateNodeRequest, UpdateNodeResponse>(*c, serviceName,
                                                                 "NodeReceiverStream.UpdateNodeStream", ctx, opts);
  }
};

// Search results arrive as a stream, so a success here means only that the stream was opened and
// the request sent; later failures come from reading it.
class searcherClient final : public SearcherClient, dorvu::micro::StubFields {
 public:
  using StubFields::StubFields;
  StreamResult<Searcher_SearchClient> Search(const Context& ctx, const SearchRequest& in,
                                             const CallOptions& opts) override {
    return ServerStreamCall<SearchRequest, SearchResponse>(*c, serviceName, "Searcher.Search", ctx, in, opts);
  }
};

// Mixes both call shapes: ListVersions gives a stream to read from, while the other methods wait
// for one response.
class nodeVersionerClient final : public NodeVersionerClient, dorvu::micro::StubFields {
 public:
  using StubFields::StubFields;
  dorvu::Result<CreateVersionResponse> CreateVersion(const Context& ctx, const CreateVersionRequest& in,
                                                     const CallOptions& opts) override {
    return UnaryCall<CreateVersionResponse>(*c, serviceName, "NodeVersioner.CreateVersion", ctx, in, opts);
  }
  dorvu::Result<HeadVersionResponse> HeadVersion(const Context& ctx, const HeadVersionRequest& in,
                                                 const CallOptions& opts) override {
    return UnaryCall<HeadVersionResponse>(*c, serviceName, "NodeVersioner.HeadVersion", ctx, in, opts);
  }
  StreamResult<NodeVersioner_ListVersionsClient> ListVersions(const Context& ctx, const ListVersionsRequest& in,
                                                              const CallOptions& opts) override {
    // The stream is handed over in a unique_ptr inside the result, so the caller owns it and its
    // lifetime does not depend on the stub's.
    return ServerStreamCall<ListVersionsRequest, ListVersionsResponse>(*c, serviceName, "NodeVersioner.ListVersions",
                                                                       ctx, in, opts);
  }
  dorvu::Result<PruneVersionsResponse> PruneVersions(const Context& ctx, const PruneVersionsRequest& in,
                                                     const CallOptions& opts) override {
    return UnaryCall<PruneVersionsResponse>(*c, serviceName, "NodeVersioner.PruneVersions", ctx, in, opts);
  }
  dorvu::Result<StoreVersionResponse> StoreVersion(const Context& ctx, const StoreVersionRequest& in,
                                                   const CallOptions& opts) override {
    return UnaryCall<StoreVersionResponse>(*c, serviceName, "NodeVersioner.StoreVersion", ctx, in, opts);
  }
};

}  // namespace

// The arguments are taken by value and moved on, which saves a second string copy and a reference
// count change. To share one connection object between several stubs, pass the same client pointer
// to each factory.
std::shared_ptr<NodeProviderClient> NewNodeProviderClient(std::string service_name, std::shared_ptr<Client> c) {
  return std::make_shared<nodeProviderClient>(std::move(service_name), std::move(c), kPackage);
}
std::shared_ptr<NodeReceiverClient> NewNodeReceiverClient(std::string service_name, std::shared_ptr<Client> c) {
  return std::make_shared<nodeReceiverClient>(std::move(service_name), std::move(c), kPackage);
}
std::shared_ptr<NodeReceiverStreamClient> NewNodeReceiverStreamClient(std::string service_name,
                                                                      std::shared_ptr<Client> c) {
  return std::make_shared<nodeReceiverStreamClient>(std::move(service_name), std::move(c), kPackage);
}
std::shared_ptr<SearcherClient> NewSearcherClient(std::string service_name, std::shared_ptr<Client> c) {
  return std::make_shared<searcherClient>(std::move(service_name), std::move(c), kPackage);
}
// Like the factories above, it only constructs the stub and makes no call of its own, so a wrong
// service name is not reported here.
std::shared_ptr<NodeVersionerClient> NewNodeVersionerClient(std::string service_name, std::shared_ptr<Client> c) {
  return std::make_shared<nodeVersionerClient>(std::move(service_name), std::move(c), kPackage);
}

}  // namespace tree
