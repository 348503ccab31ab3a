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
// takes it. With `tablesThere` (the modes that keep a table: append, truncate, upsert) it
// answers each table's create as a database where the table is there would, refusing it, so
// that the script holds what the import then sends: the key's check, the columns the table
// lacks (where the database cannot add a column only where it is missing, one statement per
// column), the delete, the rows.
std::unique_ptr<StatementSink> MakeScript(DatabaseKind kind, std::ostream& out, bool unicode,
                                          bool tablesThere = false);

}  // namespace osmerin
