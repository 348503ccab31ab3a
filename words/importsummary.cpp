/*
 * Turns the record of an import into text for people: a summary of one that finished, stopped or
 * found no table, and a plan of one that has changed nothing yet. FormatImportSummary and
 * FormatImportSummaryParts both go through summaryParts, which fills three strings: the sentences,
 * the failed statements and the notes. The first function joins them into one text, the second
 * keeps the statements apart for a window. FormatPlan builds its own text from the planned tables,
 * but shares noTable and notImported with the summary. The helpers only read the report and return
 * strings; several return an empty string when they have nothing to tell. Many pieces bring their
 * own leading or trailing line breaks, so a change of their order has to look at those too.
 */
#include "words.h"

#include <cctype>
#include <filesystem>
#include <algorithm>
#include <string_view>

#include "sentence.h"

namespace osmerin {

namespace {

// Gives the free functions here a tr() with the translation context "Import". Renaming the struct
// or the context would cut the texts off from their existing translations. toStdString() turns the
// results into UTF-8, which the byte tests below rely on.
struct Import {
  Q_DECLARE_TR_FUNCTIONS(Import)
};

}  // namespace

namespace {

// Two sentences of one paragraph: a space between them after a sentence that ends as English
// ones do, none after a Chinese full stop.
void addSentence(std::string& paragraph, const std::string& sentence) {
  // Lets callers pass a sentence that may be missing, such as whereStopped() or lostKept(),
  // without leaving a stray space behind.
  if (sentence.empty()) return;
  // Only the last byte is looked at. A Chinese full stop ends in a byte above 0x7F, which is not
  // in the set, so no space follows it; an empty paragraph gets none either, as back() needs a
  // character.
  if (!paragraph.empty() && std::string_view(".!?)\"").find(paragraph.back()) != std::string::npos)
    paragraph += ' ';
  paragraph += sentence;
}

// Whether a line may break between `a` and `b`, two bytes where one code point ends and the
// next begins: between ASCII letters and digits it never may, so no mark is needed there.
bool mayBreakBetween(unsigned char a, unsigned char b) {
  // The parameter is unsigned because isalnum() is defined only for values of unsigned char and
  // EOF; a plain char holding a UTF-8 byte could be negative.
  auto word = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
  // Only a pair of two word characters is held to be unbreakable: 'a' and '1' give false, while
  // '|' and 'a' give true. A needless joiner is invisible, so doubt falls on the side of true.
  return !(word(a) && word(b));
}

// One entry of a list, for a box that wraps its text: a word joiner (U+2060) wherever a line
// could otherwise break inside it (after "|", "-", between CJK characters).
std::string unbroken(const std::string& entry) {
  // Built once and shared by the calls, since it never changes.
  static const std::string joiner = "\u2060";
  std::string s;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const auto c = static_cast<unsigned char>(entry[i]);
    // A byte of the form 10xxxxxx continues a code point, and a joiner before it would split the
    // character, so only first bytes are considered, and not the very first of the entry. For
    // "a|b" both '|' and 'b' pass the test, which gives a, joiner, '|', joiner, b.
    if (i > 0 && (c & 0xC0) != 0x80 &&
        mayBreakBetween(static_cast<unsigned char>(entry[i - 1]), c))
      s += joiner;
    s += entry[i];
  }
  return s;
}

// Names of a list, as the summary gives the first few of them. For a box that wraps its text
// (`wrap`), lines break between the entries only: a zero-width space after each separator,
// and none of the places inside an entry where a line could break.
std::string listOf(const std::vector<std::string>& names, bool wrap = false) {
  // The separator is translated as well, since another language may not use a comma and a space.
  // The second argument tells translators what the bare ", " is for.
  std::string between = Import::tr(", ", "between the names of a list").toStdString();
  // The zero-width space allows a break after the separator even where its translation holds no
  // ordinary space. It is added outside unbroken(), which would otherwise put a joiner beside it.
  if (wrap) between += "\u200B";
  std::string s;
  // The separator goes before each name but the first, so a single name stands alone and an empty
  // list gives an empty string.
  for (std::size_t i = 0; i < names.size(); ++i)
    s += (i ? between : "") + (wrap ? unbroken(names[i]) : names[i]);
  return s;
}

// Where a stopped import stopped: the table it was in, and the tables after it it never
// reached; empty when neither.
std::string whereStopped(const ImportReport& r) {
  // tr() takes the number for %n as an int. It puts that number in and leaves %1 and %2 for
  // Fill(), which is why the texts with both kinds of mark go through tr() first.
  const int untouched = Count(r.tablesUntouched);
  // The case with both facts must be tested first, as the two tests below would each match it and
  // tell only half. With table "a", 12 rows and 3 tables left, the text reads "Stopped at table
  // ZP_a (rows inserted into it: 12); the 3 table(s) after it were left untouched."
  if (!r.stoppedTable.empty() && r.tablesUntouched > 0)
    return Fill(Import::tr("Stopped at table ZP_%1 (rows inserted into it: %2); the %n table(s) "
                           "after it were left untouched.",
                           nullptr, untouched),
                r.stoppedTable, r.stoppedTableRows);
  if (!r.stoppedTable.empty())
    return Fill(Import::tr("Stopped at table ZP_%1 (rows inserted into it: %2)."), r.stoppedTable,
                r.stoppedTableRows);
  if (r.tablesUntouched > 0)
    return Import::tr("The next %n table(s) were left untouched.", nullptr, untouched)
        .toStdString();
  return {};
}

// What happened to a database that cannot go on, in plain words: one whole sentence for each.
std::string faultSentence(DatabaseFault fault) {
  // There is no default label, so a compiler that warns of unhandled enumerators can point here
  // when a fault is added. Each sentence is written out whole, because translations cannot be put
  // together from fragments.
  switch (fault) {
    case DatabaseFault::Full:
      return Import::tr("The database's disk or storage is full: the import stopped, and no "
                        "statement was sent after that.")
          .toStdString();
    case DatabaseFault::LogFull:
      return Import::tr("The database's transaction log is full: the import stopped, and no "
                        "statement was sent after that.")
          .toStdString();
    case DatabaseFault::ReadOnly:
      return Import::tr("The database is read-only and cannot be written: the import stopped, "
                        "and no statement was sent after that.")
          .toStdString();
    case DatabaseFault::NoRight:
      return Import::tr("The login may not write to this database: the import stopped, and no "
                        "statement was sent after that.")
          .toStdString();
    case DatabaseFault::IoError:
      return Import::tr("The database met an I/O error reading or writing its files: the "
                        "import stopped, and no statement was sent after that.")
          .toStdString();
    case DatabaseFault::OutOfMemory:
      return Import::tr("The database ran out of memory: the import stopped, and no statement "
                        "was sent after that.")
          .toStdString();
    case DatabaseFault::Resources:
      return Import::tr("The database server ran out of resources: the import stopped, and no "
                        "statement was sent after that.")
          .toStdString();
    case DatabaseFault::SystemError:
      return Import::tr("The database server met a system error: the import stopped, and no "
                        "statement was sent after that.")
          .toStdString();
    case DatabaseFault::Corrupt:
      return Import::tr("The database file is corrupt: the import stopped, and no statement was "
                        "sent after that.")
          .toStdString();
    case DatabaseFault::CannotOpen:
      return Import::tr("The database file or its journal cannot be opened: the import "
                        "stopped, and no statement was sent after that.")
          .toStdString();
    case DatabaseFault::Locked:
      return Import::tr("Another program kept the database locked beyond Command Timeout: the "
                        "import stopped, and no statement was sent after that.")
          .toStdString();
    case DatabaseFault::TransactionEnded:
      return Import::tr("The database undid the import's transaction by itself: the import "
                        "stopped, and no statement was sent after that.")
          .toStdString();
    // Both leave the switch for the general sentence at the end, which makes no claim about later
    // statements. It also serves as the result for any value without a case of its own.
    case DatabaseFault::CommitFailed:
    case DatabaseFault::None:
      break;
  }
  return Import::tr("The database could not commit the import.").toStdString();
}

// What a database that cannot go on kept of the import.
std::string faultKept(const ImportReport& r) {
  // A full undo outranks the count of lost rows: once the database is as it was, telling which
  // rows went would only confuse.
  if (r.undone)
    return Import::tr("Every change of this import was undone: the database is as it was "
                      "before the import.")
        .toStdString();
  const ImportTarget::LostRows& lost = r.rowsUndone;
  // The rows lost are compared with all rows inserted, to tell a total loss from a partial one.
  // With 500 inserted, 500 lost means that none stay, while 100 lost means the last 100 went and
  // the earlier ones stay. The test for more than 0 keeps an import without rows out of this
  // branch, where 0 >= 0 would hold.
  if (lost.rows > 0 && lost.rows >= r.rowsInserted)
    return Fill(Import::tr("The %n row(s) this import inserted, all into table ZP_%1, could not "
                           "be committed and were undone: none of the import's rows stay in the "
                           "database.",
                           nullptr, Count(lost.rows)),
                lost.table);
  if (lost.rows > 0)
    return Fill(Import::tr("The last %n row(s) inserted into table ZP_%1 could not be committed "
                           "and were undone; the rows committed before them stay in the "
                           "database.",
                           nullptr, Count(lost.rows)),
                lost.table);
  return Import::tr("What was done before it stopped stays in the database.").toStdString();
}

// What a lost connection left in the database, when the database rolled back what it held
// uncommitted.
std::string lostKept(const ImportReport& r) {
  // As in faultKept(), the full undo is asked first; here the reason given is the lost connection
  // and not an undo by the import.
  if (r.undone)
    return Import::tr("The changes of this import were all in one transaction not yet "
                      "committed, which was undone with the lost connection: the database is as "
                      "it was before the import.")
        .toStdString();
  const ImportTarget::LostRows& lost = r.rowsUndone;
  // With no rows in doubt there is nothing to say; the empty result adds nothing to the paragraph,
  // and the cause of the stop still stands there.
  if (lost.rows == 0) return {};
  // Has to come before the comparison with rowsInserted. When it is unknown whether the commit was
  // carried out, neither "none stay" nor "were undone" may be claimed, even if the rows concerned
  // are all the rows of the import.
  if (lost.unsure)
    return Fill(Import::tr("The last %n row(s) inserted into table ZP_%1 were not yet committed "
                           "when the connection was lost; the statement that met the loss would "
                           "have committed them first, but whether the database carried it out "
                           "cannot be known, so these rows may have stayed or may have been "
                           "undone. The rows committed before them stay in the database.",
                           nullptr, Count(lost.rows)),
                lost.table);
  if (lost.rows >= r.rowsInserted)
    return Fill(Import::tr("The %n row(s) this import inserted, all into table ZP_%1, were not "
                           "yet committed and were undone with the lost connection: none of the "
                           "import's rows stay in the database.",
                           nullptr, Count(lost.rows)),
                lost.table);
  return Fill(Import::tr("The last %n row(s) inserted into table ZP_%1 were not yet committed and "
                         "were undone with the lost connection; the rows committed before them "
                         "stay in the database.",
                         nullptr, Count(lost.rows)),
              lost.table);
}

// Why the values that reach no table were not imported, each as a paragraph of its own.
std::string notImported(const ImportReport& r, bool wrap) {
  std::string s;
  // Each note starts with its own blank line, so the result can be appended to any text as it is,
  // and is empty when no count is above zero. The names are examples for %1; the count in the
  // sentence is a separate figure and can be larger than the list.
  auto note = [&](const QString& sentence, const std::vector<std::string>& names) {
    s += "\n\n" + Fill(sentence, listOf(names, wrap));
  };
  if (r.valuesWithoutTable > 0)
    note(Import::tr("Note: %n value(s) lie in columns that belong to no table, and were not "
                    "imported (for example %1).",
                    nullptr, Count(r.valuesWithoutTable)),
         r.tablelessColumns);
  // The count decides whether the note appears, not the list of places. The variable declared in
  // the condition lives only in this block, so the name v can be used again below.
  if (const LeftOutValues& v = r.leftOut.slashTexts; v.count > 0) {
    note(Import::tr("Note: %n text(s) hold \"//\", which by the load's rule were not put in the "
                    "tree, and were not imported (for example %1).",
                    nullptr, Count(v.count)),
         v.places);
    // The rule is a choice of the load: the note says how to make the other one.
    s += Import::tr(" Texts holding \"//\" load with --keep-slashes (in the window: Load "
                    "Options… on the menu of Load XML).")
             .toStdString();
  }
  if (const LeftOutValues& v = r.leftOut.cdataTexts; v.count > 0)
    note(Import::tr("Note: the texts of %n CDATA section(s), which by the load's rule were not "
                    "put in the tree, were not imported (for example %1).",
                    nullptr, Count(v.count)),
         v.places);
  if (const LeftOutValues& v = r.leftOut.externalEntities; v.count > 0)
    note(Import::tr("Note: %n reference(s) to external entities were left empty, since nothing "
                    "outside the file is read, and their texts were not imported (for example "
                    "%1).",
                    nullptr, Count(v.count)),
         v.places);
  if (const LeftOutValues& v = r.leftOut.passedOver; v.count > 0)
    note(Import::tr("Note: %n value(s) were taken by no column (a column's value is only its "
                    "first child, and only under a record), and were not imported (for "
                    "example %1).",
                    nullptr, Count(v.count)),
         v.places);
  // The places of rows without a full key, and of repeated keys below, are records and not
  // strings, so KeyPlaceTexts() first turns them into the names that listOf() can join.
  if (r.keylessRows > 0)
    note(Import::tr("Note: %n row(s) have no value in a column of their table's key, and were "
                    "not imported (for example %1).",
                    nullptr, Count(r.keylessRows)),
         KeyPlaceTexts(r.keylessPlaces));
  if (r.repeatedKeyRows > 0)
    note(Import::tr("Note: %n row(s) repeat the key of an earlier row of the file, and were not "
                    "imported; the first row of each key was (for example %1).",
                    nullptr, Count(r.repeatedKeyRows)),
         KeyPlaceTexts(r.repeatedKeyPlaces));
  if (r.leftOut.membersSkipped > 0)
    note(Import::tr("Note: %n member(s) of the archive were skipped, being no XML files by "
                    "their names, or links or other entries that are not files (for example %1).",
                    nullptr, Count(r.leftOut.membersSkipped)),
         SkippedMemberTexts(r.leftOut.skippedMembers));
  return s;
}

// The tables whose rows were not sent because the database would not make them anew, one
// paragraph each.
std::string refusedTables(const ImportReport& r) {
  std::string s;
  std::size_t rowsNamed = 0;
  // The report can name fewer tables than it counts, so the rows of the named ones are added up
  // here for the closing line. Only Replace drops tables, hence the two wordings of why the rows
  // could not go in.
  for (const ImportReport::RefusedTable& t : r.tablesRefused) {
    if (!s.empty()) s += "\n\n";
    s += Fill(r.mode == ImportMode::Replace
                  ? Import::tr("Table ZP_%1 was not imported: this import could not drop it and "
                               "create it anew, so none of its %n row(s) went in, as they "
                               "would have gone into a table this import did not make. Why: %2",
                               nullptr, Count(t.rows))
                  : Import::tr("Table ZP_%1 was not imported: this import could neither create "
                               "it nor make the table there ready for its rows, so none of its "
                               "%n row(s) went in. Why: %2",
                               nullptr, Count(t.rows)),
              t.table, SaidText(t.error, t.why));
    rowsNamed += t.rows;
  }
  // Tells of the tables that are counted but not named. With 25 refused, 20 of them named with 900
  // rows, and 1000 rows refused in all, it says 5 more tables and 100 rows. The subtraction needs
  // rowsRefused to include the rows of the named tables.
  if (r.tablesRefusedCount > r.tablesRefused.size())
    s += "\n\n" + Fill(Import::tr("…and %n more table(s) were not imported in the same way "
                                  "(rows not imported: %1).",
                                  nullptr, Count(r.tablesRefusedCount - r.tablesRefused.size())),
                       r.rowsRefused - rowsNamed);
  return s;
}

// Chooses between four wordings: code page unknown without an error text, unknown with the
// database's own words, known by number but not to this program, and known. Only the last can say
// that the characters cannot be held; the others say that they may not be. Each is followed by the
// first value concerned and by the ways out.
std::string codePageSummary(const CodePageProblem& p) {
  constexpr std::size_t kShown = 60;  // bytes of the value shown, cut at a character
  std::string value = p.value;
  if (value.size() > kShown) {
    // value[cut] is the first byte left out. While it continues a character, the cut moves back,
    // so that no half character remains. With one ASCII letter followed by three-byte characters,
    // byte 60 is the last byte of the character that starts at 58, so the cut falls at 58. The
    // index is valid because the value is longer than kShown.
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value = value.substr(0, cut) + "…";
  }
  const int values = Count(p.values);
  std::string s;
  // Code page 0 stands for an unknown one. This test must come before the next, which would put an
  // empty error text between the brackets.
  if (p.codePage == 0 && CodePageErrorText(p).empty())
    s = Import::tr("The import stopped, and nothing in the database was changed: the code page "
                   "of the database's collation is unknown (the database gave no answer), so "
                   "only ASCII characters are sure to be kept, and %n value(s) hold characters "
                   "that code page may not hold, which varchar/text columns would turn into "
                   "\"?\".",
                   nullptr, values)
            .toStdString();
  else if (p.codePage == 0)  // the database's own words in the brackets
    s = Fill(Import::tr("The import stopped, and nothing in the database was changed: the code "
                        "page of the database's collation is unknown (%1), so only ASCII "
                        "characters are sure to be kept, and %n value(s) hold characters that "
                        "code page may not hold, which varchar/text columns would turn into "
                        "\"?\".",
                        nullptr, values),
             CodePageErrorText(p));
  else if (!p.codePageKnown)
    s = Fill(Import::tr("The import stopped, and nothing in the database was changed: the code "
                        "page of the database's collation is %1, which this program does not "
                        "know, so only ASCII characters are sure to be kept, and %n value(s) "
                        "hold characters that code page may not hold, which varchar/text columns "
                        "would turn into \"?\".",
                        nullptr, values),
             p.codePage);
  else
    s = Fill(Import::tr("The import stopped, and nothing in the database was changed: the code "
                        "page of the database's collation is %1, and %n value(s) hold "
                        "characters that code page cannot hold, which varchar/text columns "
                        "would turn into \"?\".",
                        nullptr, values),
             p.codePage);
  // One example is enough to find the place in the data; the number of values concerned is already
  // in the sentence above.
  s += "\n\n" + Fill(Import::tr("The first: table %1, column %2, record %3, value \"%4\"."),
                     p.table, p.column, p.row, value);
  s += "\n\n" + Import::tr("To import these values, add Unicode Columns=True to the connection "
                           "setting (the columns are made nvarchar and the values written as "
                           "N'…', which every collation keeps as they are), or use a database "
                           "whose code page holds these characters (such as the Chinese "
                           "collation Chinese_PRC_CI_AS, code page 936).")
                    .toStdString();
  return s;
}

// In a mode that keeps tables: what was done to each table, and the rows of this import it
// holds; one line each.
std::string tableLines(const ImportReport& r) {
  // In Replace mode targetParagraph() lists the tables, so listing them here would tell them
  // twice. The early return also keeps the note at the end of this function to the modes that keep
  // tables.
  if (r.mode == ImportMode::Replace || r.outcomes.empty()) return {};
  std::string s = "\n\n" + Import::tr("Tables:").toStdString();
  for (const TableModeOutcome& o : r.outcomes) {
    // The number goes into %n through tr() in each case, while the table's name is filled in once
    // after the switch. The text of a new action must therefore keep %1 for the name.
    const int rows = Count(o.rows);
    QString line;
    switch (o.action) {
      case TableAction::Created:
        line = Import::tr("ZP_%1: created, %n row(s) from this import", nullptr, rows);
        break;
      case TableAction::Replaced:
        line = Import::tr("ZP_%1: replaced, %n row(s) from this import", nullptr, rows);
        break;
      case TableAction::AppendedTo:
        line = Import::tr("ZP_%1: appended to, %n row(s) from this import", nullptr, rows);
        break;
      case TableAction::Emptied:
        line = Import::tr("ZP_%1: emptied, %n row(s) from this import", nullptr, rows);
        break;
      case TableAction::Upserted:
        line = Import::tr("ZP_%1: upserted, %n row(s) from this import (inserted or replacing "
                          "the row of their key)",
                          nullptr, rows);
        break;
      // No row count here, since a table that could not be made ready took no rows.
      case TableAction::NotReady:
        line = Import::tr("ZP_%1: not imported (it could not be made ready)");
        break;
    }
    s += "\n" + Fill(line, o.table);
  }
  if (r.tableChangesCommitted)
    s += "\n\n" + Import::tr("Note: this database commits the deleting of a table's rows and "
                              "the adding of columns as it goes: where an import stops part "
                              "way, they can stay.")
                       .toStdString();
  return s;
}

}  // namespace

