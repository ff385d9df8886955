// A declared model built by hand for the tests of the metadata services: types, attributes and
// inheritance put straight into a declaration that becomes the global one, the facade started over
// form configurations kept in memory. A test fixture adds its types in SetUp, then calls
// StartFacade.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/identifiers/guid_text.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/atoms/value_cells.h"
#include "model/atoms/value_physic.h"
#include "model/forms/form_decls.h"
#include "model/om/om_addresses.h"
#include "model/om/om_global.h"
#include "model/tests/standard_types.h"
#include "platform/tests/test_support.h"

namespace qx::testing {

// One form configuration in memory: entries and class declarations.
class TMemoryConfigurations : public IFormConfigurations {
public:
  using Key = std::tuple<int, int32_t, std::string>;
  std::map<Key, TCellHolder> entries;
  std::map<int32_t, TCellHolder> class_decls;

  std::string CurrentGUID() const override { return "CUR"; }
  PCell ReadEntry(TFormEntryKind kind, const TFormResKey& key, const std::string&) override {
    auto it = entries.find({kind, key.ClassKey, GUIDToHex(key.FormGUID)});
    return it == entries.end() ? nullptr : CellClone(it->second.get());
  }
  void WriteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string&, const PCell cell) override {
    if (FailResourceWrites && kind == fekRes) RaiseError("диск переполнен");
    entries[{kind, key.ClassKey, GUIDToHex(key.FormGUID)}].reset(CellClone(cell));
  }
  // Resource writes fail, as on a full disk.
  bool FailResourceWrites = false;
  void DeleteEntry(TFormEntryKind kind, const TFormResKey& key, const std::string&) override {
    entries.erase({kind, key.ClassKey, GUIDToHex(key.FormGUID)});
  }
  void ListEntriesWithParents(TFormEntryKind, int32_t, const std::string&, TStringList&) override {}
  void WriteClassDecl(int32_t class_key, const PCell cell) override { class_decls[class_key].reset(CellClone(cell)); }
  void ListEntryPlaces(TFormEntryKind kind, int32_t class_key, const std::string&,
                       std::vector<TEntryPlace>& places) override {
    for (auto& [key, cell] : entries)
      if (std::get<0>(key) == kind && std::get<1>(key) == class_key) places.push_back({std::get<2>(key), "CUR"});
  }
  TCellHolder ReadClassDecl(int32_t class_key, const std::string&) override {
    auto it = class_decls.find(class_key);
    return TCellHolder(it == class_decls.end() ? nullptr : CellClone(it->second.get()));
  }
  std::string ParentGUID(const std::string&) override { return ""; }
};

inline TMemoryConfigurations* g_configurations = nullptr;

inline std::unique_ptr<IFormConfigurations> MakeMemoryConfigurations(const std::string&, const std::string&) {
  auto made = std::make_unique<TMemoryConfigurations>();
  g_configurations = made.get();
  return made;
}

// The model's address classes registered for the length of a test (value cells turn back into
// addresses), and the registry as it was after.
class TAddressClassesScope {
public:
  TAddressClassesScope() : saved_(RegisteredValueClasses()) {
    ClearValueClasses();
    OMAddressesInitialize();
  }
  ~TAddressClassesScope() {
    ClearValueClasses();
    for (TValueClass cls : saved_) RegisterValueClasses({cls});
  }
  TAddressClassesScope(const TAddressClassesScope&) = delete;
  TAddressClassesScope& operator=(const TAddressClassesScope&) = delete;

private:
  std::vector<TValueClass> saved_;
};

class HandBuiltModelTest : public ::testing::Test {
protected:
  void SetUp() override { SetMDecl(&decl_); }
  void TearDown() override {
    if (started_) {
      OMGlobalFinalize();
      MetaConstructorFinalize();
      // The program's own constructor (a test environment's, started once for every test) comes
      // back as its unit makes it: the tests that follow stand on it.
      if (constructor_before_) MetaConstructorInitialize();
      SetFormConfigurationsFactory(nullptr);
      g_configurations = nullptr;
    }
    SetMDecl(nullptr);
  }
  // The facade (designer mode) and the metadata constructor over the model built so far.
  void StartFacade() {
    SetFormConfigurationsFactory(&MakeMemoryConfigurations);
    OMGlobalInitialize();
    constructor_before_ = GetMetaConstructor() != nullptr;
    MetaConstructorInitialize();
    started_ = true;
    OMGlobal()->Start(0);
  }

  // A form of the class declared in the configuration; the class lists its forms by creation time.
  TGUID DeclareForm(int32_t idt, uint32_t number, const std::string& name, uint8_t form_type, uint8_t kind,
                    double create_time = 0, bool deleted = false) {
    TFormDecl decl;
    decl.GUID.D1 = number;
    decl.Name = name;
    decl.FormType = form_type;
    decl.FormKind = kind;
    decl.CreateTime = create_time;
    decl.Deleted = deleted;
    TCellHolder blob(decl.ToBlob());
    g_configurations->WriteEntry(fekDecl, {idt, decl.GUID}, "", blob.get());
    OMGlobal()->DropFormCaches();
    return decl.GUID;
  }
  // The class's default forms in the configuration.
  void SetDefaultForms(int32_t idt, const TFormTypeDecl& decl) {
    TCellHolder blob(decl.ToBlob());
    g_configurations->WriteClassDecl(idt, blob.get());
    OMGlobal()->DropFormCaches();
  }

  // The first two types of most fixtures: an atomic "Строка" (IDT 1) and the root class "Класс"
  // (IDT 2) with its system attributes "Тип", "Удален" and "Объект"; answers the root.
  TType* StringAndRootClass() {
    TType* string = Type("Строка", tkcAtomic);
    TType* root = Type("Класс", tkcClass);
    Attr(root, "Тип", string, PhysicSingle);
    Attr(root, "Удален", string, PhysicSingle);
    Attr(root, "Объект", root, PhysicOutside);
    return root;
  }

  TType* T(int32_t idt) { return decl_.TypeByID(idt); }
  TAttr* A(int32_t idt, int32_t ida) { return AttrOfType(T(idt), ida); }

  TType* Type(const std::string& name, uint8_t kind, TType* parent = nullptr) {
    auto* type = new TType;
    type->Name = name;
    type->Kind = kind;
    decl_.Types->Add(type);
    if (parent != nullptr) Inherit(type, parent);
    return type;
  }
  // The child's parent list gets the parent (when it has none yet) and the parent's slots beyond
  // the child's own, as inherited slots.
  static void Inherit(TType* child, TType* parent) {
    if (child->Ancestors.Count() == 0) child->Ancestors.Add(parent);
    for (int32_t i = child->Attrs->Count() + 1; i <= parent->Attrs->Count(); ++i)
      child->Attrs->AddSlot(amrsInherited, parent->Attrs->ByID(i), parent->IDT);
  }
  static TAttr* Attr(TType* owner, const std::string& name, TType* value_type, uint8_t physic, int64_t x1 = 0) {
    TAttr* attr = test::AddTestAttr(owner, name, value_type, physic);
    attr->X1 = x1;
    return attr;
  }

  TDeclaration decl_;

private:
  bool started_ = false;
  bool constructor_before_ = false;
};

}  // namespace qx::testing
