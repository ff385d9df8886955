/*
 * Carries the client half of a session: its desktop, the forms shown there, their entity trees
 * read from and written to records, the designer's selection and menus, and the stored layout. A
 * start runs StartSession, which brings up the data starter, the model, the desktop, the
 * connection and the action mappers in that order, and then AfterStart, which loads the layout and
 * shows the start form. Selection, design mode and context actions form one loop: a change in the
 * first two ends in UpdateContextActions, which asks the mappers again and sets the visibility the
 * design menus then follow. Forms come from listeners of the load signal; the session keeps them
 * in forms_ and frees them in its destructor, whose order matters because later parts are used by
 * earlier ones.
 */
#include "runtime/client/client_session.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "controls/core/control_interface.h"
#include "controls/core/desktop.h"
#include "controls/core/layout.h"
#include "controls/core/panel.h"
#include "controls/core/report_display.h"
#include "controls/core/size_editor.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/notification.h"
#include "controls/docking/docking.h"
#include "controls/widgets/popup_menu.h"
#include "foundation/cells/errors.h"
#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/text/numbers.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/scenario_convert.h"
#include "model/declared/declaration.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "runtime/client/client_app.h"
#include "runtime/client/design_menus.h"
#include "runtime/client/session_protocol.h"
#include "runtime/client/session_settings.h"
#include "runtime/client/session_toolbars.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/records/var_list.h"
#include "runtime/starter/data_starter.h"

