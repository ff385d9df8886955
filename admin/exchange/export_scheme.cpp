#include "admin/exchange/export_scheme.h"

#include <set>

#include "admin/exchange/import_scheme.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "metaedit/persist/attr_paths.h"
#include "model/atoms/value_cells.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "model/om/om_users.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/format.h"

namespace qx {

const char* const kNoClassMessage = "Не было посылки о типе класса";

namespace {

constexpr int32_t kTypeAttrIDA = 1;
constexpr int32_t kDeletedAttrIDA = 2;

// The address reaches the users' password through its steps or as its final attribute.
bool NamesSecret(const TOMAttrAddr& addr) {
  for (const TAttrPathItem& item : AttrPathItems(addr))
    if (IsSecretAttr(item.Attr)) return true;
  return false;
}

// The checks of LoadFromFile over a blob from outside.
class TExportSchemeCheck {
public:
  TExportSchemeCheck(const PObj obj, const std::string& file_name) : obj_(obj), file_name_(file_name) {}

  void Run() const {
    const PCell root = ObjRoot(obj_);
    if (root != nullptr && CellType(root) != ctNode) Fail("корень схемы");
    NeedType(Field(root, 1), ctStr, "каталог экспорта");
    NeedType(Field(root, 2), ctStr, "драйвер");
    const PCell classes = Field(root, 3);
    NeedNode(classes, "список классов");
    const int count = classes == nullptr ? 0 : NodeCount(classes);
    for (int c = 1; c <= count; ++c) {
      const std::string where = Format("класс %d", c);
      const PCell cls = Field(classes, c);
      if (cls == nullptr || CellType(cls) != ctNode) Fail(where);
      NeedAddr<TOMTypeAddr>(Field(cls, 1), where + ", адрес");
      NeedType(Field(cls, 2), ctStr, where + ", имя элемента");
      const PCell attrs = Field(cls, 3);
      NeedNode(attrs, where + ", атрибуты");
      const int attr_count = attrs == nullptr ? 0 : NodeCount(attrs);
      for (int a = 1; a <= attr_count; ++a) {
        const std::string at = Format("%s, атрибут %d", where, a);
        const PCell attr = Field(attrs, a);
        if (attr == nullptr || CellType(attr) != ctNode) Fail(at);
        NeedAddr<TOMAttrAddr>(Field(attr, 1), at + ", адрес");
        NeedType(Field(attr, 2), ctStr, at + ", имя элемента");
      }
    }
  }

private:
  [[noreturn]] void Fail(const std::string& what) const {
    RaiseError(Format("Файл схемы экспорта \"%s\" поврежден: %s", file_name_, what));
  }
  PCell Field(const PCell node, int i) const { return SchemeField(obj_, node, i); }
  void NeedNode(const PCell cell, const std::string& what) const {
    if (cell != nullptr && CellType(cell) != ctNode) Fail(what);
  }
  void NeedType(const PCell cell, uint8_t type, const std::string& what) const {
    if (cell != nullptr && CellType(cell) != type) Fail(what);
  }
  template <class T>
  void NeedAddr(const PCell cell, const std::string& what) const {
    if (dynamic_cast<T*>(SchemeCellValue(cell).get()) == nullptr) Fail(what);
  }

