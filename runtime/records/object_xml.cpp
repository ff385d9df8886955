/*
 * Turns an object blob into XML text and back, with the two directions built as mirror images of
 * each other. Writing walks the blob with a record cursor and recurses into nested records and
 * embedded blobs; reading makes two passes over a record's child elements, first to count them and
 * size the record, then to fill its slots by position. The nesting level is passed down as an
 * argument that starts at 1 on both sides, so they stop at the same depth. ValueText and ReadValue
 * must stay paired type by type, as must EscapeText and UnescapeText, or written text will not
 * read back.
 */
#include "runtime/records/object_xml.h"

#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "platform/sysutils.h"
#include "platform/xml_document.h"

namespace qx {

namespace {

const char kRootTag[] = "QXObject";
const char kNodeTag[] = "Node";
const char kObjectTag[] = "Object";
const char kValueTag[] = "Value";
const char kTypeAttr[] = "Type";
const char kVersionAttr[] = "Version";
const char kVersionText[] = "1.0";

const char kNoRoot[] = "XML не описывает QXObject";
const char kBadVersion[] = "Неверная версия";
const char kUnknownTag[] = "Неизвестный тэг";
const char kTooDeep[] = "XML объекта: слишком глубокая вложенность записей";
const char kTooMany[] = "XML объекта: слишком много элементов";
const char kBadEscape[] = "XML объекта: неверная запись символа в строке";
const char kBadHex[] = "XML объекта: неверная шестнадцатеричная запись ячейки";

const char kHexDigits[] = "0123456789abcdef";

// Takes both letter cases, so 'F' and 'f' both give 15; -1 marks a character that is no hex digit
// and is what the callers test for.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte has to come in unsigned: as a negative char, a UTF-8 byte of 0x80 or above would test
// below 32 and be escaped.
bool NeedsEscape(uint8_t byte) { return byte < 32 || byte == '"' || byte == '\\'; }

// Bytes of UTF-8 text: every character the escapes name is one byte below 0x80.
std::string EscapeText(std::string_view text) {
  // Two blanks alone come out as \20\20, while the blank in "a b" stays as it is.
  const bool blanks_only = !text.empty() && text.find_first_not_of(' ') == std::string_view::npos;
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (NeedsEscape(byte) || blanks_only) {
      // High digit first: a line feed, code 10, gives 10 >> 4 = 0 and 10 & 15 = 10, written \0a.
      out += '\\';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Any "\xx" is a character: the backslash itself never stands unescaped.
std::string UnescapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Two characters must follow the backslash, so "\0a" passes at i = 0 with size 3 and "\0" does
    // not. A failure of either digit ends up as low = -1, which leaves one test for a cut-off
    // escape and a wrong digit.
    const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) RaiseError(kBadEscape);
    out += static_cast<char>(high << 4 | low);
    // Together with the loop's own step this passes the backslash and both digits.
    i += 2;
  }
  return out;
}

// A number is tried first and counts as true unless it is 0, so "-1" and "7" are both true; then
// the words true and false are taken in any letter case, with blanks around them ignored.
bool TextToBool(const std::string& text) {
  int32_t number = 0;
  if (TryStrToInt(text, number)) return number != 0;
  const std::string word = LowerCase(Trim(text));
  if (word == "true") return true;
  if (word == "false") return false;
  RaiseErrorFmt("XML объекта: \"%s\" не является логическим значением", text);
}

std::string ValueText(const PCell cell) {
  switch (CellType(cell)) {
    case ctBool:
      return CellToBool(cell) ? "-1" : "0";
    case ctInt:
      return IntToStr(CellToInt(cell));
    case ctFloat:
      return FloatToStr(CellToFloat(cell));
    case ctStr:
      return EscapeText(CellToStr(cell));
    default:
      return CellToHex(cell);
  }
}

// A cell from its hex text, trusted only once it is whole, of the type named and, for an embedded
// blob, valid; nil for an empty text (an empty field).
PCell HexTextToCell(int32_t type, std::string_view text) {
  // Tested before the type, so a text-less element that gets here is an empty field whatever its
  // type number.
  if (text.empty()) return nullptr;
  // A NODE cell would bring in nested fields that neither the depth limit nor the element count
  // sees; records have to come as Node elements.
  if (type < 0 || type > 255 || type == ctNode) RaiseErrorFmt("XML объекта: недопустимый тип ячейки %d", type);
  if (text.size() % 2 != 0) RaiseError(kBadHex);
  std::string digits(text);
  // Digits are checked and folded to lower case here, so HexToCell gets the one form that the
  // writer produces.
  for (char& c : digits) {
    const int value = HexValue(c);
    if (value < 0) RaiseError(kBadHex);
    c = kHexDigits[value];
  }
  // The holder frees the cell if a check below raises; release hands it to the caller once they
  // have passed.
  TCellHolder cell(HexToCell(digits));
  if (CellType(cell.get()) != type)
    RaiseErrorFmt("XML объекта: ячейка типа %d записана как тип %d", static_cast<int32_t>(CellType(cell.get())), type);
  if (type == ctObject) ObjValidate(cell.get());
  return cell.release();
}

PCell ReadValue(const TXMLNode& element) {
  std::string type_text, text;
  element.GetAttribute(kTypeAttr, type_text);
  const int32_t type = StrToInt(type_text);
  element.GetText(text);
  switch (type) {
    case ctBool:
      return BoolCell(TextToBool(text));
    case ctInt:
      return IntCell(StrToInt(text));
    case ctFloat:
      return FloatCell(0xFF, StrToFloat(text));
    case ctStr:
      return StrCell(UnescapeText(text));
    default:
      return HexTextToCell(type, text);
  }
}

// "1.0" as written, "1,0" as a system with a decimal comma wrote it.
long double VersionNumber(std::string text) {
  for (char& c : text)
    if (c == ',') c = '.';
  // Settings of its own keep the version independent of the system's locale, unlike the FLOAT
  // values, which are read with the default settings.
  TFormatSettings settings;
  settings.DecimalSeparator = '.';
  return StrToFloat(text, settings);
}

void WriteRecord(TObjMaker& maker, TXMLNode element, int32_t depth);

void WriteObject(const PCell cell, TXMLNode element, int32_t depth) {
  // A blob kept as a leaf is bytes like any other until it has been checked.
  ObjValidate(cell);
  TObjMaker maker(cell, false);
  WriteRecord(maker, element, depth);
}

void WriteRecord(TObjMaker& maker, TXMLNode element, int32_t depth) {
  if (depth > kMaxObjectXMLDepth) RaiseError(kTooDeep);
  const int32_t count = maker.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    if (maker.IsNode(i)) {
      // The cursor stands inside field i while level lives, so the recursive call counts and reads
      // that record's fields; it must be back out before the loop goes on to i + 1.
      TMakerLevel level(maker, i);
      WriteRecord(maker, element.AppendElement(kNodeTag), depth + 1);
      continue;
    }
    const PCell cell = maker.GetCell(i);
    if (CellType(cell) == ctObject) {
      WriteObject(cell, element.AppendElement(kObjectTag), depth + 1);
      continue;
    }
    TXMLNode value = element.AppendElement(kValueTag);
    value.SetAttribute(kTypeAttr, IntToStr(static_cast<int32_t>(CellType(cell))));
    value.SetText(ValueText(cell));
  }
}

