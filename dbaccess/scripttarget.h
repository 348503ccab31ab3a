// The statements an import would send, written out instead of sent: osmerin-cli sql.
#pragma once

#include <memory>
#include <ostream>

#include "connectionform.h"
#include "sqltarget.h"

namespace osmerin {

// A target that writes every statement as the backend of `kind` would send it, and takes
// every one as succeeded. SQL Server's statements are each followed by a line GO (a script
// sqlcmd runs), the others' by a line ";" after the statements the backend begins each
// session with. `unicode` (the setting's Unicode Columns key) counts where the database
// takes it.
std::unique_ptr<StatementSink> MakeScript(DatabaseKind kind, std::ostream& out, bool unicode);

}  // namespace osmerin
