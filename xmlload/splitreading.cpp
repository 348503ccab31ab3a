#include "splitreading.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <chrono>

#include "platform.h"

namespace osmerin {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Ends a name in a tag.
bool endsName(char c) { return isSpace(c) || c == '>' || c == '/' || c == '='; }

std::string lower(std::string_view s) {
  std::string l(s);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return l;
}

// Encodings in which a byte '<' is always the character '<', and every byte of the markup
// the splitter looks for is what it is in ASCII: UTF-8, ASCII, the single-byte ones that
// extend ASCII, and the double-byte ones whose second bytes begin above '<' (the GB family,
// and the Japanese, Korean and Traditional Chinese ones read the same way). Stateful ones
// (ISO-2022, HZ), UTF-16 and UTF-32 and EBCDIC are not among them.
bool scannableEncoding(std::string_view name) {
  const std::string e = lower(name);
  if (e.empty()) return true;  // UTF-8, when the declaration names none
  static const char* const exact[] = {
      "utf-8",     "utf8",     "us-ascii",    "ascii",    "iso646-us", "gb2312",  "gbk",
      "gb18030",   "cp936",    "windows-936", "euc-cn",   "x-gbk",     "shift_jis", "sjis",
      "cp932",     "windows-932", "windows-31j", "ms_kanji", "euc-jp", "big5",    "cp950",
      "windows-950", "euc-kr", "cp949",       "windows-949", "uhc",    "koi8-r",  "koi8-u",
      "cp866",     "ibm866",   "cp437",       "cp850",    "tis-620"};
  for (const char* x : exact)
    if (e == x) return true;
  for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-", "windows-125", "cp125", "latin"})
    if (e.rfind(prefix, 0) == 0) return true;
  return false;
}

// What comes before the records: the prolog and the root's start tag.
struct Head {
  std::size_t end = 0;  // its bytes
  std::string root;     // the root's name, as the file writes it
};

// Reads the head of `b` (the file's first bytes); false when the file is not for splitting or
// the head is not within `b`.
bool readHead(std::string_view b, Head& head) {
  std::size_t i = 0;
  if (b.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  auto at = [&](std::string_view w) { return b.substr(i, w.size()) == w; };
  auto skipTo = [&](std::string_view w) {
    const std::size_t f = b.find(w, i);
    if (f == std::string_view::npos) return false;
    i = f + w.size();
    return true;
  };
  // A quoted value from i (at its quote); false when it does not end within `b`.
  auto skipQuoted = [&] {
    const std::size_t f = b.find(b[i], i + 1);
    if (f == std::string_view::npos) return false;
    i = f + 1;
    return true;
  };
  std::string encoding;
  if (at("<?xml") && i + 5 < b.size() && isSpace(b[i + 5])) {
    const std::size_t start = i;
    if (!skipTo("?>")) return false;
    const std::string_view decl = b.substr(start, i - start);
    const std::size_t e = decl.find("encoding");
    if (e != std::string_view::npos) {
      std::size_t j = e + 8;
      while (j < decl.size() && (isSpace(decl[j]) || decl[j] == '=')) ++j;
      if (j >= decl.size() || (decl[j] != '"' && decl[j] != '\'')) return false;
      const std::size_t close = decl.find(decl[j], j + 1);
      if (close == std::string_view::npos) return false;
      encoding = std::string(decl.substr(j + 1, close - j - 1));
    }
  } else if (b.size() > i && b[i] != '<' && !isSpace(b[i])) {
    return false;  // not a plain file's first byte: compressed, UTF-16, ...
  }
  if (!scannableEncoding(encoding)) return false;
  for (;;) {
    while (i < b.size() && isSpace(b[i])) ++i;
    if (i >= b.size()) return false;
    if (at("<!--")) {
      if (!skipTo("-->")) return false;
    } else if (at("<?")) {
      if (!skipTo("?>")) return false;
    } else if (at("<!DOCTYPE")) {
      i += 9;
      while (i < b.size() && b[i] != '[' && b[i] != '>') {
        if (b[i] == '"' || b[i] == '\'') {
          if (!skipQuoted()) return false;
        } else {
          ++i;
        }
      }
      if (i >= b.size()) return false;
      if (b[i] == '[') {
        ++i;
        // The internal subset: declarations, comments, PIs; any entity declared keeps the file
        // on one thread (its text would have to be known to every part, and weighed as one).
        for (;;) {
          while (i < b.size() && isSpace(b[i])) ++i;
          if (i >= b.size()) return false;
          if (b[i] == ']') break;
          if (at("<!--")) {
            if (!skipTo("-->")) return false;
          } else if (at("<?")) {
            if (!skipTo("?>")) return false;
          } else if (at("<!ENTITY") || b[i] == '%') {
            return false;
          } else if (at("<!")) {
            while (i < b.size() && b[i] != '>') {
              if (b[i] == '"' || b[i] == '\'') {
                if (!skipQuoted()) return false;
              } else {
                ++i;
              }
            }
            if (i >= b.size()) return false;
            ++i;
          } else {
            return false;
          }
        }
        ++i;
        while (i < b.size() && isSpace(b[i])) ++i;
        if (i >= b.size() || b[i] != '>') return false;
      }
      ++i;
    } else if (b[i] == '<' && i + 1 < b.size() && !endsName(b[i + 1]) && b[i + 1] != '!' &&
               b[i + 1] != '?') {
      const std::size_t name = i + 1;
      std::size_t j = name;
      while (j < b.size() && !endsName(b[j])) ++j;
      head.root = std::string(b.substr(name, j - name));
      i = j;
      while (i < b.size() && b[i] != '>') {
        if (b[i] == '"' || b[i] == '\'') {
          if (!skipQuoted()) return false;
        } else {
          ++i;
        }
      }
      if (i >= b.size() || b[i - 1] == '/') return false;  // an empty root holds no records
      head.end = i + 1;
      return true;
    } else {
      return false;
    }
  }
}

// The names of the elements right under the root in `b` (the bytes after the head), met
// nowhere deeper: the records a part may begin with.
std::vector<std::string> recordNames(std::string_view b) {
  std::set<std::string> top, deeper;
  std::size_t i = 0;
  int depth = 1;
  auto skipTo = [&](std::string_view w) {
    const std::size_t f = b.find(w, i);
    i = f == std::string_view::npos ? b.size() : f + w.size();
  };
  while (i < b.size()) {
    const void* lt = std::memchr(b.data() + i, '<', b.size() - i);
    if (!lt) break;
    i = static_cast<std::size_t>(static_cast<const char*>(lt) - b.data());
    const std::string_view rest = b.substr(i);
    if (rest.substr(0, 4) == "<!--") {
      skipTo("-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      skipTo("]]>");
    } else if (rest.substr(0, 2) == "<?") {
      skipTo("?>");
    } else if (rest.substr(0, 2) == "<!") {
      break;  // nothing else of that kind belongs in content
    } else if (rest.substr(0, 2) == "</") {
      skipTo(">");
      if (--depth == 0) break;  // the root has ended
    } else {
      std::size_t j = i + 1;
      while (j < b.size() && !endsName(b[j])) ++j;
      if (j >= b.size()) break;
      std::string name(b.substr(i + 1, j - i - 1));
      i = j;
      while (i < b.size() && b[i] != '>') {
        if (b[i] == '"' || b[i] == '\'') {
          const std::size_t f = b.find(b[i], i + 1);
          i = f == std::string_view::npos ? b.size() : f + 1;
        } else {
          ++i;
        }
      }
      if (i >= b.size()) break;
      const bool empty = b[i - 1] == '/';
      ++i;
      (depth == 1 ? top : deeper).insert(std::move(name));
      if (!empty) ++depth;
    }
  }
  std::vector<std::string> names;
  for (const std::string& n : top)
    if (!deeper.count(n)) names.push_back(n);
  return names;
}

// What a part's parse told its observer, kept to be told again in the file's order:
// one record per call, the roles of the node and its parent as they stood then.
enum Op : char { kOpened = 'o', kFinished = 'f', kValue = 'v', kLeftOut = 'l' };
constexpr unsigned char kNoParent = 0xFF;

class Recorder : public NodeObserver {
 public:
  std::string events;
  std::uint64_t count = 0;          // calls recorded
  std::uint64_t headerEvents = 0;   // calls up to the root's start, that one included
  std::uint64_t rootEndEvent = 0;   // the call of the root's end (0: not met)
  // The root was no record and no field at every call, and had no text of its own: a text
  // right under the root that a cut ends is taken at the end tag added to the part, where
  // one thread would take it only at the next tag, which may be a fault.
  bool rootStayedElement = true;
  bool unexpected = false;          // a call the reading of a plain file never makes

