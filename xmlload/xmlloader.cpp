#include "xmlloader.h"

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "codepages.h"
#include "loadbounds.h"
#include "platform.h"
#include "readahead.h"
#include "splitreading.h"

namespace osmerin {

namespace {

// Nothing outside the file itself is ever read: no DTD, no external entity, no URL.
xmlParserInputPtr refuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }
void ignoreGenericError(void*, const char*, ...) {}

// What the code-page decoders met during the parse running on this thread. libxml2 gives
// a decoder no context of its own, and reports its faults without place or bytes.
struct DecodeWatch {
  xmlParserCtxtPtr ctxt = nullptr;
  const CodePage* codePage = nullptr;  // set by the decoder's first call
  std::string label;                   // the encoding as the file names it
  int baseLine = 0;                    // the parser's line where decoding began
  std::size_t newlines = 0;            // line feeds decoded so far
  int pendingLead = -1;                // a lead byte left waiting at the end of the input
  int faultLine = 0;
  Reason fault;

  int line() const { return baseLine + static_cast<int>(newlines); }
};
thread_local DecodeWatch* tlWatch = nullptr;

template <const CodePage& CP>
int decodeInput(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  const Decoded d = DecodeToUtf8(CP, in, static_cast<std::size_t>(*inlen), out,
                                 static_cast<std::size_t>(*outlen));
  *inlen = static_cast<int>(d.consumed);
  *outlen = static_cast<int>(d.written);
  if (DecodeWatch* w = tlWatch) {
    if (!w->codePage) {
      w->codePage = &CP;
      if (w->ctxt && w->ctxt->input) {
        w->baseLine = w->ctxt->input->line;
        if (w->ctxt->input->encoding)
          w->label = reinterpret_cast<const char*>(w->ctxt->input->encoding);
      }
      if (w->label.empty()) w->label = "CP" + std::to_string(CP.number);
    }
    w->newlines += d.newlines;
    w->pendingLead = d.status == Decoded::Incomplete ? in[d.consumed] : -1;
    if (d.status == Decoded::Invalid && w->fault.empty()) {
      const unsigned char* bad = in + d.consumed;
      const bool pair = CP.single[bad[0] - 0x80] == kLeadByte;
      w->faultLine = w->line();
      w->fault = pair ? Reason(Why::InvalidBytes, {bad[0], bad[1], std::uint64_t(CP.number)}, {w->label})
                      : Reason(Why::InvalidByte, {bad[0], std::uint64_t(CP.number)}, {w->label});
    }
  }
  return d.status == Decoded::Invalid ? -2 : static_cast<int>(d.written);
}

template <const CodePage& CP>
void registerCodePage() {
  const std::string name = "CP" + std::to_string(CP.number);
  xmlNewCharEncodingHandler(name.c_str(), decodeInput<CP>, nullptr);
  for (const CodePageLabel& l : codePageLabels())
    if (l.codePage == &CP && strcasecmp(l.label, name.c_str()) != 0)
      xmlAddEncodingAlias(name.c_str(), l.label);
}

void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternal);
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    // Files written on Windows mean its code pages by these labels: handlers registered
    // here come before the standard converters.
    registerCodePage<kWindows932>();
    registerCodePage<kWindows936>();
    registerCodePage<kWindows949>();
    registerCodePage<kWindows950>();
  });
  // libxml2 keeps where its generic errors go per thread: every thread that parses is told.
  xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && isXmlSpace(s.back())) s.pop_back();
  return s;
}

// A bound the load met, or a rule of its own that the file breaks: the load stops with
// `reason`.
class Refusal : public ReasonError {
 public:
  Refusal(Reason reason, LoadError::Kind kind, int line = 0)
      : ReasonError(std::move(reason)), kind(kind), line(line) {}
  LoadError::Kind kind;
  int line;  // 0: the parser's line where it stopped
};

// Where the builder puts its nodes: the tree, for the window and the tree commands.
class TreeStore {
 public:
  using Id = NodeId;
  using Label = LabelRef;
  static constexpr Id kNone = kNoNode;
  // The longest text the store keeps; a longer one is refused, unless the rules leave it out.
  static constexpr std::size_t kMaxText = NodeTree::kMaxLabelBytes;
  TreeStore(NodeTree& tree, const MachineBound& memory)
      : tree_(tree), memory_(memory), recent_(kRecent) {}
  Label storeName(std::string_view name) { return tree_.storeLabel(name); }
  Label storeLabel(std::string_view text) {
    grown(kLabelBytes + text.size());
    return tree_.storeLabel(text);
  }
  // Values repeat (a department, a city, a fixed remark): a value equal to one met lately
  // in an element of the same name shares that one's label instead of a copy of its own.
  // A small table of recent values by text and name; a miss stores the text and takes the
  // slot, so the cost is one hash and at most one comparison a value. Values of a name that
  // hardly repeat (an ID, a phone number) skip the table for a while: they would only cost a
  // look-up and push out the values that do.
  Label valueLabel(std::string_view text, Id parent) {
    const std::uint32_t name = parent == kNone ? 0 : tree_.labelRef(parent).lo;
    NameStat& st = nameStats_[name & (kNameStats - 1)];
    if (st.name != name) st = {name, 0, 0, 0};
    if (st.skip > 0) {
      --st.skip;
      return storeLabel(text);
    }
    const std::uint64_t h = hashText(text) ^ (name * 0x9E3779B97F4A7C15ull);
    Recent& r = recent_[(h >> 40) & (kRecent - 1)];
    const bool found = r.hash == h && r.size == text.size() && sameBytes(r.text, text);
    if (++st.tries == kTrial) {
      if (st.hits + found < kTrial / 16) st.skip = kSkip;
      st.tries = st.hits = 0;
    } else {
      st.hits += found;
    }
    if (found) return r.label;
    const LabelRef label = storeLabel(text);
    r = {h, tree_.labelText(label).data(), label, static_cast<std::uint32_t>(text.size())};
    return label;
  }
  void releaseLabels() {}
  // `element` false: a node that stands for no element (see NodeTree::noteNonElement).
  Id appendChild(Id parent, Label label, Role role, bool element = true) {
    grown(kNodeBytes);
    const Id id = tree_.appendChild(parent, label, role);
    if (!element) tree_.noteNonElement(id);
    return id;
  }
  void finish(Id) {}
  void leftOutText(Id element, TextLeftOut why) { tree_.noteLeftOutText(element, why); }
  void skippedMember(const SkippedMember& m) { tree_.noteSkippedMember(m); }
  Role role(Id id) const { return tree_.role(id); }
  void setRole(Id id, Role r) { tree_.setRole(id, r); }
  std::string_view label(Id id) const { return tree_.label(id); }

