// Client stub of the job service (`jobs.JobService`): stores jobs and their
// tasks on the platform's scheduler ("varlo.grpc.jobs").
//
// A stub keeps only its RPC client and the registry name of its target; it
// may be used by several threads as far as its client allows. Streams belong
// to the caller and are used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/context/context.h"
#include "common/error.h"
#include "common/micro/client.h"
#include "common/micro/stub.h"
#include "common/proto/jobs/jobs.pb.h"

namespace jobs {

using JobService_ListJobsClient = dorvu::micro::ServerStreamClient<ListJobsResponse>;
using JobService_ListTasksClient = dorvu::micro::ServerStreamClient<ListTasksResponse>;
using JobService_PutTaskStreamClient = dorvu::micro::BidiStreamClient<PutTaskRequest, PutTaskResponse>;

class JobServiceClient {
 public:
  using Context = dorvu::context::Context;
  using CallOptions = std::vector<dorvu::micro::CallOption>;
  template <class T>
  using Result = dorvu::Result<T>;

  virtual ~JobServiceClient() = default;
  virtual Result<DeleteJobResponse> DeleteJob(const Context& ctx, const DeleteJobRequest& in,
                                              const CallOptions& opts = {}) = 0;
  virtual Result<DeleteTasksResponse> DeleteTasks(const Context& ctx, const DeleteTasksRequest& in,
                                                  const CallOptions& opts = {}) = 0;
  virtual Result<DetectStuckTasksResponse> DetectStuckTasks(const Context& ctx, const DetectStuckTasksRequest& in,
                                                            const CallOptions& opts = {}) = 0;
  virtual Result<GetJobResponse> GetJob(const Context& ctx, const GetJobRequest& in,
                                        const CallOptions& opts = {}) = 0;
  // Opens the stream with an empty request, then sends `in` as its first
  // message; no stream when either step fails.
  virtual Result<std::unique_ptr<JobService_ListJobsClient>> ListJobs(const Context& ctx, const ListJobsRequest& in,
                                                                      const CallOptions& opts = {}) = 0;
  virtual Result<std::unique_ptr<JobService_ListTasksClient>> ListTasks(const Context& ctx,
                                                                        const ListTasksRequest& in,
                                                                        const CallOptions& opts = {}) = 0;
  virtual Result<PutJobResponse> PutJob(const Context& ctx, const PutJobRequest& in,
                                        const CallOptions& opts = {}) = 0;
  virtual Result<PutTaskResponse> PutTask(const Context& ctx, const PutTaskRequest& in,
                                          const CallOptions& opts = {}) = 0;
  // Opens the stream only; nothing is sent before the caller's first Send.
  virtual Result<std::unique_ptr<JobService_PutTaskStreamClient>> PutTaskStream(const Context& ctx,
                                                                                const CallOptions& opts = {}) = 0;
};

// A stub for the service registered as `service_name` ("jobs" when empty),
// calling through `client` (a new client of the framework with its default
// options when null).
std::shared_ptr<JobServiceClient> NewJobServiceClient(std::string service_name,
                                                      std::shared_ptr<dorvu::micro::Client> client);

}  // namespace jobs
