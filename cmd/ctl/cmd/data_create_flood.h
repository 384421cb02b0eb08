// The flood of `data create`: N node creations run concurrently on a bounded
// pool of workers (never one thread per node), each task's line printed one
// second after its call ended, every line printed before Flood returns.
//
// Flood is called from one thread; the create function is called from the
// workers concurrently and must be safe for that.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dorvu::ctl {

// Runs create(i) for i in [0, n) on at most `workers` threads at a time. One
// second after create(i) returned, print(i, its line) is called on the
// calling thread; Flood returns once every line is printed.
void Flood(int64_t n, int workers, const std::function<std::string(int64_t)>& create,
           const std::function<void(int64_t, const std::string&)>& print);

// Workers used for a flood of n tasks.
int FloodWorkers(int64_t n);

}  // namespace dorvu::ctl
