// Object XML: records written as text and read back field for field, the value texts, the version
// and tag checks, and texts that must be refused before anything is built from them.
#include "runtime/records/object_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/components/obj_maker.h"
#include "platform/exceptions.h"
#include "platform/guid.h"
#include "platform/sysutils.h"

namespace qx {
namespace {

// The packed bytes of the blob, the form both sides of a round trip are compared in.
std::string PackedBytes(const PObj blob) {
  TObjHolder copy(ObjCopy(blob));
  return CellToHex(copy.get());
}

std::string RoundTripped(const PObj blob) {
  TObjHolder back(XMLToObject(ObjectToXML(blob)));
  return PackedBytes(back.get());
}

// The error message of reading the text; empty when it was read.
std::string ReadError(const std::string& text) {
  try {
    TObjHolder blob(XMLToObject(text));
    return "";
  } catch (const Exception& e) {
    return e.what();
  }
}

std::string Document(const std::string& body, const std::string& version = "1.0") {
  return "<?xml version=\"1.0\"?>\n<QXObject Version=\"" + version + "\">" + body + "</QXObject>";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An empty record (a NODE of no slots) at the maker's field.
void PutEmptyRecord(TObjMaker& maker, int32_t index) {
  TMakerLevel level(maker, index);
  ObjPutNode(maker.Obj(), maker.CurrentRoute(), nullptr, 0);
}

TEST(ObjectXMLTest, NestedRecordsAndEmbeddedObjectsComeBackFieldForField) {
  TObjMaker inner = TObjMaker::CreateNew();
  inner.PutStr(1, "во вложенном объекте");
  {
    TMakerLevel level(inner, 3);
    inner.PutBool(1, true);
  }
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutStr(1, "Строка \"в кавычках\" с \\ и\r\n\tуправляющими \x01 знаками");
  maker.PutBool(2, true);
  maker.PutBool(3, false);
  maker.PutInt(4, -2147483647 - 1);
  // field 5 stays empty
  {
    TMakerLevel record(maker, 6);
    maker.PutInt(1, 7);
    TMakerLevel deeper(maker, 3);
    maker.PutStr(2, "третий уровень");
  }
  maker.PutCell(7, inner.ExtractObj(true));
  TGUID guid{};
  for (int i = 0; i < 16; ++i) reinterpret_cast<uint8_t*>(&guid)[i] = static_cast<uint8_t>(i * 17);
  maker.PutCell(8, GUIDCell(guid));
  PutEmptyRecord(maker, 9);
  maker.PutInt(10, 1);
  maker.PutCell(10, nullptr);  // a trailing empty field keeps the record's width
  TObjHolder blob(maker.ExtractObj(true));
  ASSERT_EQ(ObjCount(blob.get(), EmptyRoute()), 10);

  const std::string text = ObjectToXML(blob.get());
  EXPECT_EQ(RoundTripped(blob.get()), PackedBytes(blob.get())) << text;
  EXPECT_TRUE(IsObjectXML(text));
  const TCellHolder guid_cell(GUIDCell(guid));
  for (const std::string& part :
       {std::string("<?xml version=\"1.0\"?>"), std::string("<QXObject Version=\"1.0\">"),
        std::string("<Value Type=\"5\">-1</Value>"), std::string("<Value Type=\"5\">0</Value>"),
        std::string("<Value Type=\"6\">-2147483648</Value>"), std::string("<Value Type=\"0\" />"),
        std::string("<Object>"), std::string("<Node />"),
        "<Value Type=\"18\">" + CellToHex(guid_cell.get()) + "</Value>"})
    EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
}

TEST(ObjectXMLTest, StringsAreEscapedSoThatTheyComeBackAsTheyWere) {
  struct Case {
    std::string value;
    std::string written;  // the element's text
  };
  const Case cases[] = {
      {"Привет, мир", "Привет, мир"},
      {"a\"b", "a\\22b"},
      {"C:\\path", "C:\\5cpath"},
      {"\x01\x1f", "\\01\\1f"},
      {"строка\r\n", "строка\\0d\\0a"},
      {"<&>", "&lt;&amp;&gt;"},
      {"  поля  ", "  поля  "},
      // a text of blanks only would be dropped by the parser as white space
      {"   ", "\\20\\20\\20"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutStr(1, c.value);
    maker.PutInt(2, 5);
    TObjHolder blob(maker.ExtractObj(true));
    const std::string text = ObjectToXML(blob.get());
    const std::string element = c.written.empty() ? "<Value Type=\"8\" />" : "<Value Type=\"8\">" + c.written + "</Value>";
    EXPECT_TRUE(Contains(text, element)) << text;
    TObjHolder back(XMLToObject(text));
    TObjMaker read(back.get(), false);
    EXPECT_EQ(read.GetStr(1), c.value) << text;
    EXPECT_EQ(read.GetInt(2), 5);
  }
}

TEST(ObjectXMLTest, AFloatComesBackWithTheFlagByte0xFF) {
  TCellHolder cell(FloatCell(0xFF, 2.5L));
  CellData(cell.get())[0] = 0;  // a written flag byte is not kept
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutCell(1, cell.release());
  TObjHolder blob(maker.ExtractObj(true));
  const std::string text = ObjectToXML(blob.get());
  EXPECT_TRUE(Contains(text, "<Value Type=\"7\">2,5</Value>")) << text;
  TObjHolder back(XMLToObject(text));
  const PCell read = ObjGetItem(back.get(), 1);
  ASSERT_EQ(CellType(read), ctFloat);
  EXPECT_EQ(CellData(read)[0], 0xFF);
  EXPECT_EQ(CellToFloat(read), 2.5L);
}

TEST(ObjectXMLTest, ValueTextsAreReadByTheirType) {
  struct Case {
    std::string body;
    std::string hex;  // the field read back, as hex of its cell; empty: an empty field
  };
  TCellHolder yes(BoolCell(true)), no(BoolCell(false)), number(IntCell(-12)), text(StrCell("ы"));
  const Case cases[] = {
      {"<Value Type=\"5\">-1</Value>", CellToHex(yes.get())},
      {"<Value Type=\"5\">1</Value>", CellToHex(yes.get())},
      {"<Value Type=\"5\">True</Value>", CellToHex(yes.get())},
      {"<Value Type=\"5\">0</Value>", CellToHex(no.get())},
      {"<Value Type=\"6\">-12</Value>", CellToHex(number.get())},
      {"<Value Type=\"8\">\\d1\\8b</Value>", CellToHex(text.get())},
      {"<Value Type=\"8\">ы</Value>", CellToHex(text.get())},
      // an empty text of a type written in hex is an empty field
      {"<Value Type=\"18\"></Value>", ""},
      {"<Value Type=\"0\"/>", ""},
  };
  for (const Case& c : cases) {
    TObjHolder blob(XMLToObject(Document(c.body + "<Value Type=\"6\">1</Value>")));
    EXPECT_EQ(CellToHex(ObjGetItem(blob.get(), 1)), c.hex) << c.body;
    EXPECT_EQ(ObjCount(blob.get(), EmptyRoute()), 2) << c.body;
  }
}

TEST(ObjectXMLTest, VersionsTagsAndMalformedTextsAreRefused) {
  struct Case {
    std::string text;
    std::string error;  // a part of the message; empty: read
  };
  const Case cases[] = {
      {Document("<Value Type=\"6\">1</Value>"), ""},
      {Document("<Value Type=\"6\">1</Value>", "1,0"), ""},
      {Document("", "0.5"), ""},
      {Document("<Value Type=\"6\">1</Value>", "1.1"), "Неверная версия"},
      {Document("", "2"), "Неверная версия"},
      {"<?xml version=\"1.0\"?><Other Version=\"1.0\"/>", "XML не описывает QXObject"},
      {Document("<Node><Item/></Node>"), "Неизвестный тэг"},
      {Document("<Value Type=\"6\">1</Value"), "Ошибка разбора XML"},
      {Document("<Value Type=\"шесть\">1</Value>"), "not a valid integer"},
      {Document("<Value Type=\"6\">1,5</Value>"), "not a valid integer"},
      {Document("<Value Type=\"6\">0a000006ffffffff</Value>"), "not a valid integer"},
      {Document("<Value Type=\"7\">abc</Value>"), "not a valid floating point"},
      {Document("<Value Type=\"5\">может быть</Value>"), "логическим"},
      {Document("<Value Type=\"8\">обрыв \\4</Value>"), "неверная запись символа"},
      {Document("<Value Type=\"8\">\\zz</Value>"), "неверная запись символа"},
  };
  for (const Case& c : cases) {
    const std::string error = ReadError(c.text);
    if (c.error.empty())
      EXPECT_EQ(error, "") << c.text;
    else
      EXPECT_TRUE(Contains(error, c.error)) << c.text << ": " << error;
  }
}

TEST(ObjectXMLTest, OnlyATextNamingXmlAndTheRootIsObjectXML) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><QXObject Version=\"1.0\"/>", true},
      {"<QXObject Version=\"1.0\"/>", false},
      {"<?xml version=\"1.0\"?><Object/>", false},
      {"<?XML version=\"1.0\"?><QXObject/>", false},
      {"<?xml version=\"1.0\"?><qxobject/>", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsObjectXML(c.text), c.expected) << c.text;
}

// Hex texts decode to cells of any type: each must be whole, of the type named and, for a blob,
// valid; nesting and counts are bounded. Nothing is built from a text refused.
TEST(ObjectXMLTest, DamagedCellsBlobsAndRunawayNestingAreClearErrors) {
  TCellHolder guid_cell(GUIDCell(TGUID{}));
  const std::string guid_hex = CellToHex(guid_cell.get());
  // The header claims four bytes more than the text gives, or four fewer.
  std::string longer_header = guid_hex, shorter_header = guid_hex;
  longer_header[0] = '1';
  longer_header[1] = '8';
  shorter_header[0] = '1';
  shorter_header[1] = '0';
  TObjMaker inner = TObjMaker::CreateNew();
  inner.PutStr(1, "внутри");
  inner.PutInt(2, 3);
  TObjHolder good_blob(inner.ExtractObj(true));
  std::string damaged_blob = CellToHex(good_blob.get());
  // The root slot (bytes 4 .. 7) pointed far beyond the blob.
  damaged_blob.replace(8, 8, "ffffff00");
  TCellHolder node(NodeCreate(2));
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<Node>";
  for (int i = 0; i < 10000; ++i) deep += "</Node>";
  std::string deep_objects;
  for (int i = 0; i < 300; ++i) deep_objects += "<Object>";
  for (int i = 0; i < 300; ++i) deep_objects += "</Object>";

  struct Case {
    const char* what;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"header larger than the hex", "<Value Type=\"18\">" + longer_header + "</Value>", "неверный размер"},
      {"header smaller than the hex", "<Value Type=\"18\">" + shorter_header + "</Value>", "неверный размер"},
      {"odd number of digits", "<Value Type=\"18\">" + guid_hex + "0</Value>", "шестнадцатеричная"},
      {"not a hex digit", "<Value Type=\"18\">" + guid_hex.substr(0, guid_hex.size() - 1) + "g</Value>",
       "шестнадцатеричная"},
      {"type other than named", "<Value Type=\"9\">" + guid_hex + "</Value>", "записана как тип 9"},
      {"a NODE as a value", "<Value Type=\"254\">" + CellToHex(node.get()) + "</Value>", "недопустимый тип"},
      {"type out of range", "<Value Type=\"300\">" + guid_hex + "</Value>", "недопустимый тип"},
      {"damaged blob", "<Value Type=\"100\">" + damaged_blob + "</Value>", "Объект поврежден"},
      {"10,000 nested records", deep, "вложенность"},
      {"300 nested objects", deep_objects, "вложенность"},
  };
  for (const Case& c : cases) {
    const std::string error = ReadError(Document("<Value Type=\"6\">1</Value>" + c.body));
    EXPECT_TRUE(Contains(error, c.error)) << c.what << ": " << error;
  }
  // A valid blob in hex is taken as it is.
  TObjHolder read(XMLToObject(Document("<Value Type=\"100\">" + CellToHex(good_blob.get()) + "</Value>")));
  EXPECT_EQ(CellToHex(ObjGetItem(read.get(), 1)), CellToHex(good_blob.get()));
}

TEST(ObjectXMLTest, TheWriterChecksEmbeddedBlobsAndDepthToo) {
  TObjMaker inner = TObjMaker::CreateNew();
  inner.PutInt(1, 1);
  TObjHolder good(inner.ExtractObj(true));
  TCellHolder damaged(CellClone(good.get()));
  CellData(damaged.get())[0] = 0xFF;  // the root slot far beyond the blob
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutCell(1, damaged.release());
  TObjHolder blob(maker.ExtractObj(true));
  EXPECT_THROW(ObjectToXML(blob.get()), Exception);

  TObjMaker deep = TObjMaker::CreateNew();
  for (int i = 0; i < kMaxObjectXMLDepth; ++i) deep.Enter(1);
  deep.PutInt(1, 1);
  TObjHolder deep_blob(deep.ExtractObj(true));
  EXPECT_THROW(ObjectToXML(deep_blob.get()), Exception);
}

TEST(ObjectXMLTest, AWideRecordIsReadInOnePass) {
  TObjMaker maker = TObjMaker::CreateNew();
  const int32_t count = 200000;
  std::string body;
  for (int32_t i = 1; i <= count; ++i) body += "<Value Type=\"6\">" + IntToStr(i) + "</Value>";
  TObjHolder blob(XMLToObject(Document(body)));
  ASSERT_EQ(ObjCount(blob.get(), EmptyRoute()), count);
  EXPECT_EQ(CellToInt(ObjGetItem(blob.get(), count)), count);
}

}  // namespace
}  // namespace qx
