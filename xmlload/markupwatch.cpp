#include "markupwatch.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace osmerin {

namespace {

// An entity's text holds its own entities' declarations only a few levels deep: each level
// must escape the quotes of the one around it.
constexpr int kMaxEntityDepth = 16;

bool nameStart(std::uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool isSpace(std::uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes a scan stops at, line ends among them.
struct Stops {
  bool stops[256] = {};
  constexpr explicit Stops(std::string_view bytes) {
    stops[static_cast<unsigned char>('\n')] = true;
    for (const char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool operator[](unsigned char c) const { return stops[c]; }
};
constexpr Stops kInText("<"), kInEndTag(">"), kInTag("\"'=>"), kInQuotes("\"'");
}  // namespace

// Follows the markup of a document, or of an entity's text (as content, or as declarations
// for a parameter entity), one character at a time; characters past ASCII count as letters.
class MarkupLexer {
 public:
  enum class Mode { Document, Content, Declarations };
  // `line`: where the text begins; a document counts its lines, an entity's text stays at the
  // line of its declaration.
  MarkupLexer(MarkupWatch& watch, Mode mode, int depth, int line)
      : watch_(watch), depth_(depth), line_(line), counting_(mode == Mode::Document),
        st_(mode == Mode::Declarations ? St::Subset : St::Text) {}

  // False once a bound is passed.
  bool put(std::uint32_t c) {
    if (counting_ && c == '\n') ++line_;
    switch (st_) {
      case St::Text:
        if (c == '<') st_ = St::Lt;
        break;
      case St::Lt:
        if (c == '/') {
          st_ = St::EndTag;
        } else if (c == '!') {
          bang_.clear();
          st_ = St::Bang;
        } else if (c == '?') {
          open(St::PI, St::Text);
        } else if (nameStart(c)) {
          attributes_ = namespaces_ = 0;
          xmlnsAt_ = 0;
          lastInTag_ = c;
          tagLine_ = line_;
          st_ = St::StartTag;
        } else if (c != '<') {
          st_ = St::Text;
        }
        break;
      case St::EndTag:
        if (c == '>') {
          st_ = St::Text;
          if (!scopes_.empty()) {
            inScope_ -= scopes_.back();
            scopes_.pop_back();
          }
        }
        break;
      case St::Bang:
        bang(c);
        break;
      case St::Comment:
        if (c == '-') {
          ++marks_;
        } else {
          if (c == '>' && marks_ >= 2) st_ = back_;
          marks_ = 0;
        }
        break;
      case St::CData:
        if (c == ']') {
          ++marks_;
        } else {
          if (c == '>' && marks_ >= 2) st_ = St::Text;
          marks_ = 0;
        }
        break;
      case St::PI:
        if (c == '>' && marks_ > 0) st_ = back_;
        marks_ = c == '?';
        break;
      case St::StartTag:
        if (c == '"' || c == '\'' || c == '=') xmlnsAt_ = 0;
        if (c == '"' || c == '\'') {
          quote(c, St::StartTag);
        } else if (c == '=') {
          if (++attributes_ > watch_.maxAttributes_)
            return fail(tagLine_, depth_ == 0
                                      ? Reason(Why::TooManyAttributes, {watch_.maxAttributes_})
                                      : Reason(Why::EntityTooManyAttributes,
                                               {watch_.maxAttributes_}));
        } else if (c == '>') {
          st_ = St::Text;
          return tagEnded();
        } else {
          lastInTag_ = c;
          // "xmlns" outside a value only begins a namespace's declaration.
          xmlnsAt_ = c == static_cast<unsigned char>("xmlns"[xmlnsAt_]) ? xmlnsAt_ + 1
                     : c == 'x'                                         ? 1
                                                                        : 0;
          if (xmlnsAt_ == 5) {
            ++namespaces_;
            xmlnsAt_ = 0;
          }
        }
        break;
      case St::Quoted:
        if (c == quote_) {
          lastInTag_ = c;
          st_ = afterQuote_;
          if (capturing_) return literalEnded();
        } else if (capturing_) {
          capture(c);
        }
        break;
      case St::Doctype:
        if (c == '"' || c == '\'')
          quote(c, St::Doctype);
        else if (c == '[')
          st_ = St::Subset;
        else if (c == '>')
          st_ = St::Text;
        break;
      case St::Subset:
        if (c == '<')
          st_ = St::SubsetLt;
        else if (c == ']')
          st_ = St::DoctypeEnd;
        break;
      case St::SubsetLt:
        if (c == '!') {
          bang_.clear();
          inSubset_ = true;
          st_ = St::Bang;
        } else if (c == '?') {
          open(St::PI, St::Subset);
        } else {
          st_ = St::Subset;
        }
        break;
      case St::Declaration:
        return declaration(c);
      case St::DoctypeEnd:
        if (c == '>') st_ = St::Text;
        break;
    }
    return true;
  }

  // Bytes of a text that makes one character of each (UTF-8 and the like): in text, tags and
  // values, the bytes that change nothing are passed over at once.
  // How many of the bytes passed.
  std::size_t putBytes(const unsigned char* begin, std::size_t n) {
    const unsigned char *p = begin, *end = begin + n;
    while (p < end) {
      // Text, end tags and quoted values end at one byte each: found by memchr, their lines
      // counted apart (which makes no other difference there: see put).
      if (const int stop = singleStop(); stop >= 0) {
        const auto* q = static_cast<const unsigned char*>(
            std::memchr(p, stop, static_cast<std::size_t>(end - p)));
        if (!q) q = end;
        if (counting_) line_ += static_cast<int>(std::count(p, q, '\n'));
        if (st_ == St::EndTag) xmlnsAt_ = 0;
        p = q;
        if (p == end) break;
        if (!put(*p)) return static_cast<std::size_t>(p - begin);
        ++p;
        continue;
      }
      const Stops* stops = fastStops();
      if (stops) {
          const unsigned char* from = p;
        while (p < end && !(*stops)[*p]) ++p;
        if (st_ == St::StartTag && p > from) {
          namesAndSpaces(std::string_view(reinterpret_cast<const char*>(from),
                                          static_cast<std::size_t>(p - from)));
          lastInTag_ = p[-1];
        }
        if (p == end) break;
        if (*p == '\n') {
          if (counting_) ++line_;
          xmlnsAt_ = 0;
          ++p;
          continue;
        }
      }
      if (!put(*p)) return static_cast<std::size_t>(p - begin);
      ++p;
    }
    return n;
  }

 private:
  enum class St : std::uint8_t {
    Text, Lt, EndTag, Bang, Comment, CData, PI, StartTag, Quoted, Doctype, Subset, SubsetLt,
    Declaration, DoctypeEnd,
  };
  enum class Kind : std::uint8_t { Entity, AttributeList, Other };

  // The one byte that ends the state the lexer is in, for the states that only one byte ends
  // (line feeds aside); -1 for the others.
  int singleStop() const {
    switch (st_) {
      case St::Text: return '<';
      case St::EndTag: return '>';
      case St::Quoted: return capturing_ ? -1 : static_cast<int>(quote_);
      default: return -1;
    }
  }
  // The bytes that matter in the state the lexer is in, when it is one that most bytes pass
  // through; null for the others.
  const Stops* fastStops() const {
    switch (st_) {
      case St::Text: return &kInText;
      case St::EndTag: return &kInEndTag;
      case St::StartTag: return &kInTag;
      case St::Quoted: return capturing_ ? nullptr : &kInQuotes;
      default: return nullptr;
    }
  }

  // The names and spaces between a tag's values and signs, passed over at once: the
  // namespace declarations they begin, with "xmlns" split between two runs as well.
  void namesAndSpaces(std::string_view run) {
    static constexpr std::string_view kXmlns = "xmlns";
    std::size_t from = 0;
    if (xmlnsAt_ > 0) {
      const std::string_view rest = kXmlns.substr(static_cast<std::size_t>(xmlnsAt_));
      if (run.substr(0, rest.size()) == rest) {
        ++namespaces_;
        from = rest.size();
      } else if (run.size() < rest.size() && rest.substr(0, run.size()) == run) {
        xmlnsAt_ += static_cast<int>(run.size());
        return;
      }
      xmlnsAt_ = 0;
    }
    // Most runs hold no "x" at all, and so nothing of "xmlns".
    if (!std::memchr(run.data() + from, 'x', run.size() - from)) return;
    for (std::size_t at = run.find(kXmlns, from); at != std::string_view::npos;
         at = run.find(kXmlns, at + kXmlns.size())) {
      ++namespaces_;
      from = at + kXmlns.size();
    }
    for (std::size_t k = std::min<std::size_t>(4, run.size() - from); k > 0; --k)
      if (run.substr(run.size() - k) == kXmlns.substr(0, k)) {
        xmlnsAt_ = static_cast<int>(k);
        break;
      }
  }

  // At a start tag's ">": the namespaces it declares are in scope until its end tag, and
  // libxml2 looks through all in scope for every prefix (and for the default namespace of
  // every name without one).
  bool tagEnded() {
    if (inScope_ + namespaces_ > watch_.maxNamespaces_)
      return fail(tagLine_, Reason(Why::TooManyNamespaces, {watch_.maxNamespaces_}));
    if (lastInTag_ != '/') {  // not an empty element's tag
      scopes_.push_back(namespaces_);
      inScope_ += namespaces_;
    }
    return true;
  }

  void open(St st, St back) {
    st_ = st;
    back_ = back;
    marks_ = 0;
  }
  void quote(std::uint32_t c, St back) {
    quote_ = c;
    afterQuote_ = back;
    st_ = St::Quoted;
  }

  // After "<!": a comment, a CDATA section, the document type, or a declaration.
  void bang(std::uint32_t c) {
    bang_.push_back(c < 0x80 ? static_cast<char>(c) : '\x80');
    static constexpr std::string_view kInText[] = {"--", "[CDATA[", "DOCTYPE"};
    static constexpr std::string_view kInSubset[] = {"--", "ENTITY", "ATTLIST"};
    bool prefix = false;
    for (std::string_view word : inSubset_ ? kInSubset : kInText) {
      if (word.substr(0, bang_.size()) != bang_) continue;
      prefix = true;
      if (word.size() != bang_.size()) continue;
      if (word == "--") {
        open(St::Comment, inSubset_ ? St::Subset : St::Text);
      } else if (word == "[CDATA[") {
        open(St::CData, St::Text);
      } else if (word == "DOCTYPE") {
        st_ = St::Doctype;
      } else {
        kind_ = word == "ENTITY" ? Kind::Entity : Kind::AttributeList;
        beginDeclaration();
      }
      inSubset_ = false;
      return;
    }
    if (prefix) return;
    if (inSubset_) {
      kind_ = Kind::Other;
      beginDeclaration();
    } else {
      st_ = St::Text;
    }
    inSubset_ = false;
  }

  void beginDeclaration() {
    st_ = St::Declaration;
    token_.clear();
    element_.clear();
    elementNamed_ = false;
    parameter_ = external_ = valueSeen_ = false;
    declLine_ = line_;
  }

  bool declaration(std::uint32_t c) {
    if (c == '"' || c == '\'') {
      endToken();
      quote(c, St::Declaration);
      // Added to every tag of its element, where they cost the square of their number.
      if (kind_ == Kind::AttributeList && ++watch_.defaults_[element_] > watch_.maxDefaults_)
        return fail(declLine_, Reason(Why::TooManyDefaults, {watch_.maxDefaults_}));
      // An entity's value (an external one names a file, never read).
      if (kind_ == Kind::Entity && !valueSeen_ && !external_) {
        capturing_ = true;
        literal_.clear();
        ref_.clear();
      }
      valueSeen_ = true;
    } else if (c == '>') {
      st_ = St::Subset;
    } else if (kind_ == Kind::Entity && !valueSeen_) {
      if (isSpace(c))
        endToken();
      else if (token_.size() < 8)
        token_.push_back(c < 0x80 ? static_cast<char>(c) : '\x80');
    } else if (kind_ == Kind::AttributeList && !elementNamed_) {
      // The element's name, its first 256 characters (past ASCII all alike): names told
      // apart less finely only count together.
      if (!isSpace(c) && element_.size() < 256)
        element_.push_back(c < 0x80 ? static_cast<char>(c) : '\x80');
      else if (isSpace(c) && !element_.empty())
        elementNamed_ = true;
    }
    return true;
  }
  void endToken() {
    if (token_ == "%") parameter_ = true;
    if (token_ == "SYSTEM" || token_ == "PUBLIC") external_ = true;
    token_.clear();
  }

  // An entity value's characters, its character references replaced as the parser does when
  // it declares the entity (references to other entities stay, and are read in their own
  // entity's text).
  void capture(std::uint32_t c) {
    const char ch = c < 0x80 ? static_cast<char>(c) : '\x80';
    if (ref_.empty()) {
      if (ch == '&')
        ref_ = "&";
      else
        literal_.push_back(ch);
      return;
    }
    if (ch == '&') {
      literal_ += ref_;
      ref_ = "&";
      return;
    }
    ref_.push_back(ch);
    if (ch == ';') {
      literal_ += characterReference(ref_);
      ref_.clear();
    } else if (ref_.size() > 12) {
      literal_ += ref_;
      ref_.clear();
    }
  }
  // "&#60;" as "<", "&#x3C;" as "<", a character past ASCII as a letter; an entity's
  // reference as it stands.
  static std::string characterReference(const std::string& ref) {
    if (ref.size() < 4 || ref[1] != '#') return ref;
    const bool hex = ref[2] == 'x';
    unsigned long code = 0;
    for (std::size_t i = hex ? 3 : 2; i + 1 < ref.size(); ++i) {
      const char d = ref[i];
      int v;
      if (d >= '0' && d <= '9')
        v = d - '0';
      else if (hex && d >= 'a' && d <= 'f')
        v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F')
        v = d - 'A' + 10;
      else
        return ref;
      code = code * (hex ? 16 : 10) + static_cast<unsigned long>(v);
      if (code > 0x10FFFF) return ref;
    }
    return std::string(1, code < 0x80 ? static_cast<char>(code) : '\x80');
  }

  bool literalEnded() {
    capturing_ = false;
    literal_ += ref_;
    if (depth_ >= kMaxEntityDepth) return true;
    MarkupLexer inner(watch_, parameter_ ? Mode::Declarations : Mode::Content, depth_ + 1,
                      declLine_);
    const std::string text = std::move(literal_);
    literal_.clear();
    for (const char ch : text)
      if (!inner.put(static_cast<unsigned char>(ch))) return false;
    return true;
  }

  bool fail(int line, Reason why) {
    if (watch_.reason_.empty()) {
      watch_.reason_ = std::move(why);
      watch_.faultLine_ = line;
    }
    return false;
  }

  MarkupWatch& watch_;
  int depth_;
  int line_;
  bool counting_;
  St st_;
  St back_ = St::Text;        // where a comment or processing instruction returns to
  St afterQuote_ = St::Text;  // where a quoted text returns to
  std::uint32_t quote_ = 0;
  int marks_ = 0;  // the '-', ']' or '?' just passed, for the ends "-->", "]]>", "?>"
  std::string bang_;
  bool inSubset_ = false;
  std::size_t attributes_ = 0;
  std::size_t namespaces_ = 0;       // declared by the tag under way
  std::size_t inScope_ = 0;          // declared by the open elements
  std::vector<std::size_t> scopes_;  // declared by each open element
  std::uint32_t lastInTag_ = 0;      // the tag's last character before ">"
  int xmlnsAt_ = 0;                  // characters of "xmlns" just passed
  int tagLine_ = 0;
  Kind kind_ = Kind::Other;
  std::string token_;
  std::string element_;        // an attribute list's element
  bool elementNamed_ = false;
  bool parameter_ = false, external_ = false, valueSeen_ = false, capturing_ = false;
  int declLine_ = 0;
  std::string literal_, ref_;
};

MarkupWatch::MarkupWatch(std::size_t attributes, std::size_t defaults, std::size_t namespaces)
    : maxAttributes_(attributes), maxDefaults_(defaults), maxNamespaces_(namespaces) {}
MarkupWatch::~MarkupWatch() = default;

std::size_t MarkupWatch::feed(const char* bytes, std::size_t n) {
  if (!reason_.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t passed = 0;
  if (units_ == Units::Undecided) {
    const std::size_t take = std::min(n, 4 - head_.size());
    head_.append(bytes, take);
    p += take;
    n -= take;
    if (head_.size() < 4) return take;
    // The first bytes are the parser's too before anything after them.
    if (decide() < 4) return 0;
    passed = take;
  }
  return passed + units(p, n);
}

std::size_t MarkupWatch::decide() {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(head_[i]); };
  units_ = Units::Bytes;
  if (b(0) == 0xFF && b(1) == 0xFE)
    units_ = Units::Utf16Le;
  else if (b(0) == 0xFE && b(1) == 0xFF)
    units_ = Units::Utf16Be;
  const std::string_view h(head_);
  if (h == std::string_view("<\0?\0", 4)) units_ = Units::Utf16Le;
  if (h == std::string_view("\0<\0?", 4)) units_ = Units::Utf16Be;
  // UCS-4 and EBCDIC: no markup this can follow, and files no one writes any more.
  if (h == std::string_view("\0\0\0<", 4) || h == std::string_view("<\0\0\0", 4) ||
      h == std::string_view("\0\0\xFE\xFF", 4) || h == std::string_view("\xFF\xFE\0\0", 4) ||
      h == "\x4C\x6F\xA7\x94")
    units_ = Units::Unknown;
  if (units_ != Units::Unknown)
    lexer_ = std::make_unique<MarkupLexer>(*this, MarkupLexer::Mode::Document, 0, 1);
  const std::string head = std::move(head_);
  head_.clear();
  return units(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

std::size_t MarkupWatch::units(const unsigned char* p, std::size_t n) {
  if (!lexer_ || n == 0) return n;
  if (units_ == Units::Bytes) return lexer_->putBytes(p, n);
  const bool little = units_ == Units::Utf16Le;
  for (std::size_t i = 0; i < n; ++i) {
    if (oddByte_ < 0) {
      oddByte_ = p[i];
      continue;
    }
    const unsigned first = static_cast<unsigned>(oddByte_), second = p[i];
    oddByte_ = -1;
    if (!lexer_->put(little ? first | second << 8 : first << 8 | second)) return i > 0 ? i - 1 : 0;
  }
  return n;
}

}  // namespace osmerin
