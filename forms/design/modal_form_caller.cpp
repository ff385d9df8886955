/*
 * Opening runs in one line through Execute: ChooseClass settles the class, FindForm the form, then
 * the session loads it and links its sources to the caller's Source. In run mode a modal or
 * creating call also watches one source of the opened form, and that source's signals carry the
 * outcome back. ModifyEnding notes that the change was applied, SourceDestroying keeps a copy of
 * the current object and posts the flag through the loop-back transport, and DoResult acts when
 * the message arrives. The form and the watched source can vanish at any time, so Notification
 * clears both pointers and later code relies on them being nil then.
 */
#include "forms/design/modal_form_caller.h"

#include "controls/core/control_interface.h"
#include "controls/dialogs/notification.h"
#include "forms/core/successor_dialog.h"
#include "forms/design/design_forms.h"
#include "foundation/cells/errors.h"
#include "foundation/startup/long_job.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_load_options.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "platform/ui/controls.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"
#include "runtime/records/om_value.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/transport/client_transports.h"

namespace qx {

namespace {

const char kOpenJobId[] = "D02E8AA1F47D412C89AC895719EC1A09";
// The one command this component posts to itself; its single parameter is the applied flag.
constexpr int32_t kCmdResult = 1;
// The system attribute that holds an object's type.
constexpr int32_t kTypeAttr = 1;

// Nil without a client application. Callers then skip registering and posting, so no result is
// delivered.
TLoobBackTransport* LoopBackOf() {
  TClientApplication* app = ClientApplication();
  return app != nullptr ? app->LoopBack() : nullptr;
}

// The more derived of two related types; nil when they are not related.
TOMType* MoreDerived(TOMType* a, TOMType* b) {
  // For related types the answer does not depend on the argument order: with B derived from A,
  // both (A, B) and (B, A) give B. Equal types give the first.
  if (a == nullptr || b == nullptr) return nullptr;
  if (a->Decl->ISA(b->Decl)) return a;
  if (b->Decl->ISA(a->Decl)) return b;
  return nullptr;
}

// A type ID in the address wins, since it needs no lookup of the object itself; with ID 0 the type
// is found through the held data address. Nil when neither is there.
TOMType* TypeOfObject(const TOMDObjAddr* object) {
  if (object == nullptr || OMGlobal() == nullptr) return nullptr;
  if (object->TypeID != 0) return OMGlobal()->TypeByID(object->TypeID);
  return object->HeldDataAddr() != nullptr ? OMGlobal()->TypeOfObject(*object->HeldDataAddr()) : nullptr;
}

}  // namespace

TSCModalFormCaller::TSCModalFormCaller(TComponent* owner) : TCoreComponent(owner) {
  if (TLoobBackTransport* loop_back = LoopBackOf())
    loop_back->RegisterObject(this, MessageHandler<&TSCModalFormCaller::HandleMessage>(this));
}

TSCModalFormCaller::~TSCModalFormCaller() {
  Destroying();
  // The forms it opened are its own: each goes through its BeforeDestruction (a form saves itself
  // in design mode) before the component's end frees what is left.
  TCustomScenarioEntity::FreeOwnedEntities(*this);
  // Freeing the forms above can still run SourceDestroying, which posts to this registration, so
  // it is withdrawn only afterwards. Notification has by then cleared the pointers to whatever was
  // freed, and the checks below drop the links to what survived.
  if (TLoobBackTransport* loop_back = LoopBackOf()) loop_back->UnregisterObject(this);
  if (form_source_ != nullptr) RemoveFreeNotification(form_source_);
  if (form_entity_ != nullptr) RemoveFreeNotification(form_entity_);
  result_addr_.reset();
  obj_path_.reset();
}

void TSCModalFormCaller::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // Both are half gone by now: they are known by their addresses.
  if (component == form_entity_) form_entity_ = nullptr;
  // THold in Execute watches this very field: clearing it here is what keeps its destructor from
  // calling EndUpdate on a freed source.
  if (component == form_source_) form_source_ = nullptr;
}

