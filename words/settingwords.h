// The sentences of what the connection setting's reader found wrong, apart from the rest of
// the words so that the reader and the settings module link nothing of the import.
#pragma once

#include <optional>
#include <string>

#include "reason.h"

namespace osmerin {

// Where an import goes, as data: the server (its product and where it is: "SQL Server
// host,port"; "ODBC" and the masked setting) or the database file, then what is named of it.
// Never holds a password.
struct TargetPlace {
  std::string server;  // empty for a file
  std::string file;    // SQLite's
  std::optional<std::string> database, user;
  bool unicodeColumns = false;
};

// Its words, in the user's language: "SQL Server host, database D, user U", "SQLite file F".
std::string TargetPlaceText(const TargetPlace& place);

// The sentence of a setting's reason (Why::Setting...), in the user's language; empty for
// any other reason.
std::string SettingReasonText(const Reason& reason);

}  // namespace osmerin
