// What an import is asked to do beyond which files and which database: made once by each
// shell (from its command line, or from the settings file) and passed down whole, so that an
// option reaches the reading and the table loop without a new parameter on the way.
#pragma once

#include <optional>
#include <string_view>

#include "xmlloader.h"

namespace osmerin {

// What the import does with a table that is there already.
enum class ImportMode {
  Replace,   // drops it and creates it anew (the default)
  Append,    // keeps it and its rows, adds the columns it lacks, inserts
  Truncate,  // keeps it, deletes its rows, adds the columns it lacks, inserts
};

// The mode a name gives ("replace", "append", "truncate"), as the command line and the
// settings file write it; nothing for another name.
std::optional<ImportMode> ImportModeByName(std::string_view name);
const char* ImportModeName(ImportMode mode);

// The load modes, and the options of the import itself as they come.
struct ImportOptions : LoadModes {
  ImportMode mode = ImportMode::Replace;
};

}  // namespace osmerin
