/*
 * Turns a typed text into a move of the data source: applying the field's value hands the text and
 * the stored attribute address to the source's search. The property page works on its own copy of
 * that address, and nothing reaches the value source until the page is applied. For the designer,
 * a plug-in keeps itself in a file-level pointer while it lives, and the action mapper reads that
 * pointer to offer the plug-in's placing action. A field placed this way starts without an
 * attribute, so it takes no input until one is chosen.
 */
#include "forms/fields/search_source.h"

#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_placer.h"
#include "forms/fields/data_fields.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "metaedit/persist/entity_captions.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/format.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {

namespace {

// The key for both saving and loading; with a changed text, forms stored earlier would load
// without their attribute.
constexpr const char* kAttrAddrValue = "AttrAddr";
// Design kind 2 (the form designer).
constexpr uint8_t kFormDesignerKinds = 1u << 2;

// Not owning: the plug-in's constructor sets it and its destructor clears it.
TObjectSearcherPlugin* g_searcher_plugin = nullptr;

}  // namespace

// --- TDPSearch ---

std::unique_ptr<TDPSearch> TDPSearch::CreateFor(std::unique_ptr<TOMAttrAddr> attr_addr) {
  auto part = std::make_unique<TDPSearch>(nullptr);
  part->SetAttrAddr(std::move(attr_addr));
  return part;
}

void TDPSearch::SetAttrAddr(std::unique_ptr<TOMAttrAddr> value) {
  // Handing in the pointer already held would leave two owners of one address and a double delete,
  // so the argument gives it up.
  if (value != nullptr && value.get() == attr_addr_.get()) {
    static_cast<void>(value.release());
    return;
  }
  attr_addr_ = std::move(value);
  // Follows the address at each change; CanModify and CreateValue test the same validity, so value
  // class, editing and value agree.
  ValueClass = IsValidAddr(attr_addr_.get()) ? TAtomString::Class() : nullptr;
}

bool TDPSearch::CanModify() { return IsValidAddr(attr_addr_.get()); }

std::unique_ptr<TAtomVal> TDPSearch::CreateValue() {
  if (!IsValidAddr(attr_addr_.get())) return nullptr;
  auto value = std::make_unique<TAtomVal>(TAtomString::Class()->Create());
  TOMType* type = OMGlobal() != nullptr ? OMGlobal()->TypeByID(kIDTString) : nullptr;
  // Without the model or its string type the value is still returned, only with no declaration
  // attached.
  if (type != nullptr) value->Entity = type->Decl;
  return value;
}

void TDPSearch::ApplyValue() {
  TDPCustomText::ApplyValue();
  TClDataSource* source = DataSource();
  TAtomVal* value = Value();
  // The base's step has already run here; a missing source, value or valid address skips just the
  // search, without an error.
  if (source == nullptr || value == nullptr || !IsValidAddr(attr_addr_.get())) return;
  source->Search(*attr_addr_, value->GetText());
}

void TDPSearch::GetAddressText(std::string& text) {
  // Without a valid address the quotes stay, with nothing between them.
  text = Format("Поиск по \"%s\"", IsValidAddr(attr_addr_.get()) ? GetEntityCaption(attr_addr_.get()) : std::string());
}

void TDPSearch::SaveToMaker(TObjMaker& maker) {
  TDPCustomText::SaveToMaker(maker);
  // Tests presence, not validity, so an address that is set but invalid is written as well.
  if (attr_addr_ != nullptr) TComponentSaver::WriteNamedValue(maker, kAttrAddrValue, attr_addr_->ToCell().release());
}

void TDPSearch::LoadFromMaker(TObjMaker& maker) {
  TDPCustomText::LoadFromMaker(maker);
  PCell cell = TComponentSaver::ReadNamedValue(maker, kAttrAddrValue);
  if (cell == nullptr) return;
  auto addr = std::make_unique<TOMAttrAddr>();
  addr->LoadFromCell(cell);
  // Goes through the setter so that ValueClass is derived from the loaded address too.
  SetAttrAddr(std::move(addr));
}

TClass TDPSearch::GetPropPanelClass(TClass) { return TDPSearchPropPanel::StaticClass(); }

// --- TDPSearchPropPanel ---

TDPSearchPropPanel::TDPSearchPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  TLayoutScope scope;
  SetCurrentLayout(OwnLayout());
  attr_field_ = CreateDataField("view", "Атрибут", 0, [this](TObject*) { ChooseAttr(); });
  // The text cannot be typed over; the attribute changes through the callback, which keeps caption
  // and address in step.
  attr_field_->SetOption(poReadOnly, true);
}

