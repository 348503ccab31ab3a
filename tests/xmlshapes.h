// XML shapes with the tree each loads into: the role rules' cases (kCases) and those of the
// attributes mode (kAttributeCases). The loader's tests check the trees; the import's tests
// run the same files through both imports.
#pragma once

#include <ostream>
#include <string>

namespace osmerin::testing {

// One input and the exact text its tree must print as. The struct does not say whether attributes
// are read: the array a case sits in decides that, so a case cannot move between the arrays with
// its tree unchanged. `<r><person id="7"/></r>` gives "0 person" under "0 r" in kCases; with
// attributes on, person would print with role 1 and hold "2 @id" with "3 7" under it.
struct TreeCase {
  // Each name is used once across both arrays and is built from lower-case letters and
  // underscores, a form that GoogleTest also accepts as the name of a parameterised test.
  const char* name;
  // The whole file as bytes. C++ escapes are resolved here, so \n is a real line feed in the XML.
  // The indentation in some cases is deliberate: text of white space alone must give no node.
  // Characters beyond ASCII are written as references such as &#x4E2D;, so the bytes read the same
  // with or without an encoding declaration.
  std::string xml;
  // One line per node in document order: two spaces per level, the role's number (0 element, 1
  // table, 2 column, 3 value), one space, the label. Several lines may stand at level 0, since the
  // declaration, doctype and comments are siblings of the root element. Line feeds, tabs and
  // backslashes in a label print as \n, \t and \\, which keeps a node on one line. An empty value
  // still prints its role and the space after it, as "3 " does for a="".
  std::string tree;  // as printTree writes it
  // GoogleTest finds this by argument-dependent lookup when it prints a parameter. Giving the name
  // alone keeps the XML and the tree out of test listings and failure messages.
  friend void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }
};

// Roles depend on the order of events, so moving an element within a case can change its tree. In
// worked_example, REMARK ends while person is still an element and keeps 0. The text 17 then makes
// ID a column and person a table, so PHOTO, empty as well but ending later, becomes 2. LINK also
// ends as 2 but has no value, because its text contains "//". In nesting_overwrites_roles, the
// text 1 makes R a table, and R's own end turns it into a column because T is a table by then.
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
};

}  // namespace osmerin::testing
