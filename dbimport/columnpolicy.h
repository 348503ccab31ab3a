// The one place that decides a column's type from the import's column policy: what a create
// writes, and what any other part that adds a column to a table (of this import's kind) asks.
#pragma once

#include <cstdint>
#include <string_view>

#include "codepage.h"
#include "importoptions.h"
#include "target.h"

namespace osmerin {

// The policy a word names ("fixed", "fit", "typed", as the command line and the settings file
// write it); false for another word.
bool ParseColumnPolicy(std::string_view word, ColumnPolicy& policy);
const char* ColumnPolicyName(ColumnPolicy policy);

// How long a value is in each unit (target.h) once stored, its line breaks as CR LF;
// `codePage` for SQL Server's varchar bytes.
TextLengths LengthsOf(std::string_view value, int codePage = kUtf8CodePage);

// What a column's values are, gathered one value at a time, in one pass: their longest in
// each unit, and which types every one of them fits without losing anything of its text.
class ColumnValues {
 public:
  explicit ColumnValues(int codePage = kUtf8CodePage) : codePage_(codePage) {}
  void add(std::string_view value, bool null);

  const TextLengths& longest() const { return longest_; }
  std::size_t values() const { return values_; }  // the values that are not NULL

 private:
  friend TargetColumn DecideColumn(ColumnPolicy, std::string_view, const ColumnValues&);
  int codePage_;
  TextLengths longest_;
  std::size_t values_ = 0;
  // Every value so far is one of these (all true while none has come).
  bool integer_ = true, bigInteger_ = true, decimal_ = true, date_ = true, dateTime_ = true,
       boolean_ = true;
  std::uint16_t integerDigits_ = 0, scale_ = 0;  // the most of each among the numbers
  bool fraction_ = false;
};

// The column `name` with these values under `policy`: under `Fixed` its type by its name
// (ColumnTypeOf); under `Fit` text as long as its longest value; under `Typed` the narrowest of
// boolean, integer, big integer, decimal, date and date-time that every value fits exactly
// (no leading zero, "+", spaces or "-0" that the number would lose; dates as YYYY-MM-DD,
// date-times with a space or T and no time zone), else text as under `Fit`. A column with no
// value is text. The database turns it into its own type name.
TargetColumn DecideColumn(ColumnPolicy policy, std::string_view name, const ColumnValues& values);

}  // namespace osmerin