  void opened(const StreamNode& node, const StreamNode* parent) override {
    ++count;
    if (!parent && node.element && !rootSeen_) {
      rootSeen_ = true;
      rootOrder_ = node.order;
      headerEvents = count;
    }
    if (depth_ == 1 && (parent->role != Role::Element || node.role == Role::Value))
      rootStayedElement = false;
    put(kOpened, node.role, parent);
    events.push_back(node.element ? 1 : 0);
    putNumber(node.name, 4);
    if (node.name == kNoName) {
      putNumber(node.label.size(), 8);
      events.append(node.label);
    }
    ++depth_;
  }
  void value(const StreamNode& node, const StreamNode* parent) override {
    ++count;
    if (depth_ == 1) rootStayedElement = false;  // a text of the root's own
    put(kValue, node.role, parent);
    events.push_back(node.element ? 1 : 0);
    putNumber(node.label.size(), 8);
    events.append(node.label);
  }
  void finished(const StreamNode& node, const StreamNode* parent, const std::string*) override {
    ++count;
    --depth_;
    if (depth_ == 0 && rootSeen_ && node.order == rootOrder_) {
      rootEndEvent = count;
      if (node.role != Role::Element) rootStayedElement = false;
    }
    if (depth_ == 1 && parent->role != Role::Element) rootStayedElement = false;
    put(kFinished, node.role, parent);
  }
  void leftOutText(const StreamNode& element, const StreamNode* parent, TextLeftOut why) override {
    ++count;
    if (depth_ == 1) rootStayedElement = false;  // a text of the root's own
    if (depth_ == 2 && parent->role != Role::Element) rootStayedElement = false;
    put(kLeftOut, element.role, parent);
    events.push_back(static_cast<char>(why));
  }
  void skippedMember(const SkippedMember&) override { unexpected = true; }

