// The import modes' table of cases, run against every real database the tests reach: each
// mode on a missing table, on one that is there with other columns, on one with a view on it,
// on a name that is not a table, and a second run of the same file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importoptions.h"
#include "tableloop.h"
#include "words.h"

namespace osmerin::testing {

// Two records of ZP_PERSON, the second without AGE.
inline constexpr const char* kModeFile =
    "<r><person><NAME>Ann</NAME><AGE>3</AGE></person><person><NAME>Bob</NAME></person></r>";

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

inline const std::string kAnn = "NAME=Ann|AGE=3|Talent_Id=NULL";
inline const std::string kBob = "NAME=Bob|AGE=NULL|Talent_Id=NULL";

// `withView`: the database keeps a view on a table that replace drops (SQLite, MariaDB) or
// refuses the drop (PostgreSQL); the replace case is left to the tests of that mode.
inline std::vector<ModeCase> ModeCases() {
  using M = ImportMode;
  using A = TableAction;
  return {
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
}

inline std::string Quoted(const char* statement, char quote) {
  std::string s = statement;
  for (char& c : s)
    if (c == 'Q') c = quote;
  return s;
}

// Runs the cases. `reset` removes ZP_PERSON and V; `run` runs a statement of the test's own;
// `import` imports kModeFile with the options; `rows` gives a table's rows in stored order;
// `count` the rows of a view.
template <typename Reset, typename Run, typename Import, typename Rows, typename Count>
void RunModeCases(char quote, Reset reset, Run run, Import import, Rows rows, Count count) {
  for (const ModeCase& c : ModeCases()) {
    SCOPED_TRACE(c.name);
    reset();
    for (const char* s : c.before) run(Quoted(s, quote));
    ImportOptions options;
    options.mode = c.mode;
    ImportReport r;
    for (int i = 0; i < c.runs; ++i) r = import(options);
    const std::string summary = FormatImportSummary(r);
    EXPECT_EQ(r.statementsFailed, c.statementsFailed) << summary;
    EXPECT_EQ(r.rowsInserted, c.rowsInserted) << summary;
    ASSERT_EQ(r.outcomes.size(), 1u) << summary;
    EXPECT_EQ(r.outcomes[0].action, c.action) << summary;
    EXPECT_EQ(r.outcomes[0].rows, c.rowsInserted) << summary;
    EXPECT_EQ(rows("ZP_PERSON"), c.rows) << summary;
    if (c.viewRows >= 0) EXPECT_EQ(count("V"), c.viewRows);
  }
  reset();
}

}  // namespace osmerin::testing
