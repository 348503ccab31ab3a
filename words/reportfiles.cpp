// The report as files and data for other programs: the list of refused rows (CSV) and the
// summary as JSON. Neither is translated: their names and kinds are the same in every
// language, and the texts in them are the files' and the database's own.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>

#include "sentence.h"
#include "words.h"

namespace osmerin {

namespace {

// Turns the records of an import into output for programs. WriteRefusedRows goes over the rows
// twice, first to gather the columns and then to write each row under them. ImportReportJson
// builds a tree of JSON objects from the report and its context; small helpers give the enum
// values their fixed names, and stopped() works out why the import ended early. Error texts are
// not made here: they come from the same functions that word them elsewhere, such as SaidText and
// FailureText.
struct Import {
  Q_DECLARE_TR_FUNCTIONS(Import)
};

// One field of a CSV line: quoted when it holds a comma, a quote or a line break, its
// quotes doubled.
void csvField(std::ostream& out, std::string_view field) {
  // A field with none of these characters is written as it is, so an empty one writes nothing at
  // all.
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out << field;
    return;
  }
  out << '"';
  for (const char c : field) {
    // The quote is written once here and once more by the next line: a"b becomes "a""b".
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

QString q(std::string_view s) { return SentenceArg(s); }
// JSON numbers are held as doubles here, which are exact for whole numbers up to 2^53
// (9007199254740992); a larger count would be rounded.
QJsonValue count(std::size_t n) { return QJsonValue(static_cast<double>(n)); }

const char* doneName(const TableOutcome& t) {
  switch (t.done) {
    case TableOutcome::Done::Untouched:
      return "untouched";
    case TableOutcome::Done::Created:
      // A table that is done is named by what was done to it, so Created with the action Emptied
      // gives "emptied"; an action without a case of its own counts as "created".
      switch (t.action) {
        case TableAction::AppendedTo:
          return "appended";
        case TableAction::Emptied:
          return "emptied";
        case TableAction::Upserted:
          return "upserted";
        default:
          return "created";
      }
    case TableOutcome::Done::NotMade:
      return "not_made";
    case TableOutcome::Done::NotSent:
      return "not_sent";
    case TableOutcome::Done::Stopped:
      return "stopped";
    case TableOutcome::Done::Skipped:
      return "skipped";
  }
  return "untouched";
}

// Programs that read the JSON compare these names, so a changed spelling breaks them even though
// nothing here fails to compile.
const char* faultName(DatabaseFault f) {
  switch (f) {
    case DatabaseFault::None: return "none";
    case DatabaseFault::Full: return "full";
    case DatabaseFault::LogFull: return "log_full";
    case DatabaseFault::ReadOnly: return "read_only";
    case DatabaseFault::NoRight: return "no_right";
    case DatabaseFault::IoError: return "io_error";
    case DatabaseFault::OutOfMemory: return "out_of_memory";
    case DatabaseFault::Resources: return "resources";
    case DatabaseFault::SystemError: return "system_error";
    case DatabaseFault::Corrupt: return "corrupt";
    case DatabaseFault::CannotOpen: return "cannot_open";
    case DatabaseFault::Locked: return "locked";
    case DatabaseFault::TransactionEnded: return "transaction_ended";
    case DatabaseFault::CommitFailed: return "commit_failed";
  }
  return "none";
}

QJsonArray texts(const std::vector<std::string>& list) {
  QJsonArray a;
  for (const std::string& s : list) a.append(q(s));
  return a;
}

// The count is passed on its own and not taken from the length of the list, so the two may differ.
QJsonObject leftOutValues(std::size_t n, const std::vector<std::string>& places) {
  return QJsonObject{{"count", count(n)}, {"places", texts(places)}};
}

// Why the import ended early, or null when it ran to its end.
QJsonValue stopped(const ImportReport& r) {
  // The first test that holds names the cause, so the order is a ranking: a report that is both
  // cancelled and has lost its connection says "cancelled". Each branch adds the fields that fit
  // its cause.
  QJsonObject s;
  if (r.connectionFailed) {
    s["cause"] = "connection_failed";
    s["error"] = q(ConnectionErrorText(r));
  } else if (r.codePage.values > 0) {
    s["cause"] = "code_page";
    s["values"] = count(r.codePage.values);
    s["code_page"] = r.codePage.codePage;
    s["table"] = q("ZP_" + r.codePage.table);
    s["column"] = q(r.codePage.column);
    s["row"] = count(r.codePage.row);
  } else if (r.cancelled) {
    s["cause"] = "cancelled";
  } else if (r.connectionLost) {
    s["cause"] = "connection_lost";
    s["error"] = q(ConnectionErrorText(r));
    s["statement"] = q(StatementText(r, r.lostStatement));
  } else if (r.fault != DatabaseFault::None) {
    s["cause"] = "database_fault";
    s["fault"] = faultName(r.fault);
    s["error"] = q(FaultErrorText(r));
    s["statement"] = q(StatementText(r, r.faultStatement));
  } else if (!r.readError.empty()) {
    s["cause"] = "read_error";
    s["error"] = q(ReasonText(r.readError));
  } else {
    // Leaves before the shared fields below are added, so an import that ran to its end gives a
    // plain null and not an object without a cause.
    return QJsonValue::Null;
  }
  if (!r.stoppedTable.empty()) {
    s["table"] = q("ZP_" + r.stoppedTable);
    s["table_rows"] = count(r.stoppedTableRows);
  }
  s["tables_untouched"] = count(r.tablesUntouched);
  s["undone"] = r.undone;
  // Rows undone in one table are listed only when the import as a whole was not undone, since
  // "undone" already covers them otherwise.
  if (!r.undone && r.rowsUndone.rows > 0)
    s["rows_undone"] = QJsonObject{{"rows", count(r.rowsUndone.rows)},
                                   {"table", q("ZP_" + r.rowsUndone.table)},
                                   {"unsure", r.rowsUndone.unsure}};
  return s;
}

}  // namespace

// tr fills %n and picks the plural form, then Fill puts the file's name in for %1.
std::string FormatRejectsNote(const std::string& file, std::size_t rows) {
  return Fill(Import::tr("%n refused row(s) listed in %1.", nullptr, Count(rows)), file);
}

void WriteRefusedRows(std::ostream& out, const std::vector<RefusedRow>& rows) {
  // One column per column name the rows hold, in the order they first come; a row gives
  // the columns it lacks empty. The fixed fields are lower case, which no column key is.
  std::vector<std::string_view> names;
  // Maps a column name to its place in names. The keys are views into the strings of rows, so rows
  // must stay unchanged until the function ends.
  std::map<std::string_view, std::size_t> placeOf;
  // A name gets the next free place when it is first seen; emplace changes nothing for one already
  // known. Rows with columns A, B and then B, C give A place 0, B place 1 and C place 2.
  for (const RefusedRow& r : rows)
    for (const std::string& c : r.columns)
      if (placeOf.emplace(c, names.size()).second) names.push_back(c);
  out << "table,row,error";
  for (std::string_view n : names) {
    out << ',';
    csvField(out, n);
  }
  out << "\r\n";
  // One pointer for each column of the header, null where the row has no such column; the values
  // themselves are not copied.
  std::vector<const std::string*> line(names.size());
  for (const RefusedRow& r : rows) {
    // Without this reset a row would show the values of the row before it in the columns it lacks.
    std::fill(line.begin(), line.end(), nullptr);
    // Columns and values run in parallel, so a row needs at least as many values as columns. The
    // lookup finds every name, because the first pass went over the same rows. In the example
    // above the second row ends in an empty field, then B, then C.
    for (std::size_t i = 0; i < r.columns.size(); ++i) line[placeOf[r.columns[i]]] = &r.values[i];
    csvField(out, "ZP_" + r.table);
    out << ',' << r.row << ',';
    csvField(out, SaidText(r.error, r.why));
    for (const std::string* v : line) {
      out << ',';
      // A missing column and an empty value look the same in the file: nothing between the commas.
      if (v) csvField(out, *v);
    }
    out << "\r\n";
  }
}

std::string ImportReportJson(const ImportReport& r, const ReportContext& context) {
  QJsonObject root;
  QJsonObject target{{"database", q(context.database)}, {"description", q(context.target)}};
  if (!context.file.empty()) target["file"] = q(context.file);
  // The host decides for all four fields: without one, port, name and user are left out too.
  if (!context.host.empty()) {
    target["host"] = q(context.host);
    target["port"] = context.port;
    target["name"] = q(context.databaseName);
    target["user"] = q(context.user);
  }
  root["target"] = target;
  root["setting_from"] = q(context.settingFrom);
  root["files"] = texts(context.files);
  root["exit_status"] = context.exitStatus;
  QJsonArray tables;
  for (const TableOutcome& t : r.tableOutcomes) {
    // An import undone as a whole keeps nothing, whatever was inserted.
    std::size_t kept = r.undone ? 0 : t.rowsInserted;
    // Takes the undone rows off the one table they belong to: 100 inserted and 30 undone keep 70.
    // The min stops the unsigned number from wrapping round: 20 inserted and 30 undone keep 0.
    if (!r.undone && r.rowsUndone.table == t.table)
      kept -= std::min(kept, r.rowsUndone.rows);
    tables.append(QJsonObject{{"table", q("ZP_" + t.table)},
                              {"done", doneName(t)},
                              {"rows_inserted", count(t.rowsInserted)},
                              {"rows_kept", count(kept)},
                              {"rows_refused", count(t.rowsRefused)}});
  }
  root["tables"] = tables;
  root["tables_found"] = count(r.tables);
  root["tables_created"] = count(r.tablesCreated);
  root["rows_inserted"] = count(r.rowsInserted);
  root["rows_kept"] = count(r.rowsKept());
  // The key names and the fields differ: rowsRejected holds rows the database refused, and
  // rowsRefused those whose table was not made.
  root["rows_refused"] = QJsonObject{{"refused_by_database", count(r.rowsRejected)},
                                     {"table_not_made", count(r.rowsRefused)}};
  root["statements_run"] = count(r.statementsRun);
  root["statements_failed"] = count(r.statementsFailed);
  QJsonArray failures;
  for (const StatementFailure& f : r.failures)
    failures.append(QJsonObject{{"statement", q(f.statement)}, {"error", q(FailureText(f))}});
  root["failures"] = failures;
  QJsonArray refusedTables;
  for (const ImportReport::RefusedTable& t : r.tablesRefused)
    refusedTables.append(QJsonObject{
        {"table", q("ZP_" + t.table)}, {"error", q(SaidText(t.error, t.why))}, {"rows", count(t.rows)}});
  root["tables_not_made"] = refusedTables;
  const LeftOut& l = r.leftOut;
  // The values without a table are counted in the report itself, the other four kinds in its
  // leftOut part.
  root["values_left_out"] = QJsonObject{
      {"no_table", leftOutValues(r.valuesWithoutTable, r.tablelessColumns)},
      {"slash_texts", leftOutValues(l.slashTexts.count, l.slashTexts.places)},
      {"cdata_texts", leftOutValues(l.cdataTexts.count, l.cdataTexts.places)},
      {"external_entities", leftOutValues(l.externalEntities.count, l.externalEntities.places)},
      {"passed_over", leftOutValues(l.passedOver.count, l.passedOver.places)}};
  root["archive_members_skipped"] =
      QJsonObject{{"count", count(l.membersSkipped)},
                  {"names", texts(SkippedMemberTexts(l.skippedMembers))}};
  root["stopped"] = stopped(r);
  // Both branches are made a QJsonValue, as the conditional needs one common type; without a file
  // the key is still there, holding null.
  root["rejects_file"] = context.rejectsFile.empty() ? QJsonValue(QJsonValue::Null)
                                                     : QJsonValue(q(context.rejectsFile));
  // QJsonObject keeps its keys sorted, so the order of the assignments above does not show in the
  // text, which is UTF-8.
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace osmerin
