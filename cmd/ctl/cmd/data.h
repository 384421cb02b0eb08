// The data commands' shared flag values and the pure helpers of their output:
// display names, listing rows, the workspace path of the user-context listing
// and the clean path join.
//
// The flag values are written while the command line is parsed, on the main
// thread, and only read afterwards (the flood tasks read `path`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/proto/tree/client.h"
#include "common/utils/cli/command.h"
#include "common/utils/table/table.h"
#include "tree.pb.h"

namespace dorvu::ctl {

// Flag values of `data create`, `data list`, `data read` and `data sync`.
struct DataFlags {
  std::string path;       // -p/--path of create, list and read
  std::string uuid;       // -u/--uuid of create, list and read
  std::string user;       // --user of list
  bool recursive = false;  // -r/--recursive of list
  int64_t flood = 0;      // --flood of create
  std::string syncService;  // --service of sync
  std::string syncPath = "/";  // --path of sync
};
extern DataFlags dataFlags;

// Binds -p/--path and -u/--uuid of a data command to the shared values.
void AddPathAndUuidFlags(cli::Command& cmd);

// The node's metadata value "name" decoded as JSON text; empty when it is
// missing or not JSON text.
std::string DisplayName(const tree::Node& node);

// The table header and one row of a listing: recursive listings show the
// path, the others the display name; then the type as a number and the Uuid.
std::vector<std::string> ListHeader(bool recursive);
std::vector<std::string> ListRow(const tree::Node& node, bool recursive);

// The first segment of a user-context path (the workspace label) and the
// rest joined with "/": "/myws/a/b" gives {"myws", "a/b"}.
std::pair<std::string, std::string> SplitWorkspacePath(const std::string& path);

// Joins the non-empty elements with "/" and cleans the result as slash paths
// are cleaned: no empty, "." or ".." segments, no trailing slash, a leading
// slash kept; "" when every element is empty.
std::string JoinPath(const std::vector<std::string>& elems);
std::string CleanPath(const std::string& path);

// The listing steps shared by the plain and the user-context listings.
using ListStream = tree::NodeProvider_ListNodesClient;
// Opens the listing of `listed` (recursive when the flag says so).
Result<std::unique_ptr<ListStream>> OpenListing(tree::NodeProviderClient& stub, const std::string& listed);
// Sets the listing header, appends one row per node received until the end
// of the stream, then closes the stream; a close error is printed. With
// `log_responses` each response is printed with the line logger. A receive
// error other than the end is the listing's failure: it is returned, and the
// rows so far are no listing.
Error ReadRows(ListStream& stream, bool log_responses, table::Table* t);
// The listing within a user's permissions (flag --user).
void ListForUser();


}  // namespace dorvu::ctl