 private:
  // Eight bytes at a time: the table only needs texts told apart well enough.
  static std::uint64_t hashText(std::string_view t) {
    const char* p = t.data();
    std::size_t n = t.size();
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    // The last 0-7 bytes without a call: two loads that may overlap (the length is mixed in).
    std::uint64_t w = 0;
    if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      w = (std::uint64_t{a} << 32) | b;
    } else if (n > 0) {
      w = static_cast<unsigned char>(p[0]) |
          (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
          (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
  }
  // `a` holds at least t.size() bytes; short texts are compared in line, a word or two at a
  // time (the loads may overlap, never pass the end).
  static bool sameBytes(const char* a, std::string_view t) {
    const char* b = t.data();
    const std::size_t n = t.size();
    if (n > 16) return std::memcmp(a, b, n) == 0;
    auto load8 = [](const char* p) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    };
    auto load4 = [](const char* p) {
      std::uint32_t w;
      std::memcpy(&w, p, 4);
      return w;
    };
    if (n >= 8) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  // The text's bytes in the tree, which stay put, so that a hit costs no look-up of them.
  struct Recent {
    std::uint64_t hash = 0;
    const char* text = nullptr;
    LabelRef label;
    std::uint32_t size = 0;
  };
  static_assert(sizeof(LabelRef) == 8);
  static constexpr std::size_t kRecent = std::size_t{1} << 13;  // 192 KiB
  // Per name (by its label's number, a few names to a slot): of the last kTrial values, how
  // many were found; under one in 16, the next kSkip values are not looked up.
  struct NameStat {
    std::uint32_t name = ~std::uint32_t{0};
    std::uint32_t tries = 0, hits = 0, skip = 0;
  };
  static constexpr std::size_t kNameStats = 1024;
  static constexpr std::uint32_t kTrial = 256, kSkip = 4096;

  // The tree's memory is weighed now and then (at every 4 MiB it may have grown by), against
  // the bound for this machine: a file that expands beyond it (a compression bomb, say) is
  // refused before the machine runs out.
  static constexpr std::uint64_t kNodeBytes = 20;
  static constexpr std::uint64_t kLabelBytes = 8;  // a stored label's place, beside its bytes
  static constexpr std::uint64_t kWeighEvery = std::uint64_t{4} << 20;
  // Called for every node and label: the weighing itself stays out of line.
  void grown(std::uint64_t bytes) {
    if ((sinceWeighed_ += bytes) >= kWeighEvery) weigh();
  }
  void weigh() {
    sinceWeighed_ = 0;
    if (tree_.memoryUsed() > memory_.bytes)
      throw Refusal(
          memory_.fromEnvironment
              ? Reason(Why::TreeMemory, {memory_.bytes}, {memory_.variable})
              : Reason(Why::TreeMemoryOfMachine, {memory_.bytes, memory_.basis},
                       {memory_.variable}),
          LoadError::Kind::Memory);
  }

  NodeTree& tree_;
  MachineBound memory_;
  std::uint64_t sinceWeighed_ = 0;
  std::vector<Recent> recent_;
  std::vector<NameStat> nameStats_ = std::vector<NameStat>(kNameStats);
};

// Where the builder puts its nodes when no tree is kept: only the open nodes are held, and
// each node is handed to the observer as it starts and, with its final role, as it ends.
// A node's id is its depth among the open nodes (the builder only asks about open nodes); a
// value, which ends as soon as it starts, holds no place among them.
class StreamStore {
 public:
  using Id = std::uint64_t;
  // Texts of any length are passed on.
  static constexpr std::size_t kMaxText = ~std::size_t{0};
  struct Label {
    std::uint32_t name = kNoName;  // a name's number, or kNoName for a text
    // The text in the scratch, unless `text` is set; as long as the text is (a value may
    // pass 4 GiB, and whatever holds it afterwards says whether it can).
    std::size_t offset = 0, size = 0;
    const char* text = nullptr;  // a value's text, valid while the value is added
    std::string* own = nullptr;  // the builder's string that holds it, which may be taken
  };
  static constexpr Id kNone = ~Id{0};
  static constexpr Id kValue = ~Id{0} - 1;

  StreamStore(StreamContext& context, NodeObserver& observer)
      : context_(context), observer_(observer) {}

  Label storeName(std::string_view name) { return {context_.nameNumber(name), 0, 0}; }
  Label storeLabel(std::string_view text) {
    Label l{kNoName, scratch_.size(), text.size()};
    scratch_.append(text);
    return l;
  }
  // A value ends as soon as it starts: its text needs no copy, and when it is the first child
  // of its parent (whose entry it becomes) its string changes hands with the parent's.
  Label valueLabel(std::string& text, Id) {
    return {kNoName, 0, text.size(), text.data(), &text};
  }
  // The builder holds no scratch label any more.
  void releaseLabels() {
    if (!scratch_.empty()) scratch_.clear();
  }

  Id appendChild(Id parent, Label label, Role role, bool element = true) {
    (void)parent;  // always the innermost open node: orders of creation are pre-order
    Frame* up = depth_ ? frames_[depth_ - 1].get() : nullptr;
    if (role == Role::Value) {
      std::string_view text;
      if (label.own && up && !up->hasChild) {
        up->hasChild = true;
        up->firstOwn.swap(*label.own);
        up->first = &up->firstOwn;
        text = up->firstOwn;
      } else {
        text = label.text ? std::string_view(label.text, label.size)
                          : std::string_view(scratch_).substr(label.offset, label.size);
        firstChildIs(up, label, text);
      }
      value_ = StreamNode{context_.nextOrder++, role, text, kNoName, element};
      return kValue;
    }
    if (depth_ == frames_.size()) frames_.push_back(std::make_unique<Frame>());
    Frame& f = *frames_[depth_++];
    std::string_view text;
    if (label.name != kNoName) {
      text = context_.nameText(label.name);
    } else {
      f.ownText.assign(scratch_, label.offset, label.size);
      text = f.ownText;
    }
    f.node = StreamNode{context_.nextOrder++, role, text, label.name, element};
    f.hasChild = false;
    firstChildIs(up, label, text);
    observer_.opened(f.node, up ? &up->node : nullptr);
    return depth_ - 1;
  }
  void finish(Id id) {
    if (id == kValue) {
      const Frame* up = depth_ ? frames_[depth_ - 1].get() : nullptr;
      observer_.value(value_, up ? &up->node : nullptr);
      return;
    }
    Frame& f = *frames_[--depth_];
    Frame* up = depth_ ? frames_[depth_ - 1].get() : nullptr;
    observer_.finished(f.node, up ? &up->node : nullptr, f.hasChild ? f.first : nullptr);
  }
  // A text of the innermost open node that the load leaves out.
  void leftOutText(Id, TextLeftOut why) {
    const Frame& f = *frames_[depth_ - 1];
    observer_.leftOutText(f.node, depth_ > 1 ? &frames_[depth_ - 2]->node : nullptr, why);
  }
  void skippedMember(const SkippedMember& m) { observer_.skippedMember(m); }
  Role role(Id id) const { return frames_[id]->node.role; }
  void setRole(Id id, Role r) { frames_[id]->node.role = r; }
  std::string_view label(Id id) const { return frames_[id]->node.label; }

 private:
  struct Frame {
    StreamNode node;
    std::string ownText;  // the label, when it is no name (scratch text does not last)
    bool hasChild = false;
    const std::string* first = nullptr;  // the first child's label, once there is one
    std::string firstOwn;  // that label, unless it is a name's (which lasts)
  };
  // The first child of `up`, when it has none yet, is labelled `text`.
  void firstChildIs(Frame* up, const Label& label, std::string_view text) {
    if (!up || up->hasChild) return;
    up->hasChild = true;
    if (label.name != kNoName) {
      up->first = &context_.nameString(label.name);
    } else {
      up->firstOwn.assign(text);
      up->first = &up->firstOwn;
    }
  }

  StreamContext& context_;
  NodeObserver& observer_;
  // Open nodes, outermost first; slots are reused, and each stays put (views point into it).
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t depth_ = 0;
  StreamNode value_;  // the value being added
  std::string scratch_;
};

// Builds the nodes from the parser's events and applies the role rules as they go; the same
// rules whether the nodes go into the tree or are only passed on.
template <class Store>
class Builder {
 public:
  using Id = typename Store::Id;
  using Label = typename Store::Label;
  static constexpr Id kNone = Store::kNone;

  // `hasS`/`sRole`: the node the load is attached under, if any, and its role; `hasG`/
  // `gRole`: the one above that.
  Builder(Store& tree, const LoadOptions& options, bool hasS = false, Role sRole = Role::Element,
          bool hasG = false, Role gRole = Role::Element)
      : tree_(tree),
        attributes_(options.attributes),
        nested_(options.nested),
        keepSlashes_(options.keepSlashes),
        hasS_(hasS),
        hasG_(hasG),
        sRole_(sRole),
        gRole_(gRole) {}

  xmlParserCtxtPtr ctxt = nullptr;
  Reason failure;  // a fault of ours (out of memory, say) that stopped the parse
  LoadError::Kind failureKind = LoadError::Kind::Content;
  int failureLine = 0;  // where it stopped, when that is known
  // The first error the parser reported: the later ones follow from it.
  int errorLine = 0;
  int errorColumn = 0;
  int errorCode = 0;
  std::string errorText;
  bool stopped = false;  // at a fatal fault, which a parser stopped there may not count
  int nulColumn = 0;  // the first error stands at a NUL character, in this column

  // The document's own input (entities' texts are parsed from inputs and contexts of their own).
  xmlParserInputPtr documentInput() const {
    return ctxt && ctxt->inputNr > 0 ? ctxt->inputTab[0] : nullptr;
  }
  int documentLine() const {
    const xmlParserInputPtr in = documentInput();
    return in ? in->line : 0;
  }

  void startDocument() {
    // The declaration has been read by now; the context remembers whether there was one.
    if (ctxt->standalone != -1) openNonElement("xml", true);
  }
  // `attributes` holds five pointers per attribute: local name, prefix, URI, value, its end.
  void startElement(const xmlChar* local, const xmlChar* prefix, int nbAttributes,
                    const xmlChar** attributes) {
    flushText();
    settleAsRecord();
    release();
    // Elements opened inside entities' texts count too: libxml2 counts those apart.
    if (open_.size() >= static_cast<std::size_t>(kMaxNestingDepth))
      throw Refusal(
          Reason(Why::NestedTooDeep, {static_cast<std::uint64_t>(kMaxNestingDepth)}),
          LoadError::Kind::Content, documentLine());
    push(append(nameByAddress(elementNames_, local, prefix, ""), Role::Element));
    if (attributes_ && nbAttributes > 0) holdAttributes(nbAttributes, attributes);
  }
  void endElement() {
    flushText();
    settleAsRecord();
    closeElement();
    release();
  }
  void characters(const xmlChar* ch, int len) {
    const std::string_view chunk(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
    // Most texts are the white space between tags, which makes no node: a short one that
    // begins a text waits in blank_, copied as it is checked, and is only needed should more
    // of the same text follow.
    if (text_.empty() && blankSize_ == 0 && !overflow_.on && chunk.size() <= sizeof blank_) {
      std::size_t i = 0;
      for (; i < chunk.size() && isXmlSpace(chunk[i]); ++i) blank_[i] = chunk[i];
      if (i == chunk.size()) {
        blankSize_ = i;
        return;
      }
    }
    if (blankSize_ > 0) {
      text_.assign(blank_, blankSize_);
      blankSize_ = 0;
    }
    if (!overflow_.on && text_.size() + chunk.size() <= Store::kMaxText) {
      text_.append(chunk);
      return;
    }
    // Longer than a label can be: only whether the text is white space or holds "//" is still
    // needed (see flushText), so its bytes are not kept.
    if (!overflow_.on) {
      overflow_ = {true, text_.find("//") != std::string::npos, false,
                   !text_.empty() && text_.back() == '/'};
      overflow_.solid =
          std::any_of(text_.begin(), text_.end(), [](char c) { return !isXmlSpace(c); });
      text_.clear();
    }
    for (const char c : chunk) {
      if (c == '/' && overflow_.lastSlash) overflow_.slashes = true;
      overflow_.lastSlash = c == '/';
      if (!isXmlSpace(c)) overflow_.solid = true;
    }
  }
  // Nodes without children of their own: comments, PIs, CDATA sections, the doctype.
  void leaf(const char* name, bool doctype = false) {
    if (ctxt->inSubset && !doctype) return;  // comments and PIs inside the DTD are not nodes
    flushText();
    settleAsRecord();
    openLeaf(name);
  }
  // A CDATA section: its node shows without its text, which the import names as left out.
  void cdata(const xmlChar* text, int len) {
    flushText();
    settleAsRecord();
    const char* t = reinterpret_cast<const char*>(text);
    if (!open_.empty() && std::any_of(t, t + len, [](char c) { return !isXmlSpace(c); }))
      tree_.leftOutText(open_.back(), TextLeftOut::Cdata);
    openLeaf("#cdata-section");
  }
  void openLeaf(const char* name) {
    openNonElement(name, false);
    closeElement();
    release();
  }

  void finishText() { flushText(); }

  // libxml2 turns each white space character of an entity's replacement text into a space
  // where the entity stands in an attribute value, also the line break that a character
  // reference in that text stands for, which the value keeps. So in an attribute value (a DTD
  // default included) such an entity is given in a copy whose references to tab, line feed and
  // carriage return are marks that nothing else in a value can be (they are no XML
  // characters), and the attribute's value gets the characters back (see holdAttributes).
  //
  // Every reference comes here before its text is parsed: the text that entities expand to is
  // weighed here against the bound, and the references to external entities, whose text is
  // never read, are noted where they stand.
  xmlEntityPtr entity(xmlParserCtxtPtr c, const xmlChar* name) {
    xmlEntityPtr e = xmlSAX2GetEntity(c, name);
    if (!e) return e;
    if (e->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY) {
      if (c->instate == XML_PARSER_CONTENT && !open_.empty())
        tree_.leftOutText(open_.back(), TextLeftOut::ExternalEntity);
      return e;
    }
    if (e->etype == XML_INTERNAL_GENERAL_ENTITY)
      weighExpansion(static_cast<std::uint64_t>(e->length));
    if (!attributes_ || c->instate != XML_PARSER_ATTRIBUTE_VALUE ||
        e->etype != XML_INTERNAL_GENERAL_ENTITY || !e->content ||
        !std::strstr(reinterpret_cast<const char*>(e->content), "&#"))
      return e;
    if (!marked_) {
      marked_.reset(xmlNewDoc(nullptr));
      if (!marked_ || !xmlCreateIntSubset(marked_.get(), BAD_CAST "marks", nullptr, nullptr)) {
        marked_.reset();
        return e;
      }
    }
    if (xmlEntityPtr m = xmlGetDocEntity(marked_.get(), name);
        m && m->etype == XML_INTERNAL_GENERAL_ENTITY)
      return m;
    const std::string text = markWhiteSpaceReferences(reinterpret_cast<const char*>(e->content));
    xmlEntityPtr m = xmlAddDocEntity(marked_.get(), name, XML_INTERNAL_GENERAL_ENTITY, nullptr,
                                     nullptr, BAD_CAST text.c_str());
    return m ? m : e;
  }

  // An entity whose text is `bytes` long is expanded: past the bound, the load stops.
  void weighExpansion(std::uint64_t bytes) {
    expanded_ += bytes;
    const xmlParserInputPtr in = documentInput();
    const std::uint64_t read = in ? static_cast<std::uint64_t>(in->consumed) +
                                        static_cast<std::uint64_t>(in->cur - in->base)
                                  : 0;
    const std::uint64_t bound = kEntityExpansionFloor + kEntityExpansionFactor * read;
    if (expanded_ <= bound) return;
    throw Refusal(Reason(Why::EntityExpansion,
                         {bound, read, kEntityExpansionFloor, kEntityExpansionFactor}),
                  LoadError::Kind::Content, documentLine());
  }

  std::vector<Id> tops;  // the document's top-level nodes, in document order
  bool hasS() const { return hasS_; }
  Role sRole() const { return sRole_; }
  Role gRole() const { return gRole_; }
  std::size_t added() const { return added_; }
  // The elements that have become records so far, for the progress report.
  std::uint64_t records() const { return records_; }

 private:
  Label internName(std::string_view name) {
    auto it = names_.find(std::string(name));
    if (it != names_.end()) return it->second;
    Label r = tree_.storeName(name);
    names_.emplace(std::string(name), r);
    return r;
  }

  // Element and attribute names come from the parser's dictionary, where a name keeps one
  // address for the whole parse: they are looked up by address, without hashing or
  // comparing their bytes.
  struct NameSlot {
    const xmlChar* local = nullptr;
    const xmlChar* prefix = nullptr;
    Label label;
  };
  struct AddressedNames {
    std::vector<NameSlot> slots;
    std::size_t used = 0;
  };
  static std::size_t slotOf(const AddressedNames& t, const xmlChar* local, const xmlChar* prefix) {
    const std::uint64_t h = (reinterpret_cast<std::uintptr_t>(local) ^
                             (reinterpret_cast<std::uintptr_t>(prefix) << 7)) *
                            0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 32) & (t.slots.size() - 1);
  }
  static void insertAddressed(AddressedNames& t, const NameSlot& s) {
    std::size_t i = slotOf(t, s.local, s.prefix);
    while (t.slots[i].local) i = (i + 1) & (t.slots.size() - 1);
    t.slots[i] = s;
    ++t.used;
  }
  // The label `lead` + the qualified name.
  Label nameByAddress(AddressedNames& t, const xmlChar* local, const xmlChar* prefix,
                      const char* lead) {
    if (!t.slots.empty()) {
      for (std::size_t i = slotOf(t, local, prefix); t.slots[i].local;
           i = (i + 1) & (t.slots.size() - 1))
        if (t.slots[i].local == local && t.slots[i].prefix == prefix) return t.slots[i].label;
    }
    const Label label = internName(lead + qualifiedName(local, prefix));
    if (2 * (t.used + 1) > t.slots.size()) {  // keep the table at most half full
      std::vector<NameSlot> old(std::max<std::size_t>(64, t.slots.size() * 2));
      old.swap(t.slots);
      t.used = 0;
      for (const NameSlot& s : old)
        if (s.local) insertAddressed(t, s);
    }
    insertAddressed(t, {local, prefix, label});
    return label;
  }
  static std::string qualifiedName(const xmlChar* local, const xmlChar* prefix) {
    std::string name;
    if (prefix) {
      name = reinterpret_cast<const char*>(prefix);
      name += ':';
    }
    name += reinterpret_cast<const char*>(local);
    return name;
  }

  // The attribute rules. An element's attributes wait until its first content: text makes it
  // a field, and they join the record above it as "element@name" columns right after it;
  // anything else (a child, or its end) makes it a record, a table whose first columns they
  // are, labelled "@name". The decision needs nothing after that first content, so a reader
  // that does not keep the tree can make it the same way.
  struct HeldAttribute {
    Label name;  // "@name"
    const xmlChar* local;
    const xmlChar* prefix;
    Label value;
  };
  void holdAttributes(int count, const xmlChar** a) {
    // Defaulted attributes (declared in the file's own DTD) come last; they are data the
    // file gives every such element, so they are kept like the others.
    for (int i = 0; i < count; ++i, a += 5) {
      const std::size_t length = static_cast<std::size_t>(a[4] - a[3]);
      std::string_view value(reinterpret_cast<const char*>(a[3]), length);
      std::string unmarked;
      if (marked_) value = unmarked = unmarkWhiteSpace(value);
      held_.push_back({nameByAddress(attributeNames_, a[0], a[1], "@"), a[0], a[1],
                       tree_.storeLabel(value)});
    }
  }
  // The marks of entity(): tab, line feed and carriage return as bytes 1, 2 and 3.
  static std::string markWhiteSpaceReferences(const char* text) {
    auto digit = [](char c, bool hex) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    std::string out;
    for (const char* p = text; *p;) {
      if (p[0] == '&' && p[1] == '#') {
        const bool hex = p[2] == 'x';
        const char* q = p + (hex ? 3 : 2);
        const char* digits = q;
        unsigned long value = 0;
        for (int d; (d = digit(*q, hex)) >= 0; ++q)
          if (value < 0x110000) value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        if (q != digits && *q == ';' && (value == 9 || value == 10 || value == 13)) {
          out += value == 9 ? '\x01' : value == 10 ? '\x02' : '\x03';
          p = q + 1;
          continue;
        }
      }
      out += *p++;
    }
    return out;
  }
  static std::string unmarkWhiteSpace(std::string_view value) {
    std::string out(value);
    for (char& c : out)
      if (c == '\x01') c = '\t';
      else if (c == '\x02') c = '\n';
      else if (c == '\x03') c = '\r';
    return out;
  }
  // A column holding `value` as the last child of `parent` (kNone: at the top level).
  void addField(Id parent, Label name, Label value) {
    const Id column = tree_.appendChild(parent, name, Role::Column);
    if (parent == kNone) tops.push_back(column);
    tree_.finish(tree_.appendChild(column, value, Role::Value));
    tree_.finish(column);
    added_ += 2;
  }
  // Called at every event: the check stays in line, the rest out of it.
  void settleAsRecord() {
    if (!held_.empty()) placeHeldInRecord();
  }
  [[gnu::noinline]] void placeHeldInRecord() {
    const Id record = open_.back();
    if (tree_.role(record) != Role::Table) ++records_;
    tree_.setRole(record, Role::Table);
    flags_.back().isRecord = true;
    for (const HeldAttribute& a : held_) addField(record, a.name, a.value);
    held_.clear();
  }
  void settleAsField() {
    const Id field = open_.back();
    if (open_.size() < 2 && !hasS_) {
      // No record above it: the attributes stay under their element, where the import names
      // them among the values that fit no table.
      for (const HeldAttribute& a : held_) addField(field, a.name, a.value);
    } else {
      // They follow the field among the record's children, so they are added once the
      // field has ended: nodes then come in the order in which the tree lists them.
      const std::string prefix = std::string(tree_.label(field)) + '@';
      for (const HeldAttribute& a : held_)
        afterField_.push_back(
            {open_.size(), internName(prefix + qualifiedName(a.local, a.prefix)), a.value});
    }
    held_.clear();
  }
  // Scratch labels may go once no attribute waits for its place.
  void release() {
    if (held_.empty() && afterField_.empty()) tree_.releaseLabels();
  }

  Id append(Label label, Role role, bool element = true) {
    Id parent = open_.empty() ? kNone : open_.back();
    Id id = tree_.appendChild(parent, label, role, element);
    if (open_.empty()) tops.push_back(id);
    ++added_;
    return id;
  }

  void push(Id element) {
    open_.push_back(element);
    flags_.push_back({});
  }

  // A node for what is no element: the declaration, a DOCTYPE, a PI, a comment, CDATA.
  void openNonElement(std::string_view name, bool closeAtOnce) {
    push(append(internName(name), Role::Element, false));
    if (closeAtOnce) closeElement();
  }

  // The end rule: a node whose parent is a table by now is a column; a record stays a table.
  // In the nested mode every record stays a table, and an element that holds records (a
  // wrapper, or a field whose first child is a record) is no column: it would only hold a
  // record's name. In the attributes mode a record turns a record inside it into a column only
  // where the rules without attributes would (the parent is a table by them too, at this
  // point), so that attributes never make a column of a record those rules keep as a table.
  void closeElement() {
    Id n = open_.back();
    const bool record = flags_.back().isRecord;
    const bool holdsRecord = flags_.back().holdsRecord;
    const std::size_t depth = open_.size();
    open_.pop_back();
    flags_.pop_back();
    if (!record) {
      bool parentIsTable = false, parentPlainTable = true;
      if (!open_.empty()) {
        parentIsTable = tree_.role(open_.back()) == Role::Table;
        parentPlainTable = flags_.back().plainTable;
      } else {
        parentIsTable = hasS_ && sRole_ == Role::Table;
      }
      if (parentIsTable) {
        const Role own = tree_.role(n);
        bool toColumn = true;
        if (nested_)
          toColumn = own != Role::Table && !holdsRecord;
        else if (attributes_ && own == Role::Table && !parentPlainTable)
          toColumn = false;
        if (toColumn) tree_.setRole(n, Role::Column);
      }
    }
    if (nested_ && !open_.empty() && (holdsRecord || tree_.role(n) == Role::Table))
      flags_.back().holdsRecord = true;
    tree_.finish(n);
    if (!afterField_.empty() && afterField_.back().depth == depth) {
      std::size_t first = afterField_.size();
      while (first > 0 && afterField_[first - 1].depth == depth) --first;
      const Id record = open_.empty() ? kNone : open_.back();
      for (std::size_t i = first; i < afterField_.size(); ++i)
        addField(record, afterField_[i].name, afterField_[i].value);
      afterField_.resize(first);
    }
  }

  // Adjacent character data is one text; text of white space alone is no node.
  void flushText() {
    if (overflow_.on) {
      const Overflow o = overflow_;
      overflow_ = {};
      if (!o.solid) return;
      if (!o.slashes)
        throw TreeFull(TreeFull::Reason::LabelTooLong,
                       "a label longer than 16 MiB cannot be stored");
      if (!open_.empty()) tree_.leftOutText(open_.back(), TextLeftOut::DoubleSlash);
      return;
    }
    blankSize_ = 0;
    if (text_.empty()) return;
    std::size_t i = 0;
    const std::size_t n = text_.size();
    while (i < n && isXmlSpace(text_[i])) ++i;
    if (i < n) {
      if (keepSlashes_ || !holdsDoubleSlash(std::string_view(text_).substr(i)))
        addValue();
      else if (!open_.empty())  // the rule leaves it out of the tree; the import says so
        tree_.leftOutText(open_.back(), TextLeftOut::DoubleSlash);
    }
    text_.clear();
  }

  static bool holdsDoubleSlash(std::string_view t) {
    // Most values are short: looked through in line, without a call.
    if (t.size() <= 24) {
      for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i] == '/' && t[i - 1] == '/') return true;
      return false;
    }
    for (const char* p = t.data(); p + 1 < t.data() + t.size(); ++p) {
      p = static_cast<const char*>(std::memchr(p, '/', t.data() + t.size() - 1 - p));
      if (!p) return false;
      if (p[1] == '/') return true;
    }
    return false;
  }

