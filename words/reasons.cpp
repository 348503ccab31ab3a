// The sentences of a load's or an import's reason, written from its kind and data.
#include <cstdint>
#include <string>

#include "loadbounds.h"
#include "sentence.h"
#include "settingwords.h"
#include "words.h"

namespace osmerin {

namespace {

// Turns a Reason, which holds a kind, texts, numbers and perhaps a cause, into a translated
// sentence. ReasonText switches on the kind, fills the matching template with data taken by
// position, and calls itself for the cause, so a chain of reasons becomes one nested sentence. The
// functions after it serve the records that carry a Reason next to a plain error string: they take
// the Reason's words if there is one and the string if not. The last ones put the place in front,
// as file, archive member and line. The empty structs here just carry a static tr(), one
// translation context each.
struct Load {
  Q_DECLARE_TR_FUNCTIONS(Load)
};
// The macro's argument is the context under which translations are looked up. Renaming it leaves
// the sentences in their source wording until the translation files follow.
struct Import {
  Q_DECLARE_TR_FUNCTIONS(Import)
};
struct Connection {
  Q_DECLARE_TR_FUNCTIONS(Connection)
};

// Keeps the low eight bits and writes them as two digits, the high four bits first: 0xE9 splits
// into 14 and 9 and gives "0xE9", and 5 gives "0x05".
std::string hexByte(std::uint64_t n) {
  static const char digits[] = "0123456789ABCDEF";
  // The narrowing to unsigned char keeps both indexes below within 0 to 15; without it a larger
  // number would read past the digits.
  const unsigned b = static_cast<unsigned char>(n);
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

}  // namespace

// Data is found by position alone: what number 0 or text 1 means is settled separately in each
// case, so the code that builds a Reason and the case that reads it must change together. The
// switch has no default, which lets a compiler warn about a kind left out; such a kind would give
// an empty string.
std::string ReasonText(const Reason& r) {
  // A reason given less data than its kind names (never, from the core) reads the missing as
  // empty, not past the end.
  auto n = [&r](std::size_t i) -> std::uint64_t { return i < r.numbers.size() ? r.numbers[i] : 0; };
  auto t = [&r](std::size_t i) -> std::string { return i < r.texts.size() ? r.texts[i] : ""; };
  // Recurses into the cause, one level for each link of the chain. Without a cause the result is
  // empty, and a template that ends in ": %1" then ends at its colon.
  auto cause = [&r]() { return r.cause ? ReasonText(*r.cause) : std::string(); };
  switch (r.why) {
    case Why::None:
      return {};
    // The two parts are joined with nothing between them, so text 0 has to bring its own space or
    // colon when a cause follows.
    case Why::Words:
      return t(0) + cause();
    case Why::CannotOpen:
      return Fill(Load::tr("cannot open the file: %1"), t(0));
    case Why::CannotReadInput:
      return Fill(Load::tr("cannot read standard input: %1"), t(0));
    // A sentence without placeholders needs no Fill; toStdString gives it as UTF-8.
    case Why::IsAFolder:
      return Load::tr("is a folder, not a file").toStdString();
    case Why::CannotRead:
      return Fill(Load::tr("cannot read the file: %1"), t(0));
    case Why::LoadCancelled:
      return Load::tr("the load was cancelled").toStdString();
    case Why::ArchiveOutOfMemory:
      return Load::tr("out of memory while opening the archive").toStdString();
    case Why::NoXmlMember:
      return Load::tr("the archive holds no XML file: no member's name ends in .xml").toStdString();
    case Why::OnlyLinksNamedXml:
      return Load::tr("the archive holds no XML file: its members named *.xml are links or other "
                      "entries that are not files, which are not read")
          .toStdString();
    case Why::ZipUnreadable:
      return Fill(Load::tr("the zip archive cannot be read: %1"), cause());
    case Why::TarUnreadable:
      return Fill(Load::tr("the tar archive cannot be read: %1"), cause());
    // Text 0 is the name of the compression and the cause tells what went wrong inside; the case
    // below for a single stream is built the same way.
    case Why::CompressedTarUnreadable:
      return Fill(Load::tr("the %1-compressed tar archive cannot be read: %2"), t(0), cause());
    case Why::StreamUnreadable:
      return Fill(Load::tr("the %1 stream cannot be read: %2"), t(0), cause());
    case Why::Damaged:
      return Load::tr("it is damaged").toStdString();
    // The number is already in MiB, since the unit stands in the sentence; a count of bytes here
    // would be read as that many MiB.
    case Why::TarNotBegun:
      return Fill(Load::tr("the tar archive it holds does not begin within its first %1 MiB"),
                  n(0));
    case Why::ChecksumMismatch:
      return Load::tr("its data does not match its checksum (CRC-32): it is damaged").toStdString();
    case Why::LengthMismatch:
      return Load::tr("its data does not match the length it records: it is damaged").toStdString();
    case Why::ZipCutShort:
      return Load::tr("the zip archive is cut short: its end record is missing").toStdString();
    case Why::ZipListedMissing:
      return Fill(Load::tr("the zip archive is damaged: its central directory lists %1, which is "
                           "not among its members"),
                  t(0));
    case Why::ZipMemberUnlisted:
      return Fill(Load::tr("the zip archive is damaged: its member %1 is missing from its central "
                           "directory"),
                  t(0));
    // Placeholders count through the sentence, not through the data: %2 is text 0 and %3 is number
    // 1. With numbers 0x81 and 1252 and the text "cp1252" it reads: invalid byte 0x81 (encoding
    // "cp1252", read as Windows code page 1252).
    case Why::InvalidByte:
      return Fill(Load::tr("invalid byte %1 (encoding \"%2\", read as Windows code page %3)"),
                  hexByte(n(0)), t(0), n(1));
    // The second byte takes number 1 here, so the code page moves to number 2.
    case Why::InvalidBytes:
      return Fill(Load::tr("invalid bytes %1 %2 (encoding \"%3\", read as Windows code page %4)"),
                  hexByte(n(0)), hexByte(n(1)), t(0), n(2));
    // There is just the lead byte to show, so the code page is number 1 again, as for a single
    // invalid byte.
    case Why::EndsInsideCharacter:
      return Fill(Load::tr("the file ends inside a character: lead byte %1 without its second "
                           "byte (encoding \"%2\", read as Windows code page %3)"),
                  hexByte(n(0)), t(0), n(1));
    case Why::NulByte:
      return Fill(Load::tr("the file holds a NUL byte (0x00) at column %1, which XML does not "
                           "allow"),
                  n(0));
    case Why::TooManyAttributes:
      return Fill(Load::tr("a start tag holds more than %1 attributes, more than the load takes "
                           "in one tag"),
                  n(0));
    case Why::EntityTooManyAttributes:
      return Fill(Load::tr("an entity declared here holds a start tag with more than %1 "
                           "attributes, more than the load takes in one tag"),
                  n(0));
    case Why::TooManyNamespaces:
      return Fill(Load::tr("more than %1 namespace declarations are in scope at once, more than "
                           "the load takes"),
                  n(0));
    case Why::TooManyDefaults:
      return Fill(Load::tr("the document type declares more than %1 default attribute values for "
                           "one element, more than the load takes"),
                  n(0));
    case Why::ParserNotStarted:
      return Load::tr("the XML parser could not be started").toStdString();
    case Why::ParserOutOfMemory:
      return Load::tr("out of memory: the XML parser could not get more").toStdString();
    // ParserWords gets the whole reason, not text 0, because it puts words of its own where the
    // parser gave none.
    case Why::NotWellFormed:
      return Fill(Load::tr("the file is not well-formed XML: %1"), ParserWords(r));
    case Why::NotWellFormedPlain:
      return Load::tr("the file is not well-formed XML").toStdString();
    case Why::NestedTooDeep:
      return Fill(Load::tr("elements are nested more than %1 levels deep"), n(0));
    // Numbers 0 to 2 are sizes in bytes and go through FormatBytes; number 3 is a factor and is
    // printed bare.
    case Why::EntityExpansion:
      return Fill(Load::tr("the file's entity references expand to more than %1 of text after %2 "
                           "of the file, more than the bound of %3 plus %4 times what was read: "
                           "the file is refused, as no real data grows that much"),
                  FormatBytes(n(0)), FormatBytes(n(1)), FormatBytes(n(2)), n(3));
    case Why::TreeMemory:
      return Fill(Load::tr("the tree has grown past %1 of memory, the bound that %2 sets"),
                  FormatBytes(n(0)), t(0));
    // Number 0 is the bound and number 1 the computer's memory. The share, "half", is written into
    // the sentence and not worked out from the two, so a change to the share has to change these
    // words and their translations too.
    case Why::TreeMemoryOfMachine:
      return Fill(Load::tr("the tree has grown past %1 of memory, the bound for this computer "
                           "(half of its %2 of memory; %3 sets another bound)"),
                  FormatBytes(n(0)), FormatBytes(n(1)), t(0));
    case Why::TreeOutOfMemory:
      return Load::tr("out of memory while building the tree").toStdString();
    // The 16 MiB is part of the wording, not data of the reason, so it does not follow a change of
    // the limit by itself.
    case Why::LabelTooLong:
      return Load::tr("a text or name longer than 16 MiB cannot be stored in the tree")
          .toStdString();
    case Why::TreeTextFull:
      return Load::tr("the tree cannot hold more text").toStdString();
    case Why::TreeNodesFull:
      return Load::tr("the tree cannot hold more nodes").toStdString();
    // A cause goes before text 0. The test is on the cause being there, not on its words, so a
    // cause with empty words still wins. Further cases below choose in the same way.
    case Why::LoadStopped:
      return Fill(Load::tr("the load stopped: %1"), r.cause ? cause() : t(0));

    case Why::RowsFileCreate:
      return Fill(Import::tr("cannot create the temporary file of rows in %1: %2"), t(0), t(1));
    case Why::RowsFileReadBack:
      return Fill(Import::tr("cannot read back the temporary file of rows in %1: %2"), t(0), t(1));
    case Why::RowsFileEndsEarly:
      return Fill(Import::tr("cannot read back the temporary file of rows in %1: it ends before "
                             "the rows written to it"),
                  t(0));
    case Why::RowsFileWrite:
      return Fill(Import::tr("cannot write the temporary file of rows in %1: %2"), t(0), t(1));
    case Why::RowsFileBound:
      return Fill(Import::tr("the temporary file of rows in %1 would grow past %2, the bound that "
                             "%3 sets"),
                  t(0), FormatBytes(n(0)), t(1));
    // Number 0 is the bound and number 1 the space that was free; with 100 GiB free, nine tenths
    // make a bound of 90 GiB. The fraction stands in the wording, so it must be kept in step with
    // the code that sets the bound.
    case Why::RowsFileBoundOfDisk:
      return Fill(Import::tr("the temporary file of rows in %1 would grow past %2, nine tenths of "
                             "the %3 that were free there (TMPDIR names another folder, %4 "
                             "another bound)"),
                  t(0), FormatBytes(n(0)), FormatBytes(n(1)), t(1));
    // Both lengths are printed as plain numbers and not through FormatBytes, so a value that is
    // one byte too long still shows two different figures.
    case Why::ValueTooLong:
      return Fill(Import::tr("a value of %1 bytes is longer than an import can hold (%2 bytes)"),
                  n(0), n(1));
    case Why::RowsGone:
      return Import::tr("the rows of a table that was imported while reading are gone")
          .toStdString();
    case Why::ReadingStopped:
      return Fill(Import::tr("the reading stopped: %1"), r.cause ? cause() : t(0));

    case Why::KeyNotNamed:
      // The template uses %1 twice, so one argument serves both: a table ITEM gives "no key is
      // named for table ZP_ITEM (--key ZP_ITEM=COLUMN)". The ZP_ is in the sentence, so text 0
      // must come without it.
      return Fill(Import::tr("no key is named for table ZP_%1 (--key ZP_%1=COLUMN)"), t(0));
    case Why::KeyNotAColumn:
      return Fill(Import::tr("the key column %1 is not a column of table ZP_%2"), t(0), t(1));
    // Two steps fill this sentence: tr replaces %n and picks the plural form by it, then Fill puts
    // the cause in for %1. Count turns the 64-bit number into the argument tr takes.
    case Why::TableNotImported:
      return Fill(Import::tr("%1; the table and its %n value(s) are not imported", nullptr,
                             Count(n(0))),
                  cause());
    // Text 0 is the column and text 1 the table without its ZP_; the number of values goes in
    // through %n.
    case Why::NumberColumnClash:
      return Fill(Import::tr("the column %1 of table ZP_%2 has the name of a column the nested "
                             "mode fills with record numbers, so the table and its %n value(s) "
                             "are not imported; rename that node in the tree",
                             nullptr, Count(n(0))),
                  t(0), t(1));
    case Why::SettingNotValid:
      return Fill(Connection::tr("the connection setting is not valid: %1"),
                  r.cause ? cause() : t(0));
    case Why::DriverMissing:
      return Fill(Connection::tr("the Qt %1 driver is not installed (Debian package %2)"), t(0),
                  t(1));
    // The fallback is text 1, since text 0 is already taken by what was to be connected to. The
    // lost connection further down is laid out the same way.
    case Why::CannotConnect:
      return Fill(Connection::tr("cannot connect to %1: %2"), t(0), r.cause ? cause() : t(1));
    case Why::CannotPrepareSession:
      return Fill(Connection::tr("cannot prepare the session on %1: %2"), t(0), cause());
    // The number is in whole seconds and goes in through %n, so a language can inflect the unit.
    case Why::NoAnswerWithin:
      return Fill(Connection::tr("the server gave no answer within %n s (Command Timeout): %1",
                                 nullptr, Count(n(0))),
                  cause());
    case Why::StayedLocked:
      // Zero seconds gets a sentence without a duration, so that it never says "for 0 s". A reason
      // that carries no number lands here too, because n(0) then reads as 0.
      if (n(0) == 0)
        return Fill(Connection::tr("the database stayed locked by another connection: %1"),
                    cause());
      return Fill(Connection::tr("the database stayed locked by another connection for %n s "
                                 "(Command Timeout): %1",
                                 nullptr, Count(n(0))),
                  cause());
    case Why::ConnectionLostAt:
      return Fill(Connection::tr("the connection to %1 was lost: %2"), t(0),
                  r.cause ? cause() : t(1));
    case Why::ConnectionClosed:
      return Connection::tr("the connection was closed").toStdString();
    case Why::NoWords: {
      // The second argument is a note for translators and is not printed, but it is part of the
      // key by which the translation is found, so changing it loses the translation.
      const std::string said =
          Connection::tr("unknown database error", "the database gave no text").toStdString();
      // Text 0 is put in brackets in front when there is one: "42" gives "[42] unknown database
      // error", and an empty text gives the words alone.
      return t(0).empty() ? said : "[" + t(0) + "] " + said;
    }
    case Why::FolderMissing:
      return Fill(Connection::tr("the folder %1 does not exist"), t(0));
    case Why::FolderNotWritable:
      return Fill(Connection::tr("the folder %1 cannot be written"), t(0));

    // The data does not follow the order of the sentence: number 0 is the length, number 1 the
    // row, number 2 the limit. Numbers 5, 7, 4 with texts NAME, ITEM and "too big" read: the value
    // of column NAME in row 7 of ZP_ITEM is 5 bytes long, more than SQLite takes (4 bytes): too
    // big.
    case Why::SqliteValueTooLong:
      return Fill(Connection::tr("the value of column %1 in row %2 of ZP_%3 is %4 bytes long, "
                                 "more than SQLite takes (%5 bytes): %6"),
                  t(0), n(1), t(1), n(0), n(2), t(2));
    case Why::OdbcStatementTooLong:
      return Fill(Connection::tr("the statement is %1 characters long, more than ODBC sends as one "
                                 "statement (%2)"),
                  n(0), n(1));
    case Why::OdbcInvalidHandle:
      return Connection::tr("invalid ODBC statement handle").toStdString();
    // "Batch Inserts=False" is something the user has to type, so a translation must leave it as
    // it stands.
    case Why::BatchStatementUnanswered:
      return Connection::tr("the server did not answer this statement of a batch on its own, so "
                            "whether its row was stored is not known; import with Batch "
                            "Inserts=False")
          .toStdString();
    case Why::NoCodePageForCollation:
      return Connection::tr("the server gave no code page for the database's collation")
          .toStdString();
    case Why::TableHeldByAnother:
      return Fill(Connection::tr("another import holds table %1 until it ends (the server's "
                                 "connection %2), so this import leaves the table to it: import "
                                 "the file again once the other import has finished"),
                  t(0), t(1));
    case Why::ValueTooLongToSend:
      return Fill(Connection::tr("the value of column %1 is %2 bytes long, more than %3 sends as "
                                 "one value (%4 bytes)"),
                  t(0), n(0), t(1), n(1));
    // Number 0 is the size of the whole row, number 1 that of the column named by text 0, and
    // number 2 the server's limit.
    case Why::RowBeyondPacket:
      return Fill(Connection::tr("the row is about %1 bytes (column %2 alone holds %3), more than "
                                 "the server takes in one request (its max_allowed_packet, %4 "
                                 "bytes), so it was not sent: the server would have ended the "
                                 "session; to import it, raise max_allowed_packet on the server"),
                  n(0), t(0), n(1), n(2));
    // The first placeholder is a full clause, the cause or else text 0, and the rest explains it.
    // The most columns a table takes comes ready as number 2 and is not divided out here: 65535
    // bytes at 602 a column, for example, would make it 108, since 109 columns need 65618.
    case Why::RowTooWideForColumns:
      return Fill(Connection::tr("%1 (MariaDB keeps at most %2 bytes of a row outside its text "
                                 "columns, and a varchar(150) column takes %3 of them in utf8mb4, "
                                 "so a table takes at most %4 such columns; this one would have %5 "
                                 "columns: leave fields out of this record, or import it into "
                                 "PostgreSQL or SQLite, which take more columns)"),
                  r.cause ? cause() : t(0), n(0), n(1), n(2), n(3));
    case Why::NoUniqueKeyIndex:
      return Fill(Connection::tr("table ZP_%1 has no unique index of exactly its key's columns "
                                 "(%2), without which MariaDB's upsert inserts every row"),
                  t(0), t(1));
    case Why::LoadRowsNotToStay:
      return Connection::tr("the rows were not to stay").toStdString();
    case Why::LoadOtherFileAsked:
      return Connection::tr("the server asked for a file other than the import's rows")
          .toStdString();

    // These kinds tell what is wrong in a connection setting and get their words in
    // SettingReasonText. Each has to be listed, as there is no default: a new one left out would
    // give an empty sentence, also where it is the cause of SettingNotValid.
    case Why::SettingUnreadable:
    case Why::SettingBraceNotClosed:
    case Why::SettingQuoteNotClosed:
    case Why::SettingPartWithoutEquals:
    case Why::SettingNotSeconds:
    case Why::SettingNotTrueOrFalse:
    case Why::SettingNeedsFile:
    case Why::SettingNoDataSource:
    case Why::SettingPortNotInRange:
    case Why::SettingPortNotANumber:
    case Why::SettingUnsupportedProvider:
    case Why::SettingNoWindowsLogin:
    case Why::SettingHoldsBraceEnd:
    case Why::SettingPasswordHoldsBraceEnd:
    case Why::SettingUnsupportedScheme:
    case Why::SettingUrlHoldsPasswordKey:
    case Why::SettingUrlPasswordEscape:
    case Why::SettingUrlUserEscape:
    case Why::SettingUrlBracketOpen:
    case Why::SettingUrlAfterBracket:
    case Why::SettingUrlPort:
    case Why::SettingUrlDatabaseEscape:
    case Why::SettingUrlConnectTimeout:
    case Why::SettingUrlParameter:
      return SettingReasonText(r);
  }
  // Reached just for a kind that no case names.
  return {};
}

// A ReasonError gets its words here, when the text is asked for, and so in the language set at
// that time. The cast to a pointer gives null for other exceptions instead of throwing.
std::string ExceptionText(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const ReasonError*>(&e)) return ReasonText(ours->reason);
  // The what() of other exceptions is taken to be in the system's 8-bit encoding and is turned
  // into UTF-8, which the rest of the sentences use.
  return QString::fromLocal8Bit(e.what()).toStdString();
}

// The Reason goes first and the plain error string is used when there is none; with neither, the
// result is empty. ResultText and the connection, fault and code page texts below keep the same
// rule.
std::string FailureText(const StatementFailure& f) {
  return f.why.empty() ? f.error : ReasonText(f.why);
}

std::string ResultText(const ExecResult& r) { return r.why.empty() ? r.error : ReasonText(r.why); }

// Joins the reasons with "; ", so "a" and "b" give "a; b". The plain error is used only when the
// list is empty and is not added to the reasons.
std::string SaidText(const std::string& error, const std::vector<Reason>& why) {
  if (why.empty()) return error;
  std::string s;
  // The separator depends on the text so far and not on the position, so leading reasons with no
  // words leave no stray "; " at the start.
  for (const Reason& part : why) s += (s.empty() ? "" : "; ") + ReasonText(part);
  return s;
}

// Serves a connection that was never made as well as one that was lost: both are kept in the same
// two fields of the report.
std::string ConnectionErrorText(const ImportReport& r) {
  return r.connectionWhy.empty() ? r.connectionError : ReasonText(r.connectionWhy);
}

std::string FaultErrorText(const ImportReport& r) {
  return r.faultWhy.empty() ? r.faultError : ReasonText(r.faultWhy);
}

std::string CodePageErrorText(const CodePageProblem& p) {
  return p.codePageWhy.empty() ? p.codePageError : ReasonText(p.codePageWhy);
}

// While the report says it was at the code page query, the statement passed in is ignored and a
// description stands for it. Callers can therefore pass the lost or the failed statement without
// testing for this.
std::string StatementText(const ImportReport& r, const std::string& statement) {
  return r.atCodePageQuery ? Import::tr("the code page query").toStdString() : statement;
}

std::vector<std::string> KeyPlaceTexts(const std::vector<KeyPlace>& places) {
  std::vector<std::string> out;
  out.reserve(places.size());
  // A place with a key reads "ZP_ITEM row 4 (key 17)", one without reads "ZP_ITEM row 4". Each
  // form is a whole template, so a translation can order row and key as it likes.
  for (const KeyPlace& p : places)
    out.push_back("ZP_" + p.table + " " +
                  (p.key.empty() ? Fill(Import::tr("row %1"), p.row)
                                 : Fill(Import::tr("row %1 (key %2)"), p.row, p.key)));
  return out;
}

// Empty for every kind but NotWellFormed, so a caller can ask with any reason. For that kind the
// result has words even if the parser gave none, which keeps the sentence in ReasonText from
// ending at its colon.
std::string ParserWords(const Reason& r) {
  if (r.why != Why::NotWellFormed) return {};
  if (!r.texts.empty() && !r.texts[0].empty()) return r.texts[0];
  return Load::tr("the parser gave no reason").toStdString();
}

// kStandardInput is a marker and not a path to show, so it is replaced by words; other paths come
// back unchanged.
std::string InputName(const std::string& path) {
  return path == kStandardInput ? Load::tr("standard input").toStdString() : path;
}

// A member of an archive is written as if the archive were a folder: "a.zip/b.xml". Without a
// member it is the input's name alone.
std::string LoadErrorPlace(const LoadError& e) {
  const std::string name = InputName(e.file);
  return e.member.empty() ? name : name + "/" + e.member;
}

std::string LoadErrorText(const LoadError& e) {
  const std::string place = LoadErrorPlace(e);
  // A line of 0 or less means that no line is known, and it is left out: "a.zip/b.xml:12: " with a
  // line, "a.zip/b.xml: " without one.
  if (e.line > 0) return place + ":" + std::to_string(e.line) + ": " + ReasonText(e.reason);
  return place + ": " + ReasonText(e.reason);
}

// Gives one text for each member, in the order they came. The kind decides what follows the name,
// and the input goes in front at the end for all kinds alike.
std::vector<std::string> SkippedMemberTexts(const std::vector<SkippedMember>& members) {
  std::vector<std::string> out;
  out.reserve(members.size());
  for (const SkippedMember& m : members) {
    const std::string& name = m.name;
    std::string said;
    switch (m.kind) {
      // A member that is not XML gets its bare name; the kinds below add in brackets why a member
      // was passed over.
      case SkippedMember::Kind::NotXml:
        said = name;
        break;
      case SkippedMember::Kind::HardLink:
        said = Fill(Load::tr("%1 (a hard link to %2)"), name, m.linkTo);
        break;
      case SkippedMember::Kind::SymbolicLink:
        said = Fill(Load::tr("%1 (a symbolic link to %2)"), name, m.linkTo);
        break;
      case SkippedMember::Kind::NotAFile:
        said = Fill(Load::tr("%1 (not a file)"), name);
        break;
    }
    // The input stays outside the translated part, so the result starts with it in every language:
    // "a.tar/b.xml (a hard link to c.xml)".
    out.push_back(InputName(m.input) + "/" + said);
  }
  return out;
}

}  // namespace osmerin
