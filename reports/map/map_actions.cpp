/*
 * Lets a form designer add map elements to a form and edit their properties. The plug-in builds
 * the actions, adds them to the client session and creates the entity behind a chosen action; the
 * mapper decides which of these actions suit the current selection. EditKindProperties opens a
 * page for each property that has a matching page class. The pages work on copies, which are
 * assigned back only when the dialog is accepted. The shared hooks find the class a form belongs
 * to and place new elements; without the first the mapper offers none of these actions, without
 * the second placing is left out.
 */
#include "reports/map/map_actions.h"

#include <utility>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/imagelib/image_selector.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/small_widgets.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/design/form_select.h"
#include "forms/fields/attr_func_dialog.h"
#include "forms/fields/setting_page.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_load_options.h"
#include "model/declared/functional_base.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/exceptions.h"
#include "runtime/client/client_app.h"
#include "runtime/client/setting_options.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/runtime_types.h"
#include "reports/map/map_dialogs.h"
#include "reports/map/object_map.h"

namespace qx {

// One instance shared by the whole program, built on the first call. Its hooks may be empty, so
// they are tested before they are called.
TMapConstructorHooks& MapConstructorHooks() {
  static TMapConstructorHooks hooks;
  return hooks;
}


namespace {

TWinControl* MainPanelOr(TWinControl* parent) { return parent != nullptr ? parent : MapDialogParent(); }


// The root for the attribute trees in both choosing dialogs. Null when there is no object model or
// it has no super class; the callers then open no dialog.
std::unique_ptr<TOMTypeAddr> SuperClassAddr() {
  TOMType* super = OMGlobal() != nullptr ? OMGlobal()->SuperclassType() : nullptr;
  return super != nullptr ? TOMTypeAddr::CreateFor(super->Decl->IDT) : nullptr;
}

// An address whose class or attribute cannot be found counts as no relation.
bool IsRelationEnd(const TOMAttrAddr& addr) {
  TOMType* owner = OMGlobal() != nullptr ? OMGlobal()->TypeByID(addr.IDT) : nullptr;
  TOMAttr* attr = owner != nullptr ? owner->AttrByID(addr.IDA) : nullptr;
  return attr != nullptr && attr->IsRelation();
}

// The class the reference attribute points to.
std::unique_ptr<TOMTypeAddr> TargetClassOf(const TOMAttrAddr& reference) {
  // Needs OMGlobal to be set. The walk starts at the class IDT, and each step replaces the class
  // by the value type of the step's attribute. With a step from class A to class B and a final
  // attribute of B that points to class C, the answer is the address of C.
  TOMType* owner = OMGlobal()->TypeByID(reference.IDT);
  // The reference is reached from the super class through its path steps.
  for (const TOMPathStep& step : reference.Steps) {
    // Once a step cannot be resolved, owner stays null through the remaining steps and the answer
    // is null.
    TOMAttr* attr = owner != nullptr ? owner->AttrByID(step.IDA) : nullptr;
    owner = attr != nullptr ? attr->ValueType : nullptr;
  }
  TOMAttr* attr = owner != nullptr ? owner->AttrByID(reference.IDA) : nullptr;
  if (attr == nullptr || attr->ValueType == nullptr) return nullptr;
  return TOMTypeAddr::CreateFor(attr->ValueType->Decl->IDT);
}

}  // namespace

// --- property pages ---

TDMapAttrPropCustomPanel::TDMapAttrPropCustomPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  ImageName = "res>info";
  Caption = "[Свойство пустое]";
}

// The panel owns the property it is given and frees the one held before. The title falls back from
// the property's own caption to its default one, and to the placeholder when there is no property.
void TDMapAttrPropCustomPanel::SetProperty(std::unique_ptr<TDMapAttrCustomProperty> property) {
  property_ = std::move(property);
  if (property_ == nullptr) Caption = "[Свойство пустое]";
  else Caption = !property_->Caption.empty() ? property_->Caption : property_->GetDefaultCaption();
}

TDMapAttrPropPicturePanel::TDMapAttrPropPicturePanel(TComponent* owner) : TDMapAttrPropCustomPanel(owner) {
  ImageName = "image";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  selector_ = CreateInLayout<TQXImageSelector>();
  selector_->SetColor(static_cast<TColor>(14737632));
}

