/*
 * Connects the class constructor's forms to the client session and carries out the designer's
 * commands on them. The plugin builds its design actions once, hands them to the session when it
 * starts, and answers form loading with the constructor's own entity classes. A command reads the
 * selected entity and click points from the session's selection, runs a dialog that yields an
 * attribute or class address, and turns the result into a field bound to an attribute. The action
 * mapper decides from the selected entity and its class which actions to offer. Commands and
 * mapper reach the plugin by one global pointer, set while a plugin exists.
 */
#include "modeldesigner/constructor/dp_constructor.h"

#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/core/internal_form.h"
#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/message_box.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/entity_placer.h"
#include "forms/design/decorations.h"
#include "forms/design/std_actions.h"
#include "foundation/components/signals.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/entity_captions.h"
#include "model/forms/form_decls.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "modeldesigner/constructor/construct_entities.h"
#include "modeldesigner/dialogs/attr_dialogs.h"
#include "modeldesigner/dialogs/class_dialogs.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/dialogs/relation_dialogs.h"
#include "modeldesigner/dialogs/trigger_pages.h"
#include "platform/ui/controls.h"
#include "reports/map/map_actions.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

// Set by the constructor and cleared by the destructor. The mapper and the object map hooks read
// it through Current(), so they must cope with nil before a plugin is built and after it is gone.
TConstructorPlugin* g_constructor_plugin = nullptr;
// Design kind 1 (the class constructor).
constexpr uint8_t kConstructorKinds = 1u << 1;

// The form type of the form an address names; ftNone for an invalid address or a vanished form.
uint8_t FormTypeOf(const TCustomValue* value) {
  // A nil or differently typed value casts to nil, and the validity check then ends in ftNone.
  // Callers can therefore pass the load parameters' address on without testing it first.
  const auto* addr = dynamic_cast<const TOMFormAddr*>(value);
  if (!IsValidAddr(addr) || OMGlobal() == nullptr) return ftNone;
  TOMForm* form = OMGlobal()->FormByAddr(*addr);
  return form != nullptr && form->Decl() != nullptr ? form->Decl()->FormType : static_cast<uint8_t>(ftNone);
}

// Nil covers several cases alike: no address, an invalid one, no model, an entity that is gone, or
// one that is not a class. A non-nil result therefore also proves that the address passed in can
// be dereferenced.
TOMType* TypeOfAddr(const TOMTypeAddr* addr) {
  return IsValidAddr(addr) && OMGlobal() != nullptr ? dynamic_cast<TOMType*>(EntityOfAddrOrNil(*addr)) : nullptr;
}

// The layout scope has to be open while the dialog's constructor runs. It closes only on return,
// after the dialog has been built.
template <class D>
std::unique_ptr<D> NewDialog() {
  TLayoutScope scope;
  return std::make_unique<D>(nullptr);
}

// The field's attribute when it is a relation; nil otherwise.
TOMAttr* RelationOf(TScenarioEntity* entity) {
  // Goes by the bound attribute and not by the field's class, so reference buttons, class buttons
  // and class panels all qualify. The attribute is looked up again at each call and may be nil if
  // the model no longer has it.
  auto* field = dynamic_cast<TConstructCustomField*>(entity);
  TOMAttr* attr = field != nullptr ? field->Attr() : nullptr;
  return attr != nullptr && attr->IsRelation() ? attr : nullptr;
}

}  // namespace

// --- TConstructorPlugin ---