void TDPSearchPropPanel::SetChosenAttr(std::unique_ptr<TOMAttrAddr> attr) {
  attr_ = std::move(attr);
  attr_field_->Text()->SetText(IsValidAddr(attr_.get()) ? GetEntityCaption(attr_.get()) : std::string());
}

void TDPSearchPropPanel::ChooseAttr() {
  TCustomDataPart* part = DataPart();
  TClDataSource* source = part != nullptr ? part->DataSource() : nullptr;
  // Ends the method by raising, which the dereference of the class address below relies on.
  if (source == nullptr || !IsValidAddr(source->ClassAddr())) RaiseError("В источнике данных не назначен класс");
  std::unique_ptr<TOMAttrAddr> chosen = ChooseAttribute(Parent() != nullptr ? static_cast<TComponent*>(Parent()) : this,
                                                        *source->ClassAddr());
  // A dialog left without a choice keeps the attribute shown before.
  if (chosen != nullptr) SetChosenAttr(std::move(chosen));
}

bool TDPSearchPropPanel::LoadValues() {
  if (!TDataPartPropPanel::LoadValues()) return false;
  auto* part = dynamic_cast<TDPSearch*>(DataPart());
  SetChosenAttr(part != nullptr && part->AttrAddr() != nullptr ? part->AttrAddr()->Clone() : nullptr);
  return true;
}

bool TDPSearchPropPanel::ApplyChanges() {
  if (!TDataPartPropPanel::ApplyChanges()) return false;
  // Gives a clone, so the page keeps its copy and can be applied again; an empty page clears the
  // part's address.
  if (auto* part = dynamic_cast<TDPSearch*>(DataPart()))
    part->SetAttrAddr(attr_ != nullptr ? attr_->Clone() : nullptr);
  return true;
}

// --- TObjectSearcherPlugin ---

TObjectSearcherPlugin::TObjectSearcherPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Поиск объекта");
  Description = "Компонент поиска и позиционирования на объекте по строке";
  Category = "Дизайн";
  ImageName = "classes";
  place_action_ = TDesignAction::CreateAction(
      this, 0, [this](TObject*) { PlaceSearch(); }, "view", "", "Разместить поиск", "PlaceSearchAction",
      kFormDesignerKinds);
  g_searcher_plugin = this;
}

TObjectSearcherPlugin::~TObjectSearcherPlugin() {
  Destroying();
  // The comparison keeps a plug-in created later in place when an earlier one is destroyed after
  // it.
  if (g_searcher_plugin == this) g_searcher_plugin = nullptr;
}

TObjectSearcherPlugin* TObjectSearcherPlugin::Current() { return g_searcher_plugin; }

void TObjectSearcherPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (auto* session = dynamic_cast<TClientSession*>(Application()->Session())) session->AddAction(place_action_);
}

TDEditField* TObjectSearcherPlugin::PlaceSearch() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  if (selected == nullptr) return nullptr;
  std::unique_ptr<TDSList> sources = selected->GetDataSources(true);
  if (TDSList::CountOf(sources.get()) == 0) RaiseError("Нет источника данных");
  auto* field = static_cast<TDEditField*>(TCustomScenarioEntity::CreateEntity(TDEditField::StaticClass(), selected));
  // Holds the field through the steps below, each of which may raise; release() comes last, once
  // the field is shown and focused.
  TEntityHolder held(field);
  field->SetParentEntity(selected);
  field->SetSession(session);
  field->SetDataPart(TDPSearch::CreateFor(nullptr));
  field->Activate();
  field->SetDataSource(sources->GetSource(0));
  TEntityPlacer::PlaceEntity(field, session->Selection()->ClickPosition2, -1);
  field->ShowVisual();
  field->FocusVisual();
  held.release();
  return field;
}

// --- TSearchActionMapper ---

void TSearchActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TObjectSearcherPlugin* plugin = TObjectSearcherPlugin::Current();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  // The order matters: a null Session gives a null selection, which stops the chain before Session
  // is dereferenced.
  if (plugin == nullptr || selection == nullptr || selection->Count() == 0 || Session->DesignDesktop()) return;
  // Container kinds 1 (a desktop) and 2 (a form) are the design forms'; a decoration panel answers
  // its form's kind.
  const int container = selection->GetItem(0)->GetContainerKind();
  if (container == 1 || container == 2) OfferAction(plugin->PlaceSearchAction());
}

void SearchPartInitialize() {
  RegisterDataPartClass<TDPSearch>();
  RegisterPluginClass<TObjectSearcherPlugin>();
  ActionMapperClasses()->RegisterClasses({TSearchActionMapper::StaticClass()});
}

}  // namespace qx
