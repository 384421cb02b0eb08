// Build and package information, update defaults, logging switches and the
// labels of audit event codes: the process-wide variables every program links.
//
// The build variables are fixed when the program is built. PackageType and
// PackageLabel are set once by the program's entry, before anything else runs;
// the rest is read-only afterwards. Not guarded: write only during start-up.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace dorvu::common {

// A semantic version: major.minor.patch with optional pre-release and build
// metadata.
struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string prerelease, metadata;
  // Canonical text form ("1.2.3", "1.2.3-rc.1+build").
  std::string String() const;
  // Precedence order: negative, zero or positive as this version is lower
  // than, equal to or higher than `other`. Numbers compare numerically; a
  // pre-release is lower than its release; pre-release identifiers compare
  // one by one (digits numerically and below other identifiers, the shorter
  // list first when one is a prefix of the other); build metadata is ignored.
  int Compare(const SemVer& other) const;
  bool LessThan(const SemVer& other) const { return Compare(other) < 0; }
};

// Parses "1.2.3", "v1.2.3", "1.2.3-rc.1+meta". False when it does not parse.
bool ParseSemVer(const std::string& text, SemVer* out);

// The release text set by the build.
extern const std::string version;
// Build time, UTC, "2006-01-02T15:04:05".
extern const std::string BuildStamp;
// Source revision, 40 hexadecimal digits.
extern const std::string BuildRevision;

// The program's version; a text that does not parse gives 0.0.0.
SemVer Version();

extern std::string PackageType;
extern std::string PackageLabel;

extern const std::string UpdateDefaultChannel;
extern const std::string UpdateDefaultServerUrl;
extern const std::string UpdateDefaultPublicKey;

using LogConfigType = std::string;
inline constexpr const char* LogConfigProduction = "production";
extern LogConfigType LogConfig;
// Minimum level of the process logger: -1 debug, 0 info, ...
extern int8_t LogLevel;
extern bool LogCaptureStdOut;

extern const std::map<std::string, std::string> LogEventLabels;

}  // namespace dorvu::common