  void addValue() {
    if (!held_.empty()) settleAsField();
    tree_.finish(
        append(tree_.valueLabel(text_, open_.empty() ? kNone : open_.back()), Role::Value));
    // The value's parent becomes a column and the node above it a table; a record's own text
    // (beside its children) leaves its roles alone. In the nested mode an element's first
    // content decides: a record, or an element that holds records, stays what it is, and a
    // field (its own text came first) makes no record of the field around it.
    if (!open_.empty()) {
      // The roles the rules without attributes (and without the nested mode) give: the text
      // makes its element a field and the one above it a table.
      flags_.back().plainTable = false;
      if (open_.size() >= 2) flags_[open_.size() - 2].plainTable = true;
      if (flags_.back().isRecord) return;
      if (nested_ && (flags_.back().holdsRecord || tree_.role(open_.back()) == Role::Table)) return;
      tree_.setRole(open_.back(), Role::Column);
      if (open_.size() >= 2) {
        const std::size_t up = open_.size() - 2;
        if (!nested_ || tree_.role(open_[up]) != Role::Column) {
          if (tree_.role(open_[up]) != Role::Table) ++records_;
          tree_.setRole(open_[up], Role::Table);
        }
      } else if (hasS_ && (!nested_ || sRole_ != Role::Column)) {
        sRole_ = Role::Table;
      }
    } else if (hasS_) {
      sRole_ = Role::Column;
      if (hasG_) gRole_ = Role::Table;
    }
  }