// A property of another type is passed over and still answers true, as in the other pages' load
// and apply methods.
bool TDMapAttrPropPicturePanel::LoadValues() {
  auto* picture = dynamic_cast<TDMapAttrPictureProperty*>(Property());
  if (picture == nullptr) return true;
  // A property without a cell gives a null image, which is handed to the selector as it is. The
  // decoded image belongs to this method and is freed when it returns.
  std::unique_ptr<TQXImage> image = picture->Cell() != nullptr ? TQXImage::CreateFromCell(picture->Cell()) : nullptr;
  selector_->SetImage(image.get());
  return true;
}

bool TDMapAttrPropPicturePanel::ApplyChanges() {
  auto* picture = dynamic_cast<TDMapAttrPictureProperty*>(Property());
  if (picture == nullptr) return true;
  std::unique_ptr<TQXImage> image = selector_->GetImage();
  // No image and an empty image are both stored as a null cell, so clearing the selector clears
  // the picture in the property.
  picture->TakeCell(image != nullptr && !image->IsEmpty() ? image->SaveToCell() : nullptr);
  return true;
}

TDMapAttrPropTextPanel::TDMapAttrPropTextPanel(TComponent* owner) : TDMapAttrPropCustomPanel(owner) {
  Caption = "Текст";
  ImageName = "rep_field";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  memo_ = CreateMemo(true, "", 0);
}

bool TDMapAttrPropTextPanel::LoadValues() {
  if (auto* text = dynamic_cast<TDMapAttrTextProperty*>(Property())) memo_->Text()->SetText(text->Text);
  return true;
}

// Writes to the property held by the panel, which is a copy; the element itself changes only when
// EditKindProperties assigns the copy back.
bool TDMapAttrPropTextPanel::ApplyChanges() {
  if (auto* text = dynamic_cast<TDMapAttrTextProperty*>(Property())) text->Text = memo_->Text()->Text();
  return true;
}

TDMapAttrPropFlagPanel::TDMapAttrPropFlagPanel(TComponent* owner) : TDMapAttrPropCustomPanel(owner) {
  Caption = "Флаг";
  ImageName = "rep_field";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  box_ = CreateCheckBox("", nullptr);
}

bool TDMapAttrPropFlagPanel::LoadValues() {
  if (auto* flag = dynamic_cast<TDMapAttrLogicProperty*>(Property())) box_->SetChecked(flag->Flag);
  return true;
}

bool TDMapAttrPropFlagPanel::ApplyChanges() {
  if (auto* flag = dynamic_cast<TDMapAttrLogicProperty*>(Property())) flag->Flag = box_->Checked();
  return true;
}

// Unlike the other pages, this one has no ApplyChanges of its own here: the button handlers change
// the held property at once, and Refresh then shows the new state. Cancelling the outer dialog
// still drops these changes, because that property is a copy.
TDMapAttrPropDataValuePanel::TDMapAttrPropDataValuePanel(TComponent* owner) : TDMapAttrPropCustomPanel(owner) {
  ImageName = "attribute";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  attr_field_ = CreateDataField("view", "Атрибут", 1, [this](TObject*) { ChooseAttr(); });
  func_label_ = CreateLabel("функционал", "", TTextStyle{tsVertAlignCenter, tsHorizAlignLeft});
  ref_field_ = CreateDataField("view", "Редактируемая ссылка", 1, [this](TObject*) { ChooseRef(); });
  CreateButton(1, "Настройка выбора объекта", "view", [this](TObject*) { EditSetting(); }, "", 0);
  CreateButton(1, "Настройка форм", "view", [this](TObject*) { EditForms(); }, "", 0);
}

bool TDMapAttrPropDataValuePanel::LoadValues() {
  Refresh();
  return true;
}

// Has to run after each change of the address, the function or the reference, since the controls
// hold only what was last set here.
void TDMapAttrPropDataValuePanel::Refresh() {
  TDMapAttrDataValueProperty* value = Value();
  if (value == nullptr) return;
  // Nothing to bind without an address: the icon and the caption are cleared.
  const TOMAttrAddr* shown = EntityOfAddrOrNil(value->Addr()) != nullptr ? &value->Addr() : nullptr;
  SetControlEntity(attr_field_, shown, shown != nullptr ? 7 : 3);
  // A reference that is missing, or whose entity can no longer be found, is shown as an empty
  // field; the stored address is left alone.
  const TOMAttrAddr* reference = value->Edit() != nullptr && EntityOfAddrOrNil(*value->Edit()) != nullptr ? value->Edit() : nullptr;
  SetControlEntity(ref_field_, reference, reference != nullptr ? 7 : 3);
  std::string name = "[Функционал не задан]";
  if (value->OutFunc != 0) {
    const TFuncDelcList& outputs = FuncManager().OutgoingDecls();
    // OutFunc counts from 1, and 0 means no function. With four outputs, 4 shows the last one,
    // while 5 keeps the placeholder text.
    if (value->OutFunc >= 1 && value->OutFunc <= outputs.Count()) name = outputs.GetItem(value->OutFunc)->Caption;
  }
  func_label_->Text()->SetText(name);
}