// Starts from the source's own type and narrows it by the first master link, then settles the
// exact class by mode: creating may ask the user, modifying in run mode looks at the real object,
// and the remaining cases take the narrowed class as it is.
TOMType* TSCModalFormCaller::ChooseClass() {
  TOMType* cls = Source != nullptr ? Source->GetActualType() : nullptr;
  TDSLink* link = Source != nullptr && Source->MasterLinks().Count() > 0 ? Source->MasterLinks().Link(0) : nullptr;
  // If the list is declared for A but the master's reference holds B, derived from A, the form is
  // sought for B. An unrelated value type leaves the class alone, as does a master without a
  // current object.
  if (link != nullptr && link->Master() != nullptr && link->MasterRefAddr() != nullptr && OMGlobal() != nullptr) {
    auto* master = dynamic_cast<TClDataSource*>(link->Master());
    TOMType* master_type = master != nullptr ? TypeOfObject(master->GetCurrentObject()) : nullptr;
    TOMAttr* ref = master_type != nullptr ? OMGlobal()->AttrByAddr(*link->MasterRefAddr()) : nullptr;
    if (ref != nullptr) {
      // The reference's value type as the master object's type sees it.
      TOMAttr* own = master_type->AttrByID(ref->Decl->IDA);
      TOMType* value_type = own != nullptr ? own->ValueType : ref->ValueType;
      if (TOMType* derived = MoreDerived(value_type, cls)) cls = derived;
    }
  }
  if (cls == nullptr) return nullptr;
  TClientSession* session = Entity != nullptr ? Entity->GetSession() : nullptr;
  if (Mode == 0) {
    // Execute makes the same check, but this method is public and can be called without it.
    if (IsValidAddr(obj_path_.get())) RaiseError("При создании нельзя указывать путь");
    if (!cls->HasChildTypes()) return cls;
    std::unique_ptr<TValueList> forbidden = Options != nullptr ? Options->ForbiddenClasses(0) : nullptr;
    // These pointers refer into the forbidden list, which must therefore live until
    // ChooseSuccessor returns.
    std::vector<const TOMTypeAddr*> excluded;
    for (int i = 0; forbidden != nullptr && i < forbidden->Count(); ++i)
      if (const auto* addr = dynamic_cast<const TOMTypeAddr*>(forbidden->Items(i))) excluded.push_back(addr);
    auto* place = Entity != nullptr ? dynamic_cast<TComponent*>(Entity->GetVisual()) : nullptr;
    return ChooseSuccessor(place, cls, &excluded);
  }
  const bool run_mode = session != nullptr && session->RunMode();
  // Source is not nil past this point: a class can only have come from it or from its link.
  // Without a path, a class with no descendants needs no look at the object, because its type is
  // already certain.
  if (Mode == 1 && run_mode && (IsValidAddr(obj_path_.get()) || cls->HasChildTypes())) {
    if (IsValidAddr(obj_path_.get())) {
      // The type of the object at the path's end, read on the server.
      std::unique_ptr<TOMAttrAddr> type_addr = obj_path_->Clone();
      // The path's last attribute becomes a step and the type attribute takes its place: a path
      // ending in attribute 57 turns into step 57 followed by attribute 1. The step must be added
      // before IDA is overwritten. Working on a clone leaves the path intact for linking the
      // sources later.
      type_addr->AddStep(type_addr->IDA, 0);
      type_addr->IDA = kTypeAttr;
      std::unique_ptr<TOMValue> value = Source->QueryValue(*type_addr, 0, nullptr);
      // An empty value, such as a path that leads to no object, gives nil, and Execute then aborts
      // silently.
      if (value == nullptr || value->Value() == nullptr) return nullptr;
      // The attribute holds the type's key.
      return OMGlobal()->TypeByID(static_cast<int32_t>(StrToIntDef(value->Value()->GetText(), 0)));
    }
    return TypeOfObject(Source->GetCurrentObject());
  }
  return cls;
}