TConstructorPlugin::TConstructorPlugin(TCustomApplication* application) : TCustomFormPlugin(application) {
  changed_ = new TSignal(this);
  // These two helpers return handlers that hold their own copies of this and kind, so the handlers
  // stay valid after the helpers go out of scope with the constructor.
  auto create_class = [this](int32_t kind) { return [this, kind](TObject*) { CreateClassExecute(kind); }; };
  auto create_relation = [this](uint8_t kind) { return [this, kind](TObject*) { CreateRelation(kind); }; };
  // The first argument is the key by which SessionStarted and MapActions find the action through
  // ActionByName. Renaming an action means changing it in those places too.
  AddDesignAction("CreateAttr", "Создать атрибут", "attribute", [this](TObject*) { CreateAttrExecute(); });
  AddDesignAction("CreateAnalytic", "Создать аналитику", "func_analytic_equal", [this](TObject*) { CreateAnalyticExecute(); });
  // The number passed here becomes the dialog's CreateKind. Only 2, the successor, takes a path of
  // its own in CreateClassExecute; 3, 4, 6 and 7 share the other one.
  AddDesignAction("CreateClass", "Создать класс", "create_class", create_class(3));
  AddDesignAction("CreateClassDefaults", "Создать настройку", "create_class::::configure", create_class(4));
  AddDesignAction("CreateSuccessorClass", "Создать наследника", "create_child_class", create_class(2));
  AddDesignAction("CreateChild", "Создать дочерний класс", "create_slave_class", create_class(6));
  AddDesignAction("CreateChild2", "Создать дочерний класс с передаточным отношением", "create_2parent", create_class(7));
  AddDesignAction("CreateSingleRel", "Создание унитарного отношения", "create_ref1", create_relation(rkSingle));
  AddDesignAction("CreateTransRel", "Создание передаточного отношения", "create_ref2", create_relation(rkTransfer));
  AddDesignAction("CreateEnumRel", "Создание перечислимого отношения", "create_ref3", create_relation(rkEnumeration));
  AddDesignAction("CreateEmbeddingRel", "Создание вложения", "connect_interface", create_relation(rkEmbedding));
  AddDesignAction("CreateAccordanceRel", "Создание отношения соответствия", "create_peer_to_peer", create_relation(rkAccordance));
  AddDesignAction("CreateInternalRel", "Создание внутреннего отношения", "internal_ref", create_relation(rkInternal));
  AddDesignAction("ClassProps", "Свойства класса", "::create_class::view", [this](TObject*) { ClassPropsExecute(); });
  AddDesignAction("AttrProps", "Свойства атрибута", "::attribute::view", [this](TObject*) { AttrPropsExecute(); });
  AddDesignAction("PlaceConstruct", "Разместить...", "place", [this](TObject*) { PlaceExecute(); });
  g_constructor_plugin = this;
}

TConstructorPlugin::~TConstructorPlugin() {
  Destroying();
  // The pointer is cleared only while it still names this plugin, so destroying an older instance
  // leaves a newer one registered.
  if (g_constructor_plugin == this) g_constructor_plugin = nullptr;
}

TConstructorPlugin* TConstructorPlugin::Current() { return g_constructor_plugin; }

TDesignAction* TConstructorPlugin::AddDesignAction(const std::string& name, const std::string& caption,
                                                   const std::string& image, TNotifyEvent on_execute) {
  TDesignAction* action = TDesignAction::CreateAction(this, 0, std::move(on_execute), image, "", caption, name, kConstructorKinds);
  actions_.push_back(action);
  return action;
}

// An exact, case-sensitive search in order of creation; an unknown name gives nil, not an error.
TDesignAction* TConstructorPlugin::ActionByName(const std::string& name) const {
  for (TDesignAction* action : actions_)
    if (action->Name() == name) return action;
  return nullptr;
}

void TConstructorPlugin::SessionStarted() {
  TCustomFormPlugin::SessionStarted();
  TClientSession* session = ClientSession();
  if (session == nullptr) return;
  // The same 16 names the constructor registers. An action added there but not here would exist in
  // the plugin without being handed to the session.
  for (const char* name : {"CreateAttr", "CreateAnalytic", "CreateClass", "CreateClassDefaults", "CreateSuccessorClass",
                           "CreateChild", "CreateChild2", "CreateSingleRel", "CreateTransRel", "CreateEnumRel",
                           "CreateEmbeddingRel", "CreateAccordanceRel", "CreateInternalRel", "AttrProps", "ClassProps",
                           "PlaceConstruct"})
    session->AddAction(ActionByName(name));
}