// One reader serves a whole text: its element count runs on through nested records and embedded
// objects, so the limit holds for the sum and not for a single record.
class TObjectReader {
public:
  // The fields of element's children into the record at the maker's current route, made as wide
  // as the children are many (one NODE, never widened field by field).
  void ReadRecord(TObjMaker& maker, const TXMLNode& element, int32_t depth) {
    if (depth > kMaxObjectXMLDepth) RaiseError(kTooDeep);
    int32_t count = 0;
    for (TXMLNode child = element.FirstChild(); !child.IsNull(); child = child.NextSibling())
      if (child.IsElement()) {
        // Counted before the slots are allocated, so an oversized text is refused before memory is
        // taken for that record.
        if (++elements_ > kMaxObjectXMLElements) RaiseError(kTooMany);
        ++count;
      }
    const std::vector<PCell> empty(static_cast<size_t>(count), nullptr);
    ObjPutNode(maker.Obj(), maker.CurrentRoute(), empty.data(), count);
    int32_t field = 0;
    for (TXMLNode child = element.FirstChild(); !child.IsNull(); child = child.NextSibling()) {
      // Both passes have to skip the same children; if this one let a comment or text node
      // through, field would run past the count the record was sized for.
      if (!child.IsElement()) continue;
      ++field;
      const std::string name = child.Name();
      if (name == kNodeTag) {
        TMakerLevel level(maker, field);
        ReadRecord(maker, child, depth + 1);
      } else if (name == kObjectTag) {
        // An embedded object is built in a blob of its own, with routes starting at its own top,
        // and put into the slot once complete; depth still counts on from the outer record.
        TObjMaker inner = TObjMaker::CreateNew();
        ReadRecord(inner, child, depth + 1);
        maker.PutCell(field, inner.ExtractObj(true));
      } else if (name == kValueTag) {
        // A nil cell needs no put, as the slot was created empty and later fields keep their
        // numbers.
        if (PCell cell = ReadValue(child)) maker.PutCell(field, cell);
      } else {
        RaiseError(kUnknownTag);
      }
    }
  }

private:
  int32_t elements_ = 0;
};

}  // namespace

// A nil blob still gives a root element with its version, which reads back as a record without
// fields.
void ObjectToXML(const PObj blob, std::string& text) {
  TXMLDocument document;
  TXMLNode root = document.Document().AppendElement(kRootTag);
  root.SetAttribute(kVersionAttr, kVersionText);
  if (blob != nullptr) {
    TObjMaker maker(blob, false);
    WriteRecord(maker, root, 1);
  }
  text = document.SaveToBytes();
}

std::string ObjectToXML(const PObj blob) {
  std::string text;
  ObjectToXML(blob, text);
  return text;
}

PObj XMLToObject(std::string_view text) {
  TXMLDocument document;
  document.LoadFromBytes(text);
  const TXMLNode root = document.Document().FindChildElement(kRootTag);
  if (root.IsNull()) RaiseError(kNoRoot);
  std::string version;
  root.GetAttribute(kVersionAttr, version);
  // "1.0" and "1,0" both give 1 and pass; "1,5" gives 1.5 and is refused.
  if (VersionNumber(version) > 1) RaiseError(kBadVersion);
  TObjMaker maker = TObjMaker::CreateNew();
  TObjectReader reader;
  reader.ReadRecord(maker, root, 1);
  return maker.ExtractObj(true);
}

bool IsObjectXML(std::string_view text) {
  // A quick text search without parsing, so a text that passes can still make XMLToObject raise.
  return text.find("xml") != std::string_view::npos && text.find(kRootTag) != std::string_view::npos;
}

}  // namespace qx