void TDMapAttrPropDataValuePanel::ChooseAttr() {
  TDMapAttrDataValueProperty* value = Value();
  std::unique_ptr<TOMTypeAddr> root = SuperClassAddr();
  // Tested before the dialog is built, so without a property or a root class the button does
  // nothing.
  if (value == nullptr || root == nullptr) return;
  std::unique_ptr<TSelectAttrAndFuncDialog> dialog = NewMapDialog<TSelectAttrAndFuncDialog>();
  dialog->SetParent(MainPanelOr(nullptr));
  // These bits are added to the flags the dialog already has, whereas ChooseRef replaces the whole
  // value.
  dialog->TreeManager()->Flags |= (1u << 5) | (1u << 9) | (1u << 13);
  dialog->TreeManager()->SetRootAddr(std::move(root));
  if (!MapDialogRunner()(*dialog)) return;
  const TOMAttrAddr* chosen = dialog->GetSelectedAttr();
  if (chosen == nullptr) return;
  // The address is used while the dialog still exists. Whether it names a relation is worked out
  // here and passed along with the chosen function.
  value->ChooseDisplayed(*chosen, dialog->GetSelectedFunc(), IsRelationEnd(*chosen));
  Refresh();
}

void TDMapAttrPropDataValuePanel::ChooseRef() {
  TDMapAttrDataValueProperty* value = Value();
  std::unique_ptr<TOMTypeAddr> root = SuperClassAddr();
  if (value == nullptr || root == nullptr) return;
  std::unique_ptr<TOMSelectEntityDialog> dialog = NewMapDialog<TOMSelectEntityDialog>();
  dialog->SetParent(MainPanelOr(nullptr));
  dialog->TreeManager()->Flags = 578000;
  dialog->TreeManager()->SetRootAddr(std::move(root));
  if (!MapDialogRunner()(*dialog)) return;
  // The tree can also answer another kind of address; the cast then gives null and the old
  // reference stays.
  auto* chosen = dynamic_cast<const TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (chosen == nullptr) return;
  // The property gets its own clone, independent of the dialog, which is freed on return.
  value->SetEdit(chosen->Clone());
  Refresh();
}

void TDMapAttrPropDataValuePanel::EditSetting() {
  TDMapAttrDataValueProperty* value = Value();
  if (value == nullptr || value->Edit() == nullptr) return;
  // The defaults are stored before the dialog opens, so they stay in the property even when it is
  // cancelled.
  if (value->Setting() == nullptr) value->SetSetting(DefaultSettingOptions(*value->Edit()));
  std::unique_ptr<TQXPropHostDialog> dialog = NewMapDialog<TQXPropHostDialog>();
  dialog->SetName("TSettingDialog");
  dialog->SetParent(MainPanelOr(nullptr));
  auto* page = new TSettingPropPanel(dialog.get());
  // The page edits a clone, so cancelling leaves the stored options as they were; on acceptance
  // the page's options are cloned back while the dialog, and the page with it, still exists.
  page->SetOptions(TSettingOptions::Clone(value->Setting()));
  page->SetAttrAddr(value->Edit()->Clone());
  dialog->SetPropPanel(page);
  if (!MapDialogRunner()(*dialog)) return;
  value->SetSetting(TSettingOptions::Clone(page->Options()));
}

