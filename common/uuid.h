// Random (version 4) identifiers in their lower-case text form. Thread-safe.
#pragma once

#include <string>

namespace dorvu {

// "1aaa804c-573b-48db-b7f6-93775b795bca".
std::string NewUuid();

}  // namespace dorvu
