// XML shapes with the tree each loads into: the role rules' cases (kCases), those of the
// attributes mode (kAttributeCases) and of the nested mode (kNestedCases). The loader's tests
// check the trees; the import's tests run the same files through both imports.
#pragma once

#include <ostream>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace osmerin::testing {

// One XML file and the tree it must load into. kCases and kAttributeCases share this type, and
// nothing inside a case tells the mode: the array it stands in does. A case moved to the other
// array would expect another tree; attributes_never_appear, for one, wants "0 person" for an
// element with an id, where the attributes mode makes such an element a record holding @id. Cases
// are filled by position, and xml and tree are both strings, so swapping those two members would
// still compile and quietly exchange input and expectation.
struct TreeCase {
  // Points at a string literal, which lives as long as the program, so copies of a case can share
  // it without owning it. It states the rule the case pins down.
  const char* name;
  // The whole file as the loader reads it, white space included. Indentation between elements
  // leaves no trace in the tree, but a line break inside a text that has other characters is part
  // of the value and must show up there. As a std::string it can be copied from another case, as
  // kNestedCases does with kCases[0].
  std::string xml;
  // One node a line in document order, indented two spaces a level: the role, one space, the
  // label. Role 1 is a table, 2 a column, 3 a value, 0 none of these. Line breaks, tabs and
  // backslashes in a label are written as escapes, so that a node never spills onto a second line.
  // The space after the role is there even when the label is empty, so an empty attribute value
  // reads "3 " and that trailing space counts in the comparison.
  std::string tree;  // as printTree writes it
  // GoogleTest finds this friend through argument-dependent lookup and shows the case's name where
  // it would otherwise dump the bytes of the object.
  friend void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }
};

// A text with a value takes role 3, its parent 2 and its grandparent 1; a node that ends under a
// parent of role 1 then becomes 2, whatever it was. In nesting_overwrites_roles, "v" makes X 2 and
// T 1; "1" makes C 2 and R 1, but R ends under T and turns into 2. Order therefore matters: an
// empty element before the record's first value stays 0 (e1, e2), one after it becomes 2 (e3, e4).
// The case worked_example must stay first, because kNestedCases takes its file by index.
inline const TreeCase kCases[] = {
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
    // White space that begins a text belongs to it once more of the text follows; a text of
    // white space alone, references included, is still no node.
    {"white_space_then_reference_is_one_text", "<r><a>\n  &amp;b</a><c>\t&#32;</c></r>",
     "1 r\n  2 a\n    3 \\n  &b\n  2 c\n"},
    {"text_split_by_comment_gives_two_values", "<r><a>x<!--c-->y</a></r>",
     "1 r\n  2 a\n    3 x\n    0 #comment\n    3 y\n"},
    {"label_with_line_break_and_tab", "<r><a>one\ntwo\tend\\</a></r>",
     "1 r\n  2 a\n    3 one\\ntwo\\tend\\\\\n"},
    {"comment_after_root", "<r/><!--after-->", "0 r\n0 #comment\n"},
};

// The attributes mode: the role rules with attributes as fields.
inline const TreeCase kAttributeCases[] = {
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
    // A character reference in an entity's text keeps its character in an attribute value,
    // also through a default; a line break written as such becomes a space.
    {"character_references_inside_entities_keep_their_characters",
     "<!DOCTYPE r [<!ENTITY lf2 \"x&#38;#10;y\"><!ENTITY lf \"x&#10;y\">"
     "<!ENTITY tab \"&#38;#x9;&#38;#13;&lf2;\"><!ATTLIST p d CDATA \"a&lf2;b\">]>"
     "<r><p q=\"&lf2;\" s=\"&lf;\" t=\"&tab;\"/></r>",
     "0 r\n0 r\n  1 p\n    2 @q\n      3 x\\ny\n    2 @s\n      3 x y\n"
     "    2 @t\n      3 \\t\\rx\\ny\n    2 @d\n      3 ax\\nyb\n"},
};

