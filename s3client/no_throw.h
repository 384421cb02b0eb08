// The boundary of the client's own threads (listing and removal producers,
// parallel upload workers, the notification listener): whatever the work
// throws (running out of memory, a caller's reader or progress hook that
// throws) comes back as an error value, which the thread hands to its caller
// in the stream's error record. No exception leaves such a thread, so none
// ends the process. The transport's callbacks, which curl calls through C
// frames, catch in the same way.
//
// Pure functions; safe from any thread.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "common/error.h"

namespace dorvu::s3 {

// The error that stands for an exception caught at a thread's boundary.
inline Error thrownError(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return Error::New("out of memory in the S3 client");
  } catch (const std::exception& e) {
    return Error::New(std::string("the S3 client caught an exception: ") + e.what());
  } catch (...) {
    return Error::New("the S3 client caught an exception of unknown type");
  }
}

// Runs `work`, which answers an Error or a Result; an exception it throws
// is answered as thrownError instead.
template <class F>
std::invoke_result_t<F&> noThrow(F&& work) {
  try {
    return work();
  } catch (...) {
    return thrownError(std::current_exception());
  }
}

}  // namespace dorvu::s3
