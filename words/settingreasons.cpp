// The sentences of the connection setting's reasons, written from their kind and data.
#include "sentence.h"
#include "settingwords.h"

namespace osmerin {

namespace {
// Qt finds a translation by this context name and the source text together, so renaming the
// argument or rewording a sentence below loses its translation.
struct SettingText {
  Q_DECLARE_TR_FUNCTIONS(SettingText)
};
// A second context, used by one sentence only, that of Why::SettingUnreadable.
struct Connection {
  Q_DECLARE_TR_FUNCTIONS(Connection)
};
}  // namespace

// An empty server marks a file, and database, user and unicodeColumns are then ignored. Otherwise
// the parts that are set follow the server in a fixed order: server "SQL Server h" and database
// "D" without a user give "SQL Server h, database D".
std::string TargetPlaceText(const TargetPlace& p) {
  if (p.server.empty()) return Fill(SettingText::tr("SQLite file %1"), p.file);
  // The second argument is a note to the translator and part of the lookup, which keeps this ", "
  // apart from the same text elsewhere.
  const std::string between =
      SettingText::tr(", ", "between the parts of where an import goes").toStdString();
  std::string s = p.server;
  // Presence counts, not content: an optional that holds an empty string still adds its part.
  if (p.database) s += between + Fill(SettingText::tr("database %1"), *p.database);
  if (p.user) s += between + Fill(SettingText::tr("user %1"), *p.user);
  if (p.unicodeColumns) s += between + SettingText::tr("Unicode columns").toStdString();
  return s;
}

// Picks the sentence by r.why and fills %1 and %2 from r.numbers or r.texts by position, so the
// code that builds a Reason must keep the order its case reads here.
std::string SettingReasonText(const Reason& r) {
  // A number the reason lacks reads as 0, and a text as "", so a short list never reads past its
  // end.
  auto n = [&r](std::size_t i) -> std::uint64_t { return i < r.numbers.size() ? r.numbers[i] : 0; };
  auto t = [&r](std::size_t i) -> std::string { return i < r.texts.size() ? r.texts[i] : ""; };
  switch (r.why) {
    case Why::SettingUnreadable:
      return Connection::tr("(invalid connection setting)").toStdString();
    case Why::SettingBraceNotClosed:
      return Fill(SettingText::tr("the value of %1 opens a brace '{' that is not closed by a '}' "
                                  "right before ';' or the end"),
                  t(0));
    case Why::SettingQuoteNotClosed:
      return Fill(SettingText::tr("the value of %1 opens a quote that is not closed right before "
                                  "';' or the end"),
                  t(0));
    case Why::SettingPartWithoutEquals:
      // The one case that takes a number; without it the sentence would say part 0.
      return Fill(SettingText::tr("part %1 of the connection setting has no '='"), n(0));
    case Why::SettingNotSeconds:
      // The name comes first, then the value met: texts "Timeout" and "abc" give: Timeout must be
      // a whole number of seconds, not "abc".
      return Fill(SettingText::tr("%1 must be a whole number of seconds, not \"%2\""), t(0), t(1));
    case Why::SettingNotTrueOrFalse:
      return Fill(SettingText::tr("%1 must be True or False, not \"%2\""), t(0), t(1));
    case Why::SettingNeedsFile:
      return SettingText::tr("Provider=SQLite needs Data Source=FILE").toStdString();
    case Why::SettingNoDataSource:
      return SettingText::tr("the connection setting names no Data Source (the database server)")
          .toStdString();
    case Why::SettingPortNotInRange:
      return Fill(SettingText::tr("the port in Data Source must be a number from 1 to 65535, not "
                                  "\"%1\""),
                  t(0));
    case Why::SettingPortNotANumber:
      return Fill(SettingText::tr("the port in Data Source must be a number, not \"%1\""), t(0));
    case Why::SettingUnsupportedProvider:
      return Fill(SettingText::tr("unsupported Provider \"%1\": use SQLOLEDB (SQL Server), SQLite, "
                                  "PostgreSQL, MariaDB, or an ODBC string with Driver="),
                  t(0));
    case Why::SettingNoWindowsLogin:
      return SettingText::tr("Windows authentication (Integrated Security) is not available here: "
                             "give User ID and Password")
          .toStdString();
    case Why::SettingHoldsBraceEnd:
      return Fill(SettingText::tr("%1 holds \"};\", which the ODBC driver cannot be given"), t(0));
    case Why::SettingPasswordHoldsBraceEnd:
      // Takes no text from the reason, so this sentence cannot show any of the password.
      return SettingText::tr("the password holds \"};\", which the ODBC driver cannot be given")
          .toStdString();
    case Why::SettingUnsupportedScheme:
      return Fill(SettingText::tr("unsupported URL scheme \"%1\": use postgresql://, mariadb:// or "
                                  "mysql://"),
                  t(0));
    case Why::SettingUrlHoldsPasswordKey:
      return Fill(SettingText::tr("the URL holds \";%1=\", which a URL does not take: give the "
                                  "password in the URL itself (%2://user:password@host/database, "
                                  "percent-encoded) or leave it out of the setting"),
                  t(0), t(1));
    case Why::SettingUrlPasswordEscape:
      // This text does not go through Fill: its % is plain text, not a place to fill.
      return SettingText::tr("the password in the URL has a broken %-escape").toStdString();
    case Why::SettingUrlUserEscape:
      return SettingText::tr("the user name in the URL has a broken %-escape").toStdString();
    case Why::SettingUrlBracketOpen:
      return SettingText::tr("the URL's host has '[' without ']'").toStdString();
    case Why::SettingUrlAfterBracket:
      return SettingText::tr("the URL's host in brackets is followed by something other than :PORT")
          .toStdString();
    case Why::SettingUrlPort:
      return SettingText::tr("the port in the URL must be a number from 1 to 65535").toStdString();
    case Why::SettingUrlDatabaseEscape:
      return SettingText::tr("the database name in the URL has a broken %-escape").toStdString();
    case Why::SettingUrlConnectTimeout:
      return Fill(SettingText::tr("connect_timeout in the URL must be a number of seconds, not "
                                  "\"%1\""),
                  t(0));
    case Why::SettingUrlParameter:
      return Fill(SettingText::tr("the URL parameter \"%1\" is not supported (only "
                                  "connect_timeout)"),
                  t(0));
    // Catches the reasons that are not a setting's. It also keeps the compiler's usual switch
    // warning quiet, so a new setting reason without a case here gives an empty sentence
    // unnoticed.
    default:
      return {};
  }
}

}  // namespace osmerin
