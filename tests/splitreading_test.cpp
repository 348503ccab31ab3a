// The reading in parts against the reading on one thread: every call the observer hears, with
// every field, the name numbers, the result and the error, for files cut where a splitter that
// only looked for tags would go wrong.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "splitreading.h"
#include "testutil.h"
#include "words.h"
#include "xmlloader.h"
#include "xmlshapes.h"

namespace osmerin {
namespace {

using testing::TempDir;
using namespace std::string_literals;

std::string roleOf(Role r) { return std::to_string(static_cast<int>(r)); }
std::string nodeText(const StreamNode& n) {
  return std::to_string(n.order) + "/" + roleOf(n.role) + "/" +
         (n.name == kNoName ? "-" : std::to_string(n.name)) + "/" + std::string(n.label) +
         (n.element ? "" : "/x");
}
std::string parentText(const StreamNode* p) { return p ? nodeText(*p) : "top"; }

// Writes down every call; throws at call `throwAt` (counting from 1), as a reading's observer
// that meets a bound does.
class Transcript : public NodeObserver {
 public:
  std::string text;
  std::uint64_t calls = 0, throwAt = 0;
  void opened(const StreamNode& node, const StreamNode* parent) override {
    step();
    text += "o " + nodeText(node) + " < " + parentText(parent) + "\n";
  }
  void finished(const StreamNode& node, const StreamNode* parent,
                const std::string* firstChild) override {
    step();
    text += "f " + nodeText(node) + " < " + parentText(parent) + " first " +
            (firstChild ? *firstChild : "(none)") + "\n";
  }
  void value(const StreamNode& node, const StreamNode* parent) override {
    step();
    text += "v " + nodeText(node) + " < " + parentText(parent) + "\n";
  }
  void leftOutText(const StreamNode& element, const StreamNode* parent, TextLeftOut why) override {
    step();
    text += "l " + nodeText(element) + " < " + parentText(parent) + " " +
            std::to_string(static_cast<int>(why)) + "\n";
  }

