// The `version` command and the text block it prints.
#pragma once

#include <ctime>
#include <string>

namespace dorvu::ctl {

// "02 Jan 06 15:04 -0700" form of a build stamp "2006-01-02T15:04:05" read as
// UTC; an empty stamp gives `now` in local time, one that does not parse the
// zero time "01 Jan 01 00:00 +0000".
std::string PublishedText(const std::string& stamp, std::time_t now);

// The five lines of `version`.
std::string VersionText(const std::string& label, const std::string& version, const std::string& stamp,
                        const std::string& revision, std::time_t now);

}  // namespace dorvu::ctl