void TDMapAttrPropDataValuePanel::EditForms() {
  TDMapAttrDataValueProperty* value = Value();
  if (value == nullptr || value->Edit() == nullptr) return;
  if (value->Forms() == nullptr) {
    // The first use creates options for the class the reference points to. If that class cannot be
    // resolved, no dialog opens and nothing is stored.
    std::unique_ptr<TOMTypeAddr> target = TargetClassOf(*value->Edit());
    if (target == nullptr) return;
    value->SetForms(TFormLoadOptions::CreateForClass(*target));
  }
  std::unique_ptr<TQXPropHostDialog> dialog = NewMapDialog<TQXPropHostDialog>();
  dialog->SetName("TForms");
  dialog->SetParent(MainPanelOr(nullptr));
  auto* page = new TFormLoadOptPanel(dialog.get());
  // Here the page works directly on the options owned by the property, without a clone, so there
  // is nothing to copy back and the dialog's result is not used.
  page->Options = const_cast<TFormLoadOptions*>(value->Forms());
  dialog->SetPropPanel(page);
  MapDialogRunner()(*dialog);
  // The options are only lent to the page, so the pointer is taken back before the dialog and its
  // page are freed.
  page->Options = nullptr;
}

// --- the properties dialog ---

bool EditKindProperties(TWinControl* parent, TCustomDMapAttr* kind) {
  if (kind == nullptr) return false;
  std::unique_ptr<TDMapAttrPropsDialog> dialog = NewMapDialog<TDMapAttrPropsDialog>();
  dialog->GetCaptionContainer()->SetText("Свойства атрибута: " + kind->Name());
  std::vector<std::pair<TDMapAttrCustomProperty*, TDMapAttrPropCustomPanel*>> pages;
  for (const auto& property : kind->Properties()) {
    TClass page_class = nullptr;
    if (dynamic_cast<TDMapAttrPictureProperty*>(property.get()) != nullptr) page_class = TDMapAttrPropPicturePanel::StaticClass();
    else if (dynamic_cast<TDMapAttrTextProperty*>(property.get()) != nullptr) page_class = TDMapAttrPropTextPanel::StaticClass();
    else if (dynamic_cast<TDMapAttrDataValueProperty*>(property.get()) != nullptr)
      page_class = TDMapAttrPropDataValuePanel::StaticClass();
    else if (dynamic_cast<TDMapAttrLogicProperty*>(property.get()) != nullptr) page_class = TDMapAttrPropFlagPanel::StaticClass();
    // A property with no matching page class gets no page and is left as it is.
    if (page_class == nullptr) continue;
    // The cast holds because the four classes chosen above all derive from
    // TDMapAttrPropCustomPanel; a new page class must do so too.
    auto* page = static_cast<TDMapAttrPropCustomPanel*>(
        dialog->PageControl()->AddPageOfClass(page_class, nullptr, property->Caption));
    page->Kind = kind;
    page->SetProperty(TDMapAttrCustomProperty::CopyProperty(*property));
    // Pairs the original property with the page that holds its copy. Both are plain pointers, so
    // the kind's property list and the dialog must stay unchanged until the values are assigned.
    pages.emplace_back(property.get(), page);
  }
  if (pages.empty()) return false;
  dialog->SetParent(MainPanelOr(parent));
  if (!MapDialogRunner()(*dialog)) return false;
  // Reads the copies held by the pages, so what was entered must have reached them through
  // ApplyChanges by now. ApplyProperties follows once, after all the values are in place.
  for (auto& [property, page] : pages) property->Assign(*page->Property());
  kind->ApplyProperties();
  return true;
}

// --- the plug-in ---

namespace {

// The plug-in built last, or null. The mapper reaches the actions through it and offers nothing
// while it is null.
TDMapActionsPlugin* g_map_actions = nullptr;
constexpr uint8_t kFormDesignKind = 1u << 2;

}  // namespace

TDMapActionsPlugin::TDMapActionsPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Действия плагина Схема");
  Category = "Системные";
  // One row for each kind of element. Name is the key by which SessionStarted and the mapper find
  // the action, so renaming one here means changing it in both lists.
  struct TSpec {
    const char* Name;
    const char* Image;
    const char* Caption;
    TClass Kind;
  };
  const TSpec specs[] = {{"LabelForDMap", "rep_field", "Элемент оформления", TTextDMapAttr::StaticClass()},
                         {"PicForDMap", "image", "Изображение", TPictureDMapAttr::StaticClass()},
                         {"LogicPicForDMap", "image", "Изображение по логике", TLogicPicDMapAttr::StaticClass()},
                         {"ValueForDMap", "attribute", "Значение атрибута", TDataValueDMapAttr::StaticClass()}};
  for (const TSpec& spec : specs) {
    // Copied into a local so that the handler captures the class by value; the action fires long
    // after this loop and its table are gone.
    TClass kind = spec.Kind;
    actions_.push_back(TDesignAction::CreateAction(this, 0, [this, kind](TObject*) { CreateKind(kind); }, spec.Image,
                                                   spec.Caption, spec.Caption, spec.Name, kFormDesignKind));
  }
  actions_.push_back(TDesignAction::CreateAction(this, 0, [this](TObject*) { EditSelectedKind(); }, "view",
                                                 "Свойства элемента схемы", "Свойства элемента схемы", "DMapAttrProps",
                                                 kFormDesignKind));
  g_map_actions = this;
}

