// The metadata commands' children and the check they share.
#pragma once

#include <initializer_list>
#include <string>

#include "common/error.h"
#include "common/utils/cli/command.h"

namespace dorvu::ctl {

// "Missing arguments" when any of the values is empty.
Error RequireValues(std::initializer_list<const std::string*> values);


}  // namespace dorvu::ctl
