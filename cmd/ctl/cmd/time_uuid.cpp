#include "cmd/ctl/cmd/time_uuid.h"

#include <uuid/uuid.h>

namespace dorvu::ctl {

std::string NewTimeUuid() {
  uuid_t u;
  // Without a synchronised clock sequence the UUID is still a version 1 one.
  (void)uuid_generate_time_safe(u);
  if ((u[6] >> 4) != 1) return "";
  char text[37];
  uuid_unparse_lower(u, text);
  return text;
}

}  // namespace dorvu::ctl