  // An attribute of a field, waiting for the field's end to join the record.
  struct AfterField {
    std::size_t depth;  // the field's depth
    Label name;         // "field@name"
    Label value;
  };

  Store& tree_;
  bool attributes_;
  bool nested_;
  bool keepSlashes_;
  bool hasS_ = false, hasG_ = false;
  Role sRole_ = Role::Element, gRole_ = Role::Element;
  std::vector<Id> open_;
  struct OpenFlags {
    bool isRecord = false;     // a record by its attributes
    bool holdsRecord = false;  // a record ended inside it (nested mode)
    bool plainTable = false;   // a table by the rules without attributes
  };
  std::vector<OpenFlags> flags_;  // per open element
  std::vector<HeldAttribute> held_;  // of the innermost open element, not placed yet
  std::vector<AfterField> afterField_;
  std::string text_;
  char blank_[64];
  std::size_t blankSize_ = 0;  // white space in blank_ that begins the text under way
  // A text longer than the store keeps: what is known of it, its bytes being let go.
  struct Overflow {
    bool on = false;
    bool slashes = false;    // it holds "//"
    bool solid = false;      // it holds more than white space
    bool lastSlash = false;  // its last byte so far is '/'
  };
  Overflow overflow_;
  std::uint64_t expanded_ = 0;  // bytes of entity texts expanded so far
  std::size_t added_ = 0;
  std::uint64_t records_ = 0;
  std::unordered_map<std::string, Label> names_;
  AddressedNames elementNames_, attributeNames_;
  struct FreeDoc {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
  };
  std::unique_ptr<xmlDoc, FreeDoc> marked_;  // the entities of entity(), once one is needed
};

