// The exit status of one dorvu-ctl run beyond a run step's returned error.
//
// A command that reports a failed service call and goes on (printing its
// line, the rest of a flood, its time report) records the failure here; the
// run then ends with exit status 1, so a script can tell a failed call from a
// successful one. At the end of the run, FlushStandardOutput tells whether
// everything written to standard output reached it.
//
// Thread-safe: the tasks of a flood record their failures concurrently.
#pragma once

#include "common/error.h"

namespace dorvu::ctl {

// Records that a service call of the running command failed.
void MarkCallFailed();
// Whether any call was recorded as failed.
bool CallsFailed();

// The failure as one line of the line logger (its print form), recorded.
void ReportCallError(const Error& err);

// Flushes standard output; an error when a write to it failed, now or earlier
// ("write error on standard output: no space left on device").
Error FlushStandardOutput();

}  // namespace dorvu::ctl
