/*
 * Implements four client stubs that turn typed calls into calls of the RPC layer. A factory
 * function at the end builds a stub from a registry name, a shared RPC client and the package
 * name, and returns it as its abstract interface. Each method then forwards its arguments with a
 * fixed endpoint string to one of three templates, chosen by the shape of the call: one response,
 * a stream of responses, or a stream both ways. No method looks into a request or a result, so
 * errors and streams reach the caller as the RPC layer made them.
 */
#include "common/proto/idm/client.h"

namespace idm {
namespace {

using dorvu::micro::BidiStreamCall;
using dorvu::micro::Client;
using dorvu::micro::ServerStreamCall;
using dorvu::micro::UnaryCall;

// Stands in as the registry name of a stub built with an empty one; each factory below passes it
// as the last constructor argument.
constexpr const char* kPackage = "idm";

// StubFields supplies serviceName and c, and the inherited constructor fills them. It is a private
// base, so code outside cannot reach either field through the stub. The methods dereference c
// without a check and so depend on the constructor having replaced an absent client with a default
// one.
class roleServiceClient final : public RoleServiceClient, dorvu::micro::StubFields {
 public:
  using StubFields::StubFields;
  dorvu::Result<CreateRoleResponse> CreateRole(const Context& ctx, const CreateRoleRequest& in,
                                               const CallOptions& opts) override {
    // The response type is spelled out because no argument carries it. The endpoint does not
    // depend on serviceName: a stub named "varlo.grpc.role" still calls "RoleService.CreateRole".
    return UnaryCall<CreateRoleResponse>(*c, serviceName, "RoleService.CreateRole", ctx, in, opts);
  }
  dorvu::Result<DeleteRoleResponse> DeleteRole(const Context& ctx, const DeleteRoleRequest& in,
                                               const CallOptions& opts) override {
    return UnaryCall<DeleteRoleResponse>(*c, serviceName, "RoleService.DeleteRole", ctx, in, opts);
  }
  StreamResult<RoleService_SearchRoleClient> SearchRole(const Context& ctx, const SearchRoleRequest& in,
                                                        const CallOptions& opts) override {
    // The message types have to agree with the aliases in the header: SearchRoleResponse here
    // yields the ServerStreamClient<SearchRoleResponse> that RoleService_SearchRoleClient names.
    return ServerStreamCall<SearchRoleRequest, SearchRoleResponse>(*c, serviceName, "RoleService.SearchRole", ctx, in,
                                                                   opts);
  }
  StreamResult<RoleService_StreamRoleClient> StreamRole(const Context& ctx, const CallOptions& opts) override {
    // There is no request parameter because the caller sends its SearchRoleRequest messages on the
    // stream itself. The message pair is the one SearchRole uses, so a change to either message
    // affects both calls.
    return BidiStreamCall<SearchRoleRequest, SearchRoleResponse>(*c, serviceName, "RoleService.StreamRole", ctx,
                                                                 opts);
  }
};

// The compiler does not check the endpoint strings: a misspelled service or method would still
// build and fail only when the call reaches the peer.
class userServiceClient final : public UserServiceClient, dorvu::micro::StubFields {
 public:
  using StubFields::StubFields;
  dorvu::Result<BindUserResponse> BindUser(const Context& ctx, const BindUserRequest& in,
                                           const CallOptions& opts) override {
    return UnaryCall<BindUserResponse>(*c, serviceName, "UserService.BindUser", ctx, in, opts);
  }
  dorvu::Result<CountUserResponse> CountUser(const Context& ctx, const SearchUserRequest& in,
                                             const CallOptions& opts) override {
    // Here the request type and the endpoint differ in name: a SearchUserRequest goes to
    // "UserService.CountUser", so a query built for SearchUser can be passed on unchanged to get
    // its count.
    return UnaryCall<CountUserResponse>(*c, serviceName, "UserService.CountUser", ctx, in, opts);
  }
  dorvu::Result<CreateUserResponse> CreateUser(const Context& ctx, const CreateUserRequest& in,
                                               const CallOptions& opts) override {
    return UnaryCall<CreateUserResponse>(*c, serviceName, "UserService.CreateUser", ctx, in, opts);
  }
  dorvu::Result<DeleteUserResponse> DeleteUser(const Context& ctx, const DeleteUserRequest& in,
                                               const CallOptions& opts) override {
    return UnaryCall<DeleteUserResponse>(*c, serviceName, "UserService.DeleteUser", ctx, in, opts);
  }
  StreamResult<UserService_SearchUserClient> SearchUser(const Context& ctx, const SearchUserRequest& in,
                                                        const CallOptions& opts) override {
    return ServerStreamCall<SearchUserRequest, SearchUserResponse>(*c, serviceName, "UserService.SearchUser", ctx, in,
                                                                   opts);
  }
  StreamResult<UserService_StreamUserClient> StreamUser(const Context& ctx, const CallOptions& opts) override {
    return BidiStreamCall<SearchUserRequest, SearchUserResponse>(*c, serviceName, "UserService.StreamUser", ctx,
                                                                 opts);
  }
};

class workspaceServiceClient final : public WorkspaceServiceClient, dorvu::micro::StubFields {
 public:
  using StubFields::StubFields;
  dorvu::Result<CreateWorkspaceResponse> CreateWorkspace(const Context& ctx, const CreateWorkspaceRequest& in,
                                                         const CallOptions& opts) override {
    return UnaryCall<CreateWorkspaceResponse>(*c, serviceName, "WorkspaceService.CreateWorkspace", ctx, in, opts);
  }
  dorvu::Result<DeleteWorkspaceResponse> DeleteWorkspace(const Context& ctx, const DeleteWorkspaceRequest& in,
                                                         const CallOptions& opts) override {
    return UnaryCall<DeleteWorkspaceResponse>(*c, serviceName, "WorkspaceService.DeleteWorkspace", ctx, in, opts);
  }
  StreamResult<WorkspaceService_SearchWorkspaceClient> SearchWorkspace(const Context& ctx,
                                                                       const SearchWorkspaceRequest& in,
                                                                       const CallOptions& opts) override {
    return ServerStreamCall<SearchWorkspaceRequest, SearchWorkspaceResponse>(
        *c, serviceName, "WorkspaceService.SearchWorkspace", ctx, in, opts);
  }
  StreamResult<WorkspaceService_StreamWorkspaceClient> StreamWorkspace(const Context& ctx,
                                                                       const CallOptions& opts) override {
    return BidiStreamCall<SearchWorkspaceRequest, SearchWorkspaceResponse>(*c, serviceName,
                                                                           "WorkspaceService.StreamWorkspace", ctx,
                                                                           opts);
  }
};

// The class name starts in lower case, but the endpoints keep the spelling "ACLService", since
// that part goes into the method path and has to match what the peer serves.
class aCLServiceClient final : public ACLServiceClient, dorvu::micro::StubFields {
 public:
  using StubFields::StubFields;
  dorvu::Result<CreateACLResponse> CreateACL(const Context& ctx, const CreateACLRequest& in,
                                             const CallOptions& opts) override {
    return UnaryCall<CreateACLResponse>(*c, serviceName, "ACLService.CreateACL", ctx, in, opts);
  }
  dorvu::Result<DeleteACLResponse> DeleteACL(const Context& ctx, const DeleteACLRequest& in,
                                             const CallOptions& opts) override {
    return UnaryCall<DeleteACLResponse>(*c, serviceName, "ACLService.DeleteACL", ctx, in, opts);
  }
  StreamResult<ACLService_SearchACLClient> SearchACL(const Context& ctx, const SearchACLRequest& in,
                                                     const CallOptions& opts) override {
    return ServerStreamCall<SearchACLRequest, SearchACLResponse>(*c, serviceName, "ACLService.SearchACL", ctx, in,
                                                                 opts);
  }
  StreamResult<ACLService_StreamACLClient> StreamACL(const Context& ctx, const CallOptions& opts) override {
    return BidiStreamCall<SearchACLRequest, SearchACLResponse>(*c, serviceName, "ACLService.StreamACL", ctx, opts);
  }
};

}  // namespace

// Both arguments are taken by value and moved on, so the stub becomes a co-owner of the client.
// Passing the same pointer to several factories lets their stubs share one client, which lives at
// least as long as the last of them.
std::shared_ptr<RoleServiceClient> NewRoleServiceClient(std::string service_name, std::shared_ptr<Client> c) {
  return std::make_shared<roleServiceClient>(std::move(service_name), std::move(c), kPackage);
}

// With an empty name the stub looks for its peer under "idm" and still calls the "UserService."
// endpoints.
std::shared_ptr<UserServiceClient> NewUserServiceClient(std::string service_name, std::shared_ptr<Client> c) {
  return std::make_shared<userServiceClient>(std::move(service_name), std::move(c), kPackage);
}

std::shared_ptr<WorkspaceServiceClient> NewWorkspaceServiceClient(std::string service_name,
                                                                  std::shared_ptr<Client> c) {
  return std::make_shared<workspaceServiceClient>(std::move(service_name), std::move(c), kPackage);
}

// The concrete class sits in the unnamed namespace, so code in other source files can obtain this
// stub only through this function.
std::shared_ptr<ACLServiceClient> NewACLServiceClient(std::string service_name, std::shared_ptr<Client> c) {
  return std::make_shared<aCLServiceClient>(std::move(service_name), std::move(c), kPackage);
}

}  // namespace idm
