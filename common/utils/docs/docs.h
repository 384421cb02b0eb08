// The reference documentation of a command tree: one Markdown page and one
// YAML menu file per available command, written with the same flag-list
// formatter as the help.
//
// Not thread-safe: the walk advances the process-wide menu position.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "common/error.h"
#include "common/utils/cli/command.h"

namespace dorvu::docs {

// Menu weight of the last documented command; advanced once per command.
extern int yamlPosition;

// The framework name written on the closing line of every page.
inline constexpr const char* kGeneratorName = "dorvu/cli";

using PrefixFn = std::function<std::string(const std::string& filename)>;
using LinkFn = std::function<std::string(const std::string& filename)>;

// Documents `cmd` and every available descendant into `dir` (which must
// exist, and may be a link): "dorvu-ctl_data_list.md" and ".yaml", linked as
// "dorvu-ctl-data-list". A file of those names that is a symbolic link is not
// written through: the walk ends with its LinkRefused error.
Error GenMarkdownTree(cli::Command& cmd, const std::string& dir);
Error GenMarkdownTreeCustom(cli::Command& cmd, const std::string& dir, const PrefixFn& prefix, const LinkFn& link);
// One page.
Error GenMarkdownCustom(cli::Command& cmd, std::ostream& out, const LinkFn& link);
// One menu file.
Error GenVarloYaml(const cli::Command& cmd, int position, std::ostream& out);
// The "Options" and "Options inherited from parent commands" blocks.
Error printOptions(std::string& buf, const cli::Command& cmd, const std::string& name);
bool cmdHasSeeAlso(const cli::Command& cmd);
// Byte-wise order of command names.
bool cmdByName(const cli::Command* a, const cli::Command* b);

}  // namespace dorvu::docs