template <class B>
B& builderOf(void* ctx) {
  auto* c = static_cast<xmlParserCtxtPtr>(ctx);
  return *static_cast<B*>(c->_private);
}

// Why the load stopped, from what a step threw.
Reason stoppedBy(const std::exception& e) {
  if (const auto* full = dynamic_cast<const TreeFull*>(&e)) {
    switch (full->reason()) {
      case TreeFull::Reason::LabelTooLong:
        return Reason(Why::LabelTooLong);
      case TreeFull::Reason::LabelSpace:
        return Reason(Why::TreeTextFull);
      case TreeFull::Reason::Nodes:
        return Reason(Why::TreeNodesFull);
    }
  }
  if (const auto* ours = dynamic_cast<const ReasonError*>(&e))
    return Because(Why::LoadStopped, ours->reason);
  return Reason(Why::LoadStopped, {}, {e.what()});
}

// Callbacks must not let an exception cross libxml2's C frames: what a step threw stops the
// parse instead, with its reason. The handling stays out of line, so that every step's own
// call stays small enough to be inlined.
template <class B>
[[gnu::noinline]] void stopOn(void* ctx, std::exception_ptr thrown) {
  auto* c = static_cast<xmlParserCtxtPtr>(ctx);
  B& b = builderOf<B>(ctx);
  auto stop = [&](Reason reason, LoadError::Kind kind, int line) {
    if (b.failure.empty()) {
      b.failure = std::move(reason);
      b.failureKind = kind;
      b.failureLine = line ? line : b.documentLine();
    }
    // Inside an entity's text `c` is a context of its own: the document's stops as well.
    xmlStopParser(c);
    if (b.ctxt && b.ctxt != c) xmlStopParser(b.ctxt);
  };
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    stop(Reason(Why::TreeOutOfMemory), LoadError::Kind::Memory, 0);
  } catch (const Refusal& e) {
    stop(e.reason, e.kind, e.line);
  } catch (const std::exception& e) {
    stop(stoppedBy(e), LoadError::Kind::Content, 0);
  }
}

