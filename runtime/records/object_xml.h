// Object XML: the text form of an object blob, in which the designer's entity clipboard puts stored
// records on the system clipboard and export writes them out.
//
//   <?xml version="1.0"?>
//   <QXObject Version="1.0">            the fields 1 .. n of the top record, in field order
//     <Node> ... </Node>                a record field: one child element per field of the record
//     <Object> ... </Object>            an embedded object blob (cell type 100): the fields of its top record
//     <Value Type="t">text</Value>      any other field, t its cell type in decimal
//   </QXObject>
//
// No field numbers are written: an element's place among its parent's elements is its field
// number less one, so an empty field is written too, as a Value of type 0 with no text. Value texts:
//   5 BOOL   "-1" or "0"; read back as a BOOL cell of -1 or 0
//   6 INT    the decimal integer
//   7 FLOAT  the general number text of the locale; read back with the flag byte 0xFF
//   8 STR    the text with each character 0 .. 31, '"' and '\' written as '\' and two lower-case hex
//            digits of its code; a text of blanks only has its blanks written so too, as the XML
//            parser drops text that is only white space
//   other    the whole cell, header included, in lower-case hex; an empty field gives no text
//
// Reading trusts nothing of the text: a hex cell must be whole (its header size equal to its bytes)
// and of the type its "Type" names, never a NODE, an embedded blob must pass ObjValidate, and the
// nesting and the number of elements are bounded. Any failure raises and builds nothing.
//
// Main thread only (the clipboard commands), as the text holds nothing shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/blob.h"

namespace qx {

// The deepest nesting of Node and Object elements a text may hold, the top record being level 1.
constexpr int32_t kMaxObjectXMLDepth = 256;
// The most elements a text may hold: a packed blob has no room for more slots.
constexpr int32_t kMaxObjectXMLElements = 0x400000;

// The XML text of the blob (nil: no fields). An embedded object that does not pass ObjValidate,
// or a record nested deeper than kMaxObjectXMLDepth, raises.
void ObjectToXML(const PObj blob, std::string& text);
std::string ObjectToXML(const PObj blob);

// A new packed object blob (the caller owns it) built from the XML text. Raises
// "XML не описывает QXObject" without a top element "QXObject", "Неверная версия" for a "Version"
// above 1 (written "1.0"; "1,0" is read too), "Неизвестный тэг" for an element other than Node,
// Object and Value, the XML parser's error for malformed text and the conversions' errors for
// value texts that do not convert.
PObj XMLToObject(std::string_view text);

// Whether the text names "xml" and "QXObject" (plain, case-sensitive tests): the clipboard's
// check before a paste.
bool IsObjectXML(std::string_view text);

}  // namespace qx
