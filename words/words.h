// Every sentence the user reads about an import, written from what the core reports (kinds,
// counts, places, the database's own words as they came): the window and the command line
// show these and word nothing of the import themselves.
#pragma once

#include <string>
#include <vector>

#include "tableloop.h"

namespace osmerin {

// The summary shown at the end of an import, in the user's language. `files`: what an import
// without a tree read, which a summary that found no table in them names; without them (the
// window's import from its tree) such a summary asks for a load first.
std::string FormatImportSummary(const ImportReport& report,
                                const std::vector<std::string>& files = {});

// The same in two parts, for the window: the sentences, and the statements the database
// refused (with its words), which the window keeps behind its details button. The sentence on
// values longer than their columns names the window's column policy instead of --columns.
struct ImportSummaryParts {
  std::string text;
  std::string statements;  // empty when none failed
};
ImportSummaryParts FormatImportSummaryParts(const ImportReport& report, bool forWindow = false,
                                            const std::vector<std::string>& files = {});

}  // namespace osmerin