// The nested mode, and the attributes mode beside it: the table of cases of
// docs/reference.md. Each file with the modes it is loaded in, the tree it loads into, and the
// tables and rows its import into SQLite gives (each table as "ZP_NAME: (COLUMN=value|...)
// (...)", in the order the import creates them; NULL for no value).
struct NestedCase {
  const char* name;
  std::string xml;
  // The two switches are independent, and as neighbours of the same type they can be swapped in a
  // case without a compile error. The RSS file appears under all four combinations to show what
  // each changes. With nested, item keeps role 1 and gets its own ZP_ITEM; without it, item ends
  // under channel, becomes a column of ZP_CHANNEL, and its value is the label of its first child,
  // hence ITEM=title. With attributes, rss gains @version and so becomes a table itself.
  bool attributes, nested;
  // In the nested mode a record inside a record keeps role 1 where the plain rules would turn it
  // into a column. An element that merely wraps records is then no column either and gets 0, like
  // lines in wrapper_between_records or home in element_holding_a_record_is_no_column. Text that
  // comes first still makes a field: q in field_text_first_stays_a_field is 2, although it also
  // holds b.
  std::string tree;    // as printTree writes it
  // Names are in upper case, and each row lists all columns of its table, with Talent_Id last. The
  // nested mode puts #ROW first and a link column P#ROW for each table P that holds such records;
  // without that mode neither exists. #ROW counts the elements of that name in the whole file, not
  // the rows: in numbers_count_every_element_of_the_name the p inside x takes number 2 without a
  // row of its own, so ZP_P goes from 1 to 3. NULL is written bare, so a value spelled NULL could
  // not be told from it.
  std::string tables;  // as described above
  friend void PrintTo(const NestedCase& c, std::ostream* os) { *os << c.name; }
};

// The tables a NestedCase's `tables` names, in order, each with its number of rows.
inline std::vector<std::pair<std::string, std::size_t>> TablesOf(const std::string& tables) {
  // A list rather than a map, because the order of the tables is part of what a case expects. It
  // is filled by scanning the text once, one line for each table.
  std::vector<std::pair<std::string, std::size_t>> out;
  // The header has no step: the last statement of the body moves on to the next line. An empty
  // string makes no pass and gives an empty list.
  for (std::size_t at = 0; at < tables.size();) {
    // Both searches start at the beginning of the line. The first colon ends the table's name, so
    // colons further on, inside values, do no harm. A line break inside a value would, since it
    // would be taken for the end of the table.
    const std::size_t colon = tables.find(':', at), end = tables.find('\n', at);
    std::size_t rows = 0;
    // Each row opens with " (", the first one right after the colon, which is why the search can
    // start there. Adding 2 steps past the match so that it is not found again. After the last row
    // the search runs on into the next table's line or returns npos; neither is below end, which
    // stops the count. A value holding " (" would be counted as a row, so the cases must not use
    // one.
    for (std::size_t p = colon; (p = tables.find(" (", p)) < end; p += 2) ++rows;
    // The name keeps its ZP_ prefix and leaves out the colon.
    out.emplace_back(tables.substr(at, colon - at), rows);
    // Every line, the last one included, has to end in a line break. Without it end is npos,
    // adding 1 wraps round to 0, and the loop starts again at the first table without ever
    // finishing.
    at = end + 1;
  }
  // For personnel_address this is ZP_PERSON with 3 and ZP_ADDRESS with 2. Rows are counted, not
  // records: repeated_field_rows_share_the_number gives ZP_P 2, although both rows carry number 1.
  return out;
}
// How many numbers its rows hold in columns P#ROW (links to the rows of ZP_P).
inline std::size_t LinksOf(const std::string& tables) {
  // Counts across all tables of the case. Cases loaded without the nested mode have no #ROW
  // columns and give 0.
  std::size_t n = 0;
  // The character before the match tells a row's own number from a link: "(#ROW=1" or "|#ROW=1" is
  // the row itself, while "PERSON#ROW=1" has a letter there. The character after the equals sign
  // is a digit for a link and the N of NULL for none. Reading at - 1 is within bounds because the
  // text begins with a table's name, so a match is never at position 0.
  for (std::size_t at = 0; (at = tables.find("#ROW=", at)) != std::string::npos; at += 5)
    if (tables[at - 1] != '(' && tables[at - 1] != '|' && tables[at + 5] != 'N') ++n;
  // For record_under_two_parents this is 2: each address row has two link columns, one holding a
  // number and the other NULL. For orders_lines_discounts it is 6, three lines linked to orders
  // and three discounts linked to lines.
  return n;
}

