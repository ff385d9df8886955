// XML documents: the encodings found from the content, what loading refuses and what it never
// does (read a DTD, expand an entity), the indented output, and documents too deep for a
// recursive walk.
#include "platform/xml_document.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/tests/test_support.h"

namespace qx {
namespace {

// "<root name>=<its text>" of the document in the bytes.
std::string RootOf(std::string_view bytes) {
  TXMLDocument document;
  document.LoadFromBytes(bytes);
  const TXMLNode root = document.DocumentElement();
  std::string text;
  root.GetText(text);
  return root.Name() + "=" + text;
}

std::string Utf16Le(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

TEST(XMLDocumentTest, EncodingsFoundFromTheContent) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string root;
  };
  const Case cases[] = {
      {"UTF-8 without a declaration", "<Top>Привет</Top>", "Top=Привет"},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF<Top>Привет</Top>", "Top=Привет"},
      {"windows-1251", "<?xml version=\"1.0\" encoding=\"Windows-1251\"?><Top>" + Utf8ToCp1251("Привет") + "</Top>",
       "Top=Привет"},
      {"cp1251 in single quotes", "<?xml version='1.0' encoding='cp1251'?><a>" + Utf8ToCp1251("ё") + "</a>", "a=ё"},
      {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", "a=é"},
      {"UTF-16 with a byte order mark", Utf16Le("<a>x</a>"), "a=x"},
      // The five predefined entities and character references are text, nothing else.
      {"references", "<a>&lt;&amp;&#1046;&#x416;</a>", "a=<&ЖЖ"},
  };
  for (const Case& c : cases) EXPECT_EQ(RootOf(c.bytes), c.root) << c.what;
}

TEST(XMLDocumentTest, NoDTDIsReadAndNoEntityExpanded) {
  const std::string cases[] = {
      // An internal entity, and one that would grow without bound if expanded.
      "<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
      "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">]><a>&l2;</a>",
      // An external one: a file the loader must not open.
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>&e;</a>",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    TXMLDocument document;
    document.LoadFromBytes(bytes);
    std::string text;
    document.DocumentElement().GetText(text);
    EXPECT_EQ(text.find("boom"), std::string::npos);
    EXPECT_EQ(text.find("ha"), std::string::npos);
    EXPECT_EQ(text.find("root:"), std::string::npos);
    // The declaration is skipped, not kept: the document element is the first child.
    EXPECT_EQ(document.Document().FirstChild(), document.DocumentElement());
  }
}

TEST(XMLDocumentTest, MalformedDocumentsKeepTheOldContent) {
  TXMLDocument document;
  document.LoadFromBytes("<old/>");
  const std::string cases[] = {"<a>", "<a></b>", "<a x=1/>", "<?xml version=\"1.0\" encoding=\"cp1251\"?><a></b>"};
  for (const std::string& bytes : cases) {
    const std::string error = ErrorText<EXMLDocError>([&] { document.LoadFromBytes(bytes); });
    EXPECT_EQ(error.rfind("Ошибка разбора XML: ", 0), 0u) << bytes << ": " << error;
    EXPECT_NE(error.find(", позиция "), std::string::npos) << error;
    EXPECT_EQ(document.DocumentElement().Name(), "old");
  }
}

TEST(XMLDocumentTest, NamesXMLDoesNotAllow) {
  TXMLDocument document;
  TXMLNode top = document.Document().AppendElement("Top");
  for (const char* name : {"", "1a", "a b", "a<b", "-a"}) {
    EXPECT_THROW(top.AppendElement(name), EXMLDocError) << name;
    EXPECT_THROW(top.SetAttribute(name, "v"), EXMLDocError) << name;
  }
  // Names of Cyrillic letters are names.
  top.AppendElement("Имя").SetAttribute("Поле", "1");
  EXPECT_EQ(document.SaveToBytes(), "<?xml version=\"1.0\"?>\n<Top>\n  <Имя Поле=\"1\" />\n</Top>\n");
}

TEST(XMLDocumentTest, SavedIndentedAndReadBack) {
  TXMLDocument document;
  TXMLNode top = document.Document().AppendElement("Top");
  TXMLNode item = top.AppendElement("item");
  item.SetAttribute("n", "a\"<&>");
  item.SetText("x < y & z");
  top.AppendElement("empty");
  const std::string saved = document.SaveToBytes();
  EXPECT_EQ(saved,
            "<?xml version=\"1.0\"?>\n<Top>\n  <item n=\"a&quot;&lt;&amp;>\">x &lt; y &amp; z</item>\n"
            "  <empty />\n</Top>\n");
  TXMLDocument loaded;
  loaded.LoadFromBytes(saved);
  EXPECT_EQ(loaded.SaveToBytes(), saved);
  std::string value;
  ASSERT_TRUE(loaded.DocumentElement().FindChildElement("item").GetAttribute("n", value));
  EXPECT_EQ(value, "a\"<&>");
}

TEST(XMLDocumentTest, TextAndChildrenOfANode) {
  TXMLDocument document;
  document.LoadFromBytes("<a>one<!--c--><b/>two<![CDATA[<3>]]></a>");
  TXMLNode a = document.DocumentElement();
  std::string text;
  EXPECT_TRUE(a.GetText(text));
  EXPECT_EQ(text, "onetwo<3>");
  a.SetText("new");
  EXPECT_EQ(document.SaveToBytes(), "<?xml version=\"1.0\"?>\n<a>new<!--c-->\n  <b />\n</a>\n");
  a.ClearText();
  EXPECT_FALSE(a.GetText(text));
  EXPECT_EQ(text, "");
  // An empty text leaves no text node behind.
  a.SetText("");
  EXPECT_FALSE(a.GetText(text));
  // The document node takes no text and no attribute.
  document.Document().SetText("lost");
  EXPECT_FALSE(document.Document().GetText(text));
  EXPECT_THROW(document.Document().SetAttribute("x", "1"), EXMLDocError);
  EXPECT_THROW(a.FirstChild().AppendElement("x"), EXMLDocError);  // a comment
}

TEST(XMLDocumentTest, DocumentsDeeperThanAStackWalk) {
  auto nested = [](int depth) {
    std::string bytes;
    for (int i = 0; i < depth; ++i) bytes += "<d>";
    bytes += "x";
    for (int i = 0; i < depth; ++i) bytes += "</d>";
    return bytes;
  };
  auto depth_of = [](const TXMLDocument& document) {
    int depth = 0;
    for (TXMLNode node = document.DocumentElement(); !node.IsNull(); node = node.FindChildElement("d")) ++depth;
    return depth;
  };
  TXMLDocument deep;
  deep.LoadFromBytes(nested(200000));
  EXPECT_EQ(depth_of(deep), 200000);
  // Indented output grows with the square of the depth: a smaller document makes the round trip.
  TXMLDocument document;
  document.LoadFromBytes(nested(3000));
  TXMLDocument again;
  again.LoadFromBytes(document.SaveToBytes());
  EXPECT_EQ(depth_of(again), 3000);
}

}  // namespace
}  // namespace qx