 private:
  void step() {
    if (++calls == throwAt) throw std::runtime_error("the observer's bound");
  }
};

struct Reading {
  bool ok = false;
  std::string text;  // the calls, the names, the orders, the error
  PartsRead parts;
  bool inParts = false;  // ReadInParts took the file
};

Reading read(const std::string& path, LoadModes modes, unsigned threads, std::size_t partBytes,
             std::uint64_t throwAt = 0) {
  LoadOptions options;
  static_cast<LoadModes&>(options) = modes;
  options.threads = threads;
  options.partBytes = partBytes;
  StreamContext context;
  context.nextOrder = 5;  // as for a second file of a reading
  context.nameNumber("before");
  Transcript t;
  t.throwAt = throwAt;
  LoadError error;
  Reading r;
  if (threads == 1) {
    r.ok = ParseXMLStream(path, context, t, options, error);
  } else {
    const std::optional<bool> split = ReadInParts(path, context, t, options, error, &r.parts);
    r.inParts = split.has_value();
    r.ok = split ? *split : ParseXMLStream(path, context, t, options, error);
  }
  r.text = t.text + "next order " + std::to_string(context.nextOrder) + "\nnames";
  for (std::uint32_t n = 0; n < context.names(); ++n) r.text += " " + std::string(context.nameText(n));
  if (!r.ok)
    r.text += "\nerror " + LoadErrorText(error) + " member " + error.member + " column " + std::to_string(error.column) +
              " kind " + std::to_string(static_cast<int>(error.kind)) + " parser " +
              error.parserText;
  return r;
}

// Records of many sizes, so that tiny parts fall everywhere.
std::string records(int n, const std::string& extra = "") {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "  <rec id=\"" + std::to_string(i) + "\"><name>N" + std::to_string(i) + "</name>" +
         (i % 3 == 0 ? "<city>C</city>" : "") + extra + "</rec>\n";
  return s;
}

enum class Expect {
  InParts,     // read in parts to its end
  OneThread,   // read in parts at first, then on one thread from some part on
  NotSplit,    // not for splitting at all
  Either,      // only the two readings are compared
};

struct SplitCase {
  const char* name;
  std::string xml;
  Expect expect;
  LoadModes modes{};
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::vector<SplitCase> splitCases() {
  std::vector<SplitCase> cases = {
      {"plain_records", kDecl + "<root>\n" + records(30) + "</root>\n", Expect::InParts},
      {"prolog_and_epilogue",
       kDecl + "<!-- head -->\n<?pi one?>\n<!DOCTYPE root>\n<root>\n" + records(20) +
           "</root>\n<!-- tail --><?pi two?>\n",
       Expect::InParts},
      // A '<' and a record's whole tag inside CDATA, inside a record and between records.
      {"cdata_holding_a_record",
       kDecl + "<root>\n" + records(8) + "<![CDATA[ <rec><name>X</name></rec> ]]>\n" +
           records(8, "<note><![CDATA[<rec> a < b ]]></note>") + "</root>\n",
       Expect::Either},
      {"comment_holding_a_record",
       kDecl + "<root>\n" + records(8) + "<!-- <rec><name>X</name></rec> -->\n" +
           records(8, "<!-- <rec> -->") + "<?pi <rec>?>\n" + records(4) + "</root>\n",
       Expect::Either},
      {"attribute_value_holding_a_tag",
       kDecl + "<root>\n" + records(6, "<f v=\"&lt;rec> >\">t</f>") + "</root>\n",
       Expect::Either},
      // Records under the root and records deeper, of other names and of the same.
      {"records_at_different_depths",
       kDecl + "<root>\n" + records(5) +
           "<dept><dname>D</dname><rec><name>In</name></rec><team><rec><name>T</name></rec>"
           "</team></dept>\n" +
           records(5) + "<dept><dname>E</dname></dept>\n" + records(5) + "</root>\n",
       Expect::Either},
      {"nested_mode_numbers_across_parts",
       kDecl + "<root>\n" + records(6, "<item><sku>S</sku><qty>1</qty></item><item><sku>T</sku></item>") +
           "</root>\n",
       Expect::InParts, LoadModes{false, true, false}},
      {"nested_and_attributes",
       kDecl + "<root>\n" + records(6, "<item k=\"1\"><sku>S</sku></item>") + "</root>\n",
       Expect::InParts, LoadModes{true, true, false}},
      {"attributes_of_records_and_fields",
       kDecl + "<root>\n" + records(10, "<f unit=\"kg\">3</f>") + "</root>\n", Expect::InParts,
       LoadModes{true, false, false}},
      {"namespaces_declared_on_the_root",
       kDecl + "<p:root xmlns:p=\"urn:p\" xmlns=\"urn:d\">\n  <p:rec><p:a>1</p:a><b>2</b></p:rec>\n"
               "  <p:rec><p:a>3</p:a><b>4</b></p:rec>\n  <p:rec><p:a>5</p:a></p:rec>\n</p:root>\n",
       Expect::InParts},
      {"attribute_defaults_of_the_document_type",
       kDecl + "<!DOCTYPE root [<!ATTLIST rec kind CDATA \"std\"> <!-- ] > -->]>\n<root>\n" +
           records(10) + "</root>\n",
       Expect::InParts, LoadModes{true, false, false}},
      {"double_slashes_and_cdata_texts",
       kDecl + "<root>\n" + records(6, "<u>http://x</u><c><![CDATA[t]]></c>") + "</root>\n",
       Expect::InParts},
      {"double_slashes_kept", kDecl + "<root>\n" + records(6, "<u>http://x</u>") + "</root>\n",
       Expect::InParts, LoadModes{false, false, true}},
      // What the cut could change goes on on one thread.
      {"text_right_under_the_root",
       kDecl + "<root>\n" + records(6) + "loose text\n" + records(6) + "</root>\n",
       Expect::OneThread},
      {"field_right_under_the_root",
       kDecl + "<root>\n" + records(3) + "<title>T</title>\n" + records(6) + "</root>\n",
       Expect::OneThread},
      {"root_with_attributes_is_a_record",
       kDecl + "<root v=\"1\">\n" + records(8) + "</root>\n", Expect::OneThread,
       LoadModes{true, false, false}},
      {"root_with_attributes_without_the_mode", kDecl + "<root v=\"1\">\n" + records(8) + "</root>\n",
       Expect::InParts},
      // A record far longer than a part: its part would span too much, one thread reads on.
      {"one_record_longer_than_a_span",
       kDecl + "<root>\n" + records(6) + "  <rec><name>big</name>" + [] {
         std::string s;
         for (int i = 0; i < 2000; ++i) s += "<f" + std::to_string(i) + ">v</f" + std::to_string(i) + ">";
         return s;
       }() + "</rec>\n" + records(6) + "</root>\n",
       Expect::OneThread},
      // Errors: the same line, column and words as one thread gives.
      {"error_in_the_last_part",
       kDecl + "<root>\n" + records(12) + "  <rec><name>bad</nam></rec>\n</root>\n",
       Expect::OneThread},
      {"error_in_a_middle_part",
       kDecl + "<root>\n" + records(6) + "  <rec><name>a & b</name></rec>\n" + records(6) +
           "</root>\n",
       Expect::OneThread},
      {"nul_byte_in_a_part", kDecl + "<root>\n" + records(6) + "  <rec>\0</rec>\n"s + records(3) +
                                 "</root>\n",
       Expect::OneThread},
      {"invalid_utf8_in_a_part",
       kDecl + "<root>\n" + records(6) + "  <rec><name>\xC3(</name></rec>\n" + records(3) +
           "</root>\n",
       Expect::OneThread},
      {"nul_bytes_after_the_root",
       "<r>\n<p></p></r>\n\0\0\0\0\n<p></p></r>\n\0\0<p></p></r>\n"s, Expect::Either},
      {"unclosed_root", kDecl + "<root>\n" + records(10), Expect::OneThread},
      {"second_root_after_the_end",
       kDecl + "<root>\n" + records(6) + "</root>\n<rec><name>x</name></rec>\n", Expect::OneThread},
      {"too_deep_in_a_later_part",
       kDecl + "<root>\n" + records(6) + "<rec>" + [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "<d>";
         for (int i = 0; i < 300; ++i) s += "</d>";
         return s;
       }() + "</rec>\n</root>\n",
       Expect::OneThread},
      // Text under the root right before a fault: what one thread told before the fault.
      {"root_text_then_a_fault",
       "\xEF\xBB\xBF<r><p><link rel=\"a\">http://x</link><id>0</id></p>!p href=\"//h\"><0</id></p>"
       "!p href=\"ttp://c]]><b>b//</b></p></r>\n",
       Expect::Either, LoadModes{true, true, true}},
      // Not for splitting.
      {"entities_declared",
       kDecl + "<!DOCTYPE root [<!ENTITY e \"<rec><name>E</name></rec>\">]>\n<root>\n" +
           records(4) + "&e;\n" + records(4) + "</root>\n",
       Expect::NotSplit},
      {"utf16", "\xFF\xFE<\0r\0o\0o\0t\0>\0<\0/\0r\0o\0o\0t\0>\0"s, Expect::NotSplit},
      {"gzip_bytes", "\x1F\x8B\x08\x00 not really"s, Expect::NotSplit},
      {"empty_root", kDecl + "<root/>\n", Expect::NotSplit},
      {"stateful_encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>\n<root>\n" + records(6) + "</root>\n",
       Expect::NotSplit},
      // Single-byte and GB encodings; a second byte ']' of a GBK character before "]>" in CDATA.
      {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<root>\n" +
                     records(6, "<t>caf\xE9</t>") + "</root>\n",
       Expect::InParts},
      {"gbk", "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<root>\n" +
                  records(6, "<t>\xD6\xD0\xCE\xC4</t><c><![CDATA[\x81]]><rec>]]></c>") +
                  "</root>\n",
       Expect::Either},
      {"windows_936", "<?xml version=\"1.0\" encoding=\"windows-936\"?>\n<root>\n" +
                          records(6, "<t>\xD6\xD0</t>") + "</root>\n",
       Expect::InParts},
  };
  return cases;
}

class SplitCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCases, GiveWhatOneThreadGives) {
  const SplitCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.write("in.xml", c.xml);
  const Reading one = read(path, c.modes, 1, 0);
  bool someInParts = false;
  for (std::size_t part : {1, 7, 40, 150, 100000}) {
    SCOPED_TRACE("parts of " + std::to_string(part) + " bytes");
    const Reading split = read(path, c.modes, 4, part);
    EXPECT_EQ(split.ok, one.ok);
    EXPECT_EQ(split.text, one.text);
    if (part >= c.xml.size()) EXPECT_FALSE(split.inParts) << "a file smaller than one part";
    // With one core to spare nothing is split; the readings are still compared.
    if (part > 100 || ReadThreads(4) < 2) continue;
    if (c.expect == Expect::NotSplit) EXPECT_FALSE(split.inParts);
    if (c.expect == Expect::InParts || c.expect == Expect::OneThread) {
      EXPECT_TRUE(split.inParts);
      EXPECT_EQ(split.parts.oneThreadAfter, c.expect == Expect::OneThread);
    }
    someInParts = someInParts || split.parts.told > 1;
  }
  if (c.expect == Expect::InParts && ReadThreads(4) >= 2) EXPECT_TRUE(someInParts);
}

INSTANTIATE_TEST_SUITE_P(SplitReading, SplitCases, ::testing::ValuesIn(splitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The role rules' own cases (every shape of the tree tests, in every mode they name).
TEST(SplitReading, ShapesOfTheRoleRulesGiveWhatOneThreadGives) {
  TempDir dir;
  auto compare = [&](const std::string& name, const std::string& xml, LoadModes modes) {
    const std::string path = dir.write("shape.xml", xml);
    const Reading one = read(path, modes, 1, 0);
    for (std::size_t part : {1, 5, 23}) {
      const Reading split = read(path, modes, 3, part);
      EXPECT_EQ(split.text, one.text) << name << ", parts of " << part << " bytes";
    }
  };
  for (const auto& c : testing::kCases) compare(c.name, c.xml, {});
  for (const auto& c : testing::kAttributeCases) compare(c.name, c.xml, {true, false, false});
  for (const auto& c : testing::kNestedCases) compare(c.name, c.xml, {c.attributes, c.nested, false});
  for (const auto& c : testing::kSlashCases) {
    compare(c.name, c.xml, {c.attributes, c.nested, false});
    compare(c.name, c.xml, {c.attributes, c.nested, true});
  }
}

// What the observer throws stops the reading where one thread stops, with its line.
TEST(SplitReading, ObserverThatThrowsStopsWhereOneThreadStops) {
  TempDir dir;
  const std::string path = dir.write("in.xml", kDecl + "<root>\n" + records(20) + "</root>\n");
  for (std::uint64_t at : {1, 2, 9, 40, 77, 100}) {
    const Reading one = read(path, {}, 1, 0, at);
    const Reading split = read(path, {}, 4, 30, at);
    EXPECT_FALSE(one.ok);
    EXPECT_EQ(split.text, one.text) << "thrown at call " << at;
    EXPECT_NE(one.text.find("the observer's bound"), std::string::npos);
  }
}

TEST(SplitReading, ThreadsAreTheMachinesAtMost) {
  EXPECT_GE(ReadThreads(0), 1u);
  EXPECT_LE(ReadThreads(0), kDefaultReadThreads);
  EXPECT_EQ(ReadThreads(1), 1u);
  EXPECT_LE(ReadThreads(1000), kMaxReadThreads);
}

// libxml2 bounds the bytes of the names one parse keeps; each part keeps only its own, so a
// file of more distinct names than that bound reads as one thread reads it.
TEST(SplitReading, FileOfMoreNamesThanTheParserKeepsReadsAsOneThread) {
  TempDir dir;
  std::string xml = kDecl + "<root>\n";
  const std::string stem(180, 'n');
  for (int i = 0; i < 70000; ++i) {
    const std::string name = stem + std::to_string(i);
    xml += "<rec><" + name + ">v</" + name + "></rec>\n";
  }
  xml += "</root>\n";
  const std::string path = dir.write("names.xml", xml);
  const Reading one = read(path, {}, 1, 0);
  const Reading split = read(path, {}, 4, 1 << 16);
  EXPECT_EQ(split.ok, one.ok);
  EXPECT_TRUE(split.text == one.text) << "the readings differ";
  if (ReadThreads(4) >= 2) EXPECT_TRUE(split.parts.oneThreadAfter);
}

}  // namespace
}  // namespace osmerin
