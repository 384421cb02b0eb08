// What the node-creation benchmarks share: the index service they address,
// the node paths, the two result files (group timings as a JSON list, per-call
// timings as a table of padded columns read from the service's
// "varlo:benchmark" metadata) and the timed parallel flood.
//
// The formatting functions are pure. TimedFlood is called from one thread; it
// calls `create` from its workers concurrently. TimedAsyncFlood is called from
// one thread; its tasks finish on any thread, and start on the calling thread
// or on the thread of a task that finishes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/proto/tree/tree.pb.h"
#include "common/utils/cli/command.h"

namespace dorvu::ctl {

// The index of the data source vessads1, whatever --source says.
inline constexpr const char* kBenchService = "varlo.grpc.data.index.vessads1";
// The metadata key that holds a creation's step timings.
inline constexpr const char* kBenchMetaKey = "varlo:benchmark";

// The n-th node path: `path`, a hyphen and n (the path taken literally).
std::string BenchNodePath(const std::string& path, int64_t n);

// The Unix time in whole seconds when the process started, as text.
std::string ProcessStartSeconds();

// Group timings: the numbers in their shortest plain decimal form without
// blanks, or null when there are none.
std::string GroupTimesJson(const std::vector<double>& seconds);

// Per-call timings: the header line, and the line of call `call` (counted
// from 1) from a creation's answer. Each line ends with a newline. A node
// without timings gives zeros; timings that are not a JSON object of integers
// are an error.
std::string BenchHeaderLine();
Result<std::string> BenchCallLine(int64_t call, const tree::CreateNodeResponse& rsp);

// Runs create(0) .. create(flood - 1) on at most `workers` threads, in order
// of n. After releasing task n, when n > 0 and n is a multiple of |batch|, it
// waits until every task released so far has finished and records the
// seconds since the previous boundary (or the start). Returns once every task
// has finished, with the recorded group times. A zero batch sets no boundary.
std::vector<double> TimedFlood(int64_t flood, int64_t batch, int workers, const std::function<void(int64_t)>& create);

// Workers of a parallel flood: enough calls in flight to keep the service
// busy, never one thread per node.
int BenchWorkers(int64_t flood);

// A task of an asynchronous flood: starts task n and returns; the task calls
// `done` once when it has finished, from any thread (also from within start).
using FloodStart = std::function<void(int64_t n, std::function<void()> done)>;

// Starts start(0) .. start(flood - 1) in order of n, one at a time, with at
// most `in_flight` tasks unfinished at once: the first group from the calling
// thread, later tasks from within the `done` of the task that lets them start
// (a task that finishes within its start is taken up after it returns). After task
// n, when n > 0 and n is a multiple of |batch|, no task starts until every
// task started so far has finished, and the seconds since the previous
// boundary (or the start) are recorded. Returns once every task has finished, with the recorded group
// times. A zero batch sets no boundary.
std::vector<double> TimedAsyncFlood(int64_t flood, int64_t batch, int64_t in_flight, const FloodStart& start);

// Calls in flight at once of an asynchronous flood: a whole group of the
// usual sizes, bounded.
int64_t BenchInFlight(int64_t flood);

// The two commands; AddDataBencCommands (root.h) attaches both.
void AddDataBencCreateCommand(cli::Command& data);
void AddDataBencStreamCreateCommand(cli::Command& data);

}  // namespace dorvu::ctl