namespace {

// The summary of an import that found no table: empty when it found one.
std::string noTable(const ImportReport& r, const std::vector<std::string>& files, bool wrap) {
  // The emptiness of the result is the signal: summaryParts() and FormatPlan() go on with their
  // normal text only when it is empty.
  if (r.tables > 0) return {};
  // The wording follows where the tree came from: one file is named, several are listed, and with
  // no file names the text speaks of the tree itself.
  if (files.size() == 1)
    return Fill(Import::tr("No table to import: %1 holds no record (an element above an element "
                           "that holds text), so nothing was imported."),
                files[0]);
  if (!files.empty())
    return Fill(Import::tr("No table to import: none of the files %1 holds a record (an element "
                           "above an element that holds text), so nothing was imported."),
                listOf(files, wrap));
  return Import::tr("No table to import: the tree holds no table node (load an XML file first).")
      .toStdString();
}

// The paragraph of an import that stopped before its end (`stop`): why, where, what stays.
std::string stoppedParagraph(const ImportReport& r, ImportReport::Stop stop, const QString& error) {
  // Expects a real stop. The last branch takes whatever the first three do not, and words it as a
  // cancel, so the caller must not come here with Stop::None. Each branch ends in a blank line, so
  // the next paragraph can be appended directly. `error` is the translated "Error: %1", filled
  // here with the reason.
  std::string s;
  const std::string where = whereStopped(r);
  const std::string cancelled = Import::tr("The import was cancelled.").toStdString();
  const std::string allUndone = Import::tr("Every change was undone: the database is as it was "
                                           "before the import.")
                                    .toStdString();
  if (stop == ImportReport::Stop::ConnectionLost) {
    // A cancel and a lost connection can both be true of one import. The loss decides the branch,
    // and the cancel is told before it.
    if (r.cancelled) addSentence(s, cancelled);
    addSentence(s, Import::tr("The connection to the database was lost: the import stopped, "
                              "and no statement was sent after that.")
                       .toStdString());
    addSentence(s, where);
    addSentence(s, lostKept(r));
    s += "\n" + Fill(Import::tr("Statement when it was lost: %1"),
                     StatementText(r, r.lostStatement));
    s += "\n" + Fill(error, ConnectionErrorText(r)) + "\n\n";
  } else if (stop == ImportReport::Stop::DatabaseFault) {
    addSentence(s, faultSentence(r.fault));
    addSentence(s, where);
    addSentence(s, faultKept(r));
    s += "\n" + Fill(Import::tr("Statement that failed: %1"),
                     StatementText(r, r.faultStatement));
    s += "\n" + Fill(Import::tr("The database's error: %1"), FaultErrorText(r)) + "\n\n";
  } else if (stop == ImportReport::Stop::ReadFailed) {
    // If no table was begun and the untouched ones are all the tables, nothing can have changed.
    // With 5 tables and 5 untouched the text says just that; with 3 untouched it says where the
    // import stopped and what stays.
    const bool nothingSent = r.stoppedTable.empty() && r.tablesUntouched == r.tables;
    addSentence(s, Import::tr("The records to import could not be read: the import stopped, "
                              "and no statement was sent after that.")
                       .toStdString());
    if (nothingSent) {
      addSentence(s, Import::tr("Nothing in the database was changed.").toStdString());
    } else {
      addSentence(s, where);
      addSentence(s, r.undone ? allUndone
                              : Import::tr("What was done before it stopped stays in the "
                                           "database.")
                                    .toStdString());
    }
    s += "\n" + Fill(error, ReasonText(r.readError)) + "\n\n";
  } else {
    // Here the cancel is the only cause, so there is no statement and no error text to show, only
    // where it stopped and what stays.
    addSentence(s, cancelled);
    addSentence(s, where);
    addSentence(s, r.undone ? allUndone
                            : Import::tr("What was done before the cancel stays in the "
                                         "database.")
                                  .toStdString());
    s += "\n\n";
  }
  return s;
}

// The line of counts: tables created, rows inserted (and undone), statements failed.
std::string countsLine(const ImportReport& r, ImportReport::Stop stop) {
  const ImportTarget::LostRows& lost = r.rowsUndone;
  // Applies only when part of the work was lost; a full undo has its own wording below. The
  // smaller of the two counts is taken so that the subtraction for %6 cannot wrap below zero. With
  // 1000 rows inserted and 200 lost, the line says 200 undone and 800 staying.
  if (!r.undone && lost.rows > 0) {
    // The rows inserted are not the rows the database keeps: say both.
    const std::size_t undone = std::min(lost.rows, r.rowsInserted);
    // The rows that stay are not given here, because their number is not known; the text names
    // only how many are in doubt.
    if (lost.unsure)
      return Fill(Import::tr("Done: tables created: %1 of %2, rows inserted: %3, of which the "
                             "last %5 may have been undone, failed statements: %4."),
                  r.tablesCreated, r.tables, r.rowsInserted, r.statementsFailed, undone);
    // The marks are numbered by the order of the arguments, not by their place in the sentence: %5
    // and %6 stand before %4 in the text. A translation may move them in the same way.
    return Fill(Import::tr("Done: tables created: %1 of %2, rows inserted: %3, of which %5 "
                           "were undone and %6 stay in the database, failed statements: %4."),
                r.tablesCreated, r.tables, r.rowsInserted, r.statementsFailed, undone,
                r.rowsInserted - undone);
  }
  QString counts;
  // A stop is looked at first, then refused tables or failed statements, and only an import with
  // none of these is called finished. All wordings share the single Fill() below, so each must use
  // %1 to %4 for the same four values.
  if (stop != ImportReport::Stop::None)
    counts = r.undone ? Import::tr("Before the undo: tables created: %1 of %2, rows inserted: %3, "
                                   "failed statements: %4.")
                      : Import::tr("Done: tables created: %1 of %2, rows inserted: %3, failed "
                                   "statements: %4.");
  else if (r.tablesRefusedCount > 0 || r.statementsFailed > 0)
    // not the words of an import that did what it was asked
    counts =
        Import::tr("Done: tables created: %1 of %2, rows inserted: %3, failed statements: %4.");
  else
    counts = Import::tr("Import finished: tables created: %1 of %2, rows inserted: %3, failed "
                        "statements: %4.");
  return Fill(counts, r.tablesCreated, r.tables, r.rowsInserted, r.statementsFailed);
}

// What was done to one table, in words: one line for each kind of outcome, so that another
// way of filling a table is one more line here. `name` is the table's name as the user
// writes it in the database.
std::string outcomeLine(const TableOutcome& t, const std::string& name) {
  using Done = TableOutcome::Done;
  // The rows inserted serve the outcomes that sent rows; NotMade counts its refused rows instead,
  // and the outcomes that sent nothing carry no number.
  const int inserted = Count(t.rowsInserted);
  QString words;
  switch (t.done) {
    // The same outcome covers a new table and one that took the place of another; the text says
    // when an older table was dropped, since its rows went with it.
    case Done::Created:
      words = t.replaced ? Import::tr("%1: replaced (the table of that name there before was "
                                      "dropped), %n row(s) inserted",
                                      nullptr, inserted)
                         : Import::tr("%1: created, %n row(s) inserted", nullptr, inserted);
      break;
    case Done::Stopped:
      words = Import::tr("%1: the import stopped in it, after %n row(s) inserted", nullptr,
                         inserted);
      break;
    case Done::NotMade:
      words = Import::tr("%1: not imported, since it could not be made anew; its %n row(s) were "
                         "not sent",
                         nullptr, Count(t.rowsRefused));
      break;
    case Done::NotSent:
      words = Import::tr("%1: not imported, since its name or a column's could not be sent as "
                         "it is");
      break;
    case Done::Untouched:
      words = Import::tr("%1: untouched");
      break;
    case Done::Skipped:
      words = Import::tr("%1: not written, as chosen");
      break;
  }
  std::string s = Fill(words, name);
  // Rows can be refused in a table that was otherwise filled, for example "ZP_a: created, 90
  // row(s) inserted, 10 row(s) refused". NotMade is left out because its sentence already gives
  // that number.
  if (t.rowsRefused > 0 && t.done != Done::NotMade)
    s += Import::tr(", %n row(s) refused", nullptr, Count(t.rowsRefused)).toStdString();
  return s;
}

// Changes only A to Z, whatever the locale, and leaves every other byte as it is, so UTF-8 names
// stay intact.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Where the data went: the target, then each table with what was done to it.
std::string targetParagraph(const ImportReport& r, const SummaryTarget& target) {
  constexpr std::size_t kTablesNamed = 30;  // a longer list is for --report json
  std::string s;
  // A file path takes precedence over the description. That it is not empty is also what allows
  // front() to be called on it below.
  if (!target.sqliteFile.empty()) {
    std::error_code error;
    std::filesystem::path file = target.sqliteFile;
    // ":memory:" and file: URIs name no path of their own
    if (file.string().front() != ':' && file.string().rfind("file:", 0) != 0) {
      // The absolute path shows the reader which file was meant when a relative one was given.
      // This overload reports a failure through `error` instead of throwing, so a summary is not
      // lost over a path that cannot be resolved.
      file = std::filesystem::absolute(file, error).lexically_normal();
      // After a failure the result is no longer the path asked for, so the text falls back to the
      // path as it was given.
      if (error) file = target.sqliteFile;
    }
    s = Fill(Import::tr("Target: the SQLite file %1"), file.string());
  } else {
    s = Fill(Import::tr("Target: %1"), target.description);
  }
  // Without outcomes only the target is named. Past this line the list has a first entry, which
  // the example for quoted names below relies on.
  if (r.tableOutcomes.empty()) return s;
  if (r.mode == ImportMode::Replace)
    s += "\n" + (r.undone ? Import::tr("The tables, before the undo:") : Import::tr("The tables:"))
                     .toStdString();
  auto nameOf = [&](const std::string& table) {
    return target.quotedNames ? "\"ZP_" + table + "\"" : "ZP_" + table;
  };
  // A mode that keeps tables lists them after this paragraph, with what it did to each.
  const bool listed = r.mode == ImportMode::Replace;
  // `listed` is part of the loop's condition, so the other modes skip the lines without another
  // level of nesting. With 42 tables, 30 are named here and the line after the loop tells of 12
  // more.
  for (std::size_t i = 0; listed && i < r.tableOutcomes.size() && i < kTablesNamed; ++i)
    s += "\n  " + outcomeLine(r.tableOutcomes[i], nameOf(r.tableOutcomes[i].table));
  if (listed && r.tableOutcomes.size() > kTablesNamed)
    s += "\n  " + Import::tr("…and %n more table(s).", nullptr,
                              Count(r.tableOutcomes.size() - kTablesNamed))
                       .toStdString();
  // Stands outside the test for the mode, as quoting matters to anyone who queries the tables,
  // however they were filled. For a first table "Item" it shows "ZP_Item" in quotes and says that
  // the unquoted name would mean zp_item.
  if (target.quotedNames) {
    const std::string& first = r.tableOutcomes.front().table;
    s += "\n" + Fill(Import::tr("The names are quoted: PostgreSQL keeps their capitals only "
                                 "within double quotes, so a query writes \"ZP_%1\" (select * "
                                 "from \"ZP_%1\"); unquoted, ZP_%1 would mean the table "
                                 "%2."),
                      first, lowerAscii("zp_" + first));
  }
  return s;
}

}  // namespace