// Picks the entity class by the type of the form being loaded, not by the type of the parameters.
// Nil means that the form is not one of the three types handled here, or that there is no session
// or load to serve.
TCustomFormEntity* TConstructorPlugin::CreateFormEntity() {
  TClientSession* session = ClientSession();
  TFormLoadParams* params = LoadParams();
  if (session == nullptr || params == nullptr) return nullptr;
  TClass cls = nullptr;
  switch (FormTypeOf(params->ObjectAddr())) {
    case ftConstructDesktop:
      cls = TConstructDesktop::StaticClass();
      break;
    case ftConstruct:
      cls = TConstructForm::StaticClass();
      break;
    case ftFolder:
      cls = TConstructTask::StaticClass();
      break;
    default:
      return nullptr;
  }
  TComponent* owner = params->Owner != nullptr ? params->Owner : session;
  auto* entity = static_cast<TCustomFormEntity*>(TCustomScenarioEntity::CreateEntity(cls, owner));
  // Only a load started by OpenClassForm brings a class address. The form gets its own copy, and
  // that copy is what OpenClassForm later compares to find the window already open.
  if (auto* construct = dynamic_cast<TConstructLoadParams*>(params); construct != nullptr && construct->TypeAddr != nullptr)
    entity->SetTypeAddr(construct->TypeAddr->Clone());
  return entity;
}

void TConstructorPlugin::LoadFormEntity() {
  TFormLoadParams* params = LoadParams();
  if (params == nullptr) return;
  // The type is checked again because this step is entered separately from CreateFormEntity. A
  // folder form gets its entity there, but the inherited loading is not run for it here.
  const uint8_t form_type = FormTypeOf(params->ObjectAddr());
  if (form_type == ftConstructDesktop || form_type == ftConstruct) TCustomFormPlugin::LoadFormEntity();
}

// Keeps to one constructor window per class: an open one is brought to the front, otherwise the
// class's stored form is loaded, and a class without one gets a new form first. Opening a class
// for the first time can therefore add a form to the model.
void TConstructorPlugin::OpenClassForm(const TOMTypeAddr& class_addr, TComponent* button) {
  TClientSession* session = ClientSession();
  if (session == nullptr) return;
  for (int32_t i = 0; i < session->FormCount(); ++i) {
    auto* form = dynamic_cast<TConstructCustomForm*>(session->GetForm(i));
    // Addresses are compared by value, since each form holds a clone and pointers would never
    // match.
    if (form != nullptr && form->GetTypeAddr() != nullptr && form->GetTypeAddr()->Equals(class_addr)) {
      form->BringToFront();
      return;
    }
  }
  TOMType* type = TypeOfAddr(&class_addr);
  if (type == nullptr) return;
  TConstructLoadParams params;
  params.TypeAddr = class_addr.Clone();
  params.Owner = session->StartEntity() != nullptr ? static_cast<TComponent*>(session->StartEntity()) : session;
  // The lookup and the creation below must use the same form type and number. If they differed,
  // the form created now would not be found next time and another would be made.
  if (TOMForm* form = FindClassForm(class_addr, ftConstruct, 1)) {
    params.SetObjectAddr(form->Address()->Clone());
  } else {
    params.SetObjectAddr(CreateClassForm(*type, "", ftConstruct, 1));
  }
  params.Button = button;
  session->LoadForm(params);
}

// The place comes from the session's selection, not from arguments: the current entity is the
// platform and ClickPosition2 the point. A caller that wants the field elsewhere must change the
// selection first, as CreateClassExecute does for a subclass. The field's own parent serves as
// platform only when nothing is selected.
void TConstructorPlugin::PlaceField(TScenarioEntity* entity) {
  TClientSession* session = ClientSession();
  if (session == nullptr) return;
  TEntityPlacer placer;
  placer.PlatformEntity = session->Selection()->Current() != nullptr ? session->Selection()->Current() : entity->GetParent();
  placer.X = session->Selection()->ClickPosition2.X;
  placer.Y = session->Selection()->ClickPosition2.Y;
  placer.Place(entity);
}

TScenarioEntity* TConstructorPlugin::SelectedEntity() const {
  TClientSession* session = ClientSession();
  return session != nullptr ? session->Selection()->Current() : nullptr;
}

void TConstructorPlugin::PlaceDialog(TQXCustomDialog& dialog) const {
  TClientSession* session = ClientSession();
  // The dialog opens at the click. ClickPosition1 is in screen coordinates and is converted to the
  // parent's, while fields are placed by ClickPosition2. The dialog keeps its own size; without a
  // parent or a session its position is left alone.
  TWinControl* parent = session != nullptr && session->DesktopPanel() != nullptr
                            ? static_cast<TWinControl*>(session->DesktopPanel())
                            : MainWindow();
  dialog.SetParent(parent);
  if (parent != nullptr && session != nullptr) {
    const TPoint at = parent->ScreenToClient(session->Selection()->ClickPosition1);
    dialog.SetBounds(at.X, at.Y, dialog.Width(), dialog.Height());
  }
}

