#include "readahead.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform.h"
#include "sentence.h"

namespace osmerin {

namespace {

struct Load {
  Q_DECLARE_TR_FUNCTIONS(Load)
};

// What the first bytes say the input is.
enum class InputKind { Plain, Gzip, Xz, Bzip2, Zstd, Zip, Tar };

// Enough for every signature below (tar's lies at byte 257).
constexpr std::size_t kSignatureBytes = 512;

InputKind recognise(std::string_view b) {
  auto starts = [&](std::string_view s) { return b.substr(0, s.size()) == s; };
  if (starts("\x1F\x8B")) return InputKind::Gzip;
  if (starts(std::string_view("\xFD" "7zXZ\0", 6))) return InputKind::Xz;
  if (starts("BZh") && b.size() > 3 && b[3] >= '1' && b[3] <= '9') return InputKind::Bzip2;
  if (starts("\x28\xB5\x2F\xFD")) return InputKind::Zstd;
  // A local header; the end record alone (an empty archive); the mark of a split archive
  // that fits one piece.
  if (starts("PK\x03\x04") || starts("PK\x05\x06") || starts("PK\x07\x08")) return InputKind::Zip;
  if (b.size() >= 262 && b.substr(257, 5) == "ustar") return InputKind::Tar;
  // Nothing else can begin an XML document: it begins with '<', white space or a byte-order
  // mark, or it is not XML whatever reads it.
  return InputKind::Plain;
}

// An archive member is read when its name says XML.
bool xmlByName(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'x' && (ext[2] | 0x20) == 'm' &&
         (ext[3] | 0x20) == 'l';
}

// Up to 64 KiB + 22 bytes: where a zip archive's end record must lie.
constexpr std::size_t kZipTail = 65535 + 22;

}  // namespace

// Makes the items of one input, one at a time, in its order. Runs on the reading's thread.
class InputSource {
 public:
  InputSource(int fd, bool pollable, const std::atomic<bool>& stop, std::size_t dataBytes)
      : fd_(fd), pollable_(pollable), stop_(stop), dataBytes_(dataBytes) {}
  ~InputSource() {
    if (archive_) archive_read_free(archive_);
    platform::CloseFile(fd_);
  }
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;

  void next(InputItem& item) {
    item.size = 0;
    item.text.clear();
    item.inDocument = false;
    switch (state_) {
      case State::Start:
        start(item);
        break;
      case State::PlainData:
        plainData(item);
        break;
      case State::Header:
        header(item);
        break;
      case State::MemberData:
        memberData(item);
        break;
      case State::Failing:
        failArchive(item, true);
        break;
      case State::Ended:
        item.kind = InputItem::Finish;
        break;
    }
    item.inputDone = read_;
  }

 private:
  enum class State { Start, PlainData, Header, MemberData, Failing, Ended };

  // Up to `len` bytes of the file: 0 at its end, -1 (errno_ set) when a read fails or the
  // reading is stopped.
  ssize_t readFile(char* out, std::size_t len) {
    if (pollable_) {
      while (platform::WaitForInput(fd_, 100) == 0)
        if (stop_.load(std::memory_order_relaxed)) {
          errno_ = ECANCELED;
          return -1;
        }
    }
    const ssize_t n = platform::ReadSome(fd_, out, len);
    if (n < 0) {
      errno_ = errno;
      return -1;
    }
    read_ += static_cast<std::uint64_t>(n);
    if (keepTail_) {
      tail_.append(out, static_cast<std::size_t>(n));
      if (tail_.size() > 2 * kZipTail) tail_.erase(0, tail_.size() - kZipTail);
    }
    return n;
  }

  void fail(InputItem& item, std::string why) {
    item.kind = InputItem::Fail;
    item.text = std::move(why);
    state_ = State::Ended;
  }
  // A failed read has no place in the contents.
  void failToRead(InputItem& item) {
    fail(item, Fill(Load::tr("cannot read the file: %1"), std::strerror(errno_)));
  }