// The result is a copy in each case, so Execute may change its IDT without touching the options or
// the form it came from.
std::unique_ptr<TOMFormAddr> TSCModalFormCaller::FindForm(TOMType* cls) {
  const TOMTypeAddr* class_addr = cls->Address();
  if (Options != nullptr)
    if (const TOMFormAddr* chosen = Options->FindForm(*class_addr, Mode == 1 ? 1 : 0)) return chosen->Clone();
  // Viewing has purpose 4 and skips the default forms, so in run mode it needs a form from Options
  // or ends in the error below.
  if (Purpose() != 4)
    if (TOMForm* form = FindDefaultClassForm(*class_addr, Purpose())) return form->Address()->Clone();
  TClientSession* session = Entity != nullptr ? Entity->GetSession() : nullptr;
  // Design mode does not fail for want of a form: a new object form is created for the class and
  // applied at once, so that its address can be found by Execute.
  if (session != nullptr && !session->RunMode()) {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
    modifier->IDT = cls->Decl->IDT;
    modifier->Decl.FormType = ftClass;
    modifier->Decl.FormKind = fkObject;
    modifier->Apply();
    return modifier->Address()->Clone();
  }
  RaiseError("Форма не назначена и не найдено ни одной доступной у класса");
}

void TSCModalFormCaller::Execute() {
  if (Mode == 0 && IsValidAddr(obj_path_.get())) RaiseError("Недопустимо создание по пути");
  TClientSession* session = Entity != nullptr ? Entity->GetSession() : nullptr;
  if (session == nullptr) RaiseError("Сущность не принадлежит сеансу");
  TOMType* cls = ChooseClass();
  // Nil means a cancelled choice or a class that could not be determined; either way nothing has
  // been opened yet.
  if (cls == nullptr) Abort();
  std::unique_ptr<TOMFormAddr> form_addr = FindForm(cls);
  // The address is put on the chosen class before the existence check, the search for an open form
  // and the loading, so all three work with the same one.
  form_addr->IDT = cls->Decl->IDT;
  if (OMGlobal()->FormByAddr(*form_addr) == nullptr) RaiseError("Отсутствует форма ввода. Обратитесь к разработчику.");
  if (!session->RunMode() && FindOpenFormEntity(*form_addr) != nullptr) {
    ActivateOpenForm(*form_addr);
    return;
  }
  TLongJob job(kOpenJobId, "Открытие формы", 2, 0, 0);
  TFormLoadParams params;
  // Ownership is what lets the destructor find and free the opened forms.
  params.Owner = this;
  params.SetObjectAddr(form_addr->Clone());
  params.Button = PlaceControl != nullptr ? static_cast<TComponent*>(PlaceControl)
                                          : dynamic_cast<TComponent*>(Entity->GetVisual());
  session->LoadForm(params);
  if (form_entity_ != nullptr) RemoveFreeNotification(form_entity_);
  form_entity_ = dynamic_cast<TScenarioEntity*>(params.Entity);
  if (form_entity_ == nullptr) return;
  FreeNotification(form_entity_);
  TControlInterface* control = form_entity_->Control();
  // The form stays disabled while its sources are being linked and its data started; both the
  // normal end and the catch block enable it again.
  if (control != nullptr) control->SetEnabled(false);
  try {
    session->LinkEntitySources(form_entity_, Source, obj_path_.get());
    auto* design_form = dynamic_cast<TDesignCustomForm*>(form_entity_);
    if (session->RunMode()) {
      // The new object's source asks for no page from its modification's start to the end of the
      // binding (its form's start of data included), whatever happens meanwhile.
      struct THold {
        TClDataSource* const& Watched;  // nil once the source is gone
        TClDataSource* Held = nullptr;
        ~THold() {
          if (Held != nullptr && Watched == Held) Held->EndUpdate();
        }
      } hold{form_source_};
      // A form that is neither modal nor creating gets no watched source, so no result is posted
      // for it.
      if (Modal || Mode == 0) {
        TDSDirectory* directory = form_entity_->GetDSDirectory();
        auto* source = directory != nullptr ? dynamic_cast<TClDataSource*>(directory->FindByClass(*cls->Address(), true))
                                            : nullptr;
        if (source != nullptr) {
          if (form_source_ != nullptr) RemoveFreeNotification(form_source_);
          form_source_ = source;
          FreeNotification(source);
          if (Mode == 0) {
            // The hold is armed only after BeginUpdate has succeeded, so EndUpdate is never called
            // without its pair. It is released at the end of the run mode block, after StartData,
            // or when an exception leaves it.
            source->BeginModify(2, cls->Address());
            source->BeginUpdate();
            hold.Held = source;
          }
          GetConnections()->Connect(&source->OnDestroying(), SignalMethod<&TSCModalFormCaller::SourceDestroying>(this));
          GetConnections()->Connect(&source->OnModifyEnding(), SignalMethod<&TSCModalFormCaller::ModifyEnding>(this));
          for (int i = 0; i < source->MasterLinks().Count(); ++i) source->MasterLinks().Link(i)->SetBlocked(true);
        } else {
          // The form still opens, but without a watched source there is no modification begun here
          // and no result to come.
          NotifyWarning(Format("В форме не найден источник совместимого с классом \"%s\"", {GetEntityCaption(cls)}), "");
        }
      }
      if (design_form != nullptr) {
        // Connected before StartData, so a form that closes while its data starts still enables
        // the caller.
        GetConnections()->Connect(design_form->CloseSignal(), SignalMethod<&TSCModalFormCaller::FormClosing>(this));
        design_form->StartData();
      }
    }
  } catch (...) {
    // The failure may have taken the form with it, in which case Notification has already set the
    // pointer to nil.
    if (form_entity_ != nullptr && form_entity_->Control() != nullptr) form_entity_->Control()->SetEnabled(true);
    throw;
  }
  if (form_entity_->Control() != nullptr) form_entity_->Control()->SetEnabled(true);
  if (Modal && session->RunMode()) {
    // Done last, after everything that can throw in the block above: a failed opening must not
    // leave the caller disabled with no form to enable it again.
    SetCallerEnabled(false);
    if (auto* stop = dynamic_cast<TScenarioEntity*>(form_entity_->GetFirstEditStop()))
      if (stop->Control() != nullptr) stop->Control()->SetFocus();
  }
}

