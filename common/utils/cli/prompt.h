// The yes/no confirmation prompt: the question with its "[y/N]" hint, one
// answer line read from a terminal or a pipe, then the question shown again
// with a check mark (confirmed) or a cross (declined).
//
// Reads the given descriptor directly, so it must not be shared with another
// reader at the same time. Main thread only: it installs a SIGINT handler for
// the time of the question, so that Ctrl-C declines instead of ending the
// process.
#pragma once

#include <ostream>
#include <string>

namespace dorvu::cli {

// True only for "y" or "Y"; any other answer, an empty line, an interrupt
// or the end of input declines; so does a question that cannot be written
// (a closed output), without reading an answer.
bool Confirm(const std::string& question, int in_fd, std::ostream& out);

}  // namespace dorvu::cli
