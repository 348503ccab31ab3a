// Why a load or an import could not go on, as data: what happened, with its numbers and the
// texts it names as they came (a file's or a folder's name, the system's or a library's words).
// The core says no more; words/ (ReasonText) writes the sentence in the user's language.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace osmerin {

// Each value names its numbers (n) and texts (t) in the order they are given.
enum class Why : std::uint8_t {
  None,
  Words,  // t: words as they came, with no sentence of ours around them; cause: ours after them

  // The load: opening and reading the input.
  CannotOpen,            // t: the system's words
  CannotReadInput,       // standard input; t: the system's words
  IsAFolder,
  CannotRead,            // t: the system's words
  LoadCancelled,
  // The archive or the compressed stream.
  ArchiveOutOfMemory,
  NoXmlMember,
  OnlyLinksNamedXml,
  ZipUnreadable,         // cause: why
  TarUnreadable,         // cause: why
  CompressedTarUnreadable,  // t: the compression; cause: why
  StreamUnreadable,      // t: the compression; cause: why
  Damaged,
  TarNotBegun,           // n: MiB
  ChecksumMismatch,
  LengthMismatch,
  ZipCutShort,
  ZipListedMissing,      // t: the member's name
  ZipMemberUnlisted,     // t: the member's name
  // The bytes and the markup.
  InvalidByte,           // n: byte, code page; t: the encoding's label
  InvalidBytes,          // n: byte, byte, code page; t: the encoding's label
  EndsInsideCharacter,   // n: lead byte, code page; t: the encoding's label
  NulByte,               // n: column
  TooManyAttributes,     // n: the bound
  EntityTooManyAttributes,  // n: the bound
  TooManyNamespaces,     // n: the bound
  TooManyDefaults,       // n: the bound
  // The parse.
  ParserNotStarted,
  ParserOutOfMemory,
  NotWellFormed,         // t: the parser's words (none: the parser gave none)
  NotWellFormedPlain,    // no words at all
  NestedTooDeep,         // n: the bound
  EntityExpansion,       // n: expanded bytes, bytes read, the floor, the factor
  // The tree.
  TreeMemory,            // n: the bound in bytes; t: the variable that set it
  TreeMemoryOfMachine,   // n: the bound, the machine's memory; t: the variable
  TreeOutOfMemory,
  LabelTooLong,
  TreeTextFull,
  TreeNodesFull,
  LoadStopped,           // t: what stopped it, as it came; or cause: ours

  // The import without a tree: its temporary file of rows.
  RowsFileCreate,        // t: the folder, the system's words
  RowsFileReadBack,      // t: the folder, the system's words
  RowsFileEndsEarly,     // t: the folder
  RowsFileWrite,         // t: the folder, the system's words
  RowsFileBound,         // n: the bound; t: the folder, the variable that set it
  RowsFileBoundOfDisk,   // n: the bound, what was free; t: the folder, the variable
  ValueTooLong,          // n: its bytes, the most an import holds
  RowsGone,
  ReadingStopped,        // t: what stopped it, as it came; or cause: ours

  // The table loop's own refusals of a table.
  KeyNotNamed,           // t: the table
  KeyNotAColumn,         // t: the key column, the table
  TableNotImported,      // n: its values; cause: why
  NumberColumnClash,     // n: its values; t: the column, the table

  // A connection to the database and its statements, around the driver's or the database's
  // words as they came (never holding a password).
  SettingNotValid,       // cause: what the setting reader found wrong (or t: its words)
  DriverMissing,         // t: the database's name, the package that brings the driver
  CannotConnect,         // t: where, the driver's words (or cause: NoWords, when none)
  CannotPrepareSession,  // t: where; cause: what the session's statement met
  NoAnswerWithin,        // n: Command Timeout's seconds; cause: what the statement met
  StayedLocked,          // n: Command Timeout's seconds (0: none counted); cause: the words
  ConnectionLostAt,      // t: where, the driver's words (or cause: NoWords, when none)
  ConnectionClosed,      // the import closed a connection that no longer answered
  NoWords,               // the database or its driver failed and gave no words of its own;
                         // t: the code it gave, if any
  FolderMissing,         // t: the folder a database file would be made in
  FolderNotWritable,     // t: the folder