// The walk stops at the first entity with a directory even if that entity has no control.
// Disabling and enabling must be called with the same Entity, or a different form would be
// switched back on.
void TSCModalFormCaller::SetCallerEnabled(bool enabled) {
  for (TCustomScenarioEntity* entity = Entity; entity != nullptr; entity = entity->Parent())
    if (entity->Directory() != nullptr) {
      if (entity->Control() != nullptr) entity->Control()->SetEnabled(enabled);
      return;
    }
}

void TSCModalFormCaller::ModifyEnding(TObject*, intptr_t param) {
  if (param != 0) applied_ = true;
}

// The object's address is cloned now because the source is about to go. The flag travels inside
// the message, so it can be reset at once for the next opening. Design mode reports nothing.
void TSCModalFormCaller::SourceDestroying(TObject*, intptr_t) {
  TClientSession* session = Entity != nullptr ? Entity->GetSession() : nullptr;
  if (session == nullptr || !session->RunMode()) return;
  const TOMDObjAddr* current = form_source_ != nullptr ? form_source_->GetCurrentObject() : nullptr;
  result_addr_.reset(current != nullptr ? static_cast<TOMDObjAddr*>(current->Clone().release()) : nullptr);
  if (TLoobBackTransport* loop_back = LoopBackOf()) loop_back->PostToObject(this, kCmdResult, {TMakerValue(applied_)});
  applied_ = false;
}

void TSCModalFormCaller::HandleMessage(int32_t command, TObjMaker& params, TObjMaker*) {
  // Parameters count from 1, so this is the single value SourceDestroying posted.
  if (command == kCmdResult) DoResult(params.GetBool(1));
}

// The owner hears of every result, cancelled ones included. The list moves to the object only when
// the change was applied and the object's type is the list's type or derived from it: an object of
// B is selected in a list of A when B derives from A, but not the other way round.
void TSCModalFormCaller::DoResult(bool applied) {
  if (OnResult) OnResult(this, applied);
  if (!applied || Source == nullptr || !Source->IsList() || result_addr_ == nullptr) return;
  TOMType* type = TypeOfObject(result_addr_.get());
  TOMType* list_type = Source->ClassAddr() != nullptr ? OMGlobal()->TypeByAddr(*Source->ClassAddr()) : nullptr;
  if (type != nullptr && list_type != nullptr && type->Decl->ISA(list_type->Decl)) Source->SetCurrent(result_addr_.get());
}

void TSCModalFormCaller::FormClosing(TObject*, intptr_t) {
  if (Modal) SetCallerEnabled(true);
}

}  // namespace qx