// Has to stay below kCases: one case copies kCases[0].xml while the program starts up, and inline
// variables are initialized in the order of their definitions. A link goes to the nearest record
// around the element, past wrappers: line in wrapper_between_records points to order, not to
// lines. Link columns follow the order of the tables, not of first use, so ZP_C has B#ROW before
// A#ROW although its first row belongs to an a. A record interrupted by one of its own name goes
// on in a second row with its old number, as ZP_P shows with 1, 2, 1.
inline const NestedCase kNestedCases[] = {
    {"personnel_address",
     "<staff><person><ID>1</ID><NAME>Li</NAME><address><STREET>s1</STREET><ZIP>100</ZIP>"
     "</address></person><person><ID>2</ID><NAME>Wu</NAME></person><person><ID>3</ID>"
     "<address><STREET>s3</STREET></address></person></staff>",
     false, true,
     "0 staff\n  1 person\n    2 ID\n      3 1\n    2 NAME\n      3 Li\n    1 address\n"
     "      2 STREET\n        3 s1\n      2 ZIP\n        3 100\n  1 person\n    2 ID\n"
     "      3 2\n    2 NAME\n      3 Wu\n  1 person\n    2 ID\n      3 3\n"
     "    1 address\n      2 STREET\n        3 s3\n",
     "ZP_PERSON: (#ROW=1|ID=1|NAME=Li|Talent_Id=NULL)"
     " (#ROW=2|ID=2|NAME=Wu|Talent_Id=NULL) (#ROW=3|ID=3|NAME=NULL|Talent_Id=NULL)\n"
     "ZP_ADDRESS: (#ROW=1|PERSON#ROW=1|STREET=s1|ZIP=100|Talent_Id=NULL)"
     " (#ROW=2|PERSON#ROW=3|STREET=s3|ZIP=NULL|Talent_Id=NULL)\n"},
    {"rss_feed",
     "<rss version=\"2.0\"><channel><title>News</title><link>example.com/news</link>"
     "<item><title>A</title><guid isPermaLink=\"false\">1</guid></item><item>"
     "<title>B</title><guid>2</guid></item></channel></rss>",
     false, true,
     "0 rss\n  1 channel\n    2 title\n      3 News\n    2 link\n"
     "      3 example.com/news\n    1 item\n      2 title\n        3 A\n      2 guid\n"
     "        3 1\n    1 item\n      2 title\n        3 B\n      2 guid\n        3 2\n",
     "ZP_CHANNEL: (#ROW=1|TITLE=News|LINK=example.com/news|Talent_Id=NULL)\n"
     "ZP_ITEM: (#ROW=1|CHANNEL#ROW=1|TITLE=A|GUID=1|Talent_Id=NULL)"
     " (#ROW=2|CHANNEL#ROW=1|TITLE=B|GUID=2|Talent_Id=NULL)\n"},
    {"rss_feed_with_attributes",
     "<rss version=\"2.0\"><channel><title>News</title><link>example.com/news</link>"
     "<item><title>A</title><guid isPermaLink=\"false\">1</guid></item><item>"
     "<title>B</title><guid>2</guid></item></channel></rss>",
     true, true,
     "1 rss\n  2 @version\n    3 2.0\n  1 channel\n    2 title\n      3 News\n"
     "    2 link\n      3 example.com/news\n    1 item\n      2 title\n        3 A\n"
     "      2 guid\n        3 1\n      2 guid@isPermaLink\n        3 false\n    1 item\n"
     "      2 title\n        3 B\n      2 guid\n        3 2\n",
     "ZP_RSS: (#ROW=1|@VERSION=2.0|Talent_Id=NULL)\n"
     "ZP_CHANNEL: (#ROW=1|RSS#ROW=1|TITLE=News|LINK=example.com/news|Talent_Id=NULL)\n"
     "ZP_ITEM: (#ROW=1|CHANNEL#ROW=1|TITLE=A|GUID=1|GUID@ISPERMALINK=false|Talent_Id=NULL)"
     " (#ROW=2|CHANNEL#ROW=1|TITLE=B|GUID=2|GUID@ISPERMALINK=NULL|Talent_Id=NULL)\n"},
    {"rss_feed_attributes_only",
     "<rss version=\"2.0\"><channel><title>News</title><link>example.com/news</link>"
     "<item><title>A</title><guid isPermaLink=\"false\">1</guid></item><item>"
     "<title>B</title><guid>2</guid></item></channel></rss>",
     true, false,
     "1 rss\n  2 @version\n    3 2.0\n  1 channel\n    2 title\n      3 News\n"
     "    2 link\n      3 example.com/news\n    2 item\n      2 title\n        3 A\n"
     "      2 guid\n        3 1\n      2 guid@isPermaLink\n        3 false\n    2 item\n"
     "      2 title\n        3 B\n      2 guid\n        3 2\n",
     "ZP_RSS: (@VERSION=2.0|Talent_Id=NULL)\n"
     "ZP_CHANNEL: (TITLE=News|LINK=example.com/news|ITEM=title|Talent_Id=NULL)"
     " (TITLE=NULL|LINK=NULL|ITEM=title|Talent_Id=NULL)\n"},
    {"rss_feed_no_mode",
     "<rss version=\"2.0\"><channel><title>News</title><link>example.com/news</link>"
     "<item><title>A</title><guid isPermaLink=\"false\">1</guid></item><item>"
     "<title>B</title><guid>2</guid></item></channel></rss>",
     false, false,
     "0 rss\n  1 channel\n    2 title\n      3 News\n    2 link\n"
     "      3 example.com/news\n    2 item\n      2 title\n        3 A\n      2 guid\n"
     "        3 1\n    2 item\n      2 title\n        3 B\n      2 guid\n        3 2\n",
     "ZP_CHANNEL: (TITLE=News|LINK=example.com/news|ITEM=title|Talent_Id=NULL)"
     " (TITLE=NULL|LINK=NULL|ITEM=title|Talent_Id=NULL)\n"},
    {"orders_lines_discounts",
     "<orders><order><id>1</id><line><sku>A</sku><qty>2</qty><discount><pct>5</pct>"
     "</discount><discount><pct>2</pct></discount></line><line><sku>B</sku><qty>1</qty>"
     "</line></order><order><id>2</id><line><sku>C</sku><qty>3</qty><discount>"
     "<pct>10</pct></discount></line></order></orders>",
     false, true,
     "0 orders\n  1 order\n    2 id\n      3 1\n    1 line\n      2 sku\n        3 A\n"
     "      2 qty\n        3 2\n      1 discount\n        2 pct\n          3 5\n"
     "      1 discount\n        2 pct\n          3 2\n    1 line\n      2 sku\n"
     "        3 B\n      2 qty\n        3 1\n  1 order\n    2 id\n      3 2\n"
     "    1 line\n      2 sku\n        3 C\n      2 qty\n        3 3\n      1 discount\n"
     "        2 pct\n          3 10\n",
     "ZP_ORDER: (#ROW=1|ID=1|Talent_Id=NULL) (#ROW=2|ID=2|Talent_Id=NULL)\n"
     "ZP_LINE: (#ROW=1|ORDER#ROW=1|SKU=A|QTY=2|Talent_Id=NULL)"
     " (#ROW=2|ORDER#ROW=1|SKU=B|QTY=1|Talent_Id=NULL)"
     " (#ROW=3|ORDER#ROW=2|SKU=C|QTY=3|Talent_Id=NULL)\n"
     "ZP_DISCOUNT: (#ROW=1|LINE#ROW=1|PCT=5|Talent_Id=NULL)"
     " (#ROW=2|LINE#ROW=1|PCT=2|Talent_Id=NULL)"
     " (#ROW=3|LINE#ROW=3|PCT=10|Talent_Id=NULL)\n"},
    {"wrapper_between_records",
     "<orders><order><id>1</id><lines><line><sku>A</sku></line><line><sku>B</sku></line>"
     "</lines></order></orders>",
     false, true,
     "0 orders\n  1 order\n    2 id\n      3 1\n    0 lines\n      1 line\n"
     "        2 sku\n          3 A\n      1 line\n        2 sku\n          3 B\n",
     "ZP_ORDER: (#ROW=1|ID=1|Talent_Id=NULL)\n"
     "ZP_LINE: (#ROW=1|ORDER#ROW=1|SKU=A|Talent_Id=NULL)"
     " (#ROW=2|ORDER#ROW=1|SKU=B|Talent_Id=NULL)\n"},
    {"record_under_two_parents",
     "<shop><customer><name>Li</name><address><city>X</city></address></customer>"
     "<supplier><name>Acme</name><address><city>Y</city></address></supplier></shop>",
     false, true,
     "0 shop\n  1 customer\n    2 name\n      3 Li\n    1 address\n      2 city\n"
     "        3 X\n  1 supplier\n    2 name\n      3 Acme\n    1 address\n      2 city\n"
     "        3 Y\n",
     "ZP_CUSTOMER: (#ROW=1|NAME=Li|Talent_Id=NULL)\n"
     "ZP_ADDRESS: (#ROW=1|CUSTOMER#ROW=1|SUPPLIER#ROW=NULL|CITY=X|Talent_Id=NULL)"
     " (#ROW=2|CUSTOMER#ROW=NULL|SUPPLIER#ROW=1|CITY=Y|Talent_Id=NULL)\n"
     "ZP_SUPPLIER: (#ROW=1|NAME=Acme|Talent_Id=NULL)\n"},
    {"records_directly_under_the_root",
     "<catalog><product><name>P1</name></product><product><name>P2</name></product>"
     "</catalog>",
     false, true,
     "0 catalog\n  1 product\n    2 name\n      3 P1\n  1 product\n    2 name\n"
     "      3 P2\n",
     "ZP_PRODUCT: (#ROW=1|NAME=P1|Talent_Id=NULL) (#ROW=2|NAME=P2|Talent_Id=NULL)\n"},
    {"root_that_is_a_record",
     "<catalog><title>Spring</title><product><name>P1</name></product></catalog>",
     false, true,
     "1 catalog\n  2 title\n    3 Spring\n  1 product\n    2 name\n      3 P1\n",
     "ZP_CATALOG: (#ROW=1|TITLE=Spring|Talent_Id=NULL)\n"
     "ZP_PRODUCT: (#ROW=1|CATALOG#ROW=1|NAME=P1|Talent_Id=NULL)\n"},
    {"field_whose_first_child_is_a_record",
     "<staff><person><name>Li</name><phone><ext><no>9</no></ext>555</phone></person>"
     "</staff>",
     false, true,
     "0 staff\n  1 person\n    2 name\n      3 Li\n    0 phone\n      1 ext\n"
     "        2 no\n          3 9\n      3 555\n",
     "ZP_PERSON: (#ROW=1|NAME=Li|Talent_Id=NULL)\n"
     "ZP_EXT: (#ROW=1|PERSON#ROW=1|NO=9|Talent_Id=NULL)\n"},
    {"element_holding_a_record_is_no_column",
     "<staff><person><name>Li</name><home><address><street>x</street></address></home>"
     "</person></staff>",
     false, true,
     "0 staff\n  1 person\n    2 name\n      3 Li\n    0 home\n      1 address\n"
     "        2 street\n          3 x\n",
     "ZP_PERSON: (#ROW=1|NAME=Li|Talent_Id=NULL)\n"
     "ZP_ADDRESS: (#ROW=1|PERSON#ROW=1|STREET=x|Talent_Id=NULL)\n"},
    {"worked_example_of_the_harvest",
     "<shop><item><code>A7</code><title>Chef's knife</title><note/></item><item>"
     "<code>B8</code><title>tea cup</title><note/></item><Store>"
     "<regionName>north</regionName></Store></shop>",
     false, true,
     "0 shop\n  1 item\n    2 code\n      3 A7\n    2 title\n      3 Chef's knife\n"
     "    2 note\n  1 item\n    2 code\n      3 B8\n    2 title\n      3 tea cup\n"
     "    2 note\n  1 Store\n    2 regionName\n      3 north\n",
     "ZP_ITEM: (#ROW=1|CODE=A7|TITLE=Chef's knife|NOTE=NULL|Talent_Id=NULL)"
     " (#ROW=2|CODE=B8|TITLE=tea cup|NOTE=NULL|Talent_Id=NULL)\n"
     "ZP_STORE: (#ROW=1|REGIONNAME=north|Talent_Id=NULL)\n"},
    {"worked_example_of_the_load",
     kCases[0].xml,
     false, true,
     "0 xml\n0 #comment\n0 staff\n  1 person\n    0 REMARK\n    2 ID\n      3 17\n"
     "    2 DEPT\n      3 sales\n    2 PHOTO\n    2 LINK\n  1 person\n    2 ID\n"
     "      3 18\n    2 DEPT\n",
     "ZP_PERSON: (#ROW=1|ID=17|DEPT=sales|PHOTO=NULL|LINK=NULL|Talent_Id=NULL)"
     " (#ROW=2|ID=18|DEPT=NULL|PHOTO=NULL|LINK=NULL|Talent_Id=NULL)\n"},
    {"record_before_the_first_field_of_its_record",
     "<orders><order><customer><name>Li</name></customer><id>7</id></order></orders>",
     false, true,
     "0 orders\n  1 order\n    1 customer\n      2 name\n        3 Li\n    2 id\n"
     "      3 7\n",
     "ZP_ORDER: (#ROW=1|ID=7|Talent_Id=NULL)\n"
     "ZP_CUSTOMER: (#ROW=1|ORDER#ROW=1|NAME=Li|Talent_Id=NULL)\n"},
    {"same_named_record_inside_a_record",
     "<r><P><a>1</a><P><a>2</a></P><b>3</b></P></r>",
     false, true,
     "0 r\n  1 P\n    2 a\n      3 1\n    1 P\n      2 a\n        3 2\n    2 b\n"
     "      3 3\n",
     "ZP_P: (#ROW=1|P#ROW=NULL|A=1|B=NULL|Talent_Id=NULL)"
     " (#ROW=2|P#ROW=1|A=2|B=NULL|Talent_Id=NULL)"
     " (#ROW=1|P#ROW=NULL|A=NULL|B=3|Talent_Id=NULL)\n"},
    {"repeated_field_rows_share_the_number",
     "<r><p><n>Li</n><tel>1</tel><tel>2</tel></p></r>",
     false, true,
     "0 r\n  1 p\n    2 n\n      3 Li\n    2 tel\n      3 1\n    2 tel\n      3 2\n",
     "ZP_P: (#ROW=1|N=Li|TEL=1|Talent_Id=NULL) (#ROW=1|N=NULL|TEL=2|Talent_Id=NULL)\n"},
    {"field_text_first_stays_a_field",
     "<r><p><a>1</a><q>text<b>x</b></q></p></r>",
     false, true,
     "0 r\n  1 p\n    2 a\n      3 1\n    2 q\n      3 text\n      2 b\n        3 x\n",
     "ZP_P: (#ROW=1|A=1|Q=text|Talent_Id=NULL)\n"},
    {"numbers_count_every_element_of_the_name",
     "<r><p><n>1</n></p><x><p>note</p></x><p><n>2</n></p></r>",
     false, true,
     "0 r\n  1 p\n    2 n\n      3 1\n  1 x\n    2 p\n      3 note\n  1 p\n    2 n\n"
     "      3 2\n",
     "ZP_P: (#ROW=1|N=1|Talent_Id=NULL) (#ROW=3|N=2|Talent_Id=NULL)\n"
     "ZP_X: (#ROW=1|P=note|Talent_Id=NULL)\n"},
    {"numbers_count_elements_only",
     "<?xml version=\"1.0\"?><?catalog x?><!DOCTYPE catalog><catalog><title>Spring</title>"
     "<product><name>P1</name></product></catalog>",
     false, true,
     "0 xml\n0 catalog\n0 catalog\n1 catalog\n  2 title\n    3 Spring\n  1 product\n"
     "    2 name\n      3 P1\n",
     "ZP_CATALOG: (#ROW=1|TITLE=Spring|Talent_Id=NULL)\n"
     "ZP_PRODUCT: (#ROW=1|CATALOG#ROW=1|NAME=P1|Talent_Id=NULL)\n"},
    {"declaration_takes_no_number_of_an_element_named_xml",
     "<?xml version=\"1.0\"?><xml><a>1</a></xml>",
     false, true,
     "0 xml\n1 xml\n  2 a\n    3 1\n",
     "ZP_XML: (#ROW=1|A=1|Talent_Id=NULL)\n"},
    {"field_named_like_a_table_gives_its_fields_a_row",
     "<r><p><a>1</a></p><s><k>1</k><p>t<a>2</a></p></s></r>",
     false, true,
     "0 r\n  1 p\n    2 a\n      3 1\n  1 s\n    2 k\n      3 1\n    2 p\n      3 t\n"
     "      2 a\n        3 2\n",
     "ZP_P: (#ROW=1|S#ROW=NULL|A=1|Talent_Id=NULL) (#ROW=2|S#ROW=1|A=2|Talent_Id=NULL)\n"
     "ZP_S: (#ROW=1|K=1|P=t|Talent_Id=NULL)\n"},
    {"links_in_the_order_of_the_tables",
     "<r><b><x>1</x></b><a><y>1</y><c><z>1</z></c></a><b><x>2</x><c><z>2</z></c></b></r>",
     false, true,
     "0 r\n  1 b\n    2 x\n      3 1\n  1 a\n    2 y\n      3 1\n    1 c\n      2 z\n"
     "        3 1\n  1 b\n    2 x\n      3 2\n    1 c\n      2 z\n        3 2\n",
     "ZP_B: (#ROW=1|X=1|Talent_Id=NULL) (#ROW=2|X=2|Talent_Id=NULL)\n"
     "ZP_A: (#ROW=1|Y=1|Talent_Id=NULL)\n"
     "ZP_C: (#ROW=1|B#ROW=NULL|A#ROW=1|Z=1|Talent_Id=NULL)"
     " (#ROW=2|B#ROW=2|A#ROW=NULL|Z=2|Talent_Id=NULL)\n"},
    {"mixed_record_with_attributes_keeps_the_record_inside_it",
     "<r><q x=\"3\"><a>1</a>text<c><d>4</d></c></q></r>",
     true, false,
     "0 r\n  1 q\n    2 @x\n      3 3\n    2 a\n      3 1\n    3 text\n    1 c\n"
     "      2 d\n        3 4\n",
     "ZP_Q: (@X=3|A=1|Talent_Id=NULL)\nZP_C: (D=4|Talent_Id=NULL)\n"},
    {"mixed_record_no_mode",
     "<r><q x=\"3\"><a>1</a>text<c><d>4</d></c></q></r>",
     false, false,
     "1 r\n  2 q\n    2 a\n      3 1\n    3 text\n    1 c\n      2 d\n        3 4\n",
     "ZP_R: (Q=a|Talent_Id=NULL)\nZP_C: (D=4|Talent_Id=NULL)\n"},
    {"map_nodes_with_tags",
     "<osm version=\"0.6\"><node id=\"1\"><tag k=\"a\" v=\"b\"/></node><node id=\"2\"/>"
     "</osm>",
     true, true,
     "1 osm\n  2 @version\n    3 0.6\n  1 node\n    2 @id\n      3 1\n    1 tag\n"
     "      2 @k\n        3 a\n      2 @v\n        3 b\n  1 node\n    2 @id\n      3 2\n",
     "ZP_OSM: (#ROW=1|@VERSION=0.6|Talent_Id=NULL)\n"
     "ZP_NODE: (#ROW=1|OSM#ROW=1|@ID=1|Talent_Id=NULL)"
     " (#ROW=2|OSM#ROW=1|@ID=2|Talent_Id=NULL)\n"
     "ZP_TAG: (#ROW=1|NODE#ROW=1|@K=a|@V=b|Talent_Id=NULL)\n"},
};

