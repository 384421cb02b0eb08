#include "cmd/ctl/cmd/time_uuid.h"

#include "common/uuid.h"

namespace dorvu::ctl {

// The process-wide generator, which keeps libuuid from racing the umask.
std::string NewTimeUuid() { return dorvu::NewTimeUuid(); }

}  // namespace dorvu::ctl