  const PObj obj_;
  const std::string& file_name_;
};

std::string SafeElementName(const std::string& name) { return ReplaceInvalidFileChars(name, '_'); }

}  // namespace

// --- TEDSClass ---

TEDSClass::TEDSClass() { GetChildren().SetClass(3, MakerClassOf<TEDSAttr>); }

TEDSAttr* TEDSClass::Attr(int32_t index) {
  if (index < 1 || index > AttrCount()) RaiseListIndexError(index);
  return static_cast<TEDSAttr*>(GetChildren().Get(3, index));
}

int32_t TEDSClass::AddAttr(const TOMAttrAddr& addr, const std::string& element_name) {
  if (NamesSecret(addr)) RaiseError(kSecretAttrRefused);
  const int32_t index = AttrCount() + 1;
  TEDSAttr* attr = static_cast<TEDSAttr*>(GetChildren().Get(3, index));
  attr->PutAddr(1, &addr);
  attr->PutStr(2, element_name);
  return index;
}

void TEDSClass::DeleteAttr(int32_t index) {
  if (index < 1 || index > AttrCount()) RaiseListIndexError(index);
  DeleteChild(3, index, false);
}

// --- TExportDataScheme ---

TExportDataScheme::TExportDataScheme() : TObjMaker(ObjCreate(ctObject, 0), true) {
  GetChildren().SetClass(3, MakerClassOf<TEDSClass>);
  Clear();
}

TExportDataScheme::TExportDataScheme(PObj obj) : TObjMaker(obj, false) {
  GetChildren().SetClass(3, MakerClassOf<TEDSClass>);
}

TExportDataScheme::~TExportDataScheme() { ResetChildren(); }

TEDSClass* TExportDataScheme::Class(int32_t index) {
  if (index < 1 || index > ClassCount()) RaiseListIndexError(index);
  return static_cast<TEDSClass*>(GetChildren().Get(3, index));
}

int32_t TExportDataScheme::AddClass(const TOMTypeAddr& addr, const std::string& element_name) {
  const int32_t index = ClassCount() + 1;
  TEDSClass* cls = static_cast<TEDSClass*>(GetChildren().Get(3, index));
  cls->PutAddr(1, &addr);
  cls->PutStr(2, element_name);
  return index;
}

void TExportDataScheme::DeleteClass(int32_t index) {
  if (index < 1 || index > ClassCount()) RaiseListIndexError(index);
  DeleteChild(3, index, false);
}

void TExportDataScheme::Clear() {
  ResetChildren();
  NewObj(ctObject, 0, true);
  PutStr(2, TTextTableDriver::Class().Caption);
}

void TExportDataScheme::LoadFromFile(const std::string& file_name) {
  TCellHolder bytes;
  try {
    bytes.reset(ObjLoadFromFile(file_name));
  } catch (const EQXException& e) {
    RaiseError(Format("Файл схемы экспорта \"%s\" поврежден: %s", file_name, e.Message()));
  }
  if (bytes.get() == nullptr) RaiseError(Format("Файл схемы экспорта \"%s\" поврежден: файл пуст", file_name));
  TExportSchemeCheck(bytes.get(), file_name).Run();
  ResetChildren();
  OwnsObj = true;
  SetObj(bytes.release());
}

void TExportDataScheme::SaveToFile(const std::string& file_name) const { ObjSaveToFile(Obj(), file_name, true); }

// --- filling and checking ---

void AutoFillClassAttrs(TEDSClass& cls) {
  TOMTypeAddr* addr = cls.ClassAddr();
  TOMType* type = addr != nullptr ? OMGlobal()->TypeByAddr(*addr) : nullptr;
  if (type == nullptr) RaiseError("Необходимо указать класс");
  TOMAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    TAttr* decl = attr->Decl;
    if (decl == nullptr || decl->IDA == kTypeAttrIDA || decl->IDA == kDeletedAttrIDA) continue;
    if (attr->IsRelation() || IsSecretAttr(decl)) continue;
    std::unique_ptr<TOMAttrAddr> attr_addr = TOMAttrAddr::CreateFor(type->Decl->IDT, decl->IDA, 0);
    cls.AddAttr(*attr_addr, decl->Name);
  }
}

void AutoFillClasses(TExportDataScheme& scheme) {
  const TDeclaration* decl = MDecl();
  if (decl == nullptr) return;
  const int32_t count = decl->Types->Count();
  for (int32_t idt = 1; idt <= count; ++idt) {
    TType* type = TypeByIDOrNil(idt);
    if (type == nullptr || type->Deleted || !type->IsUserClass()) continue;
    std::unique_ptr<TOMTypeAddr> addr = TOMTypeAddr::CreateFor(idt);
    scheme.AddClass(*addr, type->Name);
  }
}