// Texts holding "//", loaded without the keepSlashes option and with it: `without` and `with`
// are the trees, `leftOut` what an import without the option says reached no row (as the
// import tests' leftOutOf writes it; with the option nothing is left out). `kept`: the values
// holding "//" that reach a row with the option only; `always`: those that do either way.
struct SlashCase {
  const char* name;
  std::string xml;
  // The modes hold for both loads of the case, so that keepSlashes is the sole difference between
  // the two trees.
  bool attributes, nested;
  // Equal for the attribute and the CDATA case, where the option changes nothing. Elsewhere the
  // text's node is missing from the first, and roles may shift with it, since a text that is left
  // out cannot make its parent a column or its grandparent a table.
  std::string without, with;
  // A kind, the number of texts and, in brackets, the names of the holding element's parent and of
  // the element itself. They are given even when no such table came about:
  // at_the_end_of_the_only_field reports P||A although p and a both have role 0. Texts in the same
  // place are added up, so lone_slashes gives "// 2 (P||S)". An empty string means that nothing
  // was left out.
  std::string leftOut;
  // Values are exact, surrounding blanks included, as " // " shows. The size of kept matches the
  // number that leftOut gives for "//"; a CDATA text is in neither list, because it reaches no row
  // either way.
  std::vector<std::string> kept, always;
  friend void PrintTo(const SlashCase& c, std::ostream* os) { *os << c.name; }
};

