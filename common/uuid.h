// Identifiers in their lower-case text form. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace dorvu {

// A random (version 4) identifier: "1aaa804c-573b-48db-b7f6-93775b795bca".
std::string NewUuid();

// A time-based (version 1) identifier: "5d2ec3a6-c7a1-11f1-8e2b-a3c5d2e1f007".
// Its time is in 100 ns steps since 1582-10-15 and strictly increases within
// the process; the clock sequence and the node (with the multicast bit set,
// as for a node without a hardware address) are drawn at random once per
// process. Made without any system call but reading the clock, so that a
// flood of calls, each with an identifier of its own, pays nothing for it.
std::string NewTimeUuid();

// The text of the version 1 identifier of `time` (100 ns steps since
// 1582-10-15, 60 bits), clock sequence `clock_seq` (14 bits) and `node` (48
// bits).
std::string TimeUuidText(uint64_t time, uint16_t clock_seq, uint64_t node);

}  // namespace dorvu