// Rows refused with a value longer than its column, and what would keep them.
std::string tooLongSentence(const ImportReport& r, bool forWindow) {
  if (r.rowsTooLong == 0) return {};
  // The unit depends on how the length was measured: bytes and characters differ for non-ASCII
  // text, so a value can be too long in one and not in the other. The number of rows goes in
  // through tr(), the longest value and its column through Fill().
  const std::string where =
      Fill(r.longestInBytes
               ? Import::tr("The database refused %n row(s) because a value is longer than its "
                            "column (varchar(150)); the longest is %1 bytes long, in %2.",
                            nullptr, Count(r.rowsTooLong))
               : Import::tr("The database refused %n row(s) because a value is longer than its "
                            "column (varchar(150)); the longest is %1 characters long, in %2.",
                            nullptr, Count(r.rowsTooLong)),
           r.longestValue, r.longestColumn);
  // The advice is the same in both cases, but is given in terms the reader can act on: a menu
  // entry in the window, an option on the command line.
  return where + ' ' +
         (forWindow ? Import::tr("To keep them, choose the column policy \"Columns that fit\" in "
                                 "the context menu of Import to DB and import again.")
                    : Import::tr("To keep them, import again with --columns fit."))
             .toStdString();
}

// The types the typed column policy gave each table's columns, a line a table.
std::string columnTypeLines(const ImportReport& r) {
  // Each line begins with its own line break, so the result can follow any text and adds nothing
  // when no types were recorded.
  std::string s;
  const std::string between = Import::tr(", ", "between the names of a list").toStdString();
  for (const ImportReport::TableTypes& t : r.columnTypes) {
    std::string columns;
    for (const auto& [name, type] : t.columns)
      columns += (columns.empty() ? "" : between) + name + " " + type;
    s += "\n" + Fill(Import::tr("Columns of ZP_%1: %2."), t.table, columns);
  }
  return s;
}

