// The texts of the desktop entry (packaging/osmerin.desktop.in), marked for the translation
// files as the program's own texts are: the build writes the entry with each language's
// (scripts/desktop-entry.py), and fails when one of them has no translation. Nothing includes
// this file.
#pragma once

#include <QtGlobal>

namespace osmerin::desktop_entry {

inline const char* const kTexts[] = {
    QT_TRANSLATE_NOOP("DesktopEntry", "XML to Database"),  // Name
    QT_TRANSLATE_NOOP("DesktopEntry", "XML importer"),     // GenericName
    QT_TRANSLATE_NOOP("DesktopEntry",
                      "Load XML files as a tree of records and import them into SQL Server, "
                      "PostgreSQL, MariaDB or SQLite"),  // Comment
    QT_TRANSLATE_NOOP("DesktopEntry",
                      "Osmerin;XML;database;import;SQL Server;PostgreSQL;MariaDB;MySQL;SQLite;"),
    // Keywords
};

}  // namespace osmerin::desktop_entry
