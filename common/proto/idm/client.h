// Client stubs of the identity services: RoleService, UserService,
// WorkspaceService and ACLService.
//
// A stub holds an RPC client and the registry name of the target service
// ("varlo.grpc.user" and the like; "idm" when empty) and names each endpoint
// "<Service>.<RPC>", which the framework turns into the method path
// "/idm.<Service>/<RPC>". Unary calls give the response or the framework's
// error unchanged (never a partly filled response). A search opens the stream
// with an empty request, sends the caller's request as its first message and
// gives the stream; when either step fails, the error and no stream. A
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
#include "common/proto/idm/idm.pb.h"

namespace idm {

using dorvu::context::Context;
using CallOptions = std::vector<dorvu::micro::CallOption>;

template <class T>
using StreamResult = dorvu::Result<std::unique_ptr<T>>;

using RoleService_SearchRoleClient = dorvu::micro::ServerStreamClient<SearchRoleResponse>;
using RoleService_StreamRoleClient = dorvu::micro::BidiStreamClient<SearchRoleRequest, SearchRoleResponse>;
using UserService_SearchUserClient = dorvu::micro::ServerStreamClient<SearchUserResponse>;
using UserService_StreamUserClient = dorvu::micro::BidiStreamClient<SearchUserRequest, SearchUserResponse>;
using WorkspaceService_SearchWorkspaceClient = dorvu::micro::ServerStreamClient<SearchWorkspaceResponse>;
using WorkspaceService_StreamWorkspaceClient =
    dorvu::micro::BidiStreamClient<SearchWorkspaceRequest, SearchWorkspaceResponse>;
using ACLService_SearchACLClient = dorvu::micro::ServerStreamClient<SearchACLResponse>;
using ACLService_StreamACLClient = dorvu::micro::BidiStreamClient<SearchACLRequest, SearchACLResponse>;

class RoleServiceClient {
 public:
  virtual ~RoleServiceClient() = default;
  virtual dorvu::Result<CreateRoleResponse> CreateRole(const Context& ctx, const CreateRoleRequest& in,
                                                       const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<DeleteRoleResponse> DeleteRole(const Context& ctx, const DeleteRoleRequest& in,
                                                       const CallOptions& opts = {}) = 0;
  virtual StreamResult<RoleService_SearchRoleClient> SearchRole(const Context& ctx, const SearchRoleRequest& in,
                                                                const CallOptions& opts = {}) = 0;
  virtual StreamResult<RoleService_StreamRoleClient> StreamRole(const Context& ctx, const CallOptions& opts = {}) = 0;
};

class UserServiceClient {
 public:
  virtual ~UserServiceClient() = default;
  virtual dorvu::Result<BindUserResponse> BindUser(const Context& ctx, const BindUserRequest& in,
                                                   const CallOptions& opts = {}) = 0;
  // Takes a user query, as SearchUser does, and answers with one count.
  virtual dorvu::Result<CountUserResponse> CountUser(const Context& ctx, const SearchUserRequest& in,
                                                     const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<CreateUserResponse> CreateUser(const Context& ctx, const CreateUserRequest& in,
                                                       const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<DeleteUserResponse> DeleteUser(const Context& ctx, const DeleteUserRequest& in,
                                                       const CallOptions& opts = {}) = 0;
  virtual StreamResult<UserService_SearchUserClient> SearchUser(const Context& ctx, const SearchUserRequest& in,
                                                                const CallOptions& opts = {}) = 0;
  virtual StreamResult<UserService_StreamUserClient> StreamUser(const Context& ctx, const CallOptions& opts = {}) = 0;
};

class WorkspaceServiceClient {
 public:
  virtual ~WorkspaceServiceClient() = default;
  virtual dorvu::Result<CreateWorkspaceResponse> CreateWorkspace(const Context& ctx, const CreateWorkspaceRequest& in,
                                                                 const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<DeleteWorkspaceResponse> DeleteWorkspace(const Context& ctx, const DeleteWorkspaceRequest& in,
                                                                 const CallOptions& opts = {}) = 0;
  virtual StreamResult<WorkspaceService_SearchWorkspaceClient> SearchWorkspace(const Context& ctx,
                                                                               const SearchWorkspaceRequest& in,
                                                                               const CallOptions& opts = {}) = 0;
  virtual StreamResult<WorkspaceService_StreamWorkspaceClient> StreamWorkspace(const Context& ctx,
                                                                               const CallOptions& opts = {}) = 0;
};

class ACLServiceClient {
 public:
  virtual ~ACLServiceClient() = default;
  virtual dorvu::Result<CreateACLResponse> CreateACL(const Context& ctx, const CreateACLRequest& in,
                                                     const CallOptions& opts = {}) = 0;
  virtual dorvu::Result<DeleteACLResponse> DeleteACL(const Context& ctx, const DeleteACLRequest& in,
                                                     const CallOptions& opts = {}) = 0;
  virtual StreamResult<ACLService_SearchACLClient> SearchACL(const Context& ctx, const SearchACLRequest& in,
                                                             const CallOptions& opts = {}) = 0;
  virtual StreamResult<ACLService_StreamACLClient> StreamACL(const Context& ctx, const CallOptions& opts = {}) = 0;
};

// Each constructor takes the registry name of the target service ("idm" when
// empty) and an RPC client (a new client with the framework's default
// options when absent).
std::shared_ptr<RoleServiceClient> NewRoleServiceClient(std::string service_name,
                                                        std::shared_ptr<dorvu::micro::Client> c);
std::shared_ptr<UserServiceClient> NewUserServiceClient(std::string service_name,
                                                        std::shared_ptr<dorvu::micro::Client> c);
std::shared_ptr<WorkspaceServiceClient> NewWorkspaceServiceClient(std::string service_name,
                                                                  std::shared_ptr<dorvu::micro::Client> c);
std::shared_ptr<ACLServiceClient> NewACLServiceClient(std::string service_name,
                                                      std::shared_ptr<dorvu::micro::Client> c);

}  // namespace idm