 private:
  void put(Op op, Role role, const StreamNode* parent) {
    const char head[3] = {op, static_cast<char>(role),
                          static_cast<char>(parent ? static_cast<unsigned char>(parent->role)
                                                   : kNoParent)};
    events.append(head, 3);
  }
  void putNumber(std::uint64_t v, int bytes) {
    char b[8];
    std::memcpy(b, &v, 8);  // little-endian machines only read what they wrote
    events.append(b, static_cast<std::size_t>(bytes));
  }

  bool rootSeen_ = false;
  std::uint64_t rootOrder_ = 0;
  int depth_ = 0;
};

// The one-thread reading after the calls already made: the first `skip` calls are not made
// again, and the call after them throws `thrown` when that is set (what the observer threw
// there, which the one-thread reading then stops at, as it would have).
class Resumed : public NodeObserver {
 public:
  Resumed(NodeObserver& observer, std::uint64_t skip, std::exception_ptr thrown)
      : observer_(observer), skip_(skip), thrown_(std::move(thrown)) {}
  void opened(const StreamNode& node, const StreamNode* parent) override {
    if (pass()) observer_.opened(node, parent);
  }
  void finished(const StreamNode& node, const StreamNode* parent,
                const std::string* firstChild) override {
    if (pass()) observer_.finished(node, parent, firstChild);
  }
  void value(const StreamNode& node, const StreamNode* parent) override {
    if (pass()) observer_.value(node, parent);
  }
  void leftOutText(const StreamNode& element, const StreamNode* parent, TextLeftOut why) override {
    if (pass()) observer_.leftOutText(element, parent, why);
  }
  void skippedMember(const SkippedMember& name) override {
    if (pass()) observer_.skippedMember(name);
  }

