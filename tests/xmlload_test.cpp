#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "nodetree.h"
#include "testutil.h"
#include "treeprint.h"
#include "xmlloader.h"

namespace osmerin {
namespace {

using testing::TempDir;

struct TreeCase {
  const char* name;
  std::string xml;
  std::string tree;  // as printTree writes it
  friend void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }
};

std::string loadToString(const std::string& xml, bool attributes = false) {
  TempDir dir;
  NodeTree tree;
  LoadOptions options;
  options.attributes = attributes;
  LoadResult r = LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root(), options);
  if (!r.ok) return "load failed: " + r.error.toString();
  return treeToString(tree);
}

class RoleRules : public ::testing::TestWithParam<TreeCase> {};

TEST_P(RoleRules, LoadGivesExpectedTree) {
  EXPECT_EQ(loadToString(GetParam().xml), GetParam().tree);
}

const TreeCase kCases[] = {
    {"worked_example",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- two records -->\n<staff>\n"
     "  <person>\n    <REMARK/>\n    <ID>17</ID>\n    <DEPT>sales</DEPT>\n    <PHOTO/>\n"
     "    <LINK>n//a</LINK>\n  </person>\n  <person>\n    <ID>18</ID>\n    <DEPT></DEPT>\n"
     "  </person>\n</staff>\n",
     "0 xml\n0 #comment\n0 staff\n  1 person\n    0 REMARK\n    2 ID\n      3 17\n"
     "    2 DEPT\n      3 sales\n    2 PHOTO\n    2 LINK\n  1 person\n    2 ID\n      3 18\n"
     "    2 DEPT\n"},
    {"no_declaration_no_xml_node", "<r><a>1</a></r>", "1 r\n  2 a\n    3 1\n"},
    {"declaration_with_standalone", "<?xml version=\"1.0\" standalone=\"yes\"?><r/>",
     "0 xml\n0 r\n"},
    {"slashes_at_start_give_no_value_and_no_role", "<r><p><a>//x</a><b>1</b></p></r>",
     "0 r\n  1 p\n    0 a\n    2 b\n      3 1\n"},
    {"empty_elements_before_and_after_text",
     "<r><p><e1></e1><e2>  \n </e2><a>1</a><e3/><e4>\n</e4></p></r>",
     "0 r\n  1 p\n    0 e1\n    0 e2\n    2 a\n      3 1\n    2 e3\n    2 e4\n"},
    {"comment_pi_cdata_before_and_after_text",
     "<r><p><!--c--><?t d?><![CDATA[x]]><a>1</a><!--c--><?t d?><![CDATA[x]]></p></r>",
     "0 r\n  1 p\n    0 #comment\n    0 t\n    0 #cdata-section\n    2 a\n      3 1\n"
     "    2 #comment\n    2 t\n    2 #cdata-section\n"},
    {"cdata_only_element_is_no_column", "<r><p><a><![CDATA[text]]></a></p></r>",
     "0 r\n  0 p\n    0 a\n      0 #cdata-section\n"},
    {"root_holding_text_is_top_level_column", "<note>hello</note>", "2 note\n  3 hello\n"},
    {"nesting_overwrites_roles", "<T><X>v</X><R><C>1</C></R></T>",
     "1 T\n  2 X\n    3 v\n  2 R\n    2 C\n      3 1\n"},
    {"mixed_content", "<root><P>hello<B>x</B></P></root>",
     "1 root\n  2 P\n    3 hello\n    2 B\n      3 x\n"},
    {"attributes_never_appear", "<r><person id=\"7\"/></r>", "0 r\n  0 person\n"},
    {"prefixed_names_keep_prefix",
     "<h:table xmlns:h=\"urn:x\"><h:row><h:td>1</h:td></h:row></h:table>",
     "0 h:table\n  1 h:row\n    2 h:td\n      3 1\n"},
    {"doctype_is_a_top_level_node",
     "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"a&amp;b\"><!-- inside "
     "-->]><r><p>&e;</p></r>",
     "0 xml\n0 r\n1 r\n  2 p\n    3 a&b\n"},
    {"adjacent_character_data_is_one_text", "<r><a>x&amp;y&#x4E2D;z</a></r>",
     "1 r\n  2 a\n    3 x&y中z\n"},
    {"text_split_by_comment_gives_two_values", "<r><a>x<!--c-->y</a></r>",
     "1 r\n  2 a\n    3 x\n    0 #comment\n    3 y\n"},
    {"label_with_line_break_and_tab", "<r><a>one\ntwo\tend\\</a></r>",
     "1 r\n  2 a\n    3 one\\ntwo\\tend\\\\\n"},
    {"comment_after_root", "<r/><!--after-->", "0 r\n0 #comment\n"},
};

