// What an import is asked to do beyond which files and which database: made once by each
// shell (from its command line, or from the settings file) and passed down whole, so that an
// option reaches the reading and the table loop without a new parameter on the way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workinglists.h"
#include "xmlloader.h"

namespace osmerin {

// How the import chooses its columns' types: `Spec` varchar(150), and text for FAMILY and
// INQUIRY by their names; `Fit` each varchar as long as the column's longest value; `Typed`
// each column's type from all its values (columnpolicy.h).
enum class ColumnPolicy { Spec, Fit, Typed };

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
  ColumnPolicy columns = ColumnPolicy::Spec;
  TableChoice tables;
};

}  // namespace osmerin