  // A database's own refusals of a statement, a row or a question (ExecResult::why), around
  // the database's words (ExecResult::error) where they name some.
  SqliteValueTooLong,    // n: the value's bytes, its row, SQLite's bound; t: the column, the
                         // table, SQLite's words
  OdbcStatementTooLong,  // n: its characters, the most ODBC sends as one statement
  OdbcInvalidHandle,
  BatchStatementUnanswered,  // a statement of a batch the server gave no answer of its own
  NoCodePageForCollation,
  TableHeldByAnother,    // t: the table, the server's connection that holds it ("?": unknown)
  ValueTooLongToSend,    // n: its bytes, the most; t: the column, the library that sends it
  RowBeyondPacket,       // n: the row's bytes (about), its largest value's, max_allowed_packet;
                         // t: the column of the largest value
  RowTooWideForColumns,  // n: the bytes a row keeps outside its text columns, a varchar(150)'s,
                         // the columns that fit, the table's; t: the server's words (or cause:
                         // NoWords)
  NoUniqueKeyIndex,      // t: the table, its key's columns
  // What MariaDB's client library is told when it asks for the rows of LOAD DATA: the import
  // gave up the chunk under way, or the server asked for another file than its rows.
  LoadRowsNotToStay,
  LoadOtherFileAsked,

  // What the connection setting's reader found wrong (ParsedConnection::why), never holding a
  // password.
  SettingUnreadable,          // how a setting that cannot be read is named in place of its target
  SettingBraceNotClosed,      // t: the key as written
  SettingQuoteNotClosed,      // t: the key as written
  SettingPartWithoutEquals,   // n: the part, from 1
  SettingNotSeconds,          // t: the key, the value
  SettingNotTrueOrFalse,      // t: the key, the value
  SettingNeedsFile,           // Provider=SQLite without its Data Source
  SettingNoDataSource,
  SettingPortNotInRange,      // t: the port as written
  SettingPortNotANumber,      // t: the port as written
  SettingUnsupportedProvider, // t: the provider
  SettingNoWindowsLogin,
  SettingHoldsBraceEnd,       // t: the key as written
  SettingPasswordHoldsBraceEnd,
  SettingUnsupportedScheme,   // t: the scheme
  SettingUrlHoldsPasswordKey, // t: the key as written, the scheme
  SettingUrlPasswordEscape,
  SettingUrlUserEscape,
  SettingUrlBracketOpen,
  SettingUrlAfterBracket,
  SettingUrlPort,
  SettingUrlDatabaseEscape,
  SettingUrlConnectTimeout,   // t: the value
  SettingUrlParameter,        // t: the parameter's name
};

struct Reason {
  Why why = Why::None;
  std::vector<std::uint64_t> numbers;
  std::vector<std::string> texts;
  // What the sentence says after its colon, when that is one of ours too.
  std::shared_ptr<const Reason> cause;

  Reason() = default;
  explicit Reason(Why w, std::vector<std::uint64_t> n = {}, std::vector<std::string> t = {})
      : why(w), numbers(std::move(n)), texts(std::move(t)) {}

  bool empty() const { return why == Why::None; }
  friend bool operator==(const Reason& a, const Reason& b) {
    return a.why == b.why && a.numbers == b.numbers && a.texts == b.texts &&
           (a.cause && b.cause ? *a.cause == *b.cause : !a.cause && !b.cause);
  }
};

// A reason whose sentence ends in another of ours, `inner`.
inline Reason Because(Why why, Reason inner, std::vector<std::uint64_t> numbers = {},
                      std::vector<std::string> texts = {}) {
  Reason r(why, std::move(numbers), std::move(texts));
  r.cause = std::make_shared<const Reason>(std::move(inner));
  return r;
}

// Words as they came, with no sentence of ours around them.
inline Reason AsWords(std::string text) { return Reason(Why::Words, {}, {std::move(text)}); }

// An exception that carries its reason, for the steps that stop by throwing.
class ReasonError : public std::runtime_error {
 public:
  explicit ReasonError(Reason r) : std::runtime_error("osmerin: stopped"), reason(std::move(r)) {}
  Reason reason;
};

}  // namespace osmerin