 private:
  bool pass() {
    if (calls_ < skip_) {
      ++calls_;
      return false;
    }
    if (calls_++ == skip_ && thrown_) std::rethrow_exception(thrown_);
    return true;
  }
  NodeObserver& observer_;
  std::uint64_t skip_, calls_ = 0;
  std::exception_ptr thrown_;
};

struct Part {
  std::uint64_t begin = 0, end = 0;  // of the file
  bool done = false, ok = false;
  std::string bytes;
  StreamContext names;  // the part's own name numbers
  Recorder record;
  LoadError error;
};

// The most bytes a part may span, in parts of the usual size: a file whose records are
// further apart (one record holding the rest, say) is read on by one thread.
constexpr std::uint64_t kPartsInASpan = 32;

// The parts, parsed by a pool of threads a few parts ahead of the one told to the observer.
class Parts {
 public:
  Parts(int fd, std::uint64_t size, const Head& head, std::string headBytes,
        std::vector<std::string> records, std::size_t partBytes, unsigned threads,
        const std::string& name, const LoadOptions& options)
      : fd_(fd),
        size_(size),
        head_(std::move(headBytes)),
        tail_("</" + head.root + ">"),
        records_(std::move(records)),
        partBytes_(partBytes),
        name_(name),
        options_(options) {
    options_.progress = nullptr;
    options_.records = nullptr;
    options_.threads = 1;
    count_ = static_cast<std::size_t>((size_ - head.end + partBytes_ - 1) / partBytes_);
    firstCut_ = head.end;
    for (const std::string& r : records_) longest_ = std::max(longest_, r.size());
    spanAtMost_ = std::max<std::uint64_t>(kPartsInASpan * partBytes_, 4096);
    parts_.resize(count_);
    ahead_ = threads + 2;
    for (unsigned t = 0; t < threads; ++t) pool_.emplace_back([this] { work(); });
  }
  ~Parts() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : pool_) t.join();
  }

  std::size_t count() const { return count_; }
  std::uint64_t size() const { return size_; }

  // Part `k` once parsed; null when the load was cancelled meanwhile.
  Part* wait(std::size_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!parts_[k] || !parts_[k]->done) {
      if (options_.cancel && options_.cancel->load(std::memory_order_relaxed)) return nullptr;
      changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return parts_[k].get();
  }
  // Part `k` has been told: its memory goes, and a further part may be parsed.
  void release(std::size_t k) {
    std::unique_ptr<Part> gone;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gone = std::move(parts_[k]);
      told_ = k + 1;
    }
    changed_.notify_all();
  }

 private:
  void work() {
    for (;;) {
      std::size_t k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ < told_ + ahead_; });
        if (stop_ || next_ >= count_) return;
        k = next_++;
      }
      auto part = std::make_unique<Part>();
      parse(k, *part);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        part->done = true;
        // A part that failed makes the rest useless: the reading goes on on one thread.
        if (!part->ok) stop_ = true;
        parts_[k] = std::move(part);
      }
      changed_.notify_all();
    }
  }

  void parse(std::size_t k, Part& p) {
    try {
      const std::optional<std::uint64_t> begin =
          k == 0 ? std::optional<std::uint64_t>(0) : cutAt(firstCut_ + k * partBytes_);
      const std::optional<std::uint64_t> end =
          k + 1 == count_ ? std::optional<std::uint64_t>(size_)
                          : cutAt(firstCut_ + (k + 1) * partBytes_);
      // No record begins for long: one thread reads on from here, in memory that does not
      // grow with the file.
      if (!begin || !end) return;
      p.begin = *begin;
      p.end = *end;
      if (p.begin >= p.end) {  // no record begins in its bytes: the parts around take them
        p.ok = true;
        return;
      }
      if (p.end - p.begin > spanAtMost_) return;
      p.bytes.resize(static_cast<std::size_t>(p.end - p.begin));
      if (!readAt(p.bytes.data(), p.bytes.size(), p.begin)) return;
      // libxml2 takes a NUL byte for the end of its data, before the end tag added to the
      // part: what follows in the part would go unread, and its well-formed end prove nothing.
      if (std::memchr(p.bytes.data(), 0, p.bytes.size())) return;
      std::vector<std::string_view> pieces;
      if (k > 0) pieces.push_back(head_);
      pieces.push_back(p.bytes);
      if (p.end < size_) pieces.push_back(tail_);
      p.record.events.reserve(p.bytes.size() + p.bytes.size() / 2);
      p.ok = ParseXMLStreamPart(pieces, name_, p.names, p.record, options_, p.error);
    } catch (const std::exception&) {  // out of memory, say: the one thread will tell
      p.ok = false;
    }
  }

  bool readAt(char* out, std::size_t n, std::uint64_t at) const {
    while (n > 0) {
      const long got = platform::ReadAt(fd_, out, n, at);
      if (got <= 0) return false;
      out += got;
      n -= static_cast<std::size_t>(got);
      at += static_cast<std::uint64_t>(got);
    }
    return true;
  }

  // Where the first record's start tag at or after `x` begins; the file's size when none does;
  // nothing when none begins within spanAtMost_ bytes of it.
  std::optional<std::uint64_t> cutAt(std::uint64_t x) const {
    constexpr std::size_t kBlock = 64 << 10;
    std::string block;
    const std::uint64_t from = x;
    while (x < size_) {
      if (x - from > spanAtMost_) return std::nullopt;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBlock + longest_ + 2, size_ - x));
      block.resize(n);
      if (!readAt(block.data(), n, x)) return std::nullopt;
      for (std::size_t i = 0; i < n && i < kBlock;) {
        const void* lt = std::memchr(block.data() + i, '<', std::min(n, kBlock) - i);
        if (!lt) break;
        i = static_cast<std::size_t>(static_cast<const char*>(lt) - block.data());
        for (const std::string& r : records_)
          if (i + 1 + r.size() < n && block.compare(i + 1, r.size(), r) == 0 &&
              endsName(block[i + 1 + r.size()]) && block[i + 1 + r.size()] != '=') {
            if (x + i - from > spanAtMost_) return std::nullopt;
            return x + i;
          }
        ++i;
      }
      if (n <= kBlock) break;
      x += kBlock;
    }
    return size_;
  }

  int fd_;
  std::uint64_t size_;
  std::string head_, tail_;
  std::vector<std::string> records_;
  std::size_t longest_ = 0;
  std::size_t partBytes_;
  std::uint64_t spanAtMost_ = 0;
  std::uint64_t firstCut_ = 0;
  std::string name_;
  LoadOptions options_;
  std::size_t count_ = 0, ahead_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::size_t next_ = 0, told_ = 0;
  bool stop_ = false;
  std::vector<std::thread> pool_;  // last: its threads start once the rest is set up
};