INSTANTIATE_TEST_SUITE_P(Loading, RoleRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The attributes mode: the role rules with attributes as fields.
class AttributeRules : public ::testing::TestWithParam<TreeCase> {};

TEST_P(AttributeRules, LoadGivesExpectedTree) {
  EXPECT_EQ(loadToString(GetParam().xml, true), GetParam().tree);
}

const TreeCase kAttributeCases[] = {
    {"records_nested_in_records_each_a_table",
     "<osm version=\"0.6\"><node id=\"1\" lat=\"40.0\" lon=\"-105.1\"><tag k=\"name\" "
     "v=\"Main St\"/></node><node id=\"2\" lat=\"40.1\" lon=\"-105.2\"/></osm>",
     "1 osm\n  2 @version\n    3 0.6\n"
     "  1 node\n    2 @id\n      3 1\n    2 @lat\n      3 40.0\n    2 @lon\n      3 -105.1\n"
     "    1 tag\n      2 @k\n        3 name\n      2 @v\n        3 Main St\n"
     "  1 node\n    2 @id\n      3 2\n    2 @lat\n      3 40.1\n    2 @lon\n      3 -105.2\n"},
    {"attributes_before_child_fields",
     "<countries>\n  <country car_code=\"AL\" area=\"28750\">\n    <name>Albania</name>\n"
     "  </country>\n</countries>",
     "0 countries\n  1 country\n    2 @car_code\n      3 AL\n    2 @area\n      3 28750\n"
     "    2 name\n      3 Albania\n"},
    {"field_attributes_join_the_record_after_the_field",
     "<staff><person id=\"7\"><name>Li</name><phone type=\"home\">123</phone></person></staff>",
     "0 staff\n  1 person\n    2 @id\n      3 7\n    2 name\n      3 Li\n"
     "    2 phone\n      3 123\n    2 phone@type\n      3 home\n"},
    {"record_stays_a_table_where_the_end_rule_would_make_a_column",
     "<r><p><a>1</a><q x=\"2\"/></p></r>",
     "0 r\n  1 p\n    2 a\n      3 1\n    1 q\n      2 @x\n        3 2\n"},
    {"empty_attribute_is_an_empty_value_not_null", "<r><p a=\"\" b=\" \"/></r>",
     "0 r\n  1 p\n    2 @a\n      3 \n    2 @b\n      3  \n"},
    {"attribute_named_like_a_child_element", "<r><p name=\"x\"><name>y</name></p></r>",
     "0 r\n  1 p\n    2 @name\n      3 x\n    2 name\n      3 y\n"},
    {"record_nested_in_a_field", "<r><phone type=\"h\">123<ext n=\"1\"/></phone></r>",
     "1 r\n  2 phone\n    3 123\n    1 ext\n      2 @n\n        3 1\n  2 phone@type\n    3 h\n"},
    {"namespace_declarations_are_no_fields_prefixes_kept",
     "<r xmlns=\"urn:a\" xmlns:x=\"urn:x\"><p x:id=\"1\" xml:lang=\"en\"/></r>",
     "0 r\n  1 p\n    2 @x:id\n      3 1\n    2 @xml:lang\n      3 en\n"},
    {"values_decoded_and_kept_whole",
     "<r><p a=\"x&amp;y&#x4E2D;&lt;\" b=\"one&#10;two\" c=\"http://h/p\"/></r>",
     "0 r\n  1 p\n    2 @a\n      3 x&y中<\n    2 @b\n      3 one\\ntwo\n"
     "    2 @c\n      3 http://h/p\n"},
    {"defaults_from_the_files_own_dtd_are_kept",
     "<!DOCTYPE r [<!ATTLIST p kind CDATA \"std\">]><r><p/><p kind=\"x\"/></r>",
     "0 r\n0 r\n  1 p\n    2 @kind\n      3 std\n  1 p\n    2 @kind\n      3 x\n"},
    {"top_level_field_keeps_its_attributes_under_it", "<note lang=\"en\">hello</note>",
     "2 note\n  2 @lang\n    3 en\n  3 hello\n"},
    {"field_whose_text_gives_no_value_is_a_record", "<r><link rel=\"a\">http://x</link></r>",
     "0 r\n  1 link\n    2 @rel\n      3 a\n"},
    {"record_with_comment_first", "<r><p a=\"1\"><!--c--><b>2</b></p></r>",
     "0 r\n  1 p\n    2 @a\n      3 1\n    2 #comment\n    2 b\n      3 2\n"},
};

INSTANTIATE_TEST_SUITE_P(Loading, AttributeRules, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file without attributes gives the same tree whether the mode is on or off.
TEST(Loading, AttributesModeLeavesFilesWithoutAttributesAlone) {
  for (const TreeCase& c : kCases) {
    if (std::string(c.name) == "attributes_never_appear") continue;
    EXPECT_EQ(loadToString(c.xml, true), c.tree) << c.name;
  }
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
    ASSERT_TRUE(r.ok) << e.iconvName << ": " << r.error.toString();
    EXPECT_EQ(treeToString(tree), e.treePrefix + expected) << e.iconvName;
  }
  NodeTree tree;
  std::string path = dir.write(
      "latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a>caf\xE9</a></r>");
  ASSERT_TRUE(LoadXMLToTree(tree, path, NodeTree::root()).ok);
  EXPECT_EQ(treeToString(tree), "0 xml\n1 r\n  2 a\n    3 café\n");
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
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
  const FailCase& c = GetParam();
  std::string path = std::string(c.name) == "missing"  ? dir.path("nothing.xml")
                     : std::string(c.name) == "folder" ? dir.path("")
                                                       : dir.write("bad.xml", c.xml);
  // Load under the table node p, so that a failed load would have changed roles above it.
  LoadResult r = LoadXMLToTree(tree, path, tree.firstChild(tree.firstChild(NodeTree::root())));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.file, path);
  EXPECT_EQ(r.error.line, c.line);
  EXPECT_NE(r.error.reason.find(c.reasonPart), std::string::npos) << r.error.reason;
  EXPECT_EQ(treeToString(tree), before);
  EXPECT_EQ(tree.nodeCount(), countBefore);
}