// The summary's three parts: its sentences, the statements that failed, and the notes on what
// reached no row.
void summaryParts(const ImportReport& r, const std::vector<std::string>& files, bool forWindow,
                  const SummaryTarget& target, std::string& s, std::string& statements,
                  std::string& notes) {
  // The two early cases leave `statements` and `notes` empty. Nothing was imported, so counts,
  // tables and notes on left-out values would only hide the reason.
  if (r.connectionFailed) {
    s = Import::tr("Cannot connect to the database: the import stopped, and nothing in the "
                   "database was changed.")
            .toStdString() +
        "\n\n" + ConnectionErrorText(r);
    return;
  }
  if (r.codePage.values > 0) {
    s = codePageSummary(r.codePage);
    return;
  }
  const bool wrap = target.wrapBetweenEntries;
  // Built before the test for no table, because that case returns early and the notes still belong
  // to it: they can show why the file gave nothing, for example when its texts were left out by
  // the load's rules.
  notes = notImported(r, wrap);
  if (std::string none = noTable(r, files, wrap); !none.empty()) {
    s = std::move(none);
    return;
  }
  const QString error = Import::tr("Error: %1");
  const ImportReport::Stop stop = r.stop();
  // This and the refused tables come before the line of counts, and end in blank lines of their
  // own. From the counts on, the order turns round: each later part brings its line breaks in
  // front.
  s = stop == ImportReport::Stop::None ? std::string() : stoppedParagraph(r, stop, error);
  if (r.tablesRefusedCount > 0) s += refusedTables(r) + "\n\n";
  s += countsLine(r, stop);
  // Tables left out by choice are told apart from refused ones, so that they do not read as a
  // failure. The names are put together first, because %1 takes them as one list.
  if (!r.tablesSkipped.empty()) {
    std::vector<std::string> named;
    for (const std::string& t : r.tablesSkipped) named.push_back("ZP_" + t);
    s += "\n\n" + Fill(Import::tr("Not written, as chosen: %n table(s) (%1).", nullptr,
                                    Count(named.size())),
                         listOf(named));
  }
  // A caller that gives neither a description nor a file gets no paragraph on the target, and with
  // it no list of tables in Replace mode.
  if (!target.description.empty() || !target.sqliteFile.empty())
    s += "\n\n" + targetParagraph(r, target);
  if (const std::string tooLong = tooLongSentence(r, forWindow); !tooLong.empty())
    s += "\n\n" + tooLong;
  // Both calls return an empty string when they do not apply, and start with line breaks
  // otherwise, so no test is needed here.
  s += columnTypeLines(r);
  s += tableLines(r);
  if (!r.failures.empty()) {
    statements += "\n\n" + Import::tr("Failed statements:").toStdString();
    int i = 0;
    // The number is raised before it is used, so the list starts at 1. The error goes on an
    // indented line of its own, below its statement.
    for (const StatementFailure& f : r.failures)
      statements += "\n" + std::to_string(++i) + ". " + f.statement + "\n   " +
                    Fill(error, FailureText(f));
    // The total can exceed the failures kept in the report. With 250 failed and 100 kept, the list
    // shows 100 and this line tells of 150 more.
    if (r.statementsFailed > r.failures.size())
      statements += "\n" + Import::tr("…and %n more failed statement(s).", nullptr,
                                      Count(r.statementsFailed - r.failures.size()))
                               .toStdString();
  }
}

