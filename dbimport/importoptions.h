// What an import is asked to do beyond which files and which database: made once by each
// shell (from its command line, or from the settings file) and passed down whole, so that an
// option reaches the reading and the table loop without a new parameter on the way.
#pragma once

#include "xmlloader.h"

namespace osmerin {

// The load modes, and the options of the import itself as they come.
struct ImportOptions : LoadModes {
  // Keep every row the database refused, or that was not sent, in the report with its values
  // (ImportReport::refusedRows), for a list of them to be written.
  bool keepRefusedRows = false;
};

}  // namespace osmerin