// The common end of the create commands. The field is bound to its address, session and parent
// before it is activated, and it is placed and refreshed before it is shown, so it does not appear
// unplaced or without its text.
TConstructCustomField* TConstructorPlugin::AddField(TClass field_class, TScenarioEntity* parent, const TOMAttrAddr& addr) {
  auto* field = static_cast<TConstructCustomField*>(TCustomScenarioEntity::CreateEntity(field_class, parent));
  // The holder keeps the field until release() at the end, so an error in one of the steps between
  // does not leave a half-built field on the form. A new step that can fail belongs before the
  // release.
  TEntityHolder held(field);
  field->SetAttrAddr(addr.Clone());
  field->SetSession(ClientSession());
  field->SetParentEntity(parent);
  field->Activate();
  PlaceField(field);
  field->UpdateView();
  field->ShowVisual();
  field->FocusVisual();
  held.release();
  return field;
}

TConstructCustomField* TConstructorPlugin::CreateAttrExecute() {
  TScenarioEntity* entity = SelectedEntity();
  if (entity == nullptr) return nullptr;
  auto dialog = NewDialog<TOMAttrCreateDialog>();
  PlaceDialog(*dialog);
  // The new attribute belongs to the class found by walking up from the selection. Inside a class
  // panel that is the related class, not the class of the whole form.
  dialog->SetOwnerType(TPlaceAnalyzer::FindClassAddr(entity));
  if (!RunDesignerDialog(*dialog) || dialog->AttrAddr() == nullptr) return nullptr;
  // The address still belongs to the dialog, which lives until this function returns; AddField
  // clones it, so the field does not depend on the dialog afterwards.
  return AddField(TConstructAttr::StaticClass(), entity, *dialog->AttrAddr());
}

TConstructCustomField* TConstructorPlugin::CreateAnalyticExecute() {
  TScenarioEntity* entity = SelectedEntity();
  if (entity == nullptr) return nullptr;
  auto dialog = NewDialog<TOMAnalyticCreate>();
  PlaceDialog(*dialog);
  dialog->SetOwnerType(TPlaceAnalyzer::FindClassAddr(entity));
  if (!RunDesignerDialog(*dialog) || dialog->AttrAddr() == nullptr) return nullptr;
  return AddField(TConstructAttr::StaticClass(), entity, *dialog->AttrAddr());
}

TConstructCustomField* TConstructorPlugin::CreateRelation(uint8_t rel_kind) {
  TScenarioEntity* entity = SelectedEntity();
  if (entity == nullptr) return nullptr;
  auto dialog = NewDialog<TOMRelationCreateDialog>();
  PlaceDialog(*dialog);
  dialog->RelKind = rel_kind;
  dialog->SetOwnerType(TPlaceAnalyzer::FindClassAddr(entity));
  if (!RunDesignerDialog(*dialog) || dialog->AttrAddr() == nullptr) return nullptr;
  return AddField(TConstructRef::StaticClass(), entity, *dialog->AttrAddr());
}