// The whole summary as one text, with the failed statements between the sentences and the notes.
// It passes false for forWindow, so the advice on values that are too long names the command-line
// option.
std::string FormatImportSummary(const ImportReport& r, const std::vector<std::string>& files,
                                const SummaryTarget& target) {
  std::string s, statements, notes;
  summaryParts(r, files, false, target, s, statements, notes);
  return s + statements + notes;
}

// The same content in two parts. The notes follow the sentences directly here, because the
// statements are shown on their own. The line breaks that set the statements off in the joined
// text are taken away again, and with no failures that part stays empty.
ImportSummaryParts FormatImportSummaryParts(const ImportReport& r, bool forWindow,
                                            const std::vector<std::string>& files,
                                            const SummaryTarget& target) {
  std::string s, statements, notes;
  summaryParts(r, files, forWindow, target, s, statements, notes);
  // The window's details begin with the list itself.
  while (!statements.empty() && statements.front() == '\n') statements.erase(0, 1);
  return {s + notes, statements};
}

}  // namespace osmerin

namespace osmerin {

namespace {

// A value as a plan's row shows it: on one line, and cut short when long.
std::string shown(std::string_view value) {
  constexpr std::size_t kShown = 40;  // characters
  std::string s;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // Only the first byte of a character is counted; for the others the left side is false and
    // ++chars is not run. The 41st character puts the ellipsis in its place before any of its
    // bytes are copied, so the cut cannot fall inside a character, and a value of exactly 40 stays
    // whole.
    if ((c & 0xC0) != 0x80 && ++chars > kShown) {
      s += "…";
      break;
    }
    // These control characters are single bytes that cannot occur inside a longer UTF-8 character,
    // so replacing them byte by byte is sound. A "\r\n" becomes two spaces.
    s += c == '\r' || c == '\n' || c == '\t' ? ' ' : value[i];
  }
  return s;
}

}  // namespace