template <class B, typename F>
void guarded(void* ctx, F&& f) {
  try {
    f(builderOf<B>(ctx));
  } catch (...) {
    stopOn<B>(ctx, std::current_exception());
  }
}

template <class B>
void onStartDocument(void* ctx) {
  xmlSAX2StartDocument(ctx);
  guarded<B>(ctx, [](B& b) { b.startDocument(); });
}
template <class B>
void onStartElementNs(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int,
                      const xmlChar**, int nbAttributes, int, const xmlChar** attributes) {
  // Namespace declarations come apart from the attributes and are never fields.
  guarded<B>(ctx, [&](B& b) { b.startElement(local, prefix, nbAttributes, attributes); });
}
template <class B>
void onEndElementNs(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  guarded<B>(ctx, [](B& b) { b.endElement(); });
}
template <class B>
void onCharacters(void* ctx, const xmlChar* ch, int len) {
  guarded<B>(ctx, [&](B& b) { b.characters(ch, len); });
}
template <class B>
void onComment(void* ctx, const xmlChar*) {
  guarded<B>(ctx, [](B& b) { b.leaf("#comment"); });
}
template <class B>
void onCdata(void* ctx, const xmlChar* text, int len) {
  guarded<B>(ctx, [&](B& b) { b.cdata(text, len); });
}
template <class B>
void onPI(void* ctx, const xmlChar* target, const xmlChar*) {
  guarded<B>(ctx, [&](B& b) { b.leaf(reinterpret_cast<const char*>(target)); });
}
template <class B>
void onInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId,
                      const xmlChar* systemId) {
  xmlSAX2InternalSubset(ctx, name, externalId, systemId);
  guarded<B>(ctx, [&](B& b) { b.leaf(name ? reinterpret_cast<const char*>(name) : "", true); });
}
template <class B>
xmlEntityPtr onGetEntity(void* ctx, const xmlChar* name) {
  xmlEntityPtr e = nullptr;
  guarded<B>(ctx, [&](B& b) { e = b.entity(static_cast<xmlParserCtxtPtr>(ctx), name); });
  // A stopped load expands nothing more.
  if (!builderOf<B>(ctx).failure.empty()) return nullptr;
  return e;
}
template <class B>
void onStructuredError(void* ctx, xmlErrorPtr e) {
  if (!ctx || !e || e->level < XML_ERR_ERROR) return;
  B& b = builderOf<B>(ctx);
  if (b.errorCode == 0) {
    b.errorCode = e->code;
    // Errors inside an entity's text carry the entity's own line numbers: use the file's.
    b.errorLine = (ctx != b.ctxt && b.ctxt->input) ? b.ctxt->input->line : e->line;
    b.errorColumn = ctx != b.ctxt ? 0 : e->int2;
    b.errorText = trimmed(e->message);
    // libxml2 takes a NUL between tags for the end of its data, and names a NUL elsewhere by
    // its code: either way the file holds a NUL where it stopped.
    const xmlParserInputPtr in = static_cast<xmlParserCtxtPtr>(ctx)->input;
    if (ctx == b.ctxt && in &&
        ((e->code == XML_ERR_INVALID_CHAR && e->int1 == 0) ||
         (in->cur && in->cur < in->end && *in->cur == 0)))
      b.nulColumn = in->col > 0 ? in->col : 1;
  }
  // The parse goes no further than its first fatal fault: libxml2 would read on, taking what
  // follows in ways no well-formed file has (the text of a broken value as tags, say), where
  // the reading's look at the markup cannot follow it.
  if (e->level == XML_ERR_FATAL && b.ctxt) {
    b.stopped = true;
    xmlStopParser(b.ctxt);
  }
}