// Tells the observer what the parts found, in order, as one thread reading the whole file
// tells it.
class Teller {
 public:
  Teller(StreamContext& context, NodeObserver& observer)
      : context_(context), observer_(observer) {}

  std::uint64_t told() const { return told_; }
  // The bytes of the distinct names told so far.
  std::uint64_t nameBytes() const { return nameBytes_; }

  // Tells part `p` (the `k`th); false, with `thrown` set, when the observer threw.
  bool tell(Part& p, bool first, bool last, std::exception_ptr& thrown) {
    partNames_ = &p.names;
    map_.assign(p.names.names(), kNoName);
    mapped_ = 0;
    const std::string& e = p.record.events;
    std::size_t at = 0;
    std::uint64_t call = 0;
    try {
      while (at < e.size()) {
        const char op = e[at];
        const Role role = static_cast<Role>(e[at + 1]);
        const unsigned char parentRole = static_cast<unsigned char>(e[at + 2]);
        at += 3;
        ++call;
        // A part after the first begins with the prolog and the root's start, which the
        // first part told; one before the last ends with the root's end, added for it.
        const bool own = (first || call > p.record.headerEvents) &&
                         (last || call != p.record.rootEndEvent);
        if (op == kOpened) {
          const bool element = e[at] != 0;
          std::uint32_t name;
          std::memcpy(&name, e.data() + at + 1, 4);
          at += 5;
          std::string_view label;
          if (name == kNoName) {
            std::uint64_t size;
            std::memcpy(&size, e.data() + at, 8);
            at += 8;
            label = std::string_view(e.data() + at, static_cast<std::size_t>(size));
            at += static_cast<std::size_t>(size);
          }
          if (!own) continue;
          if (name != kNoName) {
            name = global(name);
            label = context_.nameText(name);
          }
          open(role, label, name, element, parentRole);
        } else if (op == kFinished) {
          if (!own) continue;
          close(role, parentRole);
        } else if (op == kValue) {
          const bool element = e[at] != 0;
          std::uint64_t size;
          std::memcpy(&size, e.data() + at + 1, 8);
          at += 9;
          const std::string_view label(e.data() + at, static_cast<std::size_t>(size));
          at += static_cast<std::size_t>(size);
          if (!own) continue;
          value(role, label, element, parentRole);
        } else {
          const auto why = static_cast<TextLeftOut>(e[at]);
          at += 1;
          if (!own) continue;
          Frame& f = stack_[depth_ - 1];
          f.node.role = role;
          StreamNode* parent = nullptr;
          if (depth_ > 1) {
            parent = &stack_[depth_ - 2].node;
            parent->role = static_cast<Role>(parentRole);
          }
          observer_.leftOutText(f.node, parent, why);
          ++told_;
        }
      }
    } catch (...) {
      thrown = std::current_exception();
      return false;
    }
    // Names the part met that no node shows (an attribute's, say) are numbered where one
    // thread numbers them: before the names the parts after it meet.
    for (std::uint32_t n = 0; n < map_.size(); ++n) global(n);
    return true;
  }