void CheckExportScheme(TExportDataScheme& scheme) {
  std::set<std::string> names;
  for (int32_t i = 1; i <= scheme.ClassCount(); ++i) {
    TEDSClass* cls = scheme.Class(i);
    const std::string name = cls->ElementName();
    const std::string safe = SafeElementName(name);
    if (safe.empty() || safe == "." || safe == "..")
      RaiseError(Format("Недопустимое имя элемента для экспорта: \"%s\"", name));
    if (!names.insert(safe).second)
      RaiseError(Format("Два класса экспортируются в один файл: \"%s\"", safe));
    for (int32_t j = 1; j <= cls->AttrCount(); ++j) {
      TOMAttrAddr* attr = cls->Attr(j)->Attr();
      if (attr != nullptr && NamesSecret(*attr)) RaiseError(kSecretAttrRefused);
    }
  }
}

std::string ExportFileName(TExportDataScheme& scheme, int32_t class_index, TTableDriverClass driver) {
  const std::string folder = scheme.Folder().empty() ? StartupDir() : scheme.Folder();
  return IncludeTrailingPathDelimiter(folder) + SafeElementName(scheme.Class(class_index)->ElementName()) +
         (driver != nullptr ? driver->DefaultExtension() : std::string());
}

// --- TExportTableWriter ---

TExportTableWriter::TExportTableWriter(TExportDataScheme& scheme)
    : scheme_(scheme), driver_class_(FindTableDriver(scheme.DriverCaption())) {
  if (driver_class_ == nullptr) RaiseError(Format("Драйвер \"%s\" не найден", scheme.DriverCaption()));
}

TExportTableWriter::~TExportTableWriter() {
  try {
    CloseDriver();
  } catch (...) {
    // A destructor cannot report; Finish reports the same failure.
  }
}

void TExportTableWriter::CloseDriver() {
  if (driver_ == nullptr) return;
  std::unique_ptr<TCustomTableDriver> driver = std::move(driver_);
  if (driver->Created() && !files_.empty()) {
    if (auto* text = dynamic_cast<TTextTableDriver*>(driver.get())) files_.back().ReplacedChars = text->ReplacedChars();
  }
  driver->CloseTable();
}

void TExportTableWriter::BeginClass(int32_t class_index) {
  CloseDriver();
  TEDSClass* cls = scheme_.Class(class_index);
  std::unique_ptr<TCustomTableDriver> driver = driver_class_->Create();
  driver->SetMode(kTableCreateMode);
  const std::string path = ExportFileName(scheme_, class_index, driver_class_);
  driver->SetFileName(path);
  for (int32_t j = 1; j <= cls->AttrCount(); ++j) {
    TEDSAttr* attr = cls->Attr(j);
    TTDColumn& column = driver->AddColumn();
    column.Name = attr->ElementName();
    TOMAttrAddr* addr = attr->Attr();
    // The class that owns the final attribute (the last one reached through the steps).
    const std::vector<TAttrPathItem> items = addr != nullptr ? AttrPathItems(*addr) : std::vector<TAttrPathItem>();
    column.TypeCode = !items.empty() && items.back().Type != nullptr ? items.back().Type->IDT : (addr != nullptr ? addr->IDT : 0);
  }
  driver_ = std::move(driver);
  if (OnClassBegun) OnClassBegun(class_index);
}

void TExportTableWriter::WriteRow(TObjMaker& row) {
  if (driver_ == nullptr) RaiseError(kNoClassMessage);
  const int32_t count = row.Count(0);
  for (int32_t i = 0; i < count; ++i) {
    const PCell cell = row.GetCell(i + 1);
    driver_->SetRowValue(i, cell != nullptr ? CellClone(cell) : StrCell(""));
  }
  const bool first = !driver_->Created();
  driver_->PostRow();
  if (first) files_.push_back({driver_->FileName(), 0, 0});
  ++files_.back().Rows;
}

void TExportTableWriter::Finish() { CloseDriver(); }

}  // namespace qx
