// `data tree-gen`: writes a tree of folders and small files on the local disk
// for indexing tests.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/utils/cli/command.h"

namespace dorvu::ctl {

// The folders of a full tree of `width` and `depth` below its root:
// width^1 + ... + width^depth, each power truncated from floating point; 0 for
// a depth of 0 or less. Empty when the count does not fit in 64 bits.
std::optional<int64_t> count(int64_t width, int64_t depth);

// Reads one word and the end of its line, as the answer to a question:
// leading blanks are skipped; an empty line, a second word or the end of the
// input is an error.
Result<std::string> ReadAnswer(std::istream& in);

// Writes the tree breadth-first below `root` (which exists, and may be a
// link): `width` files per folder and folders while `budget` lasts. A file
// that cannot be written is skipped and a folder that cannot be made is
// logged; a symbolic link inside the tree, where a file or folder goes, is
// never followed: the walk ends with its LinkRefused error.
[[nodiscard]] Error WriteTree(const std::string& root, int64_t width, int64_t budget);

// The run step of `data tree-gen`: help without --path; otherwise the root
// folder, the announcement, the question on standard input, then the tree.
void genTree(cli::Command& self, const cli::Args& args);

}  // namespace dorvu::ctl
