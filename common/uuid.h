// Identifiers in their 36-character lower-case text form: random (version 4)
// and time-based (version 1). Thread-safe.
#pragma once

#include <string>

namespace dorvu {

// A random identifier, "1aaa804c-573b-48db-b7f6-93775b795bca".
std::string NewUuid();

// A time-based (version 1) identifier; empty when none could be made.
//
// libuuid's time-based generator opens its clock file after setting the
// process umask to 0 and then restores it: two threads in it at once can
// leave the umask at 0 for the rest of the process. Every time-based
// identifier of the process is therefore made here, under one lock.
std::string NewTimeUuid();

}  // namespace dorvu
