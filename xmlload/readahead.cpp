#include "readahead.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "markupwatch.h"
#include "platform.h"

namespace osmerin {

namespace {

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

// Bytes of a compressed stream kept while its first bytes are looked at, to read it again as
// a tar archive when they say it is one.
constexpr std::size_t kReplayBytes = std::size_t{16} << 20;

std::uint64_t littleEndian(std::string_view t, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(t[at + b]);
  return v;
}

}  // namespace

int OpenForReading(const char* path) { return platform::OpenForReading(path); }

// Makes the items of one input, one at a time, in its order. Runs on the reading's thread.
// Item buffers of the reading thread's size, kept between inputs: fresh memory is slow to
// touch on some machines, and an import of many files would otherwise touch each file's
// buffers anew.
constexpr std::size_t kPooledBuffers = 8;
std::mutex poolMutex;
std::vector<std::unique_ptr<char[]>> pool;
std::size_t poolBytes = 0;  // the size of every buffer in the pool

std::unique_ptr<char[]> takeBuffer(std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(poolMutex);
    if (bytes == poolBytes && !pool.empty()) {
      std::unique_ptr<char[]> b = std::move(pool.back());
      pool.pop_back();
      return b;
    }
  }
  return std::unique_ptr<char[]>(new char[bytes]);
}

void giveBuffer(std::unique_ptr<char[]> b, std::size_t bytes) {
  if (!b) return;
  std::lock_guard<std::mutex> lock(poolMutex);
  if (bytes != poolBytes) {
    pool.clear();
    poolBytes = bytes;
  }
  if (pool.size() < kPooledBuffers) pool.push_back(std::move(b));
}

class InputSource {
 public:
  InputSource(int fd, bool pollable, const std::atomic<bool>& stop, std::size_t dataBytes)
      : fd_(fd), pollable_(pollable), stop_(stop), dataBytes_(dataBytes) {}
  // Bytes in memory, given in pieces, instead of a descriptor.
  InputSource(std::vector<std::string_view> pieces, const std::atomic<bool>& stop,
              std::size_t dataBytes)
      : fd_(-1), pollable_(false), stop_(stop), dataBytes_(dataBytes), pieces_(std::move(pieces)) {}
  static constexpr std::size_t kFirstDataBytes = 16 << 10;
  ~InputSource() {
    if (archive_) archive_read_free(archive_);
    if (fd_ >= 0) platform::CloseFile(fd_);
  }
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;
  std::size_t dataBytes() const { return dataBytes_; }