// What the import would do to a table the target holds now, as a line of the plan.
std::string nowLine(const ImportTarget::TableNow& now, ImportMode mode) {
  // Asked first, because without an answer neither `exists` nor `rows` says anything about the
  // table.
  if (!now.asked)
    return Fill(Import::tr("In the target: cannot tell (%1)."), now.error);
  if (!now.exists) return Import::tr("In the target: not there; the import creates it.").toStdString();
  const int rows = Count(now.rows);
  switch (mode) {
    case ImportMode::Append:
      return Import::tr("In the target: there, with %n row(s); the import keeps them and adds "
                        "its rows (and the columns it lacks).", nullptr, rows).toStdString();
    case ImportMode::Truncate:
      return Import::tr("In the target: there, with %n row(s); the import deletes them and adds "
                        "its rows (and the columns it lacks).", nullptr, rows).toStdString();
    case ImportMode::Upsert:
      return Import::tr("In the target: there, with %n row(s); a row of a key that is there "
                        "replaces that row, the others are added.", nullptr, rows).toStdString();
    // Leaves the switch for the sentence at the end, which warns that the rows there now will go.
    case ImportMode::Replace:
      break;
  }
  return Import::tr("In the target: there, with %n row(s); the import drops it and makes it "
                    "anew, so they go.", nullptr, rows).toStdString();
}

