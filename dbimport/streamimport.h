// The import of files that are never held as a tree, at a memory that does not grow with
// the records. Each file is read once, with the loader's role rules: the reading checks that
// every file loads, finds the lists' table names and column keys in the order a harvest of
// the tree gives them, and puts each value entry, in the order of the tree, into a temporary
// file under its table part. Nothing goes to the database until every file has loaded; the
// import then sends the tables one after the other, their rows read back from that file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "importoptions.h"
#include "tableloop.h"
#include "workinglists.h"
#include "xmlloader.h"

namespace osmerin {

struct StreamImportOptions : ImportOptions {
  // Called now and then while a file is read: the file, bytes read so far, the file's size.
  std::function<void(const std::string& file, std::uint64_t done, std::uint64_t total)> progress;
  // Once set (from any thread), the reading stops at its next read of the file.
  const std::atomic<bool>* cancel = nullptr;
  // For an import that begins while the files are read: when to begin, after this many
  // nodes have ended rather than after a sixteenth of the files' bytes (for the tests).
  std::uint64_t beginAfterNodes = 0;
  // The bytes of a block of the temporary file of value entries, 0 for the usual size; tiny
  // blocks let small files (the tests') cross many blocks.
  std::size_t spoolBlockBytes = 0;
  // The longest value the reading takes, 0 for the usual 4 GiB less a byte (for the tests: a
  // longer value stops the reading with the reason).
  std::uint64_t valueBytesAtMost = 0;
  // The bytes of a part of a file read on several threads, 0 for the usual size (for the
  // tests: tiny parts cut small files many times).
  std::size_t partBytes = 0;
};

// What a reading keeps of the files, and its lists (defined where they are read).
struct ReadState;
struct ReadLists;

// What a reading hands over to the import of what it read: its lists, the value entries it put
// aside in its temporary file, and the values no table takes. Moved whole: nothing of it stays
// with the reading.
class ReadFiles {
 public:
  ReadFiles();
  ~ReadFiles();
  ReadFiles(ReadFiles&&) noexcept;
  ReadFiles& operator=(ReadFiles&&) noexcept;

 private:
  friend class StreamReading;
  friend class StreamImport;
  std::unique_ptr<ReadState> state_;
};

class StreamImport;

class StreamReading {
 public:
  StreamReading();
  ~StreamReading();
  StreamReading(const StreamReading&) = delete;
  StreamReading& operator=(const StreamReading&) = delete;

  // Reads `files` (at the top level, in order). False, with `error` as a tree load gives it,
  // when a file does not load or the reading was cancelled. With `early`, an import that
  // begins while reading (StreamImport::beginsWhileReading) begins while the files are read,
  // on this thread while another reads: the reading hands it the first table by the lists as
  // they stand part way, and that table's rows as they are read (into a table of the target's
  // own, for one that stages them: MariaDB's, in the replace mode). When a file does not load,
  // that is undone before read() returns; when the lists at the end do not send the first
  // table as it was sent, it is undone and the files are read again, for the import to start
  // afresh. Nothing else is sent before the files are read to the end.
  bool read(const std::vector<std::string>& files, const StreamImportOptions& options,
            LoadError& error, StreamImport* early = nullptr);
  // The lists as a harvest of the files' tree fills them (but for the value list).
  const TableList& tables() const;
  const ColumnList& columns() const;
  // What was read, for its import (StreamImport::run); the reading is empty afterwards.
  ReadFiles handOver();

 private:
  // The reading as a whole, before anything is sent.
  bool readWholly(const std::vector<std::string>& files, const StreamImportOptions& options,
                  LoadError& error);
  // The reading on another thread while this one hands the first table to `import`; how it
  // ended.
  enum class Alongside { Failed, Done, ReadAgain };
  Alongside readAlongside(const std::vector<std::string>& files,
                          const StreamImportOptions& options, LoadError& error,
                          StreamImport& import);
  // After a reading alongside: what `import` began is kept when the reading went well and the
  // lists at the end send the first table as it was sent, or when the database ended it.
  Alongside settle(bool ok, bool firstTableStands, LoadError& error, StreamImport& import);

  std::unique_ptr<ReadState> state_;
};

// The import of what a reading read into `target`: the same statements in the same order, and
// the same report, as loading the files into a tree and running ImportTree. It owns its table
// loop; begun while the files were read (StreamReading::read), it goes on from the second
// table.
class StreamImport {
 public:
  // `cancel`, once set (from any thread), stops the import before its next statement.
  StreamImport(ImportTarget& target, const ImportOptions& options = {},
               const std::atomic<bool>* cancel = nullptr);
  ~StreamImport();
  StreamImport(const StreamImport&) = delete;
  StreamImport& operator=(const StreamImport&) = delete;

  // Whether it may begin while the files are read.
  bool beginsWhileReading() const;
  // Sends what `read` holds, once; the entries read are let go as it ends.
  ImportReport run(ReadFiles read, const ImportProgress& progress = {});
  // Instead of run(): undoes what was begun while reading, leaving the database as before.
  void abandon();

 private:
  // What the reading hands it while reading: the first table by the lists `guess` as they
  // stood part way, with its rows `rows`; false when it did not begin.
  friend class StreamReading;
  bool beginFirstTable(const ReadLists& guess, ValueEntries& rows);
  bool begun() const;
  bool endedByDatabase() const;  // what it began was ended by a database that cannot go on
  // Once the files are read: the first table gets the column policy's types (see
  // TableLoop::settleProvisional); false when the import must be abandoned.
  bool settleFirstTable();

  struct State;
  std::unique_ptr<State> state_;
};

struct StreamImportResult {
  bool loaded = false;  // false: a file did not load (see error), and nothing was sent
  LoadError error;
  ImportReport report;
};

// Reading and import in one (an import into SQLite begins while the files are read).
StreamImportResult ImportFilesStreaming(const std::vector<std::string>& files, ImportTarget& sink,
                                        const StreamImportOptions& options = {});

}  // namespace osmerin