 private:
  struct Frame {
    StreamNode node;
    bool hasChild = false;
    std::string firstChild;
  };

  std::uint32_t global(std::uint32_t local) {
    while (mapped_ <= local && mapped_ < map_.size()) {
      const std::size_t known = context_.names();
      const std::string_view text = partNames_->nameText(mapped_);
      map_[mapped_] = context_.nameNumber(text);
      if (map_[mapped_] >= known) nameBytes_ += text.size();
      ++mapped_;
    }
    return map_[local];
  }

  // Frames are kept for reuse, as the open nodes of one thread's reading are: a first child's
  // label is copied into a string that already has room.
  void open(Role role, std::string_view label, std::uint32_t name, bool element,
            unsigned char parentRole) {
    StreamNode* parent = nullptr;
    if (depth_ > 0) {
      Frame& up = stack_[depth_ - 1];
      up.node.role = static_cast<Role>(parentRole);
      if (!up.hasChild) {
        up.hasChild = true;
        up.firstChild.assign(label);
      }
      parent = &up.node;
    }
    if (depth_ == stack_.size()) {
      stack_.emplace_back();
      parent = depth_ > 0 ? &stack_[depth_ - 1].node : nullptr;  // the vector may have moved
    }
    Frame& f = stack_[depth_++];
    f.node.order = context_.nextOrder++;
    f.node.role = role;
    f.node.label = label;
    f.node.name = name;
    f.node.element = element;
    f.hasChild = false;
    observer_.opened(f.node, parent);
    ++told_;
  }
  // A value: no frame of its own, as one thread gives it.
  void value(Role role, std::string_view label, bool element, unsigned char parentRole) {
    StreamNode* parent = nullptr;
    if (depth_ > 0) {
      Frame& up = stack_[depth_ - 1];
      up.node.role = static_cast<Role>(parentRole);
      if (!up.hasChild) {
        up.hasChild = true;
        up.firstChild.assign(label);
      }
      parent = &up.node;
    }
    value_.order = context_.nextOrder++;
    value_.role = role;
    value_.label = label;
    value_.name = kNoName;
    value_.element = element;
    observer_.value(value_, parent);
    ++told_;
  }
  void close(Role role, unsigned char parentRole) {
    Frame& f = stack_[depth_ - 1];
    f.node.role = role;
    StreamNode* parent = nullptr;
    if (depth_ > 1) {
      parent = &stack_[depth_ - 2].node;
      parent->role = static_cast<Role>(parentRole);
    }
    observer_.finished(f.node, parent, f.hasChild ? &f.firstChild : nullptr);
    ++told_;
    --depth_;
  }

  StreamContext& context_;
  const StreamContext* partNames_ = nullptr;
  NodeObserver& observer_;
  std::vector<Frame> stack_;  // the open nodes, outermost first, in its first depth_ slots
  std::size_t depth_ = 0;
  StreamNode value_;
  std::vector<std::uint32_t> map_;
  std::uint32_t mapped_ = 0;
  std::uint64_t told_ = 0;
  std::uint64_t nameBytes_ = 0;
};

}  // namespace

unsigned ReadThreads(unsigned threads) {
  // One core is left to what takes the rows (the database's thread of an import): on two
  // cores the one thread keeps both busy already, and parts would only add their work.
  const unsigned spare = std::max(1u, platform::UsableCores() - 1);
  if (threads == 0) threads = kDefaultReadThreads;
  const unsigned n = std::min({threads, spare, kMaxReadThreads});
  return n < 2 ? 1 : n;
}

