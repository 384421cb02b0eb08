// The migrations that bring a stored configuration document up to date, and
// the key renames they apply.
//
// Each migration edits the document in place and tells whether it changed it
// (save); none fails. Their messages go to standard output (replaceable by
// tests through SetMigrationOutput). A migration is as thread-safe as the
// document's store; replace the output only while no migration runs.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/config/config.h"
#include "common/error.h"

namespace dorvu::config {

// Takes the document; gives save, true when it changed the document.
using configMigration = std::function<Result<bool>(Config&)>;

// Old configuration path to new path (slash-separated).
extern const std::map<std::string, std::string> configKeysRenames;

// renameServices1, setDefaultConfig, forceDefaultConfig,
// dsnRemoveAllowNativePassword, in this order.
extern const std::vector<configMigration> configsMigrations;

// Moves every value found under an old path of configKeysRenames to its new
// path.
Result<bool> renameServices1(Config& c);

// Sets the LibreOffice editor's host, port and TLS switch where they are
// absent; existing values stay.
Result<bool> setDefaultConfig(Config& c);

// Points the identity provider's issuer at "<defaults/url>/auth/dex". Without
// a "defaults/url" the issuer is left as it is: a bare "/auth/dex" cannot be
// reached.
Result<bool> forceDefaultConfig(Config& c);

// For a configuration service whose version file (under the data directory)
// reads lower than 1.4.1, removes "allowNativePasswords=false&" from the
// default database's DSN. The DSN holds the database password and is never
// written out.
Result<bool> dsnRemoveAllowNativePassword(Config& c);

// Test seam; nullptr restores standard output.
void SetMigrationOutput(std::ostream* out);

}  // namespace dorvu::config