  void start(InputItem& item) {
    // The first bytes say what the input is; they are given again to what reads it.
    prefix_.resize(kSignatureBytes);
    std::size_t got = 0;
    while (got < prefix_.size()) {
      const ssize_t n = readFile(prefix_.data() + got, prefix_.size() - got);
      if (n < 0) return failToRead(item);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    prefix_.resize(got);
    kind_ = recognise(prefix_);
    if (kind_ == InputKind::Plain) {
      item.kind = InputItem::Begin;
      state_ = State::PlainData;
      return;
    }
    archive_ = archive_read_new();
    if (!archive_)
      return fail(item, Load::tr("out of memory while opening the archive").toStdString());
    archive_read_support_filter_gzip(archive_);
    archive_read_support_filter_xz(archive_);
    archive_read_support_filter_bzip2(archive_);
    archive_read_support_filter_zstd(archive_);
    if (kind_ == InputKind::Zip) {
      // Read as it streams by, member after member (standard input cannot seek); its end
      // record is checked at the end, since the streaming reader stops before it.
      archive_read_support_format_zip_streamable(archive_);
      keepTail_ = true;
      tail_ = prefix_;
    } else {
      archive_read_support_format_tar(archive_);
      if (kind_ != InputKind::Tar) {
        archive_read_support_format_raw(archive_);
        archive_read_support_format_empty(archive_);  // a stream of nothing: an empty file
      }
    }
    if (archive_read_open(archive_, this, nullptr, &InputSource::give, nullptr) != ARCHIVE_OK)
      return failArchive(item, false);
    state_ = State::Header;
    header(item);
  }

  void plainData(InputItem& item) {
    if (!item.bytes) item.bytes.reset(new char[dataBytes_]);
    if (prefixAt_ < prefix_.size()) {
      // The recognition's bytes first.
      const std::size_t n = std::min(dataBytes_, prefix_.size() - prefixAt_);
      std::memcpy(item.bytes.get(), prefix_.data() + prefixAt_, n);
      prefixAt_ += n;
      item.kind = InputItem::Data;
      item.size = n;
      return;
    }
    const ssize_t n = readFile(item.bytes.get(), dataBytes_);
    if (n < 0) return failToRead(item);
    if (n == 0) {
      item.kind = InputItem::End;
      state_ = State::Ended;
      return;
    }
    item.kind = InputItem::Data;
    item.size = static_cast<std::size_t>(n);
  }

  void header(InputItem& item) {
    for (;;) {
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(archive_, &entry);
      if (r == ARCHIVE_EOF && archive_format(archive_) == ARCHIVE_FORMAT_EMPTY &&
          !emptyGiven_) {
        // A compressed empty file: one document without bytes, refused as an empty file is.
        emptyGiven_ = true;
        item.kind = InputItem::Begin;
        pendingEnd_ = true;
        state_ = State::MemberData;
        return;
      }
      if (r == ARCHIVE_EOF) {
        if (keepTail_ && !zipEndFound(item)) return;
        item.kind = InputItem::Finish;
        state_ = State::Ended;
        return;
      }
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failArchive(item, false);
      if (archive_format(archive_) == ARCHIVE_FORMAT_RAW) {
        // A compressed stream: one document, the input itself, whatever name it keeps.
        item.kind = InputItem::Begin;
        state_ = State::MemberData;
        return;
      }
      if (archive_entry_filetype(entry) == AE_IFDIR) continue;
      const char* utf8 = archive_entry_pathname_utf8(entry);
      const char* raw = archive_entry_pathname(entry);
      item.text = utf8 ? utf8 : raw ? raw : "";
      if (archive_entry_filetype(entry) != AE_IFREG || !xmlByName(item.text)) {
        item.kind = InputItem::Skip;
        return;
      }
      item.kind = InputItem::Begin;
      state_ = State::MemberData;
      return;
    }
  }

  void memberData(InputItem& item) {
    if (pendingEnd_) {
      pendingEnd_ = false;
      item.kind = InputItem::End;
      state_ = State::Header;
      return;
    }
    if (!item.bytes) item.bytes.reset(new char[dataBytes_]);
    // In pieces: what came out before damaged data is handed on before the failure, so that
    // the parser reaches the place where the damage lies.
    while (item.size < dataBytes_) {
      const std::size_t piece = std::min(kPiece, dataBytes_ - item.size);
      const la_ssize_t n = archive_read_data(archive_, item.bytes.get() + item.size, piece);
      if (n > 0) {
        item.size += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && item.size == 0) return failArchive(item, true);
      if (n < 0) {
        failAfter_ = true;  // the next item says it
      } else if (item.size == 0) {
        item.kind = InputItem::End;
        state_ = State::Header;
        return;
      } else {
        pendingEnd_ = true;
      }
      break;
    }
    item.kind = InputItem::Data;
    if (failAfter_) state_ = State::Failing;
  }

  // Why the input cannot be read on, in libarchive's `words`, naming what it was found to be:
  // by the innermost compression libarchive found (a stream may hold another), else by the
  // first bytes.
  std::string cannotRead(const std::string& words) const {
    if (kind_ == InputKind::Zip) return Fill(Load::tr("the zip archive cannot be read: %1"), words);
    std::string filter =
        archive_ && archive_filter_count(archive_) > 1 ? archive_filter_name(archive_, 0) : "";
    if (filter.empty()) {
      switch (kind_) {
        case InputKind::Gzip: filter = "gzip"; break;
        case InputKind::Xz: filter = "xz"; break;
        case InputKind::Bzip2: filter = "bzip2"; break;
        case InputKind::Zstd: filter = "zstd"; break;
        default: break;
      }
    }
    const bool tar = kind_ == InputKind::Tar ||
                     (archive_ && (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) ==
                                      ARCHIVE_FORMAT_TAR);
    if (tar && filter.empty()) return Fill(Load::tr("the tar archive cannot be read: %1"), words);
    if (tar)
      return Fill(Load::tr("the %1-compressed tar archive cannot be read: %2"), filter, words);
    return Fill(Load::tr("the %1 stream cannot be read: %2"), filter, words);
  }

  void failArchive(InputItem& item, bool inDocument) {
    if (errno_ != 0) return failToRead(item);  // the file itself, not its contents
    const char* words = archive_error_string(archive_);
    fail(item, cannotRead(words ? words : Load::tr("it is damaged").toStdString()));
    item.inDocument = inDocument;
  }

  // After the streaming reader's last member: the rest of the file is the central directory,
  // and its end record must be there. Without it the archive was cut short (a download that
  // broke off), even where every member before the cut came out whole.
  bool zipEndFound(InputItem& item) {
    char buffer[64 << 10];
    for (;;) {
      const ssize_t n = readFile(buffer, sizeof buffer);
      if (n < 0) {
        failToRead(item);
        return false;
      }
      if (n == 0) break;
    }
    const std::string_view t(tail_);
    auto number = [&](std::size_t at, int bytes) {
      std::uint64_t v = 0;
      for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(t[at + b]);
      return v;
    };
    for (std::size_t i = t.size() >= 22 ? t.size() - 22 + 1 : 0; i-- > 0;) {
      if (t.compare(i, 4, "PK\x05\x06") != 0) continue;
      // Its comment ends within the file, and the directory it names lies before it (zip64
      // archives name theirs elsewhere).
      const std::uint64_t at = read_ - (t.size() - i);
      const std::uint64_t size = number(i + 12, 4), offset = number(i + 16, 4);
      const bool zip64 = size == 0xFFFFFFFF || offset == 0xFFFFFFFF;
      if (i + 22 + number(i + 20, 2) <= t.size() && (zip64 || offset + size <= at)) return true;
    }
    fail(item, Load::tr("the zip archive is cut short: its end record is missing").toStdString());
    return false;
  }

  // libarchive's reading: the recognition's bytes first, then the rest of the file.
  static la_ssize_t give(archive* a, void* self, const void** buffer) {
    auto* s = static_cast<InputSource*>(self);
    if (s->prefixAt_ < s->prefix_.size()) {
      *buffer = s->prefix_.data() + s->prefixAt_;
      const std::size_t n = s->prefix_.size() - s->prefixAt_;
      s->prefixAt_ = s->prefix_.size();
      return static_cast<la_ssize_t>(n);
    }
    if (!s->buffer_) s->buffer_.reset(new char[kArchiveRead]);
    const ssize_t n = s->readFile(s->buffer_.get(), kArchiveRead);
    if (n < 0) {
      archive_set_error(a, s->errno_, "%s", std::strerror(s->errno_));
      return -1;
    }
    *buffer = s->buffer_.get();
    return n;
  }

  static constexpr std::size_t kArchiveRead = 64 << 10;
  static constexpr std::size_t kPiece = 16 << 10;
  int fd_;
  bool pollable_;
  const std::atomic<bool>& stop_;
  std::size_t dataBytes_;
  State state_ = State::Start;
  InputKind kind_ = InputKind::Plain;
  std::uint64_t read_ = 0;
  int errno_ = 0;
  std::string prefix_;
  std::size_t prefixAt_ = 0;
  archive* archive_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  bool pendingEnd_ = false, failAfter_ = false, emptyGiven_ = false;
  bool keepTail_ = false;
  std::string tail_;
};

namespace {
// Bytes of an item: large on the reading's own thread, which runs ahead by whole items; small on
// the parser's, for small files.
constexpr std::size_t kThreadedBytes = std::size_t{512} << 10;
constexpr std::size_t kInlineBytes = std::size_t{64} << 10;
// Up to this size a regular file is read on the parser's own thread: a thread of its own
// costs more than it saves.
constexpr std::uint64_t kReadOnThreadAbove = kThreadedBytes;

bool readsOnThread(bool regular, std::uint64_t size) {
  return !regular || size > kReadOnThreadAbove;
}
std::size_t itemBytes(bool regular, std::uint64_t size) {
  if (readsOnThread(regular, size)) return kThreadedBytes;
  const std::size_t page = 4096;
  return std::min(kInlineBytes, (static_cast<std::size_t>(size) + page) & ~(page - 1));
}
}  // namespace

ReadAhead::ReadAhead(int fd, bool pollable, bool regular, std::uint64_t size,
                     const std::atomic<bool>* cancel)
    : source_(std::make_unique<InputSource>(fd, pollable, stopping_, itemBytes(regular, size))),
      cancel_(cancel) {
  for (auto& i : items_) free_.push_back(&i);
  if (readsOnThread(regular, size)) thread_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
}

void ReadAhead::run() {
  for (;;) {
    InputItem* item = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
      if (stop_) return;
      item = free_.front();
      free_.pop_front();
    }
    source_->next(*item);
    const bool last = item->kind == InputItem::Finish || item->kind == InputItem::Fail;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(item);
    }
    changed_.notify_all();
    if (last) return;
  }
}

