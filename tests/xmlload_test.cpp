#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>

#include <filesystem>
#include <fstream>
#include <map>

#include "loadbounds.h"
#include "markupwatch.h"
#include "nodetree.h"
#include "readahead.h"
#include "testutil.h"
#include "treeprint.h"
#include "words.h"
#include "xmlloader.h"
#include "xmlshapes.h"

namespace osmerin {
namespace {

using testing::TempDir;
using namespace std::string_literals;

using testing::kAttributeCases;
using testing::kCases;
using testing::kNestedCases;
using testing::kSlashCases;
using testing::NestedCase;
using testing::SlashCase;
using testing::TreeCase;

std::string loadToString(const std::string& xml, bool attributes = false, bool nested = false,
                         bool keepSlashes = false) {
  TempDir dir;
  NodeTree tree;
  LoadOptions options;
  options.attributes = attributes;
  options.nested = nested;
  options.keepSlashes = keepSlashes;
  LoadResult r = LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root(), options);
  if (!r.ok) return "load failed: " + LoadErrorText(r.error);
  return treeToString(tree);
}

class RoleRules : public ::testing::TestWithParam<TreeCase> {};

TEST_P(RoleRules, LoadGivesExpectedTree) {
  EXPECT_EQ(loadToString(GetParam().xml), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(Loading, RoleRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The attributes mode: the role rules with attributes as fields.
class AttributeRules : public ::testing::TestWithParam<TreeCase> {};

TEST_P(AttributeRules, LoadGivesExpectedTree) {
  EXPECT_EQ(loadToString(GetParam().xml, true), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(Loading, AttributeRules, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file without attributes gives the same tree whether the mode is on or off.
TEST(Loading, AttributesModeLeavesFilesWithoutAttributesAlone) {
  for (const TreeCase& c : kCases) {
    if (std::string(c.name) == "attributes_never_appear") continue;
    EXPECT_EQ(loadToString(c.xml, true), c.tree) << c.name;
  }
}

// The nested mode: every record a table wherever it stands.
class NestedRules : public ::testing::TestWithParam<NestedCase> {};

TEST_P(NestedRules, LoadGivesExpectedTree) {
  const NestedCase& c = GetParam();
  EXPECT_EQ(loadToString(c.xml, c.attributes, c.nested), c.tree);
}

INSTANTIATE_TEST_SUITE_P(Loading, NestedRules, ::testing::ValuesIn(kNestedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that nest no record load alike with the nested mode on; the others keep each record a
// table (and an element holding one no column), and keep a field a field.
TEST(Loading, NestedModeChangesOnlyNestedRecords) {
  const std::map<std::string, std::string> changed = {
      {"nesting_overwrites_roles", "1 T\n  2 X\n    3 v\n  1 R\n    2 C\n      3 1\n"},
  };
  for (const TreeCase& c : kCases) {
    auto it = changed.find(c.name);
    EXPECT_EQ(loadToString(c.xml, false, true), it == changed.end() ? c.tree : it->second)
        << c.name;
  }
}

// Texts holding "//": left out by the rule, or loaded like any other text with keepSlashes.
class SlashRule : public ::testing::TestWithParam<SlashCase> {};

TEST_P(SlashRule, LeavesTheTextOutUnlessKeepSlashes) {
  const SlashCase& c = GetParam();
  EXPECT_EQ(loadToString(c.xml, c.attributes, c.nested), c.without);
  EXPECT_EQ(loadToString(c.xml, c.attributes, c.nested, true), c.with);
}

INSTANTIATE_TEST_SUITE_P(Loading, SlashRule, ::testing::ValuesIn(kSlashCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The option changes only texts that hold "//": every other file loads as without it.
TEST(Loading, KeepSlashesLeavesOtherTextsAlone) {
  for (const TreeCase& c : kCases) {
    if (c.xml.find("//") != std::string::npos) continue;
    EXPECT_EQ(loadToString(c.xml, false, false, true), c.tree) << c.name;
  }
  for (const TreeCase& c : kAttributeCases) {
    if (c.xml.find("//") != std::string::npos) continue;
    EXPECT_EQ(loadToString(c.xml, true, false, true), c.tree) << c.name;
  }
  // The worked example's LINK holds its text, and a value node under it.
  const std::string staff = loadToString(kCases[0].xml, false, false, true);
  EXPECT_NE(staff.find("    2 LINK\n      3 n//a\n"), std::string::npos) << staff;
}

// Loaded under a selected node, a top-level field's attributes join it under that node.
TEST(Loading, FieldAttributesJoinTheSelectedNode) {
  TempDir dir;
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, dir.write("a.xml", "<a><b/></a>"), NodeTree::root()).ok);
  const NodeId b = tree.firstChild(tree.firstChild(NodeTree::root()));
  LoadOptions options;
  options.attributes = true;
  ASSERT_TRUE(LoadXMLToTree(tree, dir.write("t.xml", "<c u=\"m\">5</c>"), b, options).ok);
  EXPECT_EQ(treeToString(tree), "0 a\n  1 b\n    2 c\n      3 5\n    2 c@u\n      3 m\n");
}

// Equal values share one stored label: each still reads as its own text, an edit of one
// leaves the others alone, and equal texts under other names or differing ones keep theirs.
TEST(Loading, RepeatedValuesShareLabelsYetEditApart) {
  TempDir dir;
  NodeTree tree;
  std::string xml = "<r>";
  for (int i = 0; i < 3; ++i)
    xml += "<p><DEPT>R&amp;D</DEPT><CITY>R&amp;D</CITY><N>" + std::to_string(i) + "</N></p>";
  xml += "</r>";
  ASSERT_TRUE(LoadXMLToTree(tree, dir.write("v.xml", xml), NodeTree::root()).ok);
  std::vector<NodeId> dept, city;
  for (NodeId p = tree.firstChild(tree.firstChild(NodeTree::root())); p != kNoNode;
       p = tree.nextSibling(p)) {
    dept.push_back(tree.firstChild(tree.child(p, 0)));
    city.push_back(tree.firstChild(tree.child(p, 1)));
    EXPECT_EQ(tree.label(tree.firstChild(tree.child(p, 2))), std::to_string(dept.size() - 1));
  }
  ASSERT_EQ(dept.size(), 3u);
  EXPECT_EQ(tree.labelRef(dept[0]).lo, tree.labelRef(dept[2]).lo);
  tree.setLabel(dept[1], "Sales");
  for (NodeId v : {dept[0], dept[2], city[0], city[1], city[2]}) {
    EXPECT_EQ(tree.label(v), "R&D");
    EXPECT_EQ(tree.role(v), Role::Value);
  }
  EXPECT_EQ(tree.label(dept[1]), "Sales");
}

TEST(Loading, StaffExampleFileGivesWorkedExampleTree) {
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, testing::sourcePath("examples/staff.xml"), NodeTree::root()).ok);
  EXPECT_EQ(treeToString(tree), kCases[0].tree);
}

// The same document in other encodings gives the same labels, as UTF-8.
TEST(Loading, EncodingsAreDecodedToUtf8) {
  const std::u8string text = u8"<r><名字>王明</名字><CITY>北京</CITY></r>";
  const std::string utf8(text.begin(), text.end());
  const std::string expected = "1 r\n  2 名字\n    3 王明\n  2 CITY\n    3 北京\n";
  TempDir dir;
  const std::string src = dir.write("src.xml", utf8);
  auto encoded = [&](const std::string& encoding) {
    const std::string out = dir.path("out-" + encoding);
    const std::string cmd = "iconv -f UTF-8 -t " + encoding + " " + src + " > " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  };
  struct Enc {
    std::string iconvName, prefix, treePrefix;
  };
  const Enc encodings[] = {
      {"GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?>", "0 xml\n"},
      {"GB2312", "<?xml version=\"1.0\" encoding=\"GB2312\"?>", "0 xml\n"},
      {"GB18030", "<?xml version=\"1.0\" encoding=\"GB18030\"?>", "0 xml\n"},
      {"BIG5", "<?xml version=\"1.0\" encoding=\"Big5\"?>", "0 xml\n"},
      {"UTF-16LE", "\xFF\xFE", ""},
      {"UTF-16BE", "\xFE\xFF", ""},
  };
  for (const Enc& e : encodings) {
    NodeTree tree;
    LoadResult r = LoadXMLToTree(tree, dir.write("doc.xml", e.prefix + encoded(e.iconvName)),
                                 NodeTree::root());
    ASSERT_TRUE(r.ok) << e.iconvName << ": " << LoadErrorText(r.error);
    EXPECT_EQ(treeToString(tree), e.treePrefix + expected) << e.iconvName;
  }
  NodeTree tree;
  std::string path = dir.write(
      "latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>caf\xE9</a></r>");
  ASSERT_TRUE(LoadXMLToTree(tree, path, NodeTree::root()).ok);
  EXPECT_EQ(treeToString(tree), "0 xml\n1 r\n  2 a\n    3 café\n");
}

std::vector<char32_t> codePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Files written on Windows: these labels are read as Windows reads them, with its code page.
struct CodePageCase {
  const char* name;
  const char* label;               // the encoding the declaration names
  std::string bytes;               // the text of <a>, on line 3
  std::vector<char32_t> expected;  // empty when the file is refused
  int line = 0;                    // where a refusal points
  const char* reasonPart = "";
  bool atEnd = false;  // the bytes end the file, on line 5 after the document
  friend void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }
};

class WindowsCodePages : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(WindowsCodePages, DecodeAsWindowsDoes) {
  const CodePageCase& c = GetParam();
  const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + c.label +
                          "\"?>\n<r>\n<a>" + (c.atEnd ? "x" : c.bytes) + "</a>\n</r>\n" +
                          (c.atEnd ? c.bytes : "");
  TempDir dir;
  NodeTree tree;
  ASSERT_TRUE(
      LoadXMLToTree(tree, dir.write("good.xml", "<r><p><a>1</a></p></r>"), NodeTree::root()).ok);
  const std::string before = treeToString(tree);
  const std::string path = dir.write("in.xml", xml);
  LoadResult r = LoadXMLToTree(tree, path, tree.firstChild(tree.firstChild(NodeTree::root())));
  if (c.expected.empty()) {
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.line, c.line);
    EXPECT_NE(ReasonText(r.error.reason).find(c.reasonPart), std::string::npos)
        << LoadErrorText(r.error);
    EXPECT_EQ(treeToString(tree), before);
    return;
  }
  ASSERT_TRUE(r.ok) << LoadErrorText(r.error);
  // Under p, after its column a: the declaration node, then r > a > the value.
  const NodeId p = tree.firstChild(tree.firstChild(NodeTree::root()));
  const NodeId declaration = tree.nextSibling(tree.firstChild(p));
  const NodeId value = tree.firstChild(tree.firstChild(tree.nextSibling(declaration)));
  ASSERT_NE(value, kNoNode);
  EXPECT_EQ(codePoints(tree.label(value)), c.expected);
}

const CodePageCase kCodePageCases[] = {
    // Names outside GB2312, and the punctuation GB2312 maps otherwise.
    {"gb2312_names_outside_gb2312", "gb2312", "\xE9\x46\x86\xB4\x88\xD2", {0x9555, 0x5586, 0x5803}},
    {"gb2312_dash_and_middle_dot", "GB2312", "\xA1\xAA\xA1\xA4", {0x2014, 0x00B7}},
    {"gbk_euro_and_last_single_byte", "gbk", "\x80\xFF", {0x20AC, 0xF8F5}},
    // User-defined areas, and cells Windows gives the private use area where GB18030 differs.
    {"gbk_user_defined_areas",
     "GBK",
     "\xAA\xA1\xAF\xFE\xF8\xA1\xFE\xFE\xA1\x40\xA7\xA0",
     {0xE000, 0xE233, 0xE234, 0xE4C5, 0xE4C6, 0xE765}},
    {"gbk_other_private_cells",
     "gbk",
     "\xA2\xAB\xA8\xBC\xFE\x50\xFE\x51",
     {0xE766, 0xE7C7, 0xE815, 0xE816}},
    {"gb_2312_80_alias", "GB_2312-80", "\xA1\xAA", {0x2014}},
    {"csgb2312_alias", "csGB2312", "\xA1\xA4", {0x00B7}},
    {"x_gbk_alias", "x-gbk", "\x80", {0x20AC}},
    {"cp936_alias", "cp936", "\xE9\x46", {0x9555}},
    {"windows_936_alias", "windows-936", "\xA1\xAA", {0x2014}},
    {"ms936_alias", "ms936", "\xA1\xA4", {0x00B7}},
    // Each byte gives three in UTF-8: more than the room libxml2 offers for a chunk.
    {"gbk_text_that_triples_in_utf8", "gbk", std::string(60000, '\x80'),
     std::vector<char32_t>(60000, 0x20AC)},
    {"gbk_lead_byte_then_space", "gbk", "\x81\x20", {}, 3, "invalid bytes 0x81 0x20"},
    {"gbk_lead_byte_then_7f", "gb2312", "\x81\x7F", {}, 3, "code page 936"},
    {"gbk_lead_byte_at_end", "gbk", "\x81", {}, 5, "lead byte 0x81 without its second byte", true},
    // Windows additions to Shift_JIS, and its single bytes.
    {"shift_jis_windows_additions",
     "shift_jis",
     "\x87\x40\x87\x8A\x87\x56\x81\x60",
     {0x2460, 0x3231, 0x2162, 0xFF5E}},
    {"shift_jis_nec_and_ibm_rows",
     "Shift_JIS",
     "\x81\xE0\xEE\xEF\xFA\x40",
     {0x2252, 0x2170, 0x2170}},
    {"shift_jis_single_bytes",
     "shift_jis",
     "\\~\x80\xA0\xA1\xDF\xFD\xFE\xFF",
     {0x5C, 0x7E, 0x80, 0xF8F0, 0xFF61, 0xFF9F, 0xF8F1, 0xF8F2, 0xF8F3}},
    {"shift_jis_user_defined_area", "shift_jis", "\xF0\x40\xF9\xFC", {0xE000, 0xE757}},
    {"x_sjis_alias", "x-sjis", "\x87\x40", {0x2460}},
    {"ms_kanji_alias", "ms_kanji", "\x87\x8A", {0x3231}},
    {"csshiftjis_alias", "csShiftJIS", "\x87\x56", {0x2162}},
    {"windows_31j_alias", "windows-31j", "\x81\x60", {0xFF5E}},
    {"cp932_alias", "cp932", "\x87\x40", {0x2460}},
    {"shift_jis_unused_lead_byte", "shift_jis", "\x85\x40", {}, 3, "invalid byte 0x85"},
    {"shift_jis_lead_byte_then_7f", "shift_jis", "\x81\x7F", {}, 3, "invalid bytes 0x81 0x7F"},
    {"shift_jis_lead_byte_at_end", "shift_jis", "\xE0", {}, 5, "lead byte 0xE0", true},
    // Hangul outside KS X 1001: the standard converter took them for other characters.
    {"euc_kr_modern_hangul", "euc-kr", "\x8C\x63\x97\xCD\x94\xEE", {0xB620, 0xC00D, 0xBDC1}},
    {"euc_kr_single_bytes", "EUC-KR", "\x80\xFF", {0x80, 0xF8F7}},
    {"euc_kr_user_defined_areas",
     "euc-kr",
     "\xC9\xA1\xC9\xFE\xFE\xA1\xFE\xFE",
     {0xE000, 0xE05D, 0xE05E, 0xE0BB}},
    {"ks_c_5601_1987_alias", "ks_c_5601-1987", "\x81\x41", {0xAC02}},
    {"windows_949_alias", "windows-949", "\x8C\x63", {0xB620}},
    {"cp949_alias", "cp949", "\x97\xCD", {0xC00D}},
    {"euc_kr_gap_in_trail_bytes", "euc-kr", "\x81\x5B", {}, 3, "invalid bytes 0x81 0x5B"},
    {"euc_kr_lead_byte_at_end", "euc-kr", "\xB0", {}, 5, "code page 949", true},
    // Big5 as code page 950: its punctuation, trail bytes that are ASCII "\", user areas.
    {"big5_text_with_backslash_trail",
     "big5",
     "\xB3\x5C\xA5\x5C\xA4\xFD",
     {0x8A31, 0x529F, 0x738B}},
    {"big5_windows_punctuation_and_box",
     "Big5",
     "\xA1\x45\xA1\xC3\xF9\xFE",
     {0x2027, 0xFFE3, 0x2593}},
    {"big5_single_bytes", "big5", "\x80\xFF", {0x80, 0xF8F8}},
    {"big5_user_defined_areas",
     "big5",
     "\x81\x40\xA0\xFE\xC6\xA1\xC8\xFE\xFA\x40\xFE\xFE",
     {0xEEB8, 0xEEB7, 0xF6B1, 0xF848, 0xE000, 0xE310}},
    {"cp950_alias", "cp950", "\xA4\xFD", {0x738B}},
    {"big5_lead_byte_then_7f", "big5", "\xA4\x7F", {}, 3, "invalid bytes 0xA4 0x7F"},
    {"big5_lead_byte_at_end", "cp950", "\xA4", {}, 5, "code page 950", true},
    {"unknown_label_is_named", "x-no-such-code", "a", {}, 1, "x-no-such-code"},
};

INSTANTIATE_TEST_SUITE_P(Loading, WindowsCodePages, ::testing::ValuesIn(kCodePageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every character that Python's own table of a code page holds decodes to the same code
// point. The text is long enough to reach the parser in several chunks, and starts at either
// parity, so that chunks also end between the two bytes of a character.
TEST(Loading, WindowsCodePagesAgreeWithPythonsTables) {
  // Python reads 950's C6A1-C7FC as kana, where Windows keeps its user-defined area.
  const char* script = R"(
import sys
folder = sys.argv[1]
seqs = [bytes([b]) for b in range(0x80, 0x100)]
seqs += [bytes([l, t]) for l in range(0x81, 0xFF) for t in range(0x40, 0xFF)]
for label, codec in (('shift_jis', 'cp932'), ('gbk', 'cp936'), ('euc-kr', 'cp949'),
                     ('big5', 'cp950')):
    raw, text = bytearray(), ''
    for s in seqs:
        if codec == 'cp950' and b'\xc6\xa1' <= s <= b'\xc7\xfc':
            continue
        try:
            c = s.decode(codec)
        except UnicodeDecodeError:
            continue
        if len(c) == 1:
            raw += s
            text += c
    for pad in ('', 'x'):
        head = '<?xml version="1.0" encoding="%s"?>\n<r><a>%s' % (label, pad)
        out = '%s/%s%s' % (folder, codec, pad)
        open(out + '.xml', 'wb').write(head.encode() + bytes(raw) + b'</a></r>\n')
        open(out + '.txt', 'wb').write((pad + text).encode('utf-8'))
)";
  TempDir dir;
  const std::string cmd = "python3 " + dir.write("tables.py", script) + " " + dir.path("");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::pair<const char*, const char*> pages[] = {
      {"shift_jis", "cp932"}, {"gbk", "cp936"}, {"euc-kr", "cp949"}, {"big5", "cp950"}};
  for (const auto& [label, codec] : pages) {
    for (const char* pad : {"", "x"}) {
      const std::string out = dir.path(std::string(codec) + pad);
      std::ifstream f(out + ".txt", std::ios::binary);
      const std::string expected((std::istreambuf_iterator<char>(f)), {});
      ASSERT_GT(expected.size(), 20000u);
      NodeTree tree;
      LoadResult r = LoadXMLToTree(tree, out + ".xml", NodeTree::root());
      ASSERT_TRUE(r.ok) << label << ": " << LoadErrorText(r.error);
      const NodeId value = tree.firstChild(tree.firstChild(tree.nextSibling(tree.firstChild(0))));
      ASSERT_NE(value, kNoNode) << label;
      const std::vector<char32_t> got = codePoints(tree.label(value));
      const std::vector<char32_t> want = codePoints(expected);
      ASSERT_EQ(got.size(), want.size()) << label << pad;
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << label << pad << " at character " << i;
    }
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A document whose entity `e` of `length` bytes is referenced `uses` times, in a text or (with
// `inAttributes`) in attribute values of at most 8 MB each (libxml2 takes none over 10 MB).
std::string entityFile(std::size_t length, int uses, bool inAttributes = false) {
  std::string xml = "<!DOCTYPE r [<!ENTITY e \"" + std::string(length, 'y') + "\">]>\n<r>";
  if (!inAttributes) return xml + "<a>" + repeat("&e;", uses) + "</a></r>";
  xml += "<a";
  const int each = std::max(1, static_cast<int>(8000000 / length));
  for (int i = 0; uses > 0; ++i, uses -= each)
    xml += " x" + std::to_string(i) + "=\"" + repeat("&e;", std::min(uses, each)) + "\"";
  return xml + "/></r>";
}

// `n` attributes "a0='1' a1='1' ...", their values quoted by `quote`.
std::string attributes(int n, const std::string& quote = "'") {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=" + quote + "1" + quote;
  return out;
}
// `n` default values declared for the element `element`.
std::string attributeDefaults(int n, const std::string& element = "a") {
  std::string out = "<!ATTLIST " + element;
  for (int i = 0; i < n; ++i) out += " d" + std::to_string(i) + " CDATA \"1\"";
  return out + ">";
}
// Namespace declarations of the prefixes p`from` to p`from + n - 1`.
std::string namespaces(int n, int from = 0) {
  std::string out;
  for (int i = from; i < from + n; ++i)
    out += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
  return out;
}
// ASCII text as UTF-16LE, with its byte-order mark.
std::string utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

struct FailCase {
  const char* name;
  std::string xml;  // empty name of file means: the file is missing
  int line;
  const char* reasonPart;
  friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }
};

class BadFiles : public ::testing::TestWithParam<FailCase> {};

TEST_P(BadFiles, FailWithReasonAndLineAndLeaveTreeUnchanged) {
  TempDir dir;
  NodeTree tree;
  ASSERT_TRUE(
      LoadXMLToTree(tree, dir.write("good.xml", "<r><p><a>1</a></p></r>"), NodeTree::root()).ok);
  const std::string before = treeToString(tree);
  const std::size_t countBefore = tree.nodeCount();
  const std::size_t leftOutBefore = tree.leftOutTexts().size();
  const FailCase& c = GetParam();
  const std::string name = c.name;
  // The process's own memory opens like a file, and its first read fails (nothing is mapped
  // at address 0).
  std::string path = name == "missing"      ? dir.path("nothing.xml")
                     : name == "folder"     ? dir.path("")
                     : name == "unreadable" ? "/proc/self/mem"
                                            : dir.write("bad.xml", c.xml);
  // Load under the table node p, so that a failed load would have changed roles above it.
  LoadResult r = LoadXMLToTree(tree, path, tree.firstChild(tree.firstChild(NodeTree::root())));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.file, path);
  EXPECT_EQ(r.error.line, c.line);
  EXPECT_NE(ReasonText(r.error.reason).find(c.reasonPart), std::string::npos)
        << LoadErrorText(r.error);
  EXPECT_EQ(treeToString(tree), before);
  EXPECT_EQ(tree.nodeCount(), countBefore);
  EXPECT_EQ(tree.leftOutTexts().size(), leftOutBefore);
}

const FailCase kFailures[] = {
    {"missing", "", 0, "No such file"},
    {"folder", "", 0, "folder"},
    {"unreadable", "", 0, "cannot read the file: Input/output error"},
    {"empty", "", 1, "empty"},
    {"whitespace_only", "  \n\n", 3, "Start tag"},
    {"mismatched_tags", "<r>\n<a>1</b>\n</r>", 2, "mismatch"},
    {"unclosed_root", "<r><a>1</a>\n<b>2</b>", 2, "end"},
    {"fault_after_texts_left_out", "<r><a>x//y</a><b><![CDATA[z]]></b>\n</s>", 2, "mismatch"},
    {"two_roots", "<r/>\n<s/>", 2, "Extra content"},
    {"text_before_root", "hello<r/>", 1, "Start tag expected"},
    {"unknown_encoding", "<?xml version=\"1.0\" encoding=\"NO-SUCH-CODE\"?><r/>", 1, "encoding"},
    {"undefined_entity", "<r>\n&nope;</r>", 2, "nope"},
    {"nesting_too_deep", repeat("<a>", 300) + repeat("</a>", 300), 1, "nested"},
    // The bound the message names is the one kept: one level more than it does not load.
    {"nesting_one_level_too_deep",
     repeat("<a>", kMaxNestingDepth + 1) + "x" + repeat("</a>", kMaxNestingDepth + 1), 1,
     "elements are nested more than 256 levels deep"},
    // Elements from an entity's text count with those around the reference.
    {"nesting_too_deep_through_an_entity",
     "<!DOCTYPE r [<!ENTITY e \"" + repeat("<b>", 200) + repeat("</b>", 200) + "\">]>\n" +
         repeat("<a>", 100) + "&e;" + repeat("</a>", 100),
     2, "elements are nested more than 256 levels deep"},
    {"nul_byte_between_tags", "<r>\n<a>1</a>\0<b/></r>"s, 2,
     "the file holds a NUL byte (0x00) at column 9, which XML does not allow"},
    {"nul_byte_in_a_text", "<r>\n<a>1\0</a></r>"s, 2, "NUL byte (0x00) at column 5"},
    // Entities that expand beyond reason are refused as their texts are reached, long before
    // the text is whole: 100 KB used 200 times passes 8 MiB plus ten times the file.
    {"entity_expansion_past_the_bound", entityFile(100000, 200), 2,
     "the file's entity references expand to more than 9.0 MiB of text after 98.0 KiB of the "
     "file, more than the bound of 8.0 MiB plus 10 times what was read"},
    {"entity_expansion_past_the_bound_in_attributes", entityFile(100000, 200, true), 2,
     "entity references expand to more than"},
    {"text_longer_than_a_label", "<r><a>" + std::string((16 << 20) + 1, 'x') + "</a></r>", 1,
     "longer than 16 MiB"},
    {"billion_laughs",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE l [\n<!ENTITY a \"aaaaaaaaaa\">\n"
     "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c "
     "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
     "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e "
     "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
     "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g "
     "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
     "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n<!ENTITY i "
     "\"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n"
     "]>\n<l>&i;</l>\n",
     13, "entity"},
    // The parser checks a tag's attributes against each other in quadratic time: more than
    // the bound are refused before it meets them, wherever the tag stands.
    {"start_tag_with_too_many_attributes", "<r>\n<a" + attributes(10001) + "/></r>", 2,
     "a start tag holds more than 10000 attributes"},
    {"such_a_tag_after_markup_that_holds_its_characters",
     "<r x='>' y=\"'\">\n<!-- <a b='1' - -->\n<![CDATA[<a c=']]>\n<?pi d='?>\n"
     "<b" + attributes(10001, "\"") + "/></r>",
     5, "a start tag holds more than 10000 attributes"},
    {"such_a_tag_in_utf16", utf16("<r>\n<a" + attributes(10001) + "/></r>"), 2,
     "a start tag holds more than 10000 attributes"},
    {"such_a_tag_in_an_entity",
     "<!DOCTYPE r [\n<!ENTITY e \"<a" + attributes(10001, "&#34;") + "/>\">\n]>\n<r>&e;</r>", 2,
     "an entity declared here holds a start tag with more than 10000 attributes"},
    {"such_a_tag_in_an_entity_a_parameter_entity_declares",
     "<!DOCTYPE r [\n\n<!ENTITY % p \"<!ENTITY e '<a" + attributes(10001, "&#38;#34;") +
         "/>'>\">\n%p;\n]>\n<r>&e;</r>",
     3, "an entity declared here holds a start tag with more than 10000 attributes"},
    {"too_many_attribute_defaults_for_one_element",
     "<!DOCTYPE r [\n" + attributeDefaults(20) + "\n" + attributeDefaults(20, "b") + "\n" +
         attributeDefaults(13) + "\n]>\n<r><a/></r>",
     4, "the document type declares more than 32 default attribute values for one element"},
    {"too_many_namespaces_in_scope",
     "<r" + namespaces(200) + ">\n<q" + namespaces(56, 200) + "><s xmlns='urn:s'/></q></r>", 2,
     "more than 256 namespace declarations are in scope at once"},
    // The parse stops at its first fault: libxml2 would read the broken value's text as a tag.
    {"broken_value_before_a_tag_with_many_attributes",
     "<r>\n<a x=\"<b" + attributes(20000) + "/></r>", 2, "Unescaped '<'"},
};

INSTANTIATE_TEST_SUITE_P(Loading, BadFiles, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
// A reason, where a test shows one, as the user reads it.
void PrintTo(const Reason& r, std::ostream* os) {
  *os << static_cast<int>(r.why) << " \"" << ReasonText(r) << "\"";
}
namespace {

// The load gives its reasons as kinds with their data, never as sentences: the system's and
// the parser's words as they came, the numbers as numbers.
TEST(Loading, ReasonsAreKindsWithTheirData) {
  TempDir dir;
  struct Case {
    std::string path;
    Reason want;
    int line;
  } cases[] = {
      {dir.path("nothing.xml"), Reason(Why::CannotOpen, {}, {std::strerror(ENOENT)}), 0},
      {dir.path(""), Reason(Why::IsAFolder), 0},
      {dir.write("deep.xml", repeat("<a>", 300) + repeat("</a>", 300)),
       Reason(Why::NestedTooDeep, {static_cast<std::uint64_t>(kMaxNestingDepth)}), 1},
      // Not "nul.xml": Windows reads that name as its null device.
      {dir.write("zero.xml", std::string("<r>\n<a>1\0</a></r>", 15)), Reason(Why::NulByte, {5}),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NodeTree tree;
    const LoadResult r = LoadXMLToTree(tree, c.path, NodeTree::root());
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.reason, c.want) << LoadErrorText(r.error);
    EXPECT_EQ(r.error.line, c.line);
  }
  NodeTree tree;
  const LoadResult r =
      LoadXMLToTree(tree, dir.write("bad.xml", "<r>\n<a>1</b>\n</r>"), NodeTree::root());
  ASSERT_FALSE(r.ok);
  ASSERT_EQ(r.error.reason.why, Why::NotWellFormed);
  ASSERT_EQ(r.error.reason.texts.size(), 1u);
  EXPECT_EQ(r.error.reason.texts[0], r.error.parserText);
  EXPECT_EQ(ReasonText(r.error.reason), "the file is not well-formed XML: " + r.error.parserText);
  EXPECT_EQ(LoadErrorText(r.error), r.error.file + ":2: " + ReasonText(r.error.reason));
}

// Every kind of reason has its sentence, and one the parser gave no words for still says so.
TEST(Loading, EveryReasonHasItsSentence) {
  for (int w = static_cast<int>(Why::Words) + 1; w <= static_cast<int>(Why::NumberColumnClash);
       ++w) {
    SCOPED_TRACE(w);
    Reason r(static_cast<Why>(w), {1, 2, 3, 4}, {"a", "b"});
    r.cause = std::make_shared<const Reason>(Why::Damaged);
    EXPECT_FALSE(ReasonText(r).empty());
  }
  EXPECT_EQ(ReasonText(Reason(Why::NotWellFormed, {}, {""})),
            "the file is not well-formed XML: the parser gave no reason");
  EXPECT_EQ(ReasonText(Because(Why::ZipUnreadable, Reason(Why::Words, {}, {"truncated"}))),
            "the zip archive cannot be read: truncated");
  // An error that ends a task names its reason in words, or says what it says.
  EXPECT_EQ(ExceptionText(ReasonError(Reason(Why::TreeNodesFull))),
            "the tree cannot hold more nodes");
  EXPECT_EQ(ExceptionText(std::runtime_error("plain")), "plain");
}

// Tags, document types and namespaces at the bounds load; attribute values, comments and
// CDATA sections that hold many "=" count for nothing.
TEST(Loading, AttributesUpToTheBoundsLoad) {
  const std::string many = attributes(10000);
  const std::string equals(20000, '=');
  const std::string cases[] = {
      "<r>\n<a" + many + "/><b" + many + "/></r>",
      "<!DOCTYPE r [\n" + attributeDefaults(20) + attributeDefaults(12) + attributeDefaults(32, "b") +
          "\n]>\n<r><a/><b/></r>",
      "<!DOCTYPE r [\n<!ENTITY e \"<a" + attributes(10000, "&#34;") + "/>\">\n]>\n<r>&e;</r>",
      "<r v='" + equals + "'><!--" + equals + "--><![CDATA[" + equals + "]]><?p " + equals +
          "?>" + equals + "</r>",
      utf16("<r>\n<a" + many + "/></r>"),
      // Declarations go out of scope with their element, an empty one's at once.
      "<r" + namespaces(200) + ">" +
          repeat("<q" + namespaces(56, 200) + "><p1:a>1</p1:a></q><e" + namespaces(56, 300) +
                     "/>",
                 100) +
          "</r>",
  };
  TempDir dir;
  for (const std::string& xml : cases) {
    NodeTree tree;
    const LoadResult r = LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root());
    EXPECT_TRUE(r.ok) << LoadErrorText(r.error);
  }
}

// The look at the markup finds the same faults at the same lines however the bytes arrive:
// a byte at a time, in small pieces, or whole.
TEST(Loading, MarkupWatchIsTheSameForAnyPiecesOfTheBytes) {
  const std::pair<std::string, bool> documents[] = {  // and whether it is refused
      {"<r>\n<a" + attributes(10001) + "/></r>", true},
      {"<r" + namespaces(200) + ">\n<q" + namespaces(57, 200) + "/></r>", true},
      {"<!DOCTYPE r [\n" + attributeDefaults(33) + "\n]>\n<r/>", true},
      {"<!DOCTYPE r [\n<!ENTITY e \"<a" + attributes(10001, "&#34;") + "/>\">\n]>\n<r>&e;</r>",
       true},
      {utf16("<r" + namespaces(100) + ">\n<q" + namespaces(157, 100) + "/></r>"), true},
      {"<r" + namespaces(256) + ">" + attributes(20000) + "</r>", false},  // text, not a tag
  };
  for (const auto& [doc, refused] : documents) {
    Reason reason;
    int line = 0;
    std::size_t passed = 0;
    for (const std::size_t piece : {doc.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
      MarkupWatch watch(kMaxAttributes, kMaxAttributeDefaults, kMaxNamespacesInScope);
      std::size_t total = 0;
      for (std::size_t at = 0; at < doc.size(); at += piece) {
        const std::size_t n = std::min(piece, doc.size() - at);
        const std::size_t p = watch.feed(doc.data() + at, n);
        total += p;
        if (p < n) break;
      }
      if (piece == doc.size()) {
        reason = watch.reason();
        line = watch.line();
        passed = total;
        EXPECT_EQ(!reason.empty(), refused) << ReasonText(reason);
        EXPECT_EQ(passed < doc.size(), refused);
        continue;
      }
      SCOPED_TRACE(doc.substr(0, 40) + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(watch.reason(), reason);
      EXPECT_EQ(watch.line(), line);
      // Up to the character that passes the bound (half a UTF-16 unit may have gone before).
      if (piece == 1) EXPECT_LE(total - passed, 1u);
      if (piece == 1) EXPECT_GE(total, passed);
    }
  }
}

// Deep nesting within the limit loads without recursion trouble.
// Deep nesting up to the limit loads without recursion trouble.
TEST(Loading, NestingUpToTheLimitLoads) {
  const std::string xml = repeat("<a>", kMaxNestingDepth) + "x" + repeat("</a>", kMaxNestingDepth);
  NodeTree tree;
  TempDir dir;
  LoadResult r = LoadXMLToTree(tree, dir.write("deep.xml", xml), NodeTree::root());
  ASSERT_TRUE(r.ok) << LoadErrorText(r.error);
  EXPECT_EQ(tree.nodeCount(), static_cast<std::size_t>(kMaxNestingDepth) + 1);
}

// Entities within the bound load whole, in texts and attribute values: each reference is
// weighed once.
TEST(Loading, EntitiesWithinTheBoundLoad) {
  TempDir dir;
  for (const bool inAttributes : {false, true}) {
    SCOPED_TRACE(inAttributes ? "in attributes" : "in a text");
    NodeTree tree;
    LoadOptions options;
    options.attributes = inAttributes;
    const std::string file = dir.write("e.xml", entityFile(1 << 20, 15, inAttributes));
    LoadResult r = LoadXMLToTree(tree, file, NodeTree::root(), options);
    ASSERT_TRUE(r.ok) << LoadErrorText(r.error);
    std::size_t expanded = 0;  // the labels that hold entities' texts
    for (NodeId n = tree.firstChild(NodeTree::root()); n != kNoNode; n = tree.nextPreOrder(n))
      if (tree.label(n).size() >= (1u << 20)) expanded += tree.label(n).size();
    EXPECT_EQ(expanded, std::size_t{15} << 20);
  }
}

// A text longer than a label is judged by the rules without its bytes being kept: one that
// holds "//" anywhere (past the label's length too) is left out as any such text, one of white
// space alone is no node; only the others are refused (in BadFiles).
TEST(Loading, TextsLongerThanALabelFollowTheRules) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t leftOut;
  };
  const std::string big((16 << 20) + 10, 'x');
  const Case cases[] = {
      {"slashes_at_its_end", big + "//", 1},
      {"slashes_across_two_chunks_past_the_label", big + std::string(5000, 'x') + "/" + "/x", 1},
      {"white_space_alone", std::string((16 << 20) + 10, ' '), 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeTree tree;
    LoadResult r = LoadXMLToTree(tree, dir.write("t.xml", "<r><a>" + c.text + "</a><b>1</b></r>"),
                                 NodeTree::root());
    ASSERT_TRUE(r.ok) << LoadErrorText(r.error);
    EXPECT_EQ(treeToString(tree), "1 r\n  0 a\n  2 b\n    3 1\n");
    EXPECT_EQ(tree.leftOutTexts().size(), c.leftOut);
  }
}

// The tree stops at its bound on memory, with the figure and where it comes from, and is left
// as it was; without the variable the bound is half of the machine's memory.
TEST(Loading, TreeMemoryBoundRefusesWithItsFigure) {
  TempDir dir;
  const std::string file =
      dir.write("many.xml", "<r>" + repeat("<p><a>1</a></p>", 120000) + "</r>");
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, dir.write("small.xml", "<s><a>1</a></s>"), NodeTree::root()).ok);
  const std::string before = treeToString(tree);
  {
    testing::EnvSetting bound(kTreeMemoryVariable, "2M");
    LoadResult r = LoadXMLToTree(tree, file, NodeTree::root());
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.kind, LoadError::Kind::Memory);
    EXPECT_EQ(r.error.reason,
              Reason(Why::TreeMemory, {2 << 20}, {kTreeMemoryVariable}));
    EXPECT_NE(LoadErrorText(r.error).find("the tree has grown past 2.0 MiB of memory, the bound "
                                          "that OSMERIN_TREE_MEMORY sets"),
              std::string::npos)
        << LoadErrorText(r.error);
    EXPECT_EQ(treeToString(tree), before);
  }
  testing::EnvSetting none(kTreeMemoryVariable, nullptr);
  const MachineBound machine = TreeMemoryBound();
  EXPECT_FALSE(machine.fromEnvironment);
  EXPECT_GT(machine.basis, 0u);
  EXPECT_EQ(machine.bytes, machine.basis / 2);
  EXPECT_TRUE(LoadXMLToTree(tree, file, NodeTree::root()).ok);
}

TEST(LoadBounds, SizesAreReadAndWrittenAsUsersWriteThem) {
  const std::pair<const char*, std::uint64_t> read[] = {{"4096", 4096},
                                                        {"64K", 64 << 10},
                                                        {"3M", 3 << 20},
                                                        {"2GiB", std::uint64_t{2} << 30},
                                                        {"1tb", std::uint64_t{1} << 40},
                                                        {"0", 0},
                                                        {"", 0},
                                                        {"12X", 0},
                                                        {"-5", 0},
                                                        {"5 M", 0},
                                                        {"99999999999999999999", 0}};
  for (const auto& [text, bytes] : read) {
    std::uint64_t got = 0;
    EXPECT_EQ(ParseBytes(text, got), bytes != 0) << text;
    if (bytes) EXPECT_EQ(got, bytes) << text;
  }
  EXPECT_EQ(FormatBytes(3), "3 B");
  EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
  EXPECT_EQ(FormatBytes(std::uint64_t{16} << 20), "16.0 MiB");
}

// No external file is read: an external entity stays empty, and each reference is noted
// among the texts left out.
TEST(Loading, ExternalEntitiesAndDtdsAreNotRead) {
  TempDir dir;
  std::string secret = dir.write("secret.txt", "SECRET");
  std::string dtd = dir.write("ext.dtd", "<!ENTITY fromdtd \"DTDTEXT\">");
  std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"" + dtd +
                    "\" [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r><a>&x;</a></r>";
  NodeTree tree;
  LoadResult r = LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root());
  ASSERT_TRUE(r.ok) << LoadErrorText(r.error);
  EXPECT_EQ(treeToString(tree).find("SECRET"), std::string::npos);
  EXPECT_EQ(treeToString(tree), "0 xml\n0 r\n0 r\n  0 a\n");
  ASSERT_EQ(tree.leftOutTexts().size(), 1u);
  EXPECT_EQ(tree.leftOutTexts()[0].why, TextLeftOut::ExternalEntity);
  EXPECT_EQ(tree.label(tree.leftOutTexts()[0].element), "a");
}

// Every load reads the file afresh: an edit on disk is seen by the next load.
TEST(Loading, ReloadAfterEditSeesNewContent) {
  TempDir dir;
  std::string path = dir.write("f.xml", "<r><a>old</a></r>");
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, path, NodeTree::root()).ok);
  dir.write("f.xml", "<r><a>new</a></r>");
  ASSERT_TRUE(LoadXMLToTree(tree, path, NodeTree::root()).ok);
  EXPECT_EQ(treeToString(tree), "1 r\n  2 a\n    3 old\n1 r\n  2 a\n    3 new\n");
}

// Loads under a selected node change that node's role and its parent's.
TEST(Loading, LoadUnderSelectedNodeFollowsRoleRules) {
  TempDir dir;
  std::string staff = testing::sourcePath("examples/staff.xml");
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, staff, NodeTree::root()).ok);
  NodeId staffNode = tree.child(NodeTree::root(), 2);
  NodeId person = tree.firstChild(staffNode);
  ASSERT_EQ(tree.role(person), Role::Table);
  // Under a table: every top-level node of the new document becomes a column.
  ASSERT_TRUE(LoadXMLToTree(tree, staff, person).ok);
  EXPECT_EQ(tree.childCount(person), 8u);
  for (std::uint32_t row = 5; row < 8; ++row)
    EXPECT_EQ(tree.role(tree.child(person, row)), Role::Column) << row;
  EXPECT_EQ(tree.role(tree.firstChild(tree.child(person, 7))), Role::Table);

  // A document whose root holds text: the selected node becomes a table, its parent stays.
  NodeId remark = tree.firstChild(person);
  ASSERT_TRUE(LoadXMLToTree(tree, dir.write("note.xml", "<note>hello</note>"), remark).ok);
  EXPECT_EQ(tree.role(remark), Role::Table);
  EXPECT_EQ(tree.role(tree.firstChild(remark)), Role::Column);
  EXPECT_EQ(tree.role(person), Role::Table);

  // Text straight under the selected node's child makes the selected node's parent a table.
  NodeTree t2;
  ASSERT_TRUE(LoadXMLToTree(t2, dir.write("a.xml", "<a><b/></a>"), NodeTree::root()).ok);
  NodeId a = t2.firstChild(NodeTree::root());
  NodeId b = t2.firstChild(a);
  ASSERT_TRUE(LoadXMLToTree(t2, dir.write("t.xml", "<c>x</c>"), b).ok);
  EXPECT_EQ(treeToString(t2), "0 a\n  1 b\n    2 c\n      3 x\n");
}

// Progress goes by the bytes of the file as it lies on disk, compressed or not.
TEST(Loading, ProgressIsReportedToTheEnd) {
  TempDir dir;
  std::string path = dir.write("f.xml", "<r><a>1</a></r>");
  ASSERT_EQ(testing::ShellIn(dir.path(""), "gzip -c f.xml > f.gz"), 0);
  for (const std::string& file : {path, dir.path("f.gz")}) {
    std::uint64_t lastDone = 0, lastTotal = 0;
    LoadOptions options;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
      lastDone = done;
      lastTotal = total;
    };
    NodeTree tree;
    ASSERT_TRUE(LoadXMLToTree(tree, file, NodeTree::root(), options).ok);
    EXPECT_EQ(lastTotal, std::filesystem::file_size(file)) << file;
    EXPECT_EQ(lastDone, lastTotal) << file;
  }
}

// The records met so far go with each progress report: they grow as the reading goes, count
// each record once however many fields it holds, and go on from one member of an archive to
// the next.
TEST(Loading, ProgressCountsTheRecordsMet) {
  TempDir dir;
  std::string xml = "<staff>";
  constexpr int kRecords = 60000;
  for (int i = 0; i < kRecords; ++i)
    xml += "<person><ID>" + std::to_string(i) + "</ID><NAME>someone</NAME><DEPT>x</DEPT></person>";
  xml += "</staff>";
  dir.write("a.xml", xml);
  dir.write("b.xml", xml);
  ASSERT_EQ(testing::ShellIn(dir.path(""), "tar cf both.tar a.xml b.xml"), 0);
  const struct {
    const char* file;
    int records;
  } cases[] = {{"a.xml", kRecords}, {"both.tar", 2 * kRecords}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::atomic<std::uint64_t> records{0};
    std::vector<std::uint64_t> seen;
    LoadOptions options;
    options.records = &records;
    options.progress = [&](std::uint64_t, std::uint64_t) { seen.push_back(records.load()); };
    NodeTree tree;
    ASSERT_TRUE(LoadXMLToTree(tree, dir.path(c.file), NodeTree::root(), options).ok);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen[seen.size() / 2], 0u);
    EXPECT_LE(seen.back(), static_cast<std::uint64_t>(c.records));
    // Past the first member, the count holds the first member's records.
    if (c.records > kRecords) {
      EXPECT_GT(seen.back(), static_cast<std::uint64_t>(kRecords));
    }
  }
}

}  // namespace
}  // namespace osmerin