// The parser's side of the reading: progress, cancel, and where a failed read left the parse.
struct FileReader {
  ReadAhead* in = nullptr;
  std::uint64_t total = 0, lastReport = 0;
  const LoadOptions* options = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;  // of the document under way
  std::function<std::uint64_t()> records{};  // met so far, in the documents read till now
  bool cancelled = false;
  int failLine = 0;  // the parser's line when the reading failed
};

int readChunk(void* ctx, char* buffer, int len) {
  auto* r = static_cast<FileReader*>(ctx);
  const std::atomic<bool>* cancel = r->options->cancel;
  if (cancel && cancel->load(std::memory_order_relaxed)) {
    r->cancelled = true;
    return -1;  // the parser stops as on a read error
  }
  const int n = r->in->read(buffer, static_cast<std::size_t>(len));
  if (n < 0) {
    if (cancel && cancel->load())
      r->cancelled = true;
    else if (r->ctxt && r->ctxt->input)
      r->failLine = r->ctxt->input->line;
    return -1;
  }
  const std::uint64_t done = r->in->done();
  if (r->options->progress && (done - r->lastReport >= (1u << 20) || n == 0)) {
    r->lastReport = done;
    if (r->options->records && r->records)
      r->options->records->store(r->records(), std::memory_order_relaxed);
    r->options->progress(done, r->total);
  }
  return n;
}
int closeNothing(void*) { return 0; }

// Parses the document under way of `reader`'s input into `builder`; false, with `error` set,
// when it is not read to its well-formed end.
template <class B>
bool parseDocument(B& builder, FileReader& reader, LoadError& error) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);  // keeps the default DTD and entity handling
  sax.startDocument = onStartDocument<B>;
  sax.startElementNs = onStartElementNs<B>;
  sax.endElementNs = onEndElementNs<B>;
  sax.startElement = nullptr;
  sax.endElement = nullptr;
  sax.characters = onCharacters<B>;
  sax.ignorableWhitespace = onCharacters<B>;
  sax.cdataBlock = onCdata<B>;
  sax.comment = onComment<B>;
  sax.processingInstruction = onPI<B>;
  sax.internalSubset = onInternalSubset<B>;
  sax.externalSubset = nullptr;
  sax.reference = nullptr;
  sax.serror = onStructuredError<B>;
  sax.getEntity = onGetEntity<B>;  // see Builder::entity
  sax.warning = nullptr;
  sax.error = nullptr;
  sax.fatalError = nullptr;

  xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(&sax, nullptr, readChunk, closeNothing, &reader,
                                                XML_CHAR_ENCODING_NONE);
  if (!ctxt) {
    error.reason = Reason(Why::ParserNotStarted);
    return false;
  }
  // Entities are expanded in place (the amplification guard stays on); no network, no DTD.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NOENT | XML_PARSE_NONET);
  ctxt->_private = &builder;
  ctxt->userData = ctxt;  // callbacks receive the context
  builder.ctxt = ctxt;
  reader.ctxt = ctxt;

  DecodeWatch watch;
  watch.ctxt = ctxt;
  DecodeWatch* const outerWatch = std::exchange(tlWatch, &watch);
  const int rc = xmlParseDocument(ctxt);
  tlWatch = outerWatch;
  // libxml2 drops a lead byte that the file ends with; Windows refuses it.
  if (watch.fault.empty() && watch.pendingLead >= 0 && reader.in->atEnd()) {
    watch.faultLine = watch.line();
    watch.fault = Reason(Why::EndsInsideCharacter,
                         {static_cast<unsigned char>(watch.pendingLead), std::uint64_t(watch.codePage->number)},
                         {watch.label});
  }
  bool ok = rc == 0 && ctxt->wellFormed && !builder.stopped && builder.failure.empty() &&
            watch.fault.empty();
  if (ok) {
    try {
      builder.finishText();
    } catch (const std::exception& e) {
      builder.failure = stoppedBy(e);
      ok = false;
    }
  }
  if (!ok) {
    if (!builder.failure.empty()) {
      error.reason = builder.failure;
      error.kind = builder.failureKind;
      error.line = builder.failureLine;
    } else if (!watch.fault.empty() &&
               (builder.errorCode == 0 || builder.errorLine >= watch.faultLine)) {
      // The parser's complaints from there on come from the input that stopped short.
      error.line = watch.faultLine;
      error.reason = watch.fault;
    } else if (builder.errorCode != 0) {
      error.line = builder.errorLine;
      if (builder.errorCode == XML_ERR_NO_MEMORY) {
        error.kind = LoadError::Kind::Memory;
        error.reason = Reason(Why::ParserOutOfMemory);
      } else if (builder.nulColumn > 0) {
        error.reason = Reason(Why::NulByte, {static_cast<std::uint64_t>(builder.nulColumn)});
        error.column = builder.nulColumn;
      } else {  // the parser's own words, after ours
        error.reason = Reason(Why::NotWellFormed, {}, {builder.errorText});
        error.column = builder.errorColumn;
        error.parserText = builder.errorText;
      }
    } else {
      error.reason = Reason(Why::NotWellFormedPlain);
    }
    if (reader.cancelled) {
      error.reason = Reason(Why::LoadCancelled);
      error.kind = LoadError::Kind::Content;
      error.line = error.column = 0;
      error.parserText.clear();
    } else if (!reader.in->failure().empty()) {
      // The input could not be read on: damaged data has its place, a failed read none.
      error.reason = reader.in->failure();
      error.kind = LoadError::Kind::Content;
      error.line = !reader.in->failureInDocument() ? 0
                   : reader.in->failureLine() > 0 ? reader.in->failureLine()
                                                  : reader.failLine;
      error.column = 0;
      error.parserText.clear();
    }
  }
  reader.ctxt = nullptr;
  if (ctxt->myDoc) {
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  return ok;
}