TDMapActionsPlugin::~TDMapActionsPlugin() {
  Destroying();
  // Cleared only if it still points here: when a second plug-in was built after this one,
  // destroying this one leaves the second current.
  if (g_map_actions == this) g_map_actions = nullptr;
}

TDMapActionsPlugin* TDMapActionsPlugin::Current() { return g_map_actions; }

// Null when no action has exactly this name.
TDesignAction* TDMapActionsPlugin::ActionByName(const std::string& name) const {
  for (TDesignAction* action : actions_)
    if (action->Name() == name) return action;
  return nullptr;
}

// Does nothing for a session that is not a TClientSession. Each name must match one given in the
// constructor, or AddAction is handed a null action.
void TDMapActionsPlugin::SessionStarted() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  if (session == nullptr) return;
  for (const char* name : {"LabelForDMap", "ValueForDMap", "LogicPicForDMap", "PicForDMap", "DMapAttrProps"})
    session->AddAction(ActionByName(name));
}

// The new entity becomes a child of the current selection; without a client session or a selection
// nothing is created and null is answered. cls must derive from TCustomDMapAttr, since the result
// is cast without a check.
TCustomDMapAttr* TDMapActionsPlugin::CreateKind(TClass cls) {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  if (selected == nullptr) return nullptr;
  auto* kind = static_cast<TCustomDMapAttr*>(TCustomScenarioEntity::CreateEntity(cls, selected));
  // Holds the entity until it is completely set up, so that an exception in one of the steps below
  // does not leave it behind.
  TEntityHolder held(kind);
  kind->SetParentEntity(selected);
  kind->SetSession(session);
  kind->Activate();
  // Placing is optional and comes after the parent and session are set but before the element is
  // shown and given the focus.
  if (MapConstructorHooks().PlaceField) MapConstructorHooks().PlaceField(kind);
  kind->ShowVisual();
  kind->FocusVisual();
  // From here on the holder no longer frees the entity, and the caller gets a plain pointer to it.
  held.release();
  return kind;
}

bool TDMapActionsPlugin::EditSelectedKind() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  auto* kind = dynamic_cast<TCustomDMapAttr*>(selected);
  // An empty selection ends here too, as the cast of null gives null. The mapper offers this
  // action only when a map element is selected.
  if (kind == nullptr) RaiseInvalidCast();
  return EditKindProperties(nullptr, kind);
}

void TDMapActionsMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TDMapActionsPlugin* plugin = TDMapActionsPlugin::Current();
  TClientSession* session = Session;
  TScenarioEntity* selected = session != nullptr ? session->Selection()->Current() : nullptr;
  // The hook is tested here because it is called on the next line.
  if (plugin == nullptr || selected == nullptr || !MapConstructorHooks().FindClassAddr) return;
  std::unique_ptr<TOMTypeAddr> class_addr = MapConstructorHooks().FindClassAddr(selected);
  TType* map_type = MapType();
  // The actions are offered only on a form whose class is the map type itself, compared by IDT.
  if (class_addr == nullptr || map_type == nullptr || class_addr->IDT != map_type->IDT) return;
  // A selected map element gets just the properties action, so new elements are not offered inside
  // an existing one.
  if (dynamic_cast<TCustomDMapAttr*>(selected) != nullptr) {
    OfferAction(plugin->ActionByName("DMapAttrProps"));
    return;
  }
  for (const char* name : {"LabelForDMap", "ValueForDMap", "LogicPicForDMap", "PicForDMap"})
    OfferAction(plugin->ActionByName(name));
}

// Registers the classes only. Until a plug-in object is built, Current answers null and the mapper
// adds nothing of its own.
void DPMapActionsInitialize() {
  RegisterPluginClass<TDMapActionsPlugin>();
  ActionMapperClasses()->RegisterClasses({TDMapActionsMapper::StaticClass()});
}

void DPMapExtUnitInitialize() {
  DPMapExtInitialize();
  DPMapActionsInitialize();
}

}  // namespace qx
