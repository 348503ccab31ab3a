// Every sentence the user reads about an import, written from what the core reports (kinds,
// counts, places, the database's own words as they came): the window and the command line
// show these and word nothing of the import themselves.
#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "plantarget.h"
#include "reason.h"
#include "tableloop.h"
#include "xmlloader.h"

namespace osmerin {

// The sentence of a reason the core gave (a load's, the streaming reading's), in the user's
// language.
std::string ReasonText(const Reason& reason);
// How messages name the input `path`: "standard input" for kStandardInput, else the path.
std::string InputName(const std::string& path);
// The file a load's failure names: the input, or "input/member" for a member of an archive.
std::string LoadErrorPlace(const LoadError& error);
// A load's failure as the user reads it: "file:line: reason", or "file: reason" without a line.
std::string LoadErrorText(const LoadError& error);
// The archive members a load skipped, as the summary names them ("archive/member", with what
// a member named as XML is instead).
std::vector<std::string> SkippedMemberTexts(const std::vector<SkippedMember>& members);
// The XML parser's own words of a file that is not well-formed (or that it gave none); empty
// for any other reason.
std::string ParserWords(const Reason& reason);
// What an error that ended a task says: a reason of the core's in words, else its own text
// (as the system gave it, in its locale's encoding).
std::string ExceptionText(const std::exception& e);
// What a failed statement met: the database's words, or the import's own reason.
std::string FailureText(const StatementFailure& failure);
// What a statement's result says: the database's words, or our sentence around them.
std::string ResultText(const ExecResult& result);
// What was said of a refused table or row: its words, or its parts in words joined by "; ".
std::string SaidText(const std::string& error, const std::vector<Reason>& why);
// What the failed or lost connection said (ImportReport::connectionError, in words).
std::string ConnectionErrorText(const ImportReport& report);
// What the database that could not go on said (ImportReport::faultError, in words).
std::string FaultErrorText(const ImportReport& report);
// Why the database did not say its code page (CodePageProblem::codePageError, in words).
std::string CodePageErrorText(const CodePageProblem& problem);
// The statement that met a lost connection or a fault, as the report names it.
std::string StatementText(const ImportReport& report, const std::string& statement);
// The rows the upsert mode left out for their keys, as the summary names them.
std::vector<std::string> KeyPlaceTexts(const std::vector<KeyPlace>& places);

// Where an import went, as its summary names it, and how the summary is shown.
struct SummaryTarget {
  // The database and its server, database and user, as the connection setting names them
  // (never a password); empty when the summary names no target.
  std::string description;
  std::string sqliteFile;     // a SQLite file, which the summary names by its full path
  bool quotedNames = false;   // the database finds a name with capitals only quoted (PostgreSQL)
  // For a box that wraps its text by itself (the window's): the lists of names may break
  // between their entries only, never inside one.
  bool wrapBetweenEntries = false;
};

// The summary shown at the end of an import, in the user's language. `files`: what an import
// without a tree read, which a summary that found no table in them names; without them (the
// window's import from its tree) such a summary asks for a load first. After the line of
// counts it names `target` and what became of each table.
std::string FormatImportSummary(const ImportReport& report,
                                const std::vector<std::string>& files = {},
                                const SummaryTarget& target = {});

// The sentence that names the list of refused rows: how many, and the file.
std::string FormatRejectsNote(const std::string& file, std::size_t rows);

// The refused rows as CSV (RFC 4180, lines ending CR LF): a header "table,row,error" and then
// every column name the rows hold; one line per row, its values as the files gave them.
void WriteRefusedRows(std::ostream& out, const std::vector<RefusedRow>& rows);

// What the JSON summary says beyond the report.
struct ReportContext {
  // The target: which database (as --dialect names it), and where: its file, or its server,
  // port (0: the default), database and user. Never a password.
  std::string database, file, host, databaseName, user;
  int port = 0;
  std::string target;       // the same in the user's words
  std::string settingFrom;  // where the connection setting came from
  std::vector<std::string> files;
  int exitStatus = 0;
  std::string rejectsFile;  // empty when no list of refused rows is written
};
// The summary as one JSON object, for scripts: the same in every language.
std::string ImportReportJson(const ImportReport& report, const ReportContext& context);
// The same in two parts, for the window: the sentences, and the statements the database
// refused (with its words), which the window keeps behind its details button. The sentence on
// values longer than their columns names the window's column policy instead of --columns.
struct ImportSummaryParts {
  std::string text;
  std::string statements;  // empty when none failed
};
ImportSummaryParts FormatImportSummaryParts(const ImportReport& report, bool forWindow = false,
                                            const std::vector<std::string>& files = {},
                                            const SummaryTarget& target = {});

// The plan of an import (osmerin-cli plan): per table its columns with their types and longest
// values, its rows counted and its first rows, then the values no table takes by cause, from
// an import run into a PlanTarget and its report.
// `now`: what the target holds of each table (one per table, as the target answered), empty
// when the plan was not asked for a target; `mode`: what the import does to a table there.
std::string FormatPlan(const std::vector<PlannedTable>& tables, const ImportReport& report,
                       const std::vector<std::string>& files = {},
                       const std::vector<ImportTarget::TableNow>& now = {},
                       ImportMode mode = ImportMode::Replace);

}  // namespace osmerin