Reason isAFolder() { return Reason(Why::IsAFolder); }

// What a load has staged so far, carried from one document of its input to the next: an
// archive's documents load one after another as files named in turn would, under one node.
template <class Store>
struct Staging {
  bool hasS = false, hasG = false;
  Role sRole = Role::Element, gRole = Role::Element;
  std::vector<typename Store::Id> tops;
  std::size_t added = 0;
  std::uint64_t records = 0;
};

// Reads the input `path` (a file, "-" for standard input) document by document into `store`;
// false, with `error` set, when any of it is not read to its well-formed end.
template <class Store>
bool parseInput(Store& store, const std::string& path, const LoadOptions& options,
                Staging<Store>& staged, LoadError& error) {
  initLibxml();
  error.file = path;
  error.member.clear();
  error.kind = LoadError::Kind::Content;

  int fd;
  if (path == kStandardInput) {
    fd = platform::DuplicateStandardInput();
    if (fd < 0) {
      const std::string why = std::strerror(errno);  // before anything else can change errno
      error.kind = LoadError::Kind::Open;
      error.reason = Reason(Why::CannotReadInput, {}, {why});
      return false;
    }
  } else {
    fd = OpenForReading(path.c_str());
    if (fd < 0) {
      const int e = errno;  // before anything else can change it
      const std::string why = std::strerror(e);
      error.kind = LoadError::Kind::Open;
      error.reason = e == EISDIR ? isAFolder() : Reason(Why::CannotOpen, {}, {why});
      return false;
    }
  }
  const platform::FileInfo st = platform::DescribeFile(fd);
  if (st.kind == platform::FileKind::Folder) {  // a folder opens for reading; its reads would fail
    platform::CloseFile(fd);
    error.kind = LoadError::Kind::Open;
    error.reason = isAFolder();
    return false;
  }
  const bool regular = st.kind == platform::FileKind::Regular;
  const bool pollable = st.kind == platform::FileKind::Stream;
  const std::uint64_t size = regular ? st.size : 0;
  ReadAhead in(fd, pollable, regular, size, options.cancel);
  FileReader reader{&in, size, 0, &options};

  auto noteSkipped = [&] {
    for (SkippedMember& m : in.takeSkipped()) {
      m.input = path;
      store.skippedMember(m);
    }
  };
  std::size_t documents = 0;
  std::string member;
  while (in.nextDocument(member)) {
    noteSkipped();
    error.member = member;
    Builder<Store> builder(store, options, staged.hasS, staged.sRole, staged.hasG, staged.gRole);
    reader.records = [&builder, before = staged.records] { return before + builder.records(); };
    const bool parsed = parseDocument(builder, reader, error);
    reader.records = nullptr;
    if (!parsed) return false;
    staged.sRole = builder.sRole();
    staged.gRole = builder.gRole();
    staged.tops.insert(staged.tops.end(), builder.tops.begin(), builder.tops.end());
    staged.added += builder.added();
    staged.records += builder.records();
    ++documents;
  }
  noteSkipped();
  error.member.clear();
  if (in.cancelled()) {
    error.reason = Reason(Why::LoadCancelled);
    return false;
  }
  if (!in.failure().empty()) {
    error.reason = in.failure();
    return false;
  }
  if (documents == 0) {
    error.reason = Reason(Why::NoXmlMember);
    return false;
  }
  return true;
}

}  // namespace


LoadResult ParseXMLFile(NodeTree& tree, const std::string& path, NodeId parent,
                        const LoadOptions& options) {
  LoadResult result;
  const NodeTree::Mark mark = tree.mark();
  TreeStore store(tree, TreeMemoryBound());
  Staging<TreeStore> staged;
  staged.hasS = parent != NodeTree::root();
  if (staged.hasS) {
    staged.sRole = tree.role(parent);
    const NodeId g = tree.visibleParent(parent);
    staged.hasG = g != kNoNode;
    if (staged.hasG) staged.gRole = tree.role(g);
  }
  if (parseInput(store, path, options, staged, result.error)) {
    result.ok = true;
    result.pending.parent = parent;
    result.pending.tops = std::move(staged.tops);
    result.pending.parentRole = staged.sRole;
    result.pending.grandRole = staged.gRole;
    result.pending.nodesAdded = staged.added;
    result.pending.nested = options.nested;
  } else {
    tree.rollback(mark);
    result.cancelled = options.cancel && options.cancel->load();
  }
  return result;
}

std::uint32_t StreamContext::nameNumber(std::string_view name) {
  auto it = numbers_.find(std::string(name));
  if (it != numbers_.end()) return it->second;
  const auto n = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(name);
  strings_.push_back(&texts_.back());
  numbers_.emplace(std::string(name), n);
  return n;
}

bool ParseXMLStream(const std::string& path, StreamContext& context, NodeObserver& observer,
                    const LoadOptions& options, LoadError& error) {
  // A file that splits at its records is read in parts on several threads (splitreading.h).
  if (std::optional<bool> read = ReadInParts(path, context, observer, options, error)) return *read;
  StreamStore store(context, observer);
  Staging<StreamStore> staged;
  return parseInput(store, path, options, staged, error);
}

bool ParseXMLStreamPart(const std::vector<std::string_view>& pieces, const std::string& name,
                        StreamContext& context, NodeObserver& observer,
                        const LoadOptions& options, LoadError& error) {
  initLibxml();
  error.file = name;
  error.kind = LoadError::Kind::Content;
  ReadAhead in(pieces, options.cancel);
  std::uint64_t size = 0;
  for (const std::string_view p : pieces) size += p.size();
  FileReader reader{&in, size, 0, &options};
  StreamStore store(context, observer);
  std::string member;
  if (!in.nextDocument(member)) {
    error.reason = in.failure();
    return false;
  }
  Builder<StreamStore> builder(store, options);
  return parseDocument(builder, reader, error);
}

void CommitLoad(NodeTree& tree, const PendingLoad& pending) {
  tree.attachChildren(pending.parent, pending.tops);
  if (pending.nested) tree.noteNestedLoad();
  if (pending.parent != NodeTree::root()) {
    tree.setRole(pending.parent, pending.parentRole);
    NodeId g = tree.visibleParent(pending.parent);
    if (g != kNoNode) tree.setRole(g, pending.grandRole);
  }
}

LoadResult LoadXMLToTree(NodeTree& tree, const std::string& path, NodeId parent,
                         const LoadOptions& options) {
  LoadResult r = ParseXMLFile(tree, path, parent, options);
  if (r.ok) CommitLoad(tree, r.pending);
  return r;
}

}  // namespace osmerin