// Far below libxml2's bound on the bytes of the names one parse keeps (10,000,000).
constexpr std::uint64_t kPartsNameBytes = std::uint64_t{1} << 20;

std::optional<bool> ReadInParts(const std::string& path, StreamContext& context,
                                NodeObserver& observer, const LoadOptions& options,
                                LoadError& error, PartsRead* report) {
  PartsRead ignored;
  if (!report) report = &ignored;
  if (path == kStandardInput) return std::nullopt;
  const unsigned threads = ReadThreads(options.threads);
  if (threads < 2) return std::nullopt;
  const std::size_t partBytes = options.partBytes ? options.partBytes : kReadPartBytes;

  const int fd = platform::OpenForReading(path);
  if (fd < 0) return std::nullopt;  // the one thread says why
  struct Closer {
    int fd;
    ~Closer() { platform::CloseFile(fd); }
  } closer{fd};
  const platform::FileInfo info = platform::DescribeFile(fd);
  if (info.kind != platform::FileKind::Regular) return std::nullopt;
  const std::uint64_t size = info.size;

  // The head, and the records met in the first bytes after it.
  constexpr std::size_t kLook = std::size_t{1} << 20;
  std::string first(static_cast<std::size_t>(std::min<std::uint64_t>(size, 2 * kLook)), '\0');
  for (std::size_t got = 0; got < first.size();) {
    const long n = platform::ReadAt(fd, first.data() + got, first.size() - got, got);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  Head head;
  if (!readHead(std::string_view(first).substr(0, kLook), head)) return std::nullopt;
  if (size <= head.end + partBytes) return std::nullopt;  // one part: nothing to share
  std::vector<std::string> records =
      recordNames(std::string_view(first).substr(head.end, kLook));
  if (records.empty()) return std::nullopt;

  const std::uint64_t startOrder = context.nextOrder;
  // What has been told to the observer so far goes on on one thread: the file read again from
  // its start, the calls made already not made again.
  std::uint64_t reported = 0;
  auto oneThread = [&](std::uint64_t told, std::exception_ptr thrown) {
    report->oneThreadAfter = true;
    context.nextOrder = startOrder;
    LoadOptions one = options;
    one.threads = 1;
    if (options.progress)
      one.progress = [&](std::uint64_t done, std::uint64_t total) {
        if (done > reported || done == total) options.progress(done, total);
      };
    Resumed resumed(observer, told, std::move(thrown));
    return ParseXMLStream(path, context, resumed, one, error);
  };

  Teller teller(context, observer);
  std::uint64_t headerEvents = 0;
  std::exception_ptr thrown;  // what the observer threw, which one thread then meets again
  {
    // The parts are parsed on threads of their own; this one tells the observer.
    Parts parts(fd, size, head, first.substr(0, head.end), std::move(records), partBytes,
                threads, path, options);
    for (std::size_t k = 0; k < parts.count(); ++k) {
      Part* p = parts.wait(k);
      if (!p || !p->ok) break;  // cancelled, or a part to be read on one thread
      if (p->begin >= p->end) {
        parts.release(k);
        continue;
      }
      const bool isLast = p->end == size;
      const Recorder& r = p->record;
      // The cut changed nothing only when the root was neither record nor field (the part
      // after would not know) and every part begins with the prolog the first one met.
      const bool sound = p->ok && !r.unexpected && r.rootStayedElement && r.headerEvents > 0 &&
                         (k == 0 || r.headerEvents == headerEvents) &&
                         (isLast || r.rootEndEvent == r.count);
      // libxml2 bounds the names one reading keeps, and each part counts only its own: a file
      // of that many distinct names goes on one thread, which meets the bound where it would.
      if (!sound || teller.nameBytes() > kPartsNameBytes) break;
      if (k == 0) headerEvents = r.headerEvents;
      if (!teller.tell(*p, k == 0, isLast, thrown)) break;
      reported = p->end;
      ++report->told;
      if (options.progress) options.progress(p->end, size);
      parts.release(k);
      if (isLast) break;
    }
    if (reported == size) {  // as one thread leaves it
      error.file = path;
      error.member.clear();
      error.kind = LoadError::Kind::Content;
      return true;
    }
  }
  // The parts' threads have stopped by now.
  return oneThread(teller.told(), thrown);
}

}  // namespace osmerin
