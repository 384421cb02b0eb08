// Client stubs of the data-tree services: NodeProvider, NodeReceiver,
// NodeReceiverStream, Searcher and NodeVersioner.
//
// A stub holds an RPC client and the registry name of the target service and
// names each endpoint "<Service>.<RPC>". Unary calls give the response or the
// framework's error unchanged (never a partly filled response). A call with a
// stream of responses opens the stream with an empty request, sends the
// caller's request as its first message and gives the stream; a stream whose
// first send fails is cancelled and dropped, and the send's error returned. A
// bidirectional call only opens the stream: nothing is sent before Send. The
// end of a response stream is dorvu::Eof() from Recv, never a failure.
//
// Stubs keep no state beyond their two fields and may be shared between
// threads as far as the RPC client allows; a stream is used by one thread at
// a time and belongs to the caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/client.h"
#include "common/micro/stub.h"
#include "common/proto/tree/tree.pb.h"

namespace tree {

using dorvu::context::Context;
using CallOptions = std::vector<dorvu::micro::CallOption>;

template <class T>
using StreamResult = dorvu::Result<std::unique_ptr<T>>;

using NodeProvider_ListNodesClient = dorvu::micro::ServerStreamClient<ListNodesResponse>;
using Searcher_SearchClient = dorvu::micro::ServerStreamClient<SearchResponse>;
using NodeVersioner_ListVersionsClient = dorvu::micro::ServerStreamClient<ListVersionsResponse>;
using NodeReceiverStream_CreateNodeStreamClient = dorvu::micro::BidiStreamClient<CreateNodeRequest, CreateNodeResponse>;
using NodeReceiverStream_UpdateNodeStreamClient = dorvu::micro::BidiStreamClient<UpdateNodeRequest, UpdateNodeResponse>;
using NodeReceiverStream_DeleteNodeStreamClient = dorvu::micro::BidiStreamClient<DeleteNodeRequest, DeleteNodeResponse>;

class NodeProviderClient {
 public:
  virtual ~NodeProviderClient() = default;
  virtual StreamResult<NodeProvider_ListNodesClient> ListNodes(const Context& ctx, const ListNodesRequest& in,
                                                               const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<ReadNodeResponse> ReadNode(const Context& ctx, const ReadNodeRequest& in,
                                                   const CallOptions& opts = {}) = 0;
};

class NodeReceiverClient {
 public:
  virtual ~NodeReceiverClient() = default;
  virtual dorvu::Result<CreateNodeResponse> CreateNode(const Context& ctx, const CreateNodeRequest& in,
                                                       const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<DeleteNodeResponse> DeleteNode(const Context& ctx, const DeleteNodeRequest& in,
                                                       const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<UpdateNodeResponse> UpdateNode(const Context& ctx, const UpdateNodeRequest& in,
                                                       const CallOptions& opts = {}) = 0;
};

class NodeReceiverStreamClient {
 public:
  virtual ~NodeReceiverStreamClient() = default;
  virtual StreamResult<NodeReceiverStream_CreateNodeStreamClient> CreateNodeStream(const Context& ctx,
                                                                                   const CallOptions& opts = {}) = 0;
  virtual StreamResult<NodeReceiverStream_DeleteNodeStreamClient> DeleteNodeStream(const Context& ctx,
                                                                                   const CallOptions& opts = {}) = 0;
  virtual StreamResult<NodeReceiverStream_UpdateNodeStreamClient> UpdateNodeStream(const Context& ctx,
                                                                                   const CallOptions& opts = {}) = 0;
};

class SearcherClient {
 public:
  virtual ~SearcherClient() = default;
  virtual StreamResult<Searcher_SearchClient> Search(const Context& ctx, const SearchRequest& in,
                                                     const CallOptions& opts = {}) = 0;
};

class NodeVersionerClient {
 public:
  virtual ~NodeVersionerClient() = default;
  virtual dorvu::Result<CreateVersionResponse> CreateVersion(const Context& ctx, const CreateVersionRequest& in,
                                                             const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<HeadVersionResponse> HeadVersion(const Context& ctx, const HeadVersionRequest& in,
                                                         const CallOptions& opts = {}) = 0;
  virtual StreamResult<NodeVersioner_ListVersionsClient> ListVersions(const Context& ctx,
                                                                      const ListVersionsRequest& in,
                                                                      const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<PruneVersionsResponse> PruneVersions(const Context& ctx, const PruneVersionsRequest& in,
                                                             const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<StoreVersionResponse> StoreVersion(const Context& ctx, const StoreVersionRequest& in,
                                                           const CallOptions& opts = {}) = 0;
};

// Each constructor takes the registry name of the target service ("tree"
// when empty) and an RPC client (a new client with the framework's default
// options when absent).
std::shared_ptr<NodeProviderClient> NewNodeProviderClient(std::string service_name,
                                                          std::shared_ptr<dorvu::micro::Client> c);
std::shared_ptr<NodeReceiverClient> NewNodeReceiverClient(std::string service_name,
                                                          std::shared_ptr<dorvu::micro::Client> c);
std::shared_ptr<NodeReceiverStreamClient> NewNodeReceiverStreamClient(std::string service_name,
                                                                      std::shared_ptr<dorvu::micro::Client> c);
std::shared_ptr<SearcherClient> NewSearcherClient(std::string service_name, std::shared_ptr<dorvu::micro::Client> c);
std::shared_ptr<NodeVersionerClient> NewNodeVersionerClient(std::string service_name,
                                                            std::shared_ptr<dorvu::micro::Client> c);

}  // namespace tree
