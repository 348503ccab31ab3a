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

}  // namespace osmerin