namespace qx {

namespace {

const char kLogChannel[] = "ClientSession";
const char kStoreName[] = "TClientSession";
const char kMenusValue[] = "DesignerMenus";
const char kToolbarsPrefix[] = "Toolbars.";
const char kDockHostsValue[] = "DockHosts";
const char kPainterPrefix[] = "Painter.";
const char kDesignerDesktopName[] = "Рабочий стол конструктора";

// The main panel's option that the desktop panel gives up.
constexpr uint8_t kDesktopDroppedOption = 11;
// Design kinds have menus 0..4.
constexpr int kDesignKinds = 5;
// Form type of a designer's desktop and the purpose it is made with.
constexpr uint8_t kDesktopFormType = ftConstructDesktop;
constexpr uint8_t kDesktopFormPurpose = fkObject;

// Identity texts of the four dock hosts.
const char kTopHost[] = "A1DB03A104724A399C6AD6ACFD0A5257";
// The bar a user's first start gets.
const char kFirstToolbarCaption[] = "Сеанс";
const char kLeftHost[] = "4495EB45C90A43EBB03EF219661C0B03";
const char kRightHost[] = "F5604AEE472143808C3AF334BCC9B195";
const char kBottomHost[] = "0602B88699CB4E4A980C990BE135641C";

// The session a mapper's constructor sees while CreateFor makes it.
thread_local TClientSession* g_mapper_session = nullptr;

// The name of a state bit kept set for the length of a scope, cleared on every way out.
class TStateBit {
public:
  // With active false the entity is kept as null, so neither end of the scope touches a state. The
  // destructor clears the bit whether or not it was set before, so an outer scope on the same
  // entity and bit would lose it early.
  TStateBit(TCustomScenarioEntity* entity, uint8_t bit, bool active) : entity_(active ? entity : nullptr), bit_(bit) {
    if (entity_ != nullptr) entity_->SetState(entity_->State() | bit_);
  }
  ~TStateBit() {
    if (entity_ != nullptr) entity_->SetState(entity_->State() & ~bit_);
  }
  TStateBit(const TStateBit&) = delete;
  TStateBit& operator=(const TStateBit&) = delete;

private:
  TCustomScenarioEntity* entity_;
  uint8_t bit_;
};

// Clears the flag over the whole tree, since LoadEntityRecord leaves StLoading set on each entity
// it makes.
void ClearLoading(TCustomScenarioEntity* entity) {
  for (int i = 0; i < entity->GetChildCount(); ++i) ClearLoading(entity->GetChild(i));
  entity->SetState(entity->State() & ~StLoading);
}

// Children come first, so an entity's AfterLoad finds its sub-entities already through theirs.
void RunAfterLoad(TCustomScenarioEntity* entity) {
  for (int i = 0; i < entity->GetChildCount(); ++i) RunAfterLoad(entity->GetChild(i));
  entity->AfterLoad();
}

// A menu item is visible when its action is, or when it is a plain entry without sub-items; an
// item with a visible sub-item is visible too.
bool UpdateItemVisibility(TMenuItem* item) {
  bool any_child = false;
  // The recursive call stands left of the ||, so every sub-item is updated. The other way round,
  // the first visible one would cut the evaluation short and leave its later siblings with old
  // visibility.
  for (int i = 0; i < item->Count(); ++i) any_child = UpdateItemVisibility(item->Items(i)) || any_child;
  bool visible;
  if (auto* action = dynamic_cast<TQXCustomAction*>(item->Action()))
    visible = action->Visible();
  else {
    const auto* qx_item = dynamic_cast<TQXMenuItem*>(item);
    const bool separator = qx_item != nullptr ? qx_item->IsSeparator() : item->IsLine();
    // A separator does not count as a visible entry, so a sub-menu whose items are hidden actions
    // and separators ends up hidden itself.
    visible = item->Count() == 0 && !separator;
  }
  visible = visible || any_child;
  item->SetVisible(visible);
  return visible;
}

}  // namespace

// --- TCustomActionMapper ---

TCustomActionMapper::TCustomActionMapper(TComponent* owner) : TCoreComponent(owner), Session(g_mapper_session) {}

// The class can be made only through Create with an owner, so the session reaches the mapper's
// constructor by way of g_mapper_session. Inside a derived constructor Session is therefore
// already usable. A null class or one that is not a mapper raises before anything is made.
std::unique_ptr<TCustomActionMapper> TCustomActionMapper::CreateFor(TClass cls, TClientSession* session) {
  if (cls == nullptr || !cls->InheritsFrom(StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не является распределителем действий", ClassNameOf(cls));
  std::unique_ptr<TObject> made;
  {
    TValueScope<TClientSession*> current(g_mapper_session, session);
    made.reset(cls->Create(nullptr));
  }
  // For a moment two holders point at the same object; the release on the next line must follow at
  // once, with nothing that can throw between them, or it would be freed twice.
  std::unique_ptr<TCustomActionMapper> mapper(dynamic_cast<TCustomActionMapper*>(made.get()));
  made.release();
  mapper->Session = session;
  return mapper;
}

void TCustomActionMapper::OfferAction(TQXCustomAction* action) {
  if (Session != nullptr) Session->ContextActions()->Offer(action);
}

void TCustomActionMapper::SuppressAction(TQXCustomAction* action) {
  if (Session != nullptr) Session->ContextActions()->Suppress(action);
}

// --- TMainTBEmulator ---

void TMainTBEmulator::AddAction(TQXCustomAction* action) { session_->AddToolbarActions({action}); }

// --- TClientSession ---

TClientSession::TClientSession(TComponent* owner)
    : TCustomSession(owner),
      load_form_signal_(new TSignal(this)),
      form_loaded_signal_(new TSignal(this)),
      save_request_signal_(new TSignal(this)),
      mode_changed_signal_(new TSignal(this)),
      selection_(new TScenarioSelection(this)),
      actions_(new TQXActionList(this)),
      design_menu_config_(std::make_unique<TDesignMenuConfig>()),
      ds_group_(new TDSClGroup(this)),
      context_actions_(std::make_unique<TContextActions>()),
      toolbar_manager_(new TSCToolbarManager(this)),
      painter_(std::make_unique<TDesktopPainterImage>()),
      toolbar_emulator_(std::make_unique<TMainTBEmulator>(this)) {
  actions_->CheckNames = true;
  SetDSGroup(ds_group_);
  toolbar_manager_->RegisterTool(new TSpacerTool(this));
  UpdateRunMode();
}

// The teardown order is the point here: the layout is saved while toolbars, menus, dock hosts and
// painter still exist, then the selection goes, then the forms, and the desktop after the forms
// that live on it. StopSession runs last and finds csDestroying set by the first call.
TClientSession::~TClientSession() {
  Destroying();
  try {
    SaveLayout();
  } catch (const std::exception& e) {
    // An exception must not leave a destructor, so a layout that cannot be saved is logged and the
    // teardown goes on.
    TSysLog::WriteTo(kLogChannel, e.what());
  }
  delete selection_;
  // SizeEditorsChanged and UpdateContextActions test this pointer, so it has to be null before the
  // first form is freed.
  selection_ = nullptr;
  // Every form entity goes through its own two-phase free.
  while (!forms_.empty()) {
    TCustomScenarioEntity* form = forms_.back();
    forms_.pop_back();
    // The form is off the list and its notification is withdrawn before it is freed, so
    // Notification does not alter forms_ under this loop. Clearing start_entity_ for the same form
    // keeps SetStartEntity below from freeing it a second time.
    RemoveFreeNotification(form);
    if (form == start_entity_) start_entity_ = nullptr;
    TCustomScenarioEntity::FreeEntity(form);
  }
  start_object_.reset();
  SetStartEntity(nullptr);
  action_mappers_.Clear();
  context_actions_.reset();
  design_menu_config_.reset();
  delete toolbar_manager_;
  toolbar_manager_ = nullptr;
  // The desktop paints with the painter: it goes first, with the dock hosts.
  delete desktop_frame_;
  desktop_frame_ = nullptr;
  desktop_panel_ = nullptr;
  desktop_layout_ = nullptr;
  // The list keeps its four places, so code that indexes hosts 0 to 3 stays in range and sees
  // null.
  dock_hosts_.assign(4, nullptr);
  painter_.reset();
  toolbar_emulator_.reset();
  // The stop is this session's own while its destructor runs.
  StopIfStarted();
}

// Raises for a missing application as well as for one of another class, since the cast gives null
// in both cases. Callers may use the result unchecked.
TClientApplication* TClientSession::GetApplication() const {
  auto* app = dynamic_cast<TClientApplication*>(Application);
  if (app == nullptr) RaiseInvalidCast();
  return app;
}

// --- actions ---

void TClientSession::AddAction(TQXCustomAction* action) {
  // The session's list feeds the context visibility and the design menus; the application's list
  // makes the shortcuts work across the desktop. Under an application of another class only the
  // first registration happens.
  actions_->AddAction(action);
  if (auto* app = dynamic_cast<TClientApplication*>(Application)) app->GetActionList()->AddAction(action);
}

void TClientSession::AddActions(std::initializer_list<TQXCustomAction*> actions) {
  for (TQXCustomAction* action : actions) AddAction(action);
}

void TClientSession::AddToolbarActions(std::initializer_list<TQXCustomAction*> actions) {
  for (TQXCustomAction* action : actions) {
    // An unnamed action gets a name computed from its caption, so the same caption gives the same
    // name on each start. The checksum is taken as a signed number: 0xFFFFFFFB becomes -5 and the
    // name "A-5". Two unnamed actions with equal captions share a name, and changing a caption
    // changes the name.
    if (action->Name().empty()) {
      const std::string bytes = Utf8ToCp1251(action->Caption());
      const auto check = static_cast<int32_t>(BufChecksum(bytes.data(), bytes.size()));
      action->SetName(Format("A%d", {check}));
    }
    // Freed again when it cannot be registered; the session owns it from then on.
    std::unique_ptr<TActionTool> tool(new TActionTool(this));
    tool->SetAction(dynamic_cast<TQXAction*>(action));
    toolbar_manager_->RegisterTool(tool.get());
    (void)tool.release();
  }
}

// --- data sources and settings ---

TClDataSource* TClientSession::NewDataSource() {
  TClDataSource* source = ds_group_->AddSource();
  source->SetLoopBack(GetApplication()->LoopBack());
  return source;
}

void TClientSession::LinkEntitySources(TCustomScenarioEntity* entity, TCustomDataSource* master,
                                       const TOMAttrAddr* attr_addr) {
  // The directory counts from 1 and may have empty places, which are skipped.
  TDSDirectory* directory = entity != nullptr ? entity->Directory() : nullptr;
  if (directory == nullptr || master == nullptr) return;
  for (int32_t i = 1; i <= directory->Count(); ++i)
    if (TCustomDataSource* source = directory->Source(i)) source->BuildLinksTo(master, attr_addr);
}

// The entity's own source wins; otherwise the first filled place of its directory is taken. Null
// means no selection, no directory or an empty one, so callers have to test the result.
TCustomDataSource* TClientSession::GetSelectedSource() {
  TScenarioEntity* entity = selection_->Current();
  if (entity == nullptr) return nullptr;
  if (entity->DataSource() != nullptr) return entity->DataSource();
  TDSDirectory* directory = entity->GetDSDirectory();
  if (directory == nullptr) return nullptr;
  for (int32_t i = 1; i <= directory->Count(); ++i)
    if (TCustomDataSource* source = directory->Source(i)) return source;
  return nullptr;
}

TClientSetting* TClientSession::NewClientSetting() {
  const int32_t id = setting_counter_ + 1;
  setting_counter_ = id;
  auto* setting = new TClientSetting(this);
  setting->SetSettingId(id);
  setting->SetTransport(Application != nullptr ? Application->Transport() : nullptr);
  setting->OnLoadForm = [this](TFormLoadParams& params) { LoadForm(params); };
  setting->Group = ds_group_;
  // The server hears of the setting by its number alone, once the setting is complete here. Until
  // StartSession has made the connection, a setting is created without this post.
  if (session_connection_ != nullptr) session_connection_->Post(session_protocol::kSrvSessionNewSetting, {id});
  return setting;
}

// --- forms ---

void TClientSession::LoadForm(TFormLoadParams& params) {
  // The signal carries no parameter: a listener finds the request through current_load_params_,
  // which is valid while this scope lasts, and answers by filling in params.Entity. If no listener
  // does, the error below is raised.
  TValueScope<TFormLoadParams*> current(current_load_params_, &params);
  load_form_signal_->Emit(0);
  auto* entity = dynamic_cast<TCustomScenarioEntity*>(params.Entity);
  if (entity == nullptr) RaiseError("Форма не загружена");
  // A listener may hand back a form that is already open, so it is listed once only; a duplicate
  // would be freed twice by the destructor.
  if (std::find(forms_.begin(), forms_.end(), entity) == forms_.end()) forms_.push_back(entity);
  FreeNotification(entity);
  // The listeners get a pointer to the caller's parameters, good only during the emit; it must not
  // be kept.
  form_loaded_signal_->Emit(reinterpret_cast<intptr_t>(&params));
}

TCustomScenarioEntity* TClientSession::GetForm(int32_t index) const {
  return forms_.at(static_cast<size_t>(index));
}

void TClientSession::SetStartObject(std::unique_ptr<TCustomValue> address) {
  if (address.get() == start_object_.get()) return;
  start_object_ = std::move(address);
  // Before the session has started this shows nothing; the address waits for AfterStart.
  ShowStartForm();
}

void TClientSession::SetStartEntity(TScenarioEntity* entity) {
  if (entity == start_entity_) return;
  TScenarioEntity* old = start_entity_;
  // The member already names the new entity when the old one is freed, so the removal notice of
  // the old one cannot clear it.
  start_entity_ = entity;
  if (entity != nullptr) FreeNotification(entity);
  if (old != nullptr) TCustomScenarioEntity::FreeEntity(old);
}

void TClientSession::ShowStartForm() {
  if ((State() & kStartedBit) == 0 || start_object_ == nullptr) return;
  {
    TUpdateScope update(desktop_layout_);
    // The old start form goes before the new one is requested. If LoadForm then raises, the
    // session has no start form and the title stays as it was.
    SetStartEntity(nullptr);
    TFormLoadParams params;
    // The request gets a copy, because start_object_ is still needed for the caption below and for
    // showing the form again.
    params.SetObjectAddr(start_object_->Clone());
    LoadForm(params);
    SetStartEntity(dynamic_cast<TScenarioEntity*>(params.Entity));
  }
  std::string caption;
  GetEntityCaption(start_object_.get(), caption);
  GetApplication()->SetTitle(caption);
}

// --- entity trees ---

TCustomScenarioEntity* TClientSession::LoadEntityTree(TObjMaker& maker, TCustomScenarioEntity* existing, bool& failed,
                                                      uint8_t options, TComponent* owner,
                                                      TCustomScenarioEntity* parent) {
  failed = false;
  // The parent takes precedence as owner, then the given owner, then the session, so a loaded root
  // always has an owner.
  TComponent* new_owner = parent != nullptr ? parent : owner != nullptr ? owner : this;
  TCustomScenarioEntity* root = LoadEntityRecord(maker, existing, failed, options, new_owner, parent);
  if (root != nullptr) {
    // The holder frees the tree if an AfterLoad raises. Both passes cover the whole tree in turn,
    // so no AfterLoad runs while some entity is still marked as loading.
    TEntityHolder held(root);
    ClearLoading(root);
    RunAfterLoad(root);
    held.release();
  }
  // A failure need not mean a null result: with three children of which the second is bad, the
  // root comes back with the first and third, and failed is true. Callers have to look at both.
  if (failed) NotifyError("В процессе загрузки произошла ошибка", "");
  return root;
}

// Reads one entity and, by recursion, its children. Field 1 of the record is the class name, 2 the
// properties and the entity's own data, 3 the state of the visual, 4 the children, numbered from 1
// and laid out the same way. SaveEntityTree writes this layout, so the two must change together.
TCustomScenarioEntity* TClientSession::LoadEntityRecord(TObjMaker& maker, TCustomScenarioEntity* existing,
                                                        bool& failed, uint8_t options, TComponent* owner,
                                                        TCustomScenarioEntity* parent) {
  TCustomScenarioEntity* entity = nullptr;
  try {
    std::string class_name;
    maker.GetStr(1, class_name);
    TClassList* classes = EntityClasses();
    if (classes == nullptr) RaiseError("Реестр классов сущностей не создан");
    TClass cls = classes->FindClass(class_name);
    if (existing != nullptr) {
      // A refused existing entity goes as well, as after any other error of its record.
      entity = existing;
      if (existing->ClassType() != cls) RaiseError("Не совпадают классы загружаемой сущности с существующей");
    } else {
      entity = TCustomScenarioEntity::CreateEntity(cls, owner);
    }
    // Declared inside the try, so it clears its bit before the catch below frees the entity;
    // outside, its destructor would write to freed memory.
    TStateBit transfer(entity, StTransfer, (options & kTreeTransfer) != 0);
    entity->SetState(entity->State() | StLoading);
    if (parent != nullptr) entity->SetParent(parent);
    // The session is set before the properties are read, so that reading them can already rely on
    // it.
    if (auto* placed = dynamic_cast<TScenarioEntity*>(entity)) placed->SetSession(this);
    {
      // Both reads share level 2 and follow the order in which SaveEntityTree writes.
      TMakerLevel properties(maker, 2);
      TComponentSaver::LoadFrom(*entity, maker);
      entity->LoadFromMaker(maker);
    }
    if ((options & kTreeNoVisuals) == 0) {
      // Activation comes before GetVisual and outside the inner try: an entity that cannot be
      // activated is dropped, while one with no visual, or with visual state that cannot be read,
      // stays loaded and does not set failed.
      entity->Activate();
      try {
        TObject* visual = entity->GetVisual();
        if (visual == nullptr) RaiseErrorFmt("Сущность %s не имеет визуального представления", entity->ClassName());
        if (maker.GetCell(3) != nullptr) {
          TMakerLevel state(maker, 3);
          // The kinds are tested in the same order as in SaveEntityTree, so each visual is read
          // back by the counterpart of the method that wrote it.
          if (auto* panel = dynamic_cast<TQXCustomPanel*>(visual))
            panel->LoadFromRecord(maker);
          else if (auto* object = dynamic_cast<TQXObject*>(visual))
            object->LoadFromRecord(maker);  // a windowless element (a report item)
          else if (auto* persistent = dynamic_cast<TPersistent*>(visual))
            TComponentSaver::LoadFrom(*persistent, maker);
        }
      } catch (const std::exception&) {
        // A visual that cannot take its stored state keeps its own.
      }
    }
    // A child that fails only sets the flag and its siblings are still read. The null result
    // covers a child that was dropped, child_failed one that lost something deeper down.
    try {
      TMakerLevel children(maker, 4);
      const int32_t count = maker.Count(0);
      for (int32_t i = 1; i <= count; ++i) {
        TMakerLevel child(maker, i);
        bool child_failed = false;
        if (LoadEntityRecord(maker, nullptr, child_failed, options, entity, entity) == nullptr || child_failed)
          failed = true;
      }
    } catch (const std::exception&) {
      failed = true;
    }
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kLogChannel, e.what());
    // The children read so far are owned by this entity, so the whole branch goes with it, and an
    // outer call sees one failed child.
    if (entity != nullptr) TCustomScenarioEntity::FreeEntity(entity);
    failed = true;
    return nullptr;
  }
  return entity;
}

void TClientSession::SaveEntityTree(TObjMaker& maker, TCustomScenarioEntity* entity, uint8_t options) {
  TStateBit transfer(entity, StTransfer, (options & kTreeTransfer) != 0);
  maker.PutCell(1, StrCell(entity->ClassName()));
  {
    TMakerLevel properties(maker, 2);
    TComponentSaver::SaveTo(*entity, maker);
    entity->SaveToMaker(maker);
  }
  if (TObject* visual = entity->GetVisual()) {
    TMakerLevel state(maker, 3);
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(visual)) {
      panel->SaveToRecord(maker);
    } else if (auto* object = dynamic_cast<TQXObject*>(visual)) {
      object->SaveToRecord(maker);  // a windowless element (a report item)
    } else if (auto* persistent = dynamic_cast<TPersistent*>(visual)) {
      TComponentSaver saver(maker);
      saver.Persistent = persistent;
      saver.Exclusions = "Tag";
      saver.SaveProperties();
    }
  }
  // Field 4 is left out for an entity without children, as field 3 is for one without a visual.
  if (entity->GetChildCount() > 0) {
    TMakerLevel children(maker, 4);
    for (int i = 0; i < entity->GetChildCount(); ++i) {
      // Children count from 0 in the entity and from 1 in the record: child 0 goes to cell 1.
      TMakerLevel child(maker, i + 1);
      SaveEntityTree(maker, entity->GetChild(i), options);
    }
  }
}

// --- mode ---

void TClientSession::SetDesignMode(bool value) {
  if (value == design_mode_) return;
  design_mode_ = value;
  UpdateRunMode();
}

void TClientSession::SetDesignDesktop(bool value) {
  if (value == design_desktop_) return;
  design_desktop_ = value;
  UpdateRunMode();
}

void TClientSession::UpdateRunMode() {
  // Run mode needs both design flags off. With both on, switching design_mode_ off leaves run
  // false, so nothing is signalled until design_desktop_ goes off too.
  const bool run = !(design_mode_ || design_desktop_);
  if (run == run_mode_) return;
  run_mode_ = run;
  RunModeChanged();
}

void TClientSession::RunModeChanged() {
  if (run_mode_) {
    // Unsaved design work is asked for while the size editors still exist; they are removed only
    // afterwards.
    save_request_signal_->Emit(0);
    SizeEditors().Clear();
  }
  // The listeners run before the global flag changes. The ::qx:: on the next line matters: the
  // bare name would find the member SetDesignMode instead of the namespace function.
  mode_changed_signal_->Emit(0);
  ::qx::SetDesignMode(!run_mode_);
  UpdateContextActions();
}

void TClientSession::UpdateContextActions() {
  // While the session is being built the application may not have one yet, and there is nothing to
  // map; this covers the call that can come from the constructor.
  if (Application == nullptr || Application->Session() == nullptr) return;
  // The mappers see only whole entities.
  if (selection_ != nullptr) selection_->DropGoingAway();
  // Offers are gathered afresh each time: the old ones are dropped, each mapper offers or
  // suppresses, and only then is the sum applied. Setting visibility inside a mapper would be
  // overwritten by the loop below.
  context_actions_->Clear();
  for (int i = 0; i < action_mappers_.Count(); ++i)
    static_cast<TCustomActionMapper*>(action_mappers_.Get(i))->MapActions();
  for (int32_t i = 0; i < actions_->Count(); ++i) {
    TQXCustomAction* action = actions_->GetAction(i);
    action->SetVisible(context_actions_->IsShown(action));
  }
}

// --- designer ---

void TClientSession::EntityClicked(TScenarioEntity* entity, TPoint pos1, TPoint pos2) {
  // The selection comes first because the three calls below read it. Visibility has to be settled
  // before UpdateDesignMenuCaption, which shows or hides menu items by their actions.
  selection_->SetCurrent(entity);
  selection_->ClickPosition1 = pos1;
  selection_->ClickPosition2 = pos2;
  UpdateContextActions();
  BuildDesignMenu();
  UpdateDesignMenuCaption();
  const int kind = TCustomScenarioEntity::GetEntityDesignKind(entity);
  if (kind >= 0 && kind < kDesignKinds && design_menus_[static_cast<size_t>(kind)] != nullptr)
    design_menus_[static_cast<size_t>(kind)]->Popup(pos1.X, pos1.Y);
}

void TClientSession::AddConfiguredMenuItems(TComponent* parent, const TDesignMenuItem& tree,
                                            std::vector<TQXCustomAction*>& candidates) {
  for (int32_t i = 0; i < tree.Count(); ++i) {
    const TDesignMenuItem& entry = *tree.GetChild(i);
    TQXMenuItem* item = nullptr;
    if (!entry.ActionName.empty()) {
      // The name is looked up among all the session's actions, not among the candidates, so the
      // configuration can also place an action that is not offered for this kind. An unknown name
      // drops its sub-items as well.
      TQXCustomAction* action = actions_->FindByName(entry.ActionName);
      if (action == nullptr) continue;  // a configured name without an action makes nothing
      // A placed action leaves the candidates, so BuildDesignMenu does not append it again. With
      // candidates A, B, C and B configured, the menu shows B, then A and C.
      std::erase(candidates, action);
      item = TQXMenuItem::CreateForAction(parent, action);
    } else {
      item = TQXMenuItem::CreateItem(parent, nullptr, entry.Caption, nullptr);
    }
    if (!entry.Caption.empty()) item->CaptionBox()->SetText(entry.Caption);
    if (!entry.Icon.empty()) item->ImageBox()->SetImageName(entry.Icon);
    AddConfiguredMenuItems(item, entry, candidates);
  }
}

void TClientSession::BuildDesignMenu() {
  const int kind = TCustomScenarioEntity::GetEntityDesignKind(selection_->Current());
  if (kind < 0 || kind >= kDesignKinds) return;
  // A reference to the kind's own slot, so the new menu is stored by assigning it. An existing
  // menu is reused until the configuration is marked invalid.
  TQXPopupMenu*& menu = design_menus_[static_cast<size_t>(kind)];
  if (menu != nullptr && !menus_invalid_) return;
  menus_invalid_ = false;
  delete menu;
  menu = new TQXPopupMenu(this);
  // Item 0 is a header with a blank caption, which UpdateDesignMenuCaption fills with the clicked
  // entity's caption. It must stay the first item.
  TQXMenuItem::CreateHeader(menu, " ");
  std::vector<TQXCustomAction*> candidates;
  for (int32_t i = 0; i < actions_->Count(); ++i) {
    auto* action = dynamic_cast<TDesignAction*>(actions_->GetAction(i));
    if (action != nullptr && action->OfferedFor(kind)) candidates.push_back(action);
  }
  if (design_menu_config_ != nullptr)
    if (const TDesignMenuItem* tree = design_menu_config_->GetItem(kind))
      AddConfiguredMenuItems(menu, *tree, candidates);
  for (TQXCustomAction* action : candidates) TQXMenuItem::CreateForAction(menu, action);
}

void TClientSession::UpdateDesignMenuCaption() {
  TScenarioEntity* entity = selection_->Current();
  const int kind = TCustomScenarioEntity::GetEntityDesignKind(entity);
  if (kind < 0 || kind >= kDesignKinds) return;
  TQXPopupMenu* menu = design_menus_[static_cast<size_t>(kind)];
  if (menu == nullptr) return;
  TMenuItem* items = menu->Items();
  if (items->Count() > 0) {
    std::string caption;
    if (entity != nullptr) entity->GetCaption(caption);
    // An entity without a caption is shown by its class name.
    if (caption.empty() && entity != nullptr) caption = entity->ClassName();
    if (auto* title = dynamic_cast<TQXMenuItem*>(items->Items(0))) title->CaptionBox()->SetText(caption);
  }
  // Starts at 1: the header has no action and is not subject to the visibility rule.
  for (int i = 1; i < items->Count(); ++i) UpdateItemVisibility(items->Items(i));
}

void TClientSession::SetDesignMenuConfig(std::unique_ptr<TDesignMenuConfig> config) {
  design_menu_config_ = std::move(config);
  // Every menu made from the old configuration goes: each kind is made afresh when next opened.
  for (TQXPopupMenu*& menu : design_menus_) {
    delete menu;
    menu = nullptr;
  }
  // BuildDesignMenu clears this flag for all kinds when it makes the first menu, so the flag alone
  // would not renew the other kinds; the nulled slots do that.
  menus_invalid_ = true;
}

void TClientSession::MarkChange(TCustomScenarioEntity*, const std::string&) {}

void TClientSession::SaveAll() {
  save_request_signal_->Emit(0);
  SaveLayout();
}

void TClientSession::Notification(TComponent* component, TComponentOperation operation) {
  TCustomSession::Notification(component, operation);
  if (operation != opRemove) return;
  // The component may be half destroyed by now, so it is only compared by address and never used.
  std::erase_if(forms_, [component](TCustomScenarioEntity* form) { return form == component; });
  if (start_entity_ != nullptr && start_entity_ == component) start_entity_ = nullptr;
  for (TQXPopupMenu*& menu : design_menus_)
    if (menu != nullptr && menu == component) menu = nullptr;
}

void TClientSession::SizeEditorsChanged(TObject*, intptr_t param) {
  // The forms go after the selection as the session ends: their size editors leave unheard.
  if (selection_ == nullptr) return;
  // The parameter is the address of a notice, or 0. Without a notice, or for an editor whose
  // target belongs to no scenario entity, the selection stays and only the actions are refreshed.
  const auto* notice = reinterpret_cast<const TSizeEditorNotice*>(param);
  if (notice != nullptr && notice->Editor != nullptr) {
    auto* entity = dynamic_cast<TScenarioEntity*>(TCustomScenarioEntity::FindEntityByComponent(notice->Editor->Target()));
    if (entity != nullptr) {
      if (notice->Action == seAdded)
        selection_->Add(entity);
      else
        selection_->Remove(entity);
    }
  }
  UpdateContextActions();
}

void TClientSession::SizeEditorMoving(TObject*, intptr_t) {
  try {
    TSizeEditorList& editors = SizeEditors();
    if (editors.Count() == 0) return;
    // However many editors move together, the mark goes to the entity of the first one.
    MarkChange(TCustomScenarioEntity::FindEntityByComponent(editors.GetEditor(0)->Target()),
               "Изменение размера/перемещение");
  } catch (const std::exception&) {
    // A mark that fails must not stop the move.
  }
}

// --- layout ---

std::string TClientSession::PainterValueName() const { return kPainterPrefix + LoginInfo.UserName; }
// Toolbars and painter are stored per user, for example as "Toolbars.user1"; the design menus and
// the dock hosts have one value for all users.
std::string TClientSession::ToolbarsValueName() const { return kToolbarsPrefix + LoginInfo.UserName; }

void TClientSession::LoadLayout() {
  TConfigStore store(kStoreName);
  if (PCell menus = store.ReadValue(kMenusValue)) {
    auto config = std::make_unique<TDesignMenuConfig>();
    config->LoadFromBlob(menus);
    SetDesignMenuConfig(std::move(config));
  }
  if (PCell toolbars = store.ReadValue(ToolbarsValueName())) {
    toolbar_manager_->LoadFromBlob(toolbars);
    // Tools that came after the layout was stored take their default places on the first bar.
    const std::vector<TSCTBTool*> added = toolbar_manager_->NewTools();
    if (!added.empty()) {
      // A stored layout may hold no bar at all; the first one is then made here so that the new
      // tools have a place.
      TSCToolbar* bar = toolbar_manager_->ToolbarCount() > 0 ? toolbar_manager_->GetToolbar(0) : NewFirstToolbar();
      for (TSCTBTool* tool : added) toolbar_manager_->PlaceAtDefault(tool, bar);
    }
  } else {
    AddFirstToolbar();
  }
  if (PCell hosts = store.ReadValue(kDockHostsValue)) {
    TObjMaker maker(hosts, false);
    for (int i = 0; i < 4; ++i) {
      // Host i is stored in cell i + 1, so cell 1 belongs to the left host and cell 4 to the
      // bottom one. A missing host or cell keeps the host as it was built.
      if (dock_hosts_[static_cast<size_t>(i)] == nullptr || maker.GetCell(i + 1) == nullptr) continue;
      TMakerLevel host(maker, i + 1);
      dock_hosts_[static_cast<size_t>(i)]->LoadFromRecord(maker);
    }
  }
  if (PCell painter = store.ReadValue(PainterValueName())) painter_->LoadFromCell(painter);
  // Set last on purpose: if any part above raises, SaveLayout does nothing and the stored layout
  // is not overwritten by a half-loaded one.
  layout_loaded_ = true;
}

TSCToolbar* TClientSession::NewFirstToolbar() {
  auto bar = std::make_unique<TSCToolbar>(nullptr);
  bar->Caption = kFirstToolbarCaption;
  // The bar names its host by identity text, which must equal the one BuildDesktop gives the top
  // host.
  bar->DockHost = kTopHost;
  return toolbar_manager_->AddToolbar(std::move(bar));
}

void TClientSession::AddFirstToolbar() {
  TSCToolbar* added = NewFirstToolbar();
  // Every action tool registered so far gets a link on the bar; tools of other kinds, such as the
  // spacer, are left out.
  for (int i = 0; i < toolbar_manager_->ToolCount(); ++i)
    if (auto* tool = dynamic_cast<TActionTool*>(toolbar_manager_->GetTool(i))) TToolLink::CreateFor(tool, added);
}

void TClientSession::SaveLayout() {
  if (!layout_loaded_) return;
  TConfigStore store(kStoreName);
  // The menus are shared, so only a designer's session writes them.
  if (IsDesigner() && design_menu_config_ != nullptr) store.WriteValue(kMenusValue, design_menu_config_->SaveToBlob());
  store.WriteValue(ToolbarsValueName(), toolbar_manager_->SaveToBlob());
  TObjMaker hosts = TObjMaker::CreateNew();
  for (int i = 0; i < 4; ++i) {
    if (dock_hosts_[static_cast<size_t>(i)] == nullptr) continue;
    TMakerLevel host(hosts, i + 1);
    dock_hosts_[static_cast<size_t>(i)]->SaveToRecord(hosts);
  }
  store.WriteValue(kDockHostsValue, hosts.ExtractObj(true));
  if (painter_changed_) store.WriteValue(PainterValueName(), painter_->SaveToCell().release());
}

// --- lifecycle ---

TDockHostPanel* TClientSession::CreateDockHost(uint8_t orientation, const char* identity, uint8_t frame_side) {
  auto* host = CreateInLayout<TDockHostPanel>();
  host->SetFrame(fsRaised);
  // The side number becomes a mask with one bit: side 2 gives 1 << 2 = 4. BuildDesktop passes the
  // side that faces the desktop, so the top host is framed at its bottom.
  host->SetSides(TSkinBoxSides::FromBits(static_cast<uint8_t>(1u << frame_side)));
  host->SetOrientation(orientation);
  if (orientation == 0)
    host->SetVertSizeMode(1);
  else
    host->SetHorzSizeMode(1);
  host->SetDockName(identity);
  return host;
}

// The order of creation is the arrangement, because each panel goes into the layout current at
// that moment: a column of top host, middle row and bottom host, the row holding left host,
// desktop and right host. In dock_hosts_ the places are 0 left, 1 top, 2 right, 3 bottom.
void TClientSession::BuildDesktop() {
  TMainPanel* main_panel = GetApplication()->GetMainPanel();
  if (main_panel == nullptr) RaiseError("Главное окно не создано");
  TLayoutScope scope;
  if (main_panel->OwnLayout() == nullptr)
    OpenLayout(main_panel, lkColumn, 0, 0);
  else
    SetCurrentLayout(main_panel->OwnLayout());
  desktop_frame_ = new TQXPanel(this);
  desktop_frame_->SetParent(main_panel->GetChildHost());
  desktop_frame_->SetFrameWidth(0);
  desktop_frame_->SetLayout(CurrentLayout());
  OpenLayout(desktop_frame_, lkColumn, 0, 0);
  dock_hosts_[1] = CreateDockHost(0, kTopHost, fsBottom);
  OpenSubLayout(lkRow, 0, 0);
  dock_hosts_[0] = CreateDockHost(1, kLeftHost, fsRight);
  desktop_panel_ = CreateInLayout<TQXDesktopPanel>();
  dock_hosts_[2] = CreateDockHost(1, kRightHost, fsLeft);
  // Goes back from the row to the column; without this the bottom host would land to the right of
  // the right one.
  SetCurrentLayout(desktop_frame_->OwnLayout());
  dock_hosts_[3] = CreateDockHost(0, kBottomHost, fsTop);
  desktop_panel_->SetOption(kDesktopDroppedOption, false);
  desktop_panel_->GetCaptionContainer()->SetText("");
  desktop_panel_->SetPainter(painter_.get());
  desktop_layout_ = OpenLayout(desktop_panel_, lkRow, 0, 0);
  // The desktop and then its frame are shown after everything is in place, so the parts do not
  // appear one by one.
  desktop_panel_->SetVisible(true);
  desktop_frame_->SetVisible(true);
  dock_hosts_[1]->BringToFront();
  dock_hosts_[0]->BringToFront();
}

void TClientSession::OpenDesignerDesktop() {
  TOMType* superclass = OMGlobal()->SuperclassType();
  if (superclass == nullptr) RaiseError("Класс Superclass не найден");
  const auto* class_addr = static_cast<const TOMTypeAddr*>(superclass->GetAddr());
  if (TOMForm* form = FindClassForm(*class_addr, kDesktopFormType, 0)) {
    // Assigned directly rather than through SetStartObject: showing the form is left to
    // AfterStart, when the layout has been loaded.
    start_object_ = form->Address()->Clone();
    return;
  }
  std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
  modifier->IDT = superclass->Decl->IDT;
  modifier->Decl.Name = kDesignerDesktopName;
  modifier->Decl.FormType = kDesktopFormType;
  modifier->Decl.FormKind = kDesktopFormPurpose;
  modifier->Apply();
  // The address is taken after Apply and copied, since the modifier is gone when this method
  // returns.
  start_object_ = modifier->Address()->Clone();
}

void TClientSession::BindGlobalVars() {
  TDistributedMaker& record = Variables()->Maker();
  // Each side calls the record by its own name, so the own name here has to be the remote name on
  // the server's side and the reverse.
  record.SetOwnName(session_protocol::kClientVars);
  record.RemoteName = session_protocol::kServerVars;
  record.SetTransport(Application->Transport());
}

void TClientSession::CreateActionMappers() {
  action_mappers_.Clear();
  TClassList* classes = ActionMapperClasses();
  if (classes == nullptr) return;
  for (int i = 0; i < classes->Count(); ++i) {
    std::unique_ptr<TCustomActionMapper> mapper = TCustomActionMapper::CreateFor(classes->GetClass(i), this);
    // Init runs while the local pointer still owns the mapper: if it raises, the mapper is freed
    // and never reaches the list.
    mapper->Init();
    action_mappers_.Add(mapper.release());
  }
}

void TClientSession::HandleClSession(int32_t, TObjMaker&, TObjMaker*) {}

void TClientSession::StartSession() {
  TCustomSession::StartSession();
  ds_group_->SetTransport(Application->Transport());
  int32_t width = 0, height = 0;
  QXGlobalInfo().DisplaySize(width, height);
  // The report display gets ten times the reported size: 520 by 290 is passed on as 5200 by 2900.
  SetReportDisplaySize(width * 10, height * 10);
  const bool local = Application->IsLocal();
  const auto start_kind = static_cast<uint8_t>(LoginKindToStartKind(LoginInfo.UserKind));
  // A local start keeps the starter's present flags and adds 2 (flags 5 become 7); a remote one
  // passes exactly 2.
  if (local)
    DataStarter()->Restart(armLocal, start_kind, static_cast<uint8_t>(DataStarter()->Flags() | 2));
  else
    DataStarter()->Restart(armClient, start_kind, 2);
  RunScenarioConversion(start_kind == 2);  // the designer's start kind
  OMGlobal()->LoginName = LoginInfo.UserName;
  // Only a local designer starts the model with 0; a remote designer gets 1 like everyone else.
  OMGlobal()->Start(local && IsDesigner() ? 0 : 1);
  BuildDesktop();
  GetConnections()->Connect(SizeEditors().SelectionSignal(),
                            SignalMethod<&TClientSession::SizeEditorsChanged>(this));
  GetConnections()->Connect(SizeEditors().SizingEndSignal(), SignalMethod<&TClientSession::SizeEditorMoving>(this));
  size_editors_connected_ = true;
  // Needs the started model, where it looks for the superclass, and may create the form there.
  if (IsDesigner()) OpenDesignerDesktop();
  session_connection_ = std::make_unique<TTransportConnection>(
      Application->Transport(), MessageHandler<&TClientSession::HandleClSession>(this), session_protocol::kServerSession, session_protocol::kClientSession);
  BindGlobalVars();
  CreateActionMappers();
}

// The layout is loaded before the bars are shown, and the start form comes last, onto a desktop
// whose hosts and painter already have their stored state.
void TClientSession::AfterStart() {
  LoadLayout();
  toolbar_manager_->ShowAll();
  TCustomSession::AfterStart();
  ShowStartForm();
}

void TClientSession::StopSession() {
  TCustomSession::StopSession();
  const bool local = Application != nullptr && Application->IsLocal();
  if (local && ComponentState().Contains(csDestroying)) ds_group_->SetTransport(nullptr);
  session_connection_.reset();
  // The model is written back while it still runs, so this has to precede Stop. A failure is only
  // logged, because the model and the data starter must be stopped all the same.
  if (local && MDecl() != nullptr) {
    try {
      OMGlobal()->SaveToDeclaration();
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kLogChannel, e.what());
    }
  }
  // Stops in the reverse order of the start, the model before the data starter. The null tests let
  // this run for a session that failed halfway through its start.
  if (OMGlobal() != nullptr) OMGlobal()->Stop();
  if (DataStarter() != nullptr && DataStarter()->Started()) DataStarter()->Stop();
}

}  // namespace qx