  void next(InputItem& item) {
    item.size = 0;
    item.text.clear();
    item.inDocument = false;
    item.line = 0;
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
      case State::Refused:
        refuse(item);
        break;
      case State::Ended:
        item.kind = InputItem::Finish;
        break;
    }
    watchMarkup(item);
    item.inputDone = read_;
  }

 private:
  enum class State { Start, PlainData, Header, MemberData, Failing, Refused, Ended };

  // A document's bytes, looked at before the parser meets them: what passes a bound is
  // refused there, its check costing the parser more than linear time.
  void watchMarkup(InputItem& item) {
    if (item.kind == InputItem::Begin) {
      watch_ = std::make_unique<MarkupWatch>(kMaxAttributes, kMaxAttributeDefaults,
                                            kMaxNamespacesInScope);
      return;
    }
    if (item.kind != InputItem::Data || !watch_) return;
    const std::size_t passed = watch_->feed(item.bytes.get(), item.size);
    if (passed == item.size) return;
    if (passed == 0) return refuse(item);
    item.size = passed;  // the bytes before the fault, then the fault
    state_ = State::Refused;
  }
  void refuse(InputItem& item) {
    fail(item, watch_->reason());
    item.inDocument = true;
    item.line = std::max(watch_->line(), 1);
  }

  // Up to `len` bytes of the file: 0 at its end, -1 (errno_ set) when a read fails or the
  // reading is stopped.
  ssize_t readFile(char* out, std::size_t len) {
    if (fd_ < 0) return readPieces(out, len);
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
      if (!keepWholeTail_ && tail_.size() > 2 * kTailKept) tail_.erase(0, tail_.size() - kTailKept);
    }
    return n;
  }

  ssize_t readPieces(char* out, std::size_t len) {
    std::size_t n = 0;
    while (n < len && piece_ < pieces_.size()) {
      const std::string_view p = pieces_[piece_];
      const std::size_t take = std::min(len - n, p.size() - pieceAt_);
      std::memcpy(out + n, p.data() + pieceAt_, take);
      n += take;
      if ((pieceAt_ += take) == p.size()) {
        ++piece_;
        pieceAt_ = 0;
      }
    }
    read_ += n;
    return static_cast<ssize_t>(n);
  }

  void fail(InputItem& item, Reason why) {
    item.kind = InputItem::Fail;
    item.line = 0;
    item.why = std::move(why);
    state_ = State::Ended;
  }
  // A failed read has no place in the contents.
  void failToRead(InputItem& item) {
    fail(item, Reason(Why::CannotRead, {}, {std::strerror(errno_)}));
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
    // libarchive reads gzip without its checksum and length: the stream is inflated here.
    if (kind_ == InputKind::Gzip) gzip_ = std::make_unique<Gzip>();
    // A compressed stream is first read as one document, until its own first bytes say
    // whether it holds a tar archive, as a plain file's do.
    probing_ = kind_ != InputKind::Zip && kind_ != InputKind::Tar;
    recording_ = probing_;
    if (kind_ == InputKind::Zip) {
      keepTail_ = true;
      tail_ = prefix_;
    }
    if (!openArchive(item)) return;
    state_ = State::Header;
    header(item);
  }

  // Opens libarchive on the input, for the formats it may be now.
  bool openArchive(InputItem& item) {
    archive_ = archive_read_new();
    if (!archive_) {
      fail(item, Reason(Why::ArchiveOutOfMemory));
      return false;
    }
    // Streams inside the stream (the outer gzip is inflated here).
    archive_read_support_filter_gzip(archive_);
    archive_read_support_filter_xz(archive_);
    archive_read_support_filter_bzip2(archive_);
    archive_read_support_filter_zstd(archive_);
    if (kind_ == InputKind::Zip) {
      // Read as it streams by, member after member (standard input cannot seek); its end
      // record and directory are checked at the end, since the streaming reader stops before
      // them.
      archive_read_support_format_zip_streamable(archive_);
    } else if (probing_) {
      archive_read_support_format_raw(archive_);
      archive_read_support_format_empty(archive_);  // a stream of nothing: an empty file
    } else {
      archive_read_support_format_tar(archive_);
    }
    if (archive_read_open(archive_, this, nullptr, &InputSource::give, nullptr) != ARCHIVE_OK) {
      failArchive(item, false);
      return false;
    }
    return true;
  }

  // The first bytes of a compressed stream, read as one document: a tar archive's, when they
  // are, and the stream is read again as one (from the bytes kept).
  bool probe(InputItem& item) {
    inner_.resize(kSignatureBytes);
    std::size_t got = 0;
    while (got < inner_.size()) {
      const la_ssize_t n = archive_read_data(archive_, inner_.data() + got, inner_.size() - got);
      if (n < 0) {
        peekFailed_ = true;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    inner_.resize(got);
    recording_ = false;
    probing_ = false;
    if (peekFailed_ || recognise(inner_) != InputKind::Tar) {
      replay_.clear();
      return false;
    }
    if (replayLost_) {
      fail(item, cannotRead(Reason(Why::TarNotBegun, {kReplayBytes >> 20})));
      return true;
    }
    inner_.clear();
    archive_read_free(archive_);
    archive_ = nullptr;
    replaying_ = true;
    if (openArchive(item)) header(item);
    return true;
  }
  void plainData(InputItem& item) {
    if (!item.bytes) item.bytes = takeBuffer(dataBytes_);
    if (prefixAt_ < prefix_.size()) {
      // The recognition's bytes first.
      const std::size_t n = std::min(dataBytes_, prefix_.size() - prefixAt_);
      std::memcpy(item.bytes.get(), prefix_.data() + prefixAt_, n);
      prefixAt_ += n;
      item.kind = InputItem::Data;
      item.size = n;
      return;
    }
    // The first items are small, each twice the one before, so that the parser has the
    // document's first bytes at once, not after a whole item is read and looked at: a file
    // among many would otherwise keep it waiting at each file's start.
    const std::size_t want = std::min(dataBytes_, rampBytes_);
    rampBytes_ = std::min(dataBytes_, rampBytes_ * 2);
    const ssize_t n = readFile(item.bytes.get(), want);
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
        if (!begun_ && linksNamedXml_ > 0)
          return fail(item, Reason(Why::OnlyLinksNamedXml));
        item.kind = InputItem::Finish;
        state_ = State::Ended;
        return;
      }
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failArchive(item, false);
      if (archive_format(archive_) == ARCHIVE_FORMAT_RAW) {
        if (probing_ && probe(item)) return;
        // A compressed stream: one document, the input itself, whatever name it keeps.
        item.kind = InputItem::Begin;
        state_ = State::MemberData;
        return;
      }
      const char* utf8 = archive_entry_pathname_utf8(entry);
      const char* raw = archive_entry_pathname(entry);
      const std::string name = utf8 ? utf8 : raw ? raw : "";
      if (keepTail_) met_.push_back({archive_read_header_position(archive_), name});
      if (archive_entry_filetype(entry) == AE_IFDIR) continue;
      item.text = name;
      const bool link = archive_entry_hardlink(entry) || archive_entry_symlink(entry);
      if (archive_entry_filetype(entry) != AE_IFREG || link || !xmlByName(item.text)) {
        // Not read; one named as XML says what it is instead.
        item.skipped = SkippedMember::Kind::NotXml;
        item.linkTo.clear();
        if (xmlByName(item.text)) {
          ++linksNamedXml_;
          const char* to = archive_entry_hardlink_utf8(entry);
          if (!to) to = archive_entry_hardlink(entry);
          const char* symlinkTo = archive_entry_symlink_utf8(entry);
          if (!symlinkTo) symlinkTo = archive_entry_symlink(entry);
          item.skipped = to          ? SkippedMember::Kind::HardLink
                         : symlinkTo ? SkippedMember::Kind::SymbolicLink
                                     : SkippedMember::Kind::NotAFile;
          item.linkTo = to ? to : symlinkTo ? symlinkTo : "";
        }
        item.kind = InputItem::Skip;
        return;
      }
      begun_ = true;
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
    if (!item.bytes) item.bytes = takeBuffer(dataBytes_);
    if (innerAt_ < inner_.size()) {
      // The bytes the stream's first look took.
      const std::size_t n = std::min(dataBytes_, inner_.size() - innerAt_);
      std::memcpy(item.bytes.get(), inner_.data() + innerAt_, n);
      innerAt_ += n;
      item.kind = InputItem::Data;
      item.size = n;
      if (innerAt_ == inner_.size() && peekFailed_) state_ = State::Failing;
      return;
    }
    if (peekFailed_) return failArchive(item, true);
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
  Reason cannotRead(Reason why) const {
    if (kind_ == InputKind::Zip) return Because(Why::ZipUnreadable, std::move(why));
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
    if (tar && filter.empty()) return Because(Why::TarUnreadable, std::move(why));
    if (tar) return Because(Why::CompressedTarUnreadable, std::move(why), {}, {filter});
    return Because(Why::StreamUnreadable, std::move(why), {}, {filter});
  }

  void failArchive(InputItem& item, bool inDocument) {
    if (errno_ != 0) return failToRead(item);  // the file itself, not its contents
    const char* words = archive_error_string(archive_);
    // The gzip reader's own findings are ours; libarchive's words go as they came.
    fail(item, cannotRead(gzipFault_ != Why::None ? Reason(gzipFault_)
                          : words                 ? Reason(Why::Words, {}, {words})
                                                  : Reason(Why::Damaged)));
    item.inDocument = inDocument && !placeless_;
  }

  // After the streaming reader's last member: the rest of the file is the central directory,
  // and its end record must be there. Without it the archive was cut short (a download that
  // broke off), even where every member before the cut came out whole. The directory must
  // list the members met, and only those: what other programs list and extract.
  bool zipEndFound(InputItem& item) {
    keepWholeTail_ = true;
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
    const std::uint64_t tailAt = read_ - t.size();  // where the tail begins in the file
    for (std::size_t i = t.size() >= 22 ? t.size() - 22 + 1 : 0; i-- > 0;) {
      if (t.compare(i, 4, "PK\x05\x06") != 0) continue;
      // Its comment ends within the file, and the directory it names lies before it (zip64
      // archives name theirs elsewhere).
      const std::uint64_t at = tailAt + i;
      std::uint64_t size = littleEndian(t, i + 12, 4), offset = littleEndian(t, i + 16, 4);
      const bool zip64 = size == 0xFFFFFFFF || offset == 0xFFFFFFFF;
      if (i + 22 + littleEndian(t, i + 20, 2) > t.size() || (!zip64 && offset + size > at))
        continue;
      if (zip64 && !zip64Directory(t, tailAt, i, size, offset)) return true;  // not in view
      return directoryAgrees(item, t, tailAt, size, offset);
    }
    fail(item, Reason(Why::ZipCutShort));
    return false;
  }

  // The zip64 end record that the locator before the end record at `i` names: the
  // directory's size and place. False when it is not in the tail kept.
  static bool zip64Directory(std::string_view t, std::uint64_t tailAt, std::size_t i,
                             std::uint64_t& size, std::uint64_t& offset) {
    if (i < 20 || t.compare(i - 20, 4, "PK\x06\x07") != 0) return false;
    const std::uint64_t record = littleEndian(t, i - 20 + 8, 8);
    if (record < tailAt || record - tailAt > t.size() || t.size() - (record - tailAt) < 56)
      return false;
    const std::size_t r = static_cast<std::size_t>(record - tailAt);
    if (t.compare(r, 4, "PK\x06\x06") != 0) return false;
    size = littleEndian(t, r + 40, 8);
    offset = littleEndian(t, r + 48, 8);
    return true;
  }

  // Whether the directory of `size` bytes at `offset` lists exactly the members met. A
  // directory not in the tail kept is not looked at.
  bool directoryAgrees(InputItem& item, std::string_view t, std::uint64_t tailAt,
                       std::uint64_t size, std::uint64_t offset) {
    if (offset < tailAt || offset - tailAt > t.size() || size > t.size() - (offset - tailAt))
      return true;
    std::string_view d = t.substr(static_cast<std::size_t>(offset - tailAt),
                                  static_cast<std::size_t>(size));
    std::vector<std::pair<std::uint64_t, std::string>> listed;
    while (d.size() >= 46 && d.compare(0, 4, "PK\x01\x02") == 0) {
      const std::size_t nameSize = littleEndian(d, 28, 2), extraSize = littleEndian(d, 30, 2),
                        commentSize = littleEndian(d, 32, 2);
      if (46 + nameSize + extraSize + commentSize > d.size()) break;
      std::uint64_t local = littleEndian(d, 42, 4);
      if (local == 0xFFFFFFFF) {
        // In the zip64 field, after the sizes it holds.
        std::string_view extra = d.substr(46 + nameSize, extraSize);
        while (extra.size() >= 4) {
          const std::size_t id = littleEndian(extra, 0, 2), n = littleEndian(extra, 2, 2);
          if (n + 4 > extra.size()) break;
          if (id == 1) {
            std::size_t at = 4;
            if (littleEndian(d, 24, 4) == 0xFFFFFFFF) at += 8;
            if (littleEndian(d, 20, 4) == 0xFFFFFFFF) at += 8;
            if (at + 8 <= n + 4) local = littleEndian(extra, at, 8);
            break;
          }
          extra.remove_prefix(4 + n);
        }
      }
      listed.emplace_back(local, std::string(d.substr(46, nameSize)));
      d.remove_prefix(46 + nameSize + extraSize + commentSize);
    }
    // The reader stands at or before each member's local header when it reads it (what
    // ends the member before, a data descriptor, may still lie between): each member met must
    // have one listed header between it and the next member, and no listed header may lie
    // elsewhere.
    std::sort(listed.begin(), listed.end());
    std::vector<std::pair<std::uint64_t, std::string>> met;
    for (const auto& [place, name] : met_) met.emplace_back(static_cast<std::uint64_t>(place), name);
    std::sort(met.begin(), met.end());
    std::size_t k = 0;
    if (k < listed.size() && (met.empty() || listed[k].first < met[0].first)) {
      fail(item, Reason(Why::ZipListedMissing, {}, {listed[k].second}));
      return false;
    }
    for (std::size_t i = 0; i < met.size(); ++i) {
      const std::uint64_t next = i + 1 < met.size() ? met[i + 1].first : offset;
      std::size_t in = 0;
      for (; k < listed.size() && listed[k].first < next; ++k) {
        if (++in < 2) continue;
        fail(item, Reason(Why::ZipListedMissing, {}, {listed[k].second}));
        return false;
      }
      if (in == 0) {
        fail(item, Reason(Why::ZipMemberUnlisted, {}, {met[i].second}));
        return false;
      }
    }
    if (k < listed.size()) {
      fail(item, Reason(Why::ZipListedMissing, {}, {listed[k].second}));
      return false;
    }
    return true;
  }

  // libarchive's reading: the bytes kept for a second reading first; else the recognition's
  // bytes, then the rest of the file, inflated here when they are gzip.
  static la_ssize_t give(archive* a, void* self, const void** buffer) {
    auto* s = static_cast<InputSource*>(self);
    if (s->replaying_ && s->replayAt_ < s->replay_.size()) {
      *buffer = s->replay_.data() + s->replayAt_;
      const std::size_t n = s->replay_.size() - s->replayAt_;
      s->replayAt_ = s->replay_.size();
      return static_cast<la_ssize_t>(n);
    }
    const la_ssize_t n = s->gzip_ ? s->inflated(a, buffer) : s->raw(a, buffer);
    if (n > 0 && s->recording_) {
      if (s->replay_.size() + static_cast<std::size_t>(n) > kReplayBytes) {
        s->recording_ = false;
        s->replayLost_ = true;
        s->replay_.clear();
      } else {
        s->replay_.append(static_cast<const char*>(*buffer), static_cast<std::size_t>(n));
      }
    }
    return n;
  }

  la_ssize_t raw(archive* a, const void** buffer) {
    if (prefixAt_ < prefix_.size()) {
      *buffer = prefix_.data() + prefixAt_;
      const std::size_t n = prefix_.size() - prefixAt_;
      prefixAt_ = prefix_.size();
      return static_cast<la_ssize_t>(n);
    }
    if (!buffer_) buffer_.reset(new char[kArchiveRead]);
    const ssize_t n = readFile(buffer_.get(), kArchiveRead);
    if (n < 0) {
      archive_set_error(a, errno_, "%s", std::strerror(errno_));
      return -1;
    }
    *buffer = buffer_.get();
    return n;
  }

  // A gzip stream of one member or several, inflated; each member's CRC-32 and length are
  // checked by zlib. What follows the last member and is none (zeros a tape adds) is left,
  // as gzip leaves it.
  struct Gzip {
    z_stream z{};
    bool ready = false, inMember = false, rawEnded = false;
    int members = 0;
    std::string failure;  // met after bytes still to give
    std::unique_ptr<unsigned char[]> out;
    ~Gzip() {
      if (ready) inflateEnd(&z);
    }
  };

  la_ssize_t inflated(archive* a, const void** buffer) {
    Gzip& g = *gzip_;
    auto failed = [&](const std::string& why) -> la_ssize_t {
      archive_set_error(a, -1, "%s", why.c_str());  // libarchive's own "miscellaneous"
      return -1;
    };
    if (!g.failure.empty()) return failed(g.failure);
    if (!g.out) g.out.reset(new unsigned char[kArchiveRead]);
    g.z.next_out = g.out.get();
    g.z.avail_out = kArchiveRead;
    auto produced = [&] { return static_cast<la_ssize_t>(kArchiveRead - g.z.avail_out); };
    // Gives what came out before a fault, and the fault at the next call.
    auto stop = [&](std::string why) -> la_ssize_t {
      if (produced() == 0) return failed(why);
      g.failure = std::move(why);
      *buffer = g.out.get();
      return produced();
    };
    for (;;) {
      if (g.z.avail_in == 0 && !g.rawEnded) {
        if (produced() > 0 && pollable_) break;  // no wait while bytes are ready
        const void* in = nullptr;
        const la_ssize_t n = raw(a, &in);
        if (n < 0) {
          if (produced() == 0) return -1;
          g.failure = archive_error_string(a) ? archive_error_string(a) : "";
          break;
        }
        if (n == 0) {
          g.rawEnded = true;
        } else {
          g.z.next_in = static_cast<Bytef*>(const_cast<void*>(in));
          g.z.avail_in = static_cast<uInt>(n);
        }
      }
      if (!g.inMember) {
        if (g.z.avail_in == 0) {
          if (g.rawEnded) break;
          continue;
        }
        const int r = g.ready ? inflateReset(&g.z) : inflateInit2(&g.z, 16 + MAX_WBITS);
        if (r != Z_OK) return stop("out of memory");
        g.ready = g.inMember = true;
      }
      const int r = inflate(&g.z, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        g.inMember = false;
        ++g.members;
        if (g.z.avail_out == 0) break;
        continue;
      }
      if (r == Z_DATA_ERROR || r == Z_NEED_DICT) {
        const std::string_view msg = g.z.msg ? g.z.msg : "";
        // After the last member: what is no member ends the stream.
        if (g.members > 0 && g.z.total_in <= 2 && msg == "incorrect header check") {
          g.inMember = false;
          g.rawEnded = true;
          g.z.avail_in = 0;
          break;
        }
        // A member's damage found at its end has no place in it.
        const bool check = msg == "incorrect data check" || msg == "incorrect length check";
        if (check) placeless_ = true;
        if (check) {
          gzipFault_ = msg == "incorrect data check" ? Why::ChecksumMismatch : Why::LengthMismatch;
          return stop(std::string(msg));
        }
        return stop("gzip decompression failed");
      }
      if (r == Z_MEM_ERROR) return stop("out of memory");
      if (g.z.avail_out == 0) break;
      if (g.z.avail_in == 0 && g.rawEnded) {
        // Cut short, unless it is a byte after the last member that cannot begin another.
        if (g.members > 0 && g.z.total_in < 2) {
          g.inMember = false;
          break;
        }
        return stop("truncated gzip input");
      }
    }
    *buffer = g.out.get();
    return produced();
  }

  static constexpr std::size_t kArchiveRead = 64 << 10;
  // The tail of a zip archive kept: where its end record lies, and at least as much as
  // libarchive reads ahead of the member it has reached, so that the directory's beginning
  // is still there when the streaming reader stops at it.
  static constexpr std::size_t kTailKept = kZipTail + 2 * kArchiveRead;
  static constexpr std::size_t kPiece = 16 << 10;
  int fd_;
  bool pollable_;
  const std::atomic<bool>& stop_;
  std::size_t dataBytes_;
  std::vector<std::string_view> pieces_;  // the bytes, when no descriptor gives them
  std::size_t piece_ = 0, pieceAt_ = 0;
  std::size_t rampBytes_ = kFirstDataBytes;  // the next plain item's bytes, while they grow
  State state_ = State::Start;
  InputKind kind_ = InputKind::Plain;
  std::uint64_t read_ = 0;
  int errno_ = 0;
  std::string prefix_;
  std::size_t prefixAt_ = 0;
  archive* archive_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  bool pendingEnd_ = false, failAfter_ = false, emptyGiven_ = false;
  std::unique_ptr<Gzip> gzip_;
  std::unique_ptr<MarkupWatch> watch_;  // of the document under way
  Why gzipFault_ = Why::None;  // what the gzip reader found wrong with a member's end
  bool placeless_ = false;  // the failure met has no place in the document
  // The first look at a compressed stream: the bytes libarchive was given (kept for a second
  // reading as a tar archive), and the stream's own first bytes.
  bool probing_ = false, recording_ = false, replaying_ = false, replayLost_ = false;
  bool peekFailed_ = false;
  std::string replay_;
  std::size_t replayAt_ = 0;
  std::string inner_;
  std::size_t innerAt_ = 0;
  bool begun_ = false;         // an archive member has been read
  int linksNamedXml_ = 0;      // members named *.xml that are no files
  bool keepTail_ = false;
  bool keepWholeTail_ = false;  // the directory after the last member, kept whole
  std::string tail_;
  // The zip members met: where their headers lie, their names.
  std::vector<std::pair<std::int64_t, std::string>> met_;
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

ReadAhead::ReadAhead(std::vector<std::string_view> pieces, const std::atomic<bool>* cancel)
    : source_(std::make_unique<InputSource>(std::move(pieces), stopping_, kInlineBytes)),
      cancel_(cancel) {
  for (auto& i : items_) free_.push_back(&i);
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
  // Only the reading thread's large buffers are worth keeping for the next input.
  if (source_->dataBytes() == kThreadedBytes)
    for (InputItem& i : items_) giveBuffer(std::move(i.bytes), kThreadedBytes);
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
        skipped_.push_back({{}, item->text, item->skipped, item->linkTo});
        recycle(take());
        break;
      case InputItem::Finish:
        done_ = std::max(done_, item->inputDone);
        return false;
      case InputItem::Fail:
        failure_ = item->why;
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
      failure_ = item->why;
      failureInDocument_ = item->inDocument;
      failureLine_ = item->line;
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

std::vector<SkippedMember> ReadAhead::takeSkipped() { return std::exchange(skipped_, {}); }

}  // namespace osmerin
