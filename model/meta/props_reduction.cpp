/*
 * Holds two global tables of rule codes, one for type properties and one for attribute properties,
 * and can replace the built-in codes with those of a settings file. The table constructors add the
 * rows in a fixed order, and that order alone ties the file to the tables: item i of group 1 or 2
 * sets the codes of row i. CreatePropTables has to run before LoadPropsReduction, and pointers to
 * tables or rows last only until the tables are rebuilt or freed.
 */
#include "model/meta/props_reduction.h"

#include "foundation/cells/errors.h"
#include "model/meta/index_keeper.h"

namespace qx {

uint8_t TMetaProp::Code(int index) const {
  if (index != 0 && index != 1) RaiseCaseError("Index");
  return Codes[index];
}

void TMetaProp::SetCode(int index, uint8_t value) {
  if (index != 0 && index != 1) RaiseCaseError("Index");
  Codes[index] = value;
}

TMetaProp* TMeta::AddProp(std::string_view name, std::string_view rus_name, uint8_t code0, uint8_t code1) {
  // The constructor takes the Russian caption first, the reverse of AddProp's order; both are
  // string views, so a swap would compile. The named field and PropAt give the same object, so
  // codes loaded by row number show through the field.
  auto* p = new TMetaProp(rus_name, name, code0, code1);
  props_.Add(p);
  return p;
}

// Members are initialized in the order the class declares them, whatever the order of this list,
// so the declaration decides the row numbers: Name is row 1, Kind 2, PrimaryAttr 17. Moving or
// inserting a field there shifts the rows that existing settings files address. The base class
// with its list is built first, so AddProp can be called here.
TMetaType::TMetaType()
    : Name(AddProp("name", "имя", 2, 2)),
      Kind(AddProp("kind", "вид", 2, 2)),
      Exactness(AddProp("Exactness", "точность", 1, 3)),
      Ancestors(AddProp("Ancestors", "предки", 0, 0)),
      PriorAnc(AddProp("PriorAnc", "приоритетный предок", 2, 2)),
      Attrs(AddProp("Attrs", "атрибуты", 0, 0)),
      Icon(AddProp("Icon", "икона", 1, 3)),
      NameAttr(AddProp("NameAttr", "атрибут-имя", 1, 3)),
      FormCreate(AddProp("FormCreate", "форма нового объекта", 1, 3)),
      FormModify(AddProp("FormModify", "форма модификации", 1, 3)),
      FormList(AddProp("FormList", "форма списка", 1, 3)),
      FormSelect(AddProp("FormSelect", "форма выбора", 1, 3)),
      IOMask(AddProp("IOMask", "маска в/в", 1, 3)),
      Task(AddProp("Task", "задача", 1, 3)),
      Resources(AddProp("Resources", "ресурсы/формы", 0, 0)),
      GUID(AddProp("GUID", "уникальный идентификатор", 2, 2)),
      PrimaryAttr(AddProp("PrimaryAttr", "Первичный атрибут", 2, 2)) {}

// The same order rule gives rows 1 (Name) to 29 (GUID). Rows named as in the type table are
// separate objects with their own position: Exactness is row 4 here and row 3 there.
TMetaAttribute::TMetaAttribute()
    : Name(AddProp("Name", "имя", 1, 3)),
      Physic(AddProp("Physic", "физика", 1, 1)),
      AType(AddProp("AType", "тип", 1, 1)),
      Exactness(AddProp("Exactness", "точность", 1, 3)),
      isDynamic(AddProp("isDynamic", "динамичность", 1, 3)),
      isAutoFill(AddProp("isAutoFill", "isAutoFill", 1, 3)),
      isLateFill(AddProp("isLateFill", "isLateFill", 1, 3)),
      InitFunc(AddProp("InitFunc", "инициализационный функционал", 1, 3)),
      CalcFunc(AddProp("CalcFunc", "вычислительный функционал", 1, 3)),
      LimitFunc(AddProp("LimitFunc", "ограничивающий функционал", 1, 3)),
      ElementCount(AddProp("ElementCount", "количество элементов", 1, 1)),
      ElementNames(AddProp("ElementNames", "имена элементов", 1, 3)),
      KeyType(AddProp("KeyType", "тип ключа", 1, 1)),
      KeyComplex(AddProp("KeyComplex", "состав ключа", 1, 1)),
      KeyEtn(AddProp("KeyEtn", "точность ключа", 1, 3)),
      KeyUnique(AddProp("KeyUnique", "уникальность ключа", 1, 1)),
      Sockets(AddProp("Sockets", "сокеты", 0, 0)),
      X1(AddProp("X1", "X1", 1, 1)),
      VTL_LEGAL(AddProp("VTL_LEGAL", "сужение домена ... разрешенные типы", 1, 3)),
      VTL_TABOO(AddProp("VTL_TABOO", "информирование ... запрещенные типы ", 1, 3)),
      DelTrigger(AddProp("DelTrigger", "триггер удаления", 1, 3)),
      RstrDelTrgr(AddProp("RstrDelTrgr", "триггер восстановления (del)", 1, 3)),
      RstrLackTrgr(AddProp("RstrLackTrgr", "триггер восстановления (Lack)", 1, 3)),
      IOMask(AddProp("IOMask", "маска ВВ", 1, 3)),
      Store(AddProp("Store", "функционал хранения", 1, 3)),
      EVisibility(AddProp("EVisibility", "видимость в карте подключения", 1, 3)),
      isObjHEntry(AddProp("isObjHEntry", "участие в объектной иерархии", 1, 3)),
      isHidden(AddProp("isHidden", "признак скрытости", 1, 3)),
      GUID(AddProp("GUID", "уникальный ID", 2, 2)) {}

namespace {

std::unique_ptr<TMetaType> g_type_props;
std::unique_ptr<TMetaAttribute> g_attr_props;

constexpr const char* kSettingsFile = "PropsReductionSettings.xml";

// Rows in order from the items of one group of the root.
void ReadTable(TCustomIndexKeeper& keeper, int32_t group, TMeta& table) {
  // The table's length drives the loop, so items beyond it in the file are not read.
  for (int32_t i = 1; i <= table.PropCount(); ++i) {
    TKeeperChild item(keeper, group, i);
    TMetaProp* p = table.PropAt(i);
    // Value numbers in the file start at 1 and code indexes at 0: value 1 sets code 0, value 2
    // sets code 1.
    p->SetCode(0, static_cast<uint8_t>(keeper.GetValue(1).AsInteger()));
    p->SetCode(1, static_cast<uint8_t>(keeper.GetValue(2).AsInteger()));
  }
}

}  // namespace

TMetaType* MetaTypeProps() { return g_type_props.get(); }
TMetaAttribute* MetaAttrProps() { return g_attr_props.get(); }

void CreatePropTables() {
  // The old table is freed only once its replacement is built; pointers to it or its rows are
  // invalid from then on. Codes loaded from a file are lost and the built-in ones return.
  g_type_props = std::make_unique<TMetaType>();
  g_attr_props = std::make_unique<TMetaAttribute>();
}

void LoadPropsReduction(std::string_view file_name) {
  if (!g_type_props || !g_attr_props) RaiseAlgorithmError("MetaTypeProps = nil");
  auto keeper = NewContainerKeeper();
  LoadContainerKeeper(*keeper, file_name.empty() ? std::string_view(kSettingsFile) : file_name);
  // Leaves before ReadTable, which would otherwise raise on the first absent item.
  if (keeper->GroupCount() == 0) return;
  // The tables are changed in place, one after the other: a failure at item 5 of group 2 leaves
  // all 17 type rows and the first 4 attribute rows with the file's codes.
  ReadTable(*keeper, 1, *g_type_props);
  ReadTable(*keeper, 2, *g_attr_props);
}

// Can be called again when nothing is held. LoadPropsReduction then raises until CreatePropTables
// has run once more.
void FreePropTables() {
  g_type_props.reset();
  g_attr_props.reset();
}

}  // namespace qx
