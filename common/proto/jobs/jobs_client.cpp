#include "common/proto/jobs/jobs_client.h"

#include <utility>

namespace jobs {
namespace {

namespace micro = dorvu::micro;

class jobServiceClient final : public JobServiceClient {
 public:
  jobServiceClient(std::string service_name, std::shared_ptr<micro::Client> c)
      : c_(micro::ClientOrDefault(std::move(c))), serviceName_(micro::ServiceNameOr(std::move(service_name), "jobs")) {}

  Result<DeleteJobResponse> DeleteJob(const Context& ctx, const DeleteJobRequest& in,
                                      const CallOptions& opts) override {
    return micro::UnaryCall<DeleteJobResponse>(*c_, serviceName_, "JobService.DeleteJob", ctx, in, opts);
  }
  Result<DeleteTasksResponse> DeleteTasks(const Context& ctx, const DeleteTasksRequest& in,
                                          const CallOptions& opts) override {
    return micro::UnaryCall<DeleteTasksResponse>(*c_, serviceName_, "JobService.DeleteTasks", ctx, in, opts);
  }
  Result<DetectStuckTasksResponse> DetectStuckTasks(const Context& ctx, const DetectStuckTasksRequest& in,
                                                    const CallOptions& opts) override {
    return micro::UnaryCall<DetectStuckTasksResponse>(*c_, serviceName_, "JobService.DetectStuckTasks", ctx, in,
                                                      opts);
  }
  Result<GetJobResponse> GetJob(const Context& ctx, const GetJobRequest& in, const CallOptions& opts) override {
    return micro::UnaryCall<GetJobResponse>(*c_, serviceName_, "JobService.GetJob", ctx, in, opts);
  }
  Result<std::unique_ptr<JobService_ListJobsClient>> ListJobs(const Context& ctx, const ListJobsRequest& in,
                                                              const CallOptions& opts) override {
    return micro::ServerStreamCall<ListJobsRequest, ListJobsResponse>(*c_, serviceName_, "JobService.ListJobs", ctx,
                                                                      in, opts);
  }
  Result<std::unique_ptr<JobService_ListTasksClient>> ListTasks(const Context& ctx, const ListTasksRequest& in,
                                                                const CallOptions& opts) override {
    return micro::ServerStreamCall<ListTasksRequest, ListTasksResponse>(*c_, serviceName_, "JobService.ListTasks",
                                                                        ctx, in, opts);
  }
  Result<PutJobResponse> PutJob(const Context& ctx, const PutJobRequest& in, const CallOptions& opts) override {
    return micro::UnaryCall<PutJobResponse>(*c_, serviceName_, "JobService.PutJob", ctx, in, opts);
  }
  Result<PutTaskResponse> PutTask(const Context& ctx, const PutTaskRequest& in, const CallOptions& opts) override {
    return micro::UnaryCall<PutTaskResponse>(*c_, serviceName_, "JobService.PutTask", ctx, in, opts);
  }
  Result<std::unique_ptr<JobService_PutTaskStreamClient>> PutTaskStream(const Context& ctx,
                                                                        const CallOptions& opts) override {
    return micro::BidiStreamCall<PutTaskRequest, PutTaskResponse>(*c_, serviceName_, "JobService.PutTaskStream",
                                                                  ctx, opts);
  }

 private:
  const std::shared_ptr<micro::Client> c_;
  const std::string serviceName_;
};

}  // namespace

std::shared_ptr<JobServiceClient> NewJobServiceClient(std::string service_name,
                                                      std::shared_ptr<dorvu::micro::Client> client) {
  return std::make_shared<jobServiceClient>(std::move(service_name), std::move(client));
}

}  // namespace jobs
