/*
 * Implements the job service stub by turning each method into one call of a generic helper, which
 * gets the RPC client, the target's service name and a fixed endpoint string. Three helpers cover
 * the call shapes: one request with one response, a stream of responses, and a stream in both
 * directions. Results and errors of the helpers go back to the caller as they are, and callers
 * obtain a stub through the factory at the end.
 */
#include "common/proto/jobs/jobs_client.h"

#include <utility>

namespace jobs {
namespace {

namespace micro = dorvu::micro;

// Adds no state of its own: the client `c` and `serviceName` come from the privately inherited
// base, whose constructors are reused. The unnamed namespace hides the class, so other code
// depends on the interface alone.
class jobServiceClient final : public JobServiceClient, micro::StubFields {
 public:
  using StubFields::StubFields;

  // The endpoint is plain text that the compiler cannot check against the method, so a misspelt
  // name would still build and fail only when called. The template argument fixes the type the
  // answer is parsed into.
  Result<DeleteJobResponse> DeleteJob(const Context& ctx, const DeleteJobRequest& in,
                                      const CallOptions& opts) override {
    return micro::UnaryCall<DeleteJobResponse>(*c, serviceName, "JobService.DeleteJob", ctx, in, opts);
  }
  Result<DeleteTasksResponse> DeleteTasks(const Context& ctx, const DeleteTasksRequest& in,
                                          const CallOptions& opts) override {
    return micro::UnaryCall<DeleteTasksResponse>(*c, serviceName, "JobService.DeleteTasks", ctx, in, opts);
  }
  Result<DetectStuckTasksResponse> DetectStuckTasks(const Context& ctx, const DetectStuckTasksRequest& in,
                                                    const CallOptions& opts) override {
    return micro::UnaryCall<DetectStuckTasksResponse>(*c, serviceName, "JobService.DetectStuckTasks", ctx, in, opts);
  }
  Result<GetJobResponse> GetJob(const Context& ctx, const GetJobRequest& in, const CallOptions& opts) override {
    return micro::UnaryCall<GetJobResponse>(*c, serviceName, "JobService.GetJob", ctx, in, opts);
  }
  // Both message types are named here because the helper sends `in` itself and then hands back a
  // stream that yields responses.
  Result<std::unique_ptr<JobService_ListJobsClient>> ListJobs(const Context& ctx, const ListJobsRequest& in,
                                                              const CallOptions& opts) override {
    return micro::ServerStreamCall<ListJobsRequest, ListJobsResponse>(*c, serviceName, "JobService.ListJobs", ctx, in,
                                                                      opts);
  }
  Result<std::unique_ptr<JobService_ListTasksClient>> ListTasks(const Context& ctx, const ListTasksRequest& in,
                                                                const CallOptions& opts) override {
    return micro::ServerStreamCall<ListTasksRequest, ListTasksResponse>(*c, serviceName, "JobService.ListTasks", ctx,
                                                                        in, opts);
  }
  Result<PutJobResponse> PutJob(const Context& ctx, const PutJobRequest& in, const CallOptions& opts) override {
    return micro::UnaryCall<PutJobResponse>(*c, serviceName, "JobService.PutJob", ctx, in, opts);
  }
  Result<PutTaskResponse> PutTask(const Context& ctx, const PutTaskRequest& in, const CallOptions& opts) override {
    return micro::UnaryCall<PutTaskResponse>(*c, serviceName, "JobService.PutTask", ctx, in, opts);
  }
  // Takes no request, unlike the list methods, because the caller sends the tasks on the returned
  // stream.
  Result<std::unique_ptr<JobService_PutTaskStreamClient>> PutTaskStream(const Context& ctx,
                                                                        const CallOptions& opts) override {
    return micro::BidiStreamCall<PutTaskRequest, PutTaskResponse>(*c, serviceName, "JobService.PutTaskStream", ctx,
                                                                  opts);
  }
};

}  // namespace

std::shared_ptr<JobServiceClient> NewJobServiceClient(std::string service_name,
                                                      std::shared_ptr<dorvu::micro::Client> client) {
  // Passes the name and client on unchecked; "jobs" is the name used when `service_name` is empty.
  return std::make_shared<jobServiceClient>(std::move(service_name), std::move(client), "jobs");
}

}  // namespace jobs
