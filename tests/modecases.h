// The import modes' table of cases, run against every real database the tests reach: each
// mode on a missing table, on one that is there with other columns, on one with a view on it,
// on a name that is not a table, and a second run of the same file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "importoptions.h"
#include "tableloop.h"
#include "words.h"

namespace osmerin::testing {

// Two records of ZP_PERSON, the second without AGE.
inline constexpr const char* kModeFile =
    "<r><person><NAME>Ann</NAME><AGE>3</AGE></person><person><NAME>Bob</NAME></person></r>";

// The same records, Ann's AGE changed, Bob left out and Cid new.
inline constexpr const char* kModeFileChanged =
    "<r><person><NAME>Ann</NAME><AGE>7</AGE></person><person><NAME>Cid</NAME><AGE>1</AGE>"
    "</person></r>";
// Ann twice, and a record without NAME.
inline constexpr const char* kModeFileRepeats =
    "<r><person><NAME>Ann</NAME><AGE>3</AGE></person><person><NAME>Bob</NAME></person>"
    "<person><NAME>Ann</NAME><AGE>9</AGE></person><person><AGE>1</AGE></person></r>";

// Two keys the file writes differently that are one once stored (a lone CR and a lone LF are
// each stored as CR LF): the later row replaces the earlier, as rows sent one at a time would.
inline constexpr const char* kModeFileKeysStoredAlike =
    "<r><person><NAME>e&#13;f</NAME><AGE>1</AGE></person><person><NAME>Bob</NAME></person>"
    "<person><NAME>e&#10;f</NAME><AGE>2</AGE></person></r>";

struct ModeCase {
  const char* name;
  ImportMode mode;
  // Statements that make what is there before the import; `Q` stands for the database's
  // quote of an identifier.
  std::vector<const char*> before;
  int runs;                        // imports of kModeFile in a row
  std::vector<std::string> rows;   // ZP_PERSON's rows after, in the order they were stored
  TableAction action;              // what the last run did to ZP_PERSON
  std::size_t rowsInserted;        // by the last run
  std::size_t statementsFailed;    // by the last run
  int viewRows = -1;               // the rows the view V shows after, when there is one
  // The upsert mode: its key (NAME), the files of the runs, and the rows left out.
  const char* file = kModeFile;
  const char* lastFile = nullptr;  // the last run's, when not `file`
  std::size_t keyless = 0, repeated = 0;
};

inline const std::vector<const char*> kOtherColumns = {
    "create table QZP_PERSONQ (QNAMEQ varchar(150), QEXTRAQ varchar(150) default 'd', "
    "QTalent_IdQ int)",
    "insert into QZP_PERSONQ (QNAMEQ, QEXTRAQ) values ('Old', 'x')"};
inline const std::vector<const char*> kWithView = {
    "create table QZP_PERSONQ (QNAMEQ varchar(150), QTalent_IdQ int)",
    "insert into QZP_PERSONQ (QNAMEQ) values ('Old')",
    "create view QVQ as select QNAMEQ from QZP_PERSONQ"};
inline const std::vector<const char*> kNotATable = {"create view QZP_PERSONQ as select 'x' as QOTHERQ"};

inline const std::vector<const char*> kOtherColumnsKeyed = {
    "create table QZP_PERSONQ (QNAMEQ varchar(150), QEXTRAQ varchar(150) default 'd', "
    "QTalent_IdQ int)",
    "create unique index QZP_PERSON_NQ on QZP_PERSONQ (QNAMEQ)",
    "insert into QZP_PERSONQ (QNAMEQ, QEXTRAQ) values ('Old', 'x')"};
// A row of the file's key there with a value in a column the file lacks: the value stays.
inline const std::vector<const char*> kOtherColumnsKeyedWithAnn = {
    "create table QZP_PERSONQ (QNAMEQ varchar(150), QEXTRAQ varchar(150) default 'd', "
    "QTalent_IdQ int)",
    "create unique index QZP_PERSON_NQ on QZP_PERSONQ (QNAMEQ)",
    "insert into QZP_PERSONQ (QNAMEQ, QEXTRAQ) values ('Old', 'x')",
    "insert into QZP_PERSONQ (QNAMEQ, QEXTRAQ) values ('Ann', 'y')"};
inline const std::vector<const char*> kWithViewKeyed = {
    "create table QZP_PERSONQ (QNAMEQ varchar(150), QTalent_IdQ int)",
    "create unique index QZP_PERSON_NQ on QZP_PERSONQ (QNAMEQ)",
    "insert into QZP_PERSONQ (QNAMEQ) values ('Old')",
    "create view QVQ as select QNAMEQ from QZP_PERSONQ"};

inline const std::string kAnn = "NAME=Ann|AGE=3|Talent_Id=NULL";
inline const std::string kBob = "NAME=Bob|AGE=NULL|Talent_Id=NULL";

// `withView`: the database keeps a view on a table that replace drops (SQLite, MariaDB) or
// refuses the drop (PostgreSQL); the replace case is left to the tests of that mode.
inline std::vector<ModeCase> ModeCases() {
  using M = ImportMode;
  using A = TableAction;
  auto upsert = [](const char* name, std::vector<const char*> before, int runs,
                   std::vector<std::string> rows, A action, std::size_t inserted,
                   std::size_t failed, int viewRows = -1) {
    return ModeCase{name, M::Upsert, std::move(before), runs, std::move(rows), action, inserted,
                    failed, viewRows};
  };
  std::vector<ModeCase> cases = {
      upsert("upsert, missing table", {}, 1, {kAnn, kBob}, A::Created, 2, 0),
      // No unique index of the key: the table is left as it was.
      upsert("upsert, other columns without a key", kOtherColumns, 1,
             {"NAME=Old|EXTRA=x|Talent_Id=NULL"}, A::NotReady, 0, 2),
      upsert("upsert, other columns", kOtherColumnsKeyed, 1,
             {"NAME=Old|EXTRA=x|Talent_Id=NULL|AGE=NULL", "NAME=Ann|EXTRA=d|Talent_Id=NULL|AGE=3",
              "NAME=Bob|EXTRA=d|Talent_Id=NULL|AGE=NULL"},
             A::Upserted, 2, 0),
      upsert("upsert, other columns kept in a row it replaces", kOtherColumnsKeyedWithAnn, 1,
             {"NAME=Old|EXTRA=x|Talent_Id=NULL|AGE=NULL", "NAME=Ann|EXTRA=y|Talent_Id=NULL|AGE=3",
              "NAME=Bob|EXTRA=d|Talent_Id=NULL|AGE=NULL"},
             A::Upserted, 2, 0),
      upsert("upsert, second run", {}, 2, {kAnn, kBob}, A::Upserted, 2, 0),
      upsert("upsert, a view on it", kWithViewKeyed, 1,
             {"NAME=Old|Talent_Id=NULL|AGE=NULL", "NAME=Ann|Talent_Id=NULL|AGE=3",
              "NAME=Bob|Talent_Id=NULL|AGE=NULL"},
             A::Upserted, 2, 0, 3),
      upsert("upsert, not a table", kNotATable, 1, {"OTHER=x"}, A::NotReady, 0, 2),
  };
  ModeCase changed = upsert("upsert, second run with changed values", {}, 2,
                            {"NAME=Ann|AGE=7|Talent_Id=NULL", kBob, "NAME=Cid|AGE=1|Talent_Id=NULL"},
                            A::Upserted, 2, 0);
  changed.lastFile = kModeFileChanged;
  cases.push_back(changed);
  ModeCase repeats = upsert("upsert, a key repeated in the file", {}, 1, {kAnn, kBob}, A::Created, 2, 0);
  repeats.file = kModeFileRepeats;
  repeats.keyless = 1;
  repeats.repeated = 1;
  cases.push_back(repeats);
  // Into the table the import creates, where every key is new but for these two.
  ModeCase alike = upsert("upsert, missing table, two keys stored alike", {}, 1,
                          {"NAME=e\r\nf|AGE=2|Talent_Id=NULL", kBob}, A::Created, 3, 0);
  alike.file = kModeFileKeysStoredAlike;
  cases.push_back(alike);
  // The same into a table that is there.
  ModeCase alikeThere = alike;
  alikeThere.name = "upsert, second run, two keys stored alike";
  alikeThere.runs = 2;
  alikeThere.action = A::Upserted;
  cases.push_back(alikeThere);
  std::vector<ModeCase> others = {
      {"replace, missing table", M::Replace, {}, 1, {kAnn, kBob}, A::Created, 2, 0},
      {"append, missing table", M::Append, {}, 1, {kAnn, kBob}, A::Created, 2, 0},
      {"truncate, missing table", M::Truncate, {}, 1, {kAnn, kBob}, A::Created, 2, 0},
      {"replace, other columns", M::Replace, kOtherColumns, 1, {kAnn, kBob}, A::Replaced, 2, 0},
      {"append, other columns",
       M::Append,
       kOtherColumns,
       1,
       {"NAME=Old|EXTRA=x|Talent_Id=NULL|AGE=NULL", "NAME=Ann|EXTRA=d|Talent_Id=NULL|AGE=3",
        "NAME=Bob|EXTRA=d|Talent_Id=NULL|AGE=NULL"},
       A::AppendedTo,
       2,
       0},
      {"truncate, other columns",
       M::Truncate,
       kOtherColumns,
       1,
       {"NAME=Ann|EXTRA=d|Talent_Id=NULL|AGE=3", "NAME=Bob|EXTRA=d|Talent_Id=NULL|AGE=NULL"},
       A::Emptied,
       2,
       0},
      {"replace, second run", M::Replace, {}, 2, {kAnn, kBob}, A::Replaced, 2, 0},
      {"append, second run", M::Append, {}, 2, {kAnn, kBob, kAnn, kBob}, A::AppendedTo, 2, 0},
      {"truncate, second run", M::Truncate, {}, 2, {kAnn, kBob}, A::Emptied, 2, 0},
      {"append, a view on it",
       M::Append,
       kWithView,
       1,
       {"NAME=Old|Talent_Id=NULL|AGE=NULL", "NAME=Ann|Talent_Id=NULL|AGE=3",
        "NAME=Bob|Talent_Id=NULL|AGE=NULL"},
       A::AppendedTo,
       2,
       0,
       3},
      {"truncate, a view on it",
       M::Truncate,
       kWithView,
       1,
       {"NAME=Ann|Talent_Id=NULL|AGE=3", "NAME=Bob|Talent_Id=NULL|AGE=NULL"},
       A::Emptied,
       2,
       0,
       2},
      // The create fails (the name is taken) and so does the adding of columns (it is a
      // view): no row goes anywhere.
      {"append, not a table", M::Append, kNotATable, 1, {"OTHER=x"}, A::NotReady, 0, 2},
      {"truncate, not a table", M::Truncate, kNotATable, 1, {"OTHER=x"}, A::NotReady, 0, 2},
  };
  cases.insert(cases.begin(), others.begin(), others.end());
  return cases;
}

inline std::string Quoted(const char* statement, char quote) {
  std::string s = statement;
  for (char& c : s)
    if (c == 'Q') c = quote;
  return s;
}

// Runs the cases. `reset` removes ZP_PERSON and V; `run` runs a statement of the test's own;
// `import` imports a file (its text) with the options; `rows` gives a table's rows in stored order;
// `count` the rows of a view.
template <typename Reset, typename Run, typename Import, typename Rows, typename Count>
void RunModeCases(char quote, Reset reset, Run run, Import import, Rows rows, Count count) {
  for (const ModeCase& c : ModeCases()) {
    SCOPED_TRACE(c.name);
    reset();
    for (const char* s : c.before) run(Quoted(s, quote));
    ImportOptions options;
    options.mode = c.mode;
    if (c.mode == ImportMode::Upsert) options.keys.columns = {"NAME"};
    ImportReport r;
    for (int i = 0; i < c.runs; ++i)
      r = import(i + 1 == c.runs && c.lastFile ? c.lastFile : c.file, options);
    const std::string summary = FormatImportSummary(r);
    EXPECT_EQ(r.statementsFailed, c.statementsFailed) << summary;
    EXPECT_EQ(r.rowsInserted, c.rowsInserted) << summary;
    ASSERT_EQ(r.outcomes.size(), 1u) << summary;
    EXPECT_EQ(r.outcomes[0].action, c.action) << summary;
    EXPECT_EQ(r.outcomes[0].rows, c.rowsInserted) << summary;
    EXPECT_EQ(r.keylessRows, c.keyless) << summary;
    EXPECT_EQ(r.repeatedKeyRows, c.repeated) << summary;
    // Sorted: an update may move a row (PostgreSQL writes a new version of it).
    std::vector<std::string> got = rows("ZP_PERSON"), want = c.rows;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << summary;
    if (c.viewRows >= 0) EXPECT_EQ(count("V"), c.viewRows);
  }
  reset();
}

}  // namespace osmerin::testing
