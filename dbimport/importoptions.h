// What an import is asked to do beyond which files and which database: made once by each
// shell (from its command line, or from the settings file) and passed down whole, so that an
// option reaches the reading and the table loop without a new parameter on the way.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workinglists.h"
#include "xmlloader.h"

namespace osmerin {

// What the import does with a table that is there already.
enum class ImportMode {
  Replace,   // drops it and creates it anew (the default)
  Append,    // keeps it and its rows, adds the columns it lacks, inserts
  Truncate,  // keeps it, deletes its rows, adds the columns it lacks, inserts
  Upsert,    // keeps it, adds the columns it lacks; a row whose key is there replaces that row
};

// The key of the upsert mode: the columns that name a row, for every table, or for the tables
// named (without ZP_, as the keys of the lists write them).
struct UpsertKeys {
  std::vector<std::string> columns;
  std::map<std::string, std::vector<std::string>> byTable;
  bool empty() const { return columns.empty() && byTable.empty(); }
};

// Reads a key as --key and Import/Key write it: "COLUMN[,COLUMN]" for every table, or
// "ZP_TABLE=COLUMN[,COLUMN]" for one, several of them joined by ";" (or given one --key
// each). Names are upper-cased as the import writes columns. False, with what is wrong, for a
// key that names nothing.
bool ReadUpsertKey(std::string_view text, UpsertKeys& keys, std::string& error);

// The mode a name gives ("replace", "append", "truncate", "upsert"), as the command line and the
// settings file write it; nothing for another name.
std::optional<ImportMode> ImportModeByName(std::string_view name);
const char* ImportModeName(ImportMode mode);

// The number of threads of a reading as --threads and Import/Threads write it: a whole number
// from 1 to kMaxReadThreads; nothing for anything else.
std::optional<unsigned> ReadThreadCount(std::string_view text);

// How the import chooses its columns' types: `Fixed` varchar(150), and text for FAMILY and
// INQUIRY by their names; `Fit` each varchar as long as the column's longest value; `Typed`
// each column's type from all its values (columnpolicy.h).
enum class ColumnPolicy { Fixed, Fit, Typed };

// Which tables an import writes (--tables, --skip-tables): with `only` not empty only those,
// and never those of `skip`. Names as the user writes them, with ZP_ or without, letter case
// ignored as table names go.
struct TableChoice {
  std::vector<std::string> only, skip;
  bool any() const { return !only.empty() || !skip.empty(); }
  // Whether the table `name` (without ZP_) is written.
  bool takes(std::string_view name) const;
  // The names given that none of `tables` has, as given.
  std::vector<std::string> unknown(const TableList& tables) const;
};

// The load modes, and the options of the import itself as they come.
struct ImportOptions : LoadModes {
  // Keep every row the database refused, or that was not sent, in the report with its values
  // (ImportReport::refusedRows), for a list of them to be written.
  bool keepRefusedRows = false;
  ColumnPolicy columns = ColumnPolicy::Fixed;
  TableChoice tables;
  ImportMode mode = ImportMode::Replace;
  UpsertKeys keys;  // of the upsert mode
  // The threads the reading of the files may parse on (LoadOptions::threads): 0 for the
  // machine's cores, 1 for one thread.
  unsigned threads = 0;
};

}  // namespace osmerin
