// The texts of the desktop entry (packaging/osmerin.desktop.in), marked for the translation
// files as the program's own texts are: the build writes the entry with each language's
// (scripts/desktop-entry.py), and fails when one of them has no translation. Nothing includes
// this file.
//
// The entry names no MimeType: a desktop with no default set for a type makes the first
// application that lists it the default (the MIME applications rules), so listing XML would
// take over every XML file. Taking files (%F), the entry is offered under "Open With" →
// other applications; xdg-mime default osmerin.desktop application/xml makes it the default
// for a user who wants that.
#pragma once

#include <QtGlobal>

namespace osmerin::desktop_entry {

inline const char* const kTexts[] = {
    QT_TRANSLATE_NOOP("DesktopEntry", "Osmerin XML to Database Importer"),  // Name
    QT_TRANSLATE_NOOP("DesktopEntry", "XML to database importer"),          // GenericName
    QT_TRANSLATE_NOOP("DesktopEntry",
                      "Load XML files as a tree of records and import them into SQL Server, "
                      "PostgreSQL, MariaDB or SQLite"),  // Comment
    QT_TRANSLATE_NOOP("DesktopEntry",
                      "Osmerin;XML;database;import;SQL Server;PostgreSQL;MariaDB;MySQL;SQLite;"),
    // Keywords
};

}  // namespace osmerin::desktop_entry
