// Time-based (version 1) UUIDs in their 36-character lower-case text form,
// for the identifiers the tool makes itself (job identifiers, the entity tag
// of a version request). Safe from any thread.
#pragma once

#include <string>

namespace dorvu::ctl {

// A new version 1 UUID; empty when none could be made.
std::string NewTimeUuid();

}  // namespace dorvu::ctl