// Creates a class through the dialog, then finds the attribute of the context class that leads to
// it and places a field on that attribute. Nil means that nothing was placed: no selection, no
// usable context, a cancelled dialog or a class that cannot be resolved.
TConstructCustomField* TConstructorPlugin::CreateClassExecute(int32_t kind) {
  TClientSession* session = ClientSession();
  TScenarioEntity* entity = SelectedEntity();
  if (session == nullptr || entity == nullptr) return nullptr;
  std::unique_ptr<TOMTypeAddr> context;
  if (kind == 2) {
    // A successor is derived from the class the selected field refers to, so the selection must be
    // a relation. The other kinds take the class that surrounds the selection.
    TOMAttr* relation = RelationOf(entity);
    if (relation == nullptr || relation->ValueType == nullptr) return nullptr;
    context = relation->ValueType->Address()->Clone();
  } else {
    context = TPlaceAnalyzer::FindClassAddr(entity);
  }
  auto dialog = NewDialog<TOMClassCreateDialog>();
  PlaceDialog(*dialog);
  dialog->CreateKind = kind;
  // Copied before the move below, because the dialog takes over the context address and the base
  // class is needed again after it closes.
  std::unique_ptr<TOMTypeAddr> base = context != nullptr ? context->Clone() : nullptr;
  dialog->SetContextTypeAddr(std::move(context));
  if (!RunDesignerDialog(*dialog) || dialog->CreatedTypeAddr() == nullptr) return nullptr;
  // A subclass's field becomes a sibling of the selected field, so it goes into that field's
  // parent. For the other kinds the selection itself is the container.
  TScenarioEntity* parent = kind == 2 ? entity->GetParent() : entity;
  if (parent == nullptr) return nullptr;
  TOMType* created = TypeOfAddr(dialog->CreatedTypeAddr());
  TOMType* base_type = TypeOfAddr(base.get());
  if (created == nullptr) return nullptr;
  // The attribute of the context class that reaches the new class: the opposite of the new
  // class's own relation to it, else of its super-object attribute.
  TOMAttr* link = base_type != nullptr ? created->FindLinkAttrTo(base_type) : nullptr;
  // With a link such as child to parent, the opposite attribute sits on the parent, and it is the
  // one that a field on the parent's form can show.
  if (link == nullptr) link = created->SuperObjectAttr();
  TOMAttr* reach = link != nullptr ? link->OppositeAttr() : nullptr;
  // A constructor field is bound to an attribute address, so without a reaching attribute there is
  // nothing to place.
  if (reach == nullptr) RaiseError("Не найден атрибут, через который доступен созданный класс");
  if (kind == 2) {
    // The subclass goes below the field it was made from.
    const TRect bounds = entity->Control() != nullptr ? entity->Control()->GetBoundsRect() : TRect{};
    // The point is 20 right of the field's left edge and 60 below its top: a field at (100, 40)
    // gives (120, 100). Bounds are relative to the parent, so the parent must also become the
    // current selection before AddField reads both.
    session->Selection()->ClickPosition2 = {bounds.Left + 20, bounds.Top + 60};
    session->Selection()->SetCurrent(parent);
  }
  const TClass field_class =
      dynamic_cast<TConstructDesktop*>(parent) != nullptr ? TConstructClass::StaticClass() : TConstructRef::StaticClass();
  return AddField(field_class, parent, *reach->Address());
}

bool TConstructorPlugin::ClassPropsExecute() {
  TScenarioEntity* entity = SelectedEntity();
  if (entity == nullptr) return false;
  std::unique_ptr<TOMTypeAddr> type_addr;
  // A relation field shows the properties of the class it refers to, a form those of its own
  // class. For other selections the dialog is given no address.
  if (TOMAttr* relation = RelationOf(entity); relation != nullptr && relation->ValueType != nullptr) {
    type_addr = relation->ValueType->Address()->Clone();
  } else if (auto* form = dynamic_cast<TCustomFormEntity*>(entity); form != nullptr && form->GetTypeAddr() != nullptr) {
    type_addr = form->GetTypeAddr()->Clone();
  }
  auto dialog = NewDialog<TOMClassPropsDialog>();
  PlaceDialog(*dialog);
  dialog->SetTypeAddr(std::move(type_addr));
  if (!RunDesignerDialog(*dialog)) return false;
  entity->UpdateView();
  return true;
}

bool TConstructorPlugin::AttrPropsExecute() {
  TScenarioEntity* entity = SelectedEntity();
  if (entity == nullptr) return false;
  auto* field = dynamic_cast<TConstructCustomField*>(entity);
  auto dialog = NewDialog<TOMAttrPropDialog>();
  PlaceDialog(*dialog);
  // Entities that are not fields, and fields without an address, give the dialog nil.
  dialog->SetAttrAddr(field != nullptr && field->AttrAddr() != nullptr ? field->AttrAddr()->Clone() : nullptr);
  if (!RunDesignerDialog(*dialog)) return false;
  entity->UpdateView();
  return true;
}