// The position of the text decides how far its loss reaches. In web_address the id has already
// made p a table, so link stays a column and merely has no value. In nested_record_of_one_address
// the url is all that line holds: without the option nothing makes line a record, so it ends under
// order as a column, role 2, with url at 0; with the option url is a column and line a table of
// its own.
inline const SlashCase kSlashCases[] = {
    {"web_address", "<r><p><id>1</id><link>http://example.org/a?b=1</link></p></r>", false, false,
     "0 r\n  1 p\n    2 id\n      3 1\n    2 link\n",
     "0 r\n  1 p\n    2 id\n      3 1\n    2 link\n      3 http://example.org/a?b=1\n",
     "// 1 (P||LINK)", {"http://example.org/a?b=1"}, {}},
    {"lone_slashes", "<r><p><id>1</id><s>//</s></p><p><id>2</id><s> // </s></p></r>", false,
     false, "0 r\n  1 p\n    2 id\n      3 1\n    2 s\n  1 p\n    2 id\n      3 2\n    2 s\n",
     "0 r\n  1 p\n    2 id\n      3 1\n    2 s\n      3 //\n  1 p\n    2 id\n      3 2\n"
     "    2 s\n      3  // \n",
     "// 2 (P||S)", {"//", " // "}, {}},
    // First in its record: without the option the text makes nothing a field or a table.
    {"at_the_start_of_the_first_field", "<r><p><a>//x</a><b>1</b></p></r>", false, false,
     "0 r\n  1 p\n    0 a\n    2 b\n      3 1\n",
     "0 r\n  1 p\n    2 a\n      3 //x\n    2 b\n      3 1\n", "// 1 (P||A)", {"//x"}, {}},
    // The only text of the file: without the option there is no table at all.
    {"at_the_end_of_the_only_field", "<r><p><a>x//</a></p></r>", false, false,
     "0 r\n  0 p\n    0 a\n", "0 r\n  1 p\n    2 a\n      3 x//\n", "// 1 (P||A)", {"x//"}, {}},
    // Attribute values are never left out, with the option or without it.
    {"in_an_attribute", "<r><p href=\"http://h/x\"><id>1</id></p></r>", true, false,
     "0 r\n  1 p\n    2 @href\n      3 http://h/x\n    2 id\n      3 1\n",
     "0 r\n  1 p\n    2 @href\n      3 http://h/x\n    2 id\n      3 1\n", "", {},
     {"http://h/x"}},
    // Without the option the element is a record of its attributes only; with it, a field
    // whose attributes join the record above.
    {"field_with_attributes", "<r><p><id>1</id><link rel=\"a\">http://x</link></p></r>", true,
     false, "0 r\n  1 p\n    2 id\n      3 1\n    1 link\n      2 @rel\n        3 a\n",
     "0 r\n  1 p\n    2 id\n      3 1\n    2 link\n      3 http://x\n    2 link@rel\n"
     "      3 a\n",
     "// 1 (P||LINK)", {"http://x"}, {}},
    // A CDATA section's text is no text node: the option leaves it as it is.
    {"in_a_cdata_section", "<r><p><a>1</a><b><![CDATA[http://x]]></b></p></r>", false, false,
     "0 r\n  1 p\n    2 a\n      3 1\n    2 b\n      0 #cdata-section\n",
     "0 r\n  1 p\n    2 a\n      3 1\n    2 b\n      0 #cdata-section\n", "cdata 1 (P||B)",
     {}, {}},
    {"nested_record_of_one_address",
     "<r><order><no>7</no><line><url>http://x</url></line></order></r>", false, true,
     "0 r\n  1 order\n    2 no\n      3 7\n    2 line\n      0 url\n",
     "0 r\n  1 order\n    2 no\n      3 7\n    1 line\n      2 url\n        3 http://x\n",
     "// 1 (LINE||URL)", {"http://x"}, {}},
};

}  // namespace osmerin::testing
