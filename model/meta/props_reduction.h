// Property reduction settings: for every property of a type and of an attribute, the two rule
// codes that decide whether a descendant holding its own version of the property takes a new value
// from a parent. Code 0 applies to a change from the descendant's own source of the property, code 1
// to a change from any other parent: 1 always take it, 3 take it only while the descendant's value
// still equals the old one, 0 and 2 keep the descendant's value. The merge itself belongs to the
// metadata editing; this unit holds the tables, built in and optionally overridden by the settings
// file "PropsReductionSettings.xml" of the start-up folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/containers/containers.h"
#include "platform/object.h"

namespace qx {

class TMetaProp : public TObject {
public:
  TMetaProp(std::string_view rus_name, std::string_view name, uint8_t code0, uint8_t code1)
      : RusName(rus_name), Name(name), Codes{code0, code1} {}

  std::string RusName;  // the Russian caption
  std::string Name;     // the property's identifier
  uint8_t Codes[2];

  // Index 0 or 1; another index is the case error "Index".
  uint8_t Code(int index) const;
  void SetCode(int index, uint8_t value);
};

// The rows of one table, in order.
class TMeta : public TObject {
public:
  TMetaProp* AddProp(std::string_view name, std::string_view rus_name, uint8_t code0, uint8_t code1);
  int32_t PropCount() const { return props_.Count(); }
  // 1-based; outside the table the list index error.
  TMetaProp* PropAt(int32_t index) const { return ItemAs<TMetaProp>(props_.GetItem(index)); }

private:
  TIndexList props_{okObject};
};

// The type properties, one field per row.
class TMetaType : public TMeta {
public:
  TMetaType();

  TMetaProp* Name;
  TMetaProp* Kind;
  TMetaProp* Exactness;
  TMetaProp* Ancestors;
  TMetaProp* PriorAnc;
  TMetaProp* Attrs;
  TMetaProp* Icon;
  TMetaProp* NameAttr;
  TMetaProp* FormCreate;
  TMetaProp* FormModify;
  TMetaProp* FormList;
  TMetaProp* FormSelect;
  TMetaProp* IOMask;
  TMetaProp* Task;
  TMetaProp* Resources;
  TMetaProp* GUID;
  TMetaProp* PrimaryAttr;
};

// The attribute properties, one field per row.
class TMetaAttribute : public TMeta {
public:
  TMetaAttribute();

  TMetaProp* Name;
  TMetaProp* Physic;
  TMetaProp* AType;
  TMetaProp* Exactness;
  TMetaProp* isDynamic;
  TMetaProp* isAutoFill;
  TMetaProp* isLateFill;
  TMetaProp* InitFunc;
  TMetaProp* CalcFunc;
  TMetaProp* LimitFunc;
  TMetaProp* ElementCount;
  TMetaProp* ElementNames;
  TMetaProp* KeyType;
  TMetaProp* KeyComplex;
  TMetaProp* KeyEtn;
  TMetaProp* KeyUnique;
  TMetaProp* Sockets;
  TMetaProp* X1;
  TMetaProp* VTL_LEGAL;
  TMetaProp* VTL_TABOO;
  TMetaProp* DelTrigger;
  TMetaProp* RstrDelTrgr;
  TMetaProp* RstrLackTrgr;
  TMetaProp* IOMask;
  TMetaProp* Store;
  TMetaProp* EVisibility;
  TMetaProp* isObjHEntry;
  TMetaProp* isHidden;
  TMetaProp* GUID;
};

// The two global tables; nil outside CreatePropTables .. FreePropTables.
TMetaType* MetaTypeProps();
TMetaAttribute* MetaAttrProps();

// Both tables with the built-in rows and codes (tables made before are freed).
void CreatePropTables();
// Reads the settings file (empty name: "PropsReductionSettings.xml") from the start-up folder into
// both tables. A missing file or an empty root keeps the built-in codes. A group shorter than its
// table, or an item without one of its two values, raises "CellGetType(ACell)"; the rows read
// before keep their new codes.
void LoadPropsReduction(std::string_view file_name);
void FreePropTables();

}  // namespace qx