TConstructCustomField* TConstructorPlugin::PlaceExecute() {
  TClientSession* session = ClientSession();
  TScenarioEntity* entity = SelectedEntity();
  if (session == nullptr || entity == nullptr) return nullptr;
  std::unique_ptr<TOMTypeAddr> class_addr = TPlaceAnalyzer::FindClassAddr(entity);
  TOMType* type = TypeOfAddr(class_addr.get());
  if (type == nullptr) return nullptr;
  // Must outlive the dialog, which receives a pointer to the analyzer's list of placed addresses
  // and not a copy. Being declared first, it is destroyed last.
  TPlaceAnalyzer analyzer(entity);
  auto dialog = NewDialog<TOMPlaceEntityDialog>();
  PlaceDialog(*dialog);
  dialog->SetTypeAddr(class_addr->Clone());
  dialog->SetClassMode(true);
  dialog->SetPlacedAddrs(&analyzer.PlacedAddrs());
  if (!RunDesignerDialog(*dialog)) return nullptr;
  const bool superclass = type->Decl->IsSuperclass();
  const bool as_button = dialog->GetAsButton();
  // One placer serves the whole loop, so the chosen fields are placed by the same object from one
  // starting point. The platform is the selected entity itself, which is why PlaceField is not
  // used here.
  TEntityPlacer placer;
  placer.PlatformEntity = entity;
  placer.X = session->Selection()->ClickPosition2.X;
  placer.Y = session->Selection()->ClickPosition2.Y;
  TConstructCustomField* last = nullptr;
  const TValueList& chosen = dialog->GetSelectedAddrs();
  for (int32_t i = 0; i < chosen.Count(); ++i) {
    const auto* addr = dynamic_cast<const TOMAttrAddr*>(chosen.Items(i));
    TOMAttr* attr = IsValidAddr(addr) ? OMGlobal()->AttrByAddr(*addr) : nullptr;
    // An entry whose address is invalid or whose attribute is no longer in the model is skipped,
    // and the rest are still placed.
    if (attr == nullptr) continue;
    TClass field_class = TConstructAttr::StaticClass();
    if (attr->IsRelation()) {
      // The Superclass is tested first, so its relations become class buttons whatever the
      // dialog's button option says. For another class a relation becomes a reference button with
      // the option set and a class panel without it. Plain attributes keep the edit field chosen
      // above.
      field_class = superclass  ? TConstructClass::StaticClass()
                    : as_button ? TConstructRef::StaticClass()
                                : TConstructClassPanel::StaticClass();
    }
    auto* field = static_cast<TConstructCustomField*>(TCustomScenarioEntity::CreateEntity(field_class, entity));
    TEntityHolder held(field);
    field->SetParentEntity(entity);
    field->SetAttrAddr(addr->Clone());
    field->SetSession(session);
    field->Activate();
    placer.Place(field);
    field->UpdateView();
    field->ShowVisual();
    held.release();
    last = field;
  }
  // The focus goes once to the last field placed, not to each in turn. When every entry was
  // skipped, the focus stays where it was and nil is returned.
  if (last != nullptr) last->FocusVisual();
  // Sent once per accepted dialog, after the loop, so listeners see the finished set of fields. A
  // cancelled dialog returns earlier and sends nothing.
  changed_->Emit(0);
  return last;
}

// --- TConstructActionMapper ---

bool MayHaveSubclasses(int32_t idt) {
  TType* type = MDecl() != nullptr ? MDecl()->Types->ByID(idt) : nullptr;
  return TMetaConstructor::CanCreateSuccessor(type);
}