const FailCase kFailures[] = {
    {"missing", "", 0, "No such file"},
    {"folder", "", 0, "folder"},
    {"empty", "", 1, "empty"},
    {"whitespace_only", "  \n\n", 3, "Start tag"},
    {"mismatched_tags", "<r>\n<a>1</b>\n</r>", 2, "mismatch"},
    {"unclosed_root", "<r><a>1</a>\n<b>2</b>", 2, "end"},
    {"two_roots", "<r/>\n<s/>", 2, "Extra content"},
    {"text_before_root", "hello<r/>", 1, "Start tag expected"},
    {"unknown_encoding", "<?xml version=\"1.0\" encoding=\"NO-SUCH-CODE\"?><r/>", 1, "encoding"},
    {"undefined_entity", "<r>\n&nope;</r>", 2, "nope"},
    {"nesting_too_deep", repeat("<a>", 300) + repeat("</a>", 300), 1, "nested"},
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
};

INSTANTIATE_TEST_SUITE_P(Loading, BadFiles, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Deep nesting within the limit loads without recursion trouble.
TEST(Loading, NestingUpToTheLimitLoads) {
  std::string xml;
  for (int i = 0; i < kMaxNestingDepth - 1; ++i) xml += "<a>";
  xml += "x";
  for (int i = 0; i < kMaxNestingDepth - 1; ++i) xml += "</a>";
  NodeTree tree;
  TempDir dir;
  LoadResult r = LoadXMLToTree(tree, dir.write("deep.xml", xml), NodeTree::root());
  ASSERT_TRUE(r.ok) << r.error.toString();
  EXPECT_EQ(tree.nodeCount(), static_cast<std::size_t>(kMaxNestingDepth));
}

// No external file is read: an external entity stays empty.
TEST(Loading, ExternalEntitiesAndDtdsAreNotRead) {
  TempDir dir;
  std::string secret = dir.write("secret.txt", "SECRET");
  std::string dtd = dir.write("ext.dtd", "<!ENTITY fromdtd \"DTDTEXT\">");
  std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"" + dtd +
                    "\" [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r><a>&x;</a></r>";
  NodeTree tree;
  LoadResult r = LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root());
  ASSERT_TRUE(r.ok) << r.error.toString();
  EXPECT_EQ(treeToString(tree).find("SECRET"), std::string::npos);
  EXPECT_EQ(treeToString(tree), "0 xml\n0 r\n0 r\n  0 a\n");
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

TEST(Loading, ProgressIsReportedToTheEnd) {
  TempDir dir;
  std::string path = dir.write("f.xml", "<r><a>1</a></r>");
  std::uint64_t lastDone = 0, lastTotal = 0;
  LoadOptions options;
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    lastDone = done;
    lastTotal = total;
  };
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, path, NodeTree::root(), options).ok);
  EXPECT_EQ(lastTotal, 15u);
  EXPECT_EQ(lastDone, 15u);
}

}  // namespace
}  // namespace osmerin