// Shows what an import would do: for each table its rows, its state in the target, its columns and
// a few sample rows. `now` runs parallel to `tables`, entry by entry, and is empty when the caller
// has nothing to say about the target. `mode` only affects the wording of what would happen to a
// table that is already there.
std::string FormatPlan(const std::vector<PlannedTable>& tables, const ImportReport& r,
                       const std::vector<std::string>& files,
                       const std::vector<ImportTarget::TableNow>& now, ImportMode mode) {
  std::string s;
  if (std::string none = noTable(r, files, false); !none.empty()) {
    s = std::move(none);
  } else {
    // One tr() call can carry only one %n, so the rows are put into words by a call of their own
    // and go in as %1. That way each number gets its own plural form.
    s = Fill(Import::tr("Plan: %n table(s) and %1 in all; nothing was changed.", nullptr,
                        Count(tables.size())),
             Import::tr("%n row(s)", nullptr, Count(r.rowsInserted)));
    const std::string null = Import::tr("NULL", "a value a row lacks").toStdString();
    // True when at least one table was asked about, or has an error that says why not. An error
    // alone is enough, as nowLine() then shows it as the reason.
    const bool told = std::any_of(now.begin(), now.end(),
                                  [](const ImportTarget::TableNow& n) { return n.asked || !n.error.empty(); });
    // One general sentence takes the place of the same "cannot tell" under every table. An empty
    // `now` gets no sentence at all.
    if (!now.empty() && !told)
      s += "\n\n" + Import::tr("What the target holds was not asked: this database cannot be "
                                "asked so far without changing anything.").toStdString();
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const PlannedTable& t = tables[i];
      s += "\n\n" + Fill(Import::tr("ZP_%1: %n row(s)", nullptr, Count(t.rows)), t.name);
      // The check of the index lets `now` be shorter than `tables`; the tables beyond its end are
      // shown without their state in the target.
      if (told && i < now.size()) {
        s += "\n  " + nowLine(now[i], mode);
        if (now[i].exists && !now[i].columns.empty()) {
          const std::string between = Import::tr(", ", "between the names of a list").toStdString();
          std::string there;
          for (const std::string& c : now[i].columns) there += (there.empty() ? "" : between) + c;
          s += "\n  " + Fill(Import::tr("In the target, its columns: %1."), there);
        }
      }
      if (!t.nameProblem.empty()) s += "\n  " + t.nameProblem;
      s += "\n  " + Import::tr("Columns (type, longest value in characters):").toStdString();
      for (const PlannedTable::Column& c : t.columns)
        s += "\n    " + c.name + "  " + c.typeText + "  " + std::to_string(c.longest);
      // A table without sample rows ends with its columns, as a heading with nothing below it
      // would be of no use.
      if (t.firstRows.empty()) continue;
      s += "\n  " + Import::tr("First %n row(s):", nullptr, Count(t.firstRows.size())).toStdString();
      std::string head;
      for (const PlannedTable::Column& c : t.columns) head += (head.empty() ? "" : " | ") + c.name;
      s += "\n    " + head;
      // This `i` counts sample rows and hides the index of the table outside; `t` was bound
      // before, so it still means the current table.
      for (std::size_t i = 0; i < t.firstRows.size(); ++i) {
        std::string line;
        // Each sample row must have a value and a null flag for every column, as both are read by
        // the column's index. The flag is tested first, so a missing value shows as NULL and an
        // empty one as nothing, for example "1 | NULL | abc".
        for (std::size_t c = 0; c < t.columns.size(); ++c)
          line += (c ? " | " : "") + (t.firstNulls[i][c] ? null : shown(t.firstRows[i][c]));
        s += "\n    " + line;
      }
    }
  }
  // Added in both cases, also when there is no table, for the same reason as in summaryParts(). No
  // wrapping marks are put in, so the names hold no invisible characters when copied.
  return s + notImported(r, false);
}

}  // namespace osmerin
