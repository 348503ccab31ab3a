// The bytes a load parses: a plain XML file, a gzip, xz, bzip2 or zstd stream of one, or a
// zip or tar archive of several (compressed or not), told apart by their first bytes and
// read through libarchive. The parser takes them document by document; a plain file or a
// stream is one document, an archive one per member named *.xml.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "nodetree.h"
#include "reason.h"

namespace osmerin {

class InputSource;

// Opens `path` for reading without waiting: a FIFO's open would wait for a writer, out of
// reach of a cancel; its reading waits instead, where a cancel reaches it. The descriptor is
// blocking again. -1 with errno set when it cannot be opened.
int OpenForReading(const char* path);

// The most attributes one start tag may hold: libxml2 checks a tag's attributes against each
// other, in time that grows with the square of their number.
inline constexpr std::size_t kMaxAttributes = 10000;
// The most default attribute values a document type may declare for one element: libxml2
// adds them to every tag of it, checking each against those before it, so that a tag of four
// bytes costs the square of their number.
inline constexpr std::size_t kMaxAttributeDefaults = 32;
// The most namespace declarations in scope at once: libxml2 looks through all of them for
// the namespace of every prefixed name, and of every name without a prefix.
inline constexpr std::size_t kMaxNamespacesInScope = 256;

// One thing the reading met, in the input's order.
struct InputItem {
  enum Kind : std::uint8_t {
    Begin,   // a document begins; `text` is its member's name ("" for the input itself)
    Data,    // bytes of the document under way
    End,     // the document has ended
    Skip,    // a member not read, not being XML by its name; `text` is its name
    Finish,  // the input has ended
    Fail,    // the input cannot be read on; `why` says why
  };
  Kind kind = Data;
  std::unique_ptr<char[]> bytes;  // made at the first Data
  std::size_t size = 0;
  std::string text;
  Reason why;
  SkippedMember::Kind skipped = SkippedMember::Kind::NotXml;  // a Skip: what it is
  std::string linkTo;                                         // and where a link points
  std::uint64_t inputDone = 0;  // bytes of the input read by the time the item was made
  bool inDocument = false;      // a Fail: met inside a document, whose line then counts
  int line = 0;                 // a Fail inside a document: the line it names (0: the parser's)
};

// Reads an open file ahead of the parser: on a thread of its own, so that the parse never
// waits for the system's copies or the decompression, except for small regular files, for
// which a thread costs more than it saves: those are read on the parser's thread, as the
// parser asks. Takes the descriptor, which it closes.
class ReadAhead {
 public:
  // `regular`: a regular file of `size` bytes. `pollable`: a pipe or a terminal, whose reads
  // may wait for ever; they then wait in short steps, so that the reading can be stopped.
  ReadAhead(int fd, bool pollable, bool regular, std::uint64_t size,
            const std::atomic<bool>* cancel);
  // The bytes of `pieces`, one after another, read on the parser's thread; they must outlive
  // the reading.
  ReadAhead(std::vector<std::string_view> pieces, const std::atomic<bool>* cancel);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Begins the next document: true with its member's name ("" for the input itself); false
  // at the end of the input, a failure (failure()) or a cancel.
  bool nextDocument(std::string& member);
  // Up to `len` bytes of the document under way: 0 at its end, -1 at a failure or a cancel.
  int read(char* out, std::size_t len);
  // Whether every byte of the document under way has been given out (waits until known).
  bool atEnd();
  // The members skipped since the last call, in the archive's order.
  // (their input is left for the caller to name).
  std::vector<SkippedMember> takeSkipped();
  // Bytes of the input read by the point the parser has reached.
  std::uint64_t done() const { return done_; }
  // Why the input could not be read on, when the parser met it; empty otherwise (a failure
  // further ahead than the parse went does not count).
  const Reason& failure() const { return failure_; }
  bool failureInDocument() const { return failureInDocument_; }
  // The line a failure inside the document names of itself (0: the parser's line counts).
  int failureLine() const { return failureLine_; }
  // Whether a wait for the reading ended because the load was cancelled.
  bool cancelled() const { return cancelled_; }

 private:
  InputItem* front();  // the next item, made or waited for; null on a cancel
  InputItem* take();   // takes the front item out of the queue
  void recycle(InputItem* item);
  void run();

  static constexpr int kItems = 4;
  std::atomic<bool> stopping_{false};  // stop_, for the reading's waits on a pipe
  std::unique_ptr<InputSource> source_;
  const std::atomic<bool>* cancel_;
  InputItem items_[kItems];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<InputItem*> free_, full_;  // items to fill, and items made, in the input's order
  bool stop_ = false;
  InputItem* current_ = nullptr;  // the Data item the parser takes, and how far it has
  std::size_t at_ = 0;
  std::uint64_t done_ = 0;
  std::vector<SkippedMember> skipped_;
  Reason failure_;
  bool failureInDocument_ = false;
  int failureLine_ = 0;
  bool cancelled_ = false;
  std::thread thread_;  // last: it starts once the rest is set up
};

}  // namespace osmerin