InputItem* ReadAhead::front() {
  if (!thread_.joinable()) {
    if (full_.empty()) {
      InputItem* item = free_.front();
      free_.pop_front();
      source_->next(*item);
      full_.push_back(item);
    }
    return full_.front();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // A cancel is looked at now and then: the reading may wait for a pipe for ever.
  while (full_.empty()) {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
      cancelled_ = true;
      return nullptr;
    }
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  return full_.front();
}

void ReadAhead::recycle(InputItem* item) {
  if (!thread_.joinable()) {
    free_.push_back(item);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(item);
  }
  changed_.notify_all();
}

InputItem* ReadAhead::take() {
  InputItem* item;
  if (thread_.joinable()) {
    std::lock_guard<std::mutex> lock(mutex_);
    item = full_.front();
    full_.pop_front();
  } else {
    item = full_.front();
    full_.pop_front();
  }
  done_ = std::max(done_, item->inputDone);
  return item;
}

bool ReadAhead::nextDocument(std::string& member) {
  if (current_) {
    recycle(current_);
    current_ = nullptr;
  }
  for (;;) {
    InputItem* item = front();
    if (!item) return false;
    switch (item->kind) {
      case InputItem::Begin:
        member = item->text;
        recycle(take());
        return true;
      case InputItem::Skip:
        skipped_.push_back(item->text);
        recycle(take());
        break;
      case InputItem::Finish:
        done_ = std::max(done_, item->inputDone);
        return false;
      case InputItem::Fail:
        failure_ = item->text;
        failureInDocument_ = false;
        return false;
      default:  // what is left of a document the parser did not take to its end
        recycle(take());
        break;
    }
  }
}

int ReadAhead::read(char* out, std::size_t len) {
  if (!current_ || at_ == current_->size) {
    if (current_) {
      recycle(current_);
      current_ = nullptr;
    }
    InputItem* item = front();
    if (!item) return -1;
    if (item->kind == InputItem::Fail) {
      failure_ = item->text;
      failureInDocument_ = item->inDocument;
      return -1;
    }
    if (item->kind != InputItem::Data) return 0;  // the document's end stays for nextDocument
    current_ = take();
    at_ = 0;
  }
  const std::size_t n = std::min(len, current_->size - at_);
  std::memcpy(out, current_->bytes.get() + at_, n);
  at_ += n;
  return static_cast<int>(n);
}

bool ReadAhead::atEnd() {
  if (current_ && at_ < current_->size) return false;
  const InputItem* item = front();
  return item && item->kind == InputItem::End;
}

std::vector<std::string> ReadAhead::takeSkipped() { return std::exchange(skipped_, {}); }

}  // namespace osmerin