// Builds the offer from two separate facts: what kind of entity is selected, and what the
// metamodel allows for the class found around it. Without a plugin or a selection only the
// inherited actions remain.
void TConstructActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TConstructorPlugin* plugin = TConstructorPlugin::Current();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  TScenarioEntity* entity = selection != nullptr ? selection->Current() : nullptr;
  if (plugin == nullptr || entity == nullptr) return;
  auto offer = [this, plugin](const char* name) { OfferAction(plugin->ActionByName(name)); };
  std::unique_ptr<TOMTypeAddr> class_addr = TPlaceAnalyzer::FindClassAddr(entity);
  TOMType* type = TypeOfAddr(class_addr.get());
  const TType* decl = type != nullptr ? type->Decl : nullptr;
  // True for task forms as well, which share this base. The class-creating actions further down
  // test for TConstructForm instead, so a task form is offered panels and placing but not new
  // attributes or relations.
  const bool is_form = dynamic_cast<TConstructCustomForm*>(entity) != nullptr;
  const bool is_desktop = dynamic_cast<TConstructDesktop*>(entity) != nullptr;
  const bool is_decor_panel = dynamic_cast<TDecorPanel*>(entity) != nullptr;
  const bool is_class_panel = dynamic_cast<TConstructClassPanel*>(entity) != nullptr;
  const bool is_field = dynamic_cast<TConstructCustomField*>(entity) != nullptr;
  if (TStdScenarioActionsPlugin* std_actions = TStdScenarioActionsPlugin::Current()) {
    OfferAction(std_actions->VisualPropsAction());
    // One unsuitable entity decides for the whole selection: two fields selected together with
    // their form suppress Delete, while the two fields alone offer it.
    bool deletable = true;
    for (int32_t i = 0; i < selection->Count(); ++i) {
      TScenarioEntity* selected = selection->GetItem(i);
      deletable = deletable && (dynamic_cast<TConstructCustomField*>(selected) != nullptr ||
                                dynamic_cast<TDecorEntity*>(selected) != nullptr);
    }
    // The forms and the desktop themselves are not deleted from here.
    if (deletable) {
      OfferAction(std_actions->DeleteAction());
    } else {
      SuppressAction(std_actions->DeleteAction());
    }
  }
  if (TDecorEntityPlugin* decorations = TDecorEntityPlugin::Current(); decorations != nullptr && (is_form || is_decor_panel || is_class_panel))
    OfferAction(decorations->CreatePanelAction());
  // The analysis of the form's fields runs only for the container kinds tested first. Keep that
  // order, so that selecting a plain field does not cost an analysis.
  if ((is_form || is_desktop || is_decor_panel || is_class_panel) && TPlaceAnalyzer(entity).HasUnplaced())
    offer("PlaceConstruct");
  // The question is put for the class the relation refers to, matching CreateClassExecute, which
  // derives the successor from that same class.
  if (TOMAttr* relation = RelationOf(entity); relation != nullptr && relation->ValueType != nullptr &&
                                              MayHaveSubclasses(relation->ValueType->Decl->IDT))
    offer("CreateSuccessorClass");
  if (dynamic_cast<TConstructForm*>(entity) != nullptr || is_class_panel) {
    if (TMetaConstructor::CanCreateAttr(decl))
      for (const char* name : {"CreateAttr", "CreateAnalytic", "CreateChild", "CreateChild2", "CreateSingleRel",
                               "CreateTransRel", "CreateEnumRel", "CreateEmbeddingRel", "CreateAccordanceRel"})
        offer(name);
    if (TMetaConstructor::CanCreateInternalRel(decl)) offer("CreateInternalRel");
  }
  if (is_desktop) offer("CreateClass");
  if (is_field) offer("AttrProps");
  if (is_desktop || dynamic_cast<TConstructForm*>(entity) != nullptr || dynamic_cast<TConstructRef*>(entity) != nullptr ||
      is_class_panel || dynamic_cast<TConstructClass*>(entity) != nullptr)
    offer("ClassProps");
  // Depends only on the class found around the selection, so a field can offer it as well as a
  // form.
  if (TMetaConstructor::CanCreateSettingsClass(decl)) offer("CreateClassDefaults");
}

void ConstructorInitialize() {
  // The concrete entity classes only; the shared bases for forms and fields are left out, as
  // CreateEntity is not asked for them here.
  EntityClasses()->RegisterClasses({TConstructDesktop::StaticClass(), TConstructForm::StaticClass(),
                                    TConstructClass::StaticClass(), TConstructAttr::StaticClass(),
                                    TConstructRef::StaticClass(), TConstructTask::StaticClass(),
                                    TConstructClassPanel::StaticClass()});
  RegisterPluginClass<TConstructorPlugin>();
  ActionMapperClasses()->RegisterClasses({TConstructActionMapper::StaticClass()});
  // The object map's element kinds are placed and their map type found through the constructor.
  MapConstructorHooks().PlaceField = [](TScenarioEntity* entity) {
    // The plugin is looked up at each call, not captured, so the hook may be installed before a
    // plugin exists and does nothing while there is none.
    if (TConstructorPlugin* plugin = TConstructorPlugin::Current()) plugin->PlaceField(entity);
  };
  MapConstructorHooks().FindClassAddr = [](TScenarioEntity* entity) { return TPlaceAnalyzer::FindClassAddr(entity); };
}

}  // namespace qx
