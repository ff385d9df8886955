/*
 * Connects a field to one attribute of its data source: it reads, writes, clears, recalculates,
 * sorts and filters the value, and lets the user choose an object for a reference. The attribute
 * and functional live in a selection context by which the source reads, while the reference being
 * edited is kept beside it and takes over in the select modes. Setters called while Loading mostly
 * just store, and Initialize derives the rest. A choice starts in StartSelection and ends later,
 * by signal, in SelectionDone. The designer's page and plugin edit the same settings on copies and
 * write them back when accepted.
 */
#include "forms/fields/attr_source.h"

#include <exception>
#include <utility>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/small_widgets.h"
#include "engine/functionals/outgoing_base.h"
#include "forms/core/entity_dialog.h"
#include "forms/fields/data_field.h"
#include "forms/fields/setting_page.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/files/syslog.h"
#include "foundation/startup/long_job.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/atom_registry.h"
#include "model/atoms/value_physic.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/om/om_global.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/client/session_settings.h"
#include "runtime/core/class_registries.h"
#include "runtime/core/runtime_types.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/records/om_value.h"
#include "script/masks/template_masks.h"

namespace qx {

namespace {

const char kSelectOptionsValue[] = "SelectOptions";
const char kSelectDirectOptionsValue[] = "SelectDirectOptions";
const char kNearParamValue[] = "OutFuncNearParam";
const char kFarParamValue[] = "OutFuncFarParam";
const char kCanSelectRefValue[] = "CanSelectRef";
const char kAttrAddrValue[] = "AttrAddr";
const char kEditRefAddrValue[] = "EditRefAddr";

const char kApplyJobId[] = "A3B67F379A1A423A83C3931A33A69E1A";
const char kSelectJobId[] = "ED7F7AB0FE5E4BE4921703EE22977670";
const char kClearJobId[] = "6F3433B73E0D4263869BECBD34D5827C";
const char kRecalcJobId[] = "7C0A905B52AF4A568B2FA2AEAE0E19C9";

const TSysLog& AttrPartLog() {
  static const TSysLog log("DP_AttrPart");
  return log;
}

const TSysLog& GeneralLog() {
  static const TSysLog log(" ");
  return log;
}

template <class T>
std::unique_ptr<T> CopyOf(const T* addr) {
  return addr != nullptr ? addr->Clone() : nullptr;
}


// The options are valid: at least one step, each with a valid class and attribute of the model.
bool OptionsValid(const TSettingOptions* options) { return options != nullptr && options->IsUsable(); }

}  // namespace

// Gives nil both for an invalid address and for a lookup that finds nothing, so callers test one
// pointer.
TOMAttr* OMAttr(const TOMAttrAddr* addr) { return IsValidAddr(addr) ? OMGlobal()->AttrByAddr(*addr) : nullptr; }

// An invalid address writes nothing at all; on loading, the missing name then leaves the setting
// as it was. release() gives the cell up to the writer.
void PutAddrValue(TObjMaker& maker, const char* name, const TCustomValue* addr) {
  if (IsValidAddr(addr)) TComponentSaver::WriteNamedValue(maker, name, TCustomValue::ToCell(addr).release());
}

// --- construction ---

TDPAttr::TDPAttr(TComponent* owner) : TDPCustomText(owner) {
  // Made first and kept for the part's whole life, so AttrAddr(), OutFunc() and the setters use
  // the context without testing it.
  context_ = std::make_unique<TAttrSelectionContext>(nullptr, nullptr);
  context_->SetKind(0);
  auto make = [this](const char* name, const char* caption, const char* hint, const char* image) {
    auto* action = new TDPAction(this);
    action->SetName(name);
    action->SetCaption(caption);
    action->SetHint(hint);
    action->SetImageName(image);
    Actions()->AddAction(action);
    return action;
  };
  select_action_ = make("Select", "Выбор", "Выбор объекта из списка", "view");
  select_action_->SetSelected(true);
  select_action_->Deferred = true;
  select_action_->OnExecute = [this](TObject* sender) { RunSelect(sender); };
  clear_action_ = make("Clear", "Очистить", "Очистить значение атрибута", "cancel");
  clear_action_->OnExecute = [this](TObject*) { ClearValue(); };
  calc_action_ = make("Calc", "Пересчет", "Пересчитать значение атрибута", "calc");
  calc_action_->OnExecute = [this](TObject*) {
    if (IsValidAddr(AttrAddr())) Recalculate(*AttrAddr());
  };
  calc_ref_action_ = make("CalcRef", "Пересчет ссылки", "Пересчитать значение редактируемой ссылки", "calc");
  calc_ref_action_->OnExecute = [this](TObject*) {
    if (IsValidAddr(EditRefAddr())) Recalculate(*EditRefAddr());
  };
  select_date_action_ = make("SelectDate", "Выбор даты", "Выбор даты", "date");
}

// The source was given a bare pointer to filter_, so the filter is withdrawn before the member is
// destroyed. A choice still running is ended by deleting its setting.
TDPAttr::~TDPAttr() {
  Destroying();
  RemoveFilter();
  delete selection_;
  selection_ = nullptr;
}

std::unique_ptr<TDPAttr> TDPAttr::CreateFor(std::unique_ptr<TOMAttrAddr> attr_addr) {
  auto part = std::make_unique<TDPAttr>(nullptr);
  part->SetAttrAddr(std::move(attr_addr));
  return part;
}

TDPAction* TDPAttr::Action(const char* name) const { return dynamic_cast<TDPAction*>(Actions()->FindByName(name)); }

// --- published ---

const TOMAttrAddr* TDPAttr::AttrAddr() const { return context_->AttrAddr(); }

void TDPAttr::SetAttrAddr(std::unique_ptr<TOMAttrAddr> value) {
  if (IsValidAddr(value.get())) {
    // Steps whose attribute keeps no elements lose their element numbers.
    const std::vector<TAttrPathItem> items = AttrPathItems(*value);
    // Steps count from 1 and path items from 0: step 2 is checked against items[1]. The second
    // bound covers a path that resolves to fewer items than the address has steps. The final
    // attribute's own Elem is not touched.
    for (int32_t i = 1; i <= value->StepCount() && static_cast<size_t>(i - 1) < items.size(); ++i) {
      const TAttr* attr = items[static_cast<size_t>(i - 1)].Attr;
      if (attr != nullptr && PhysicFlag(attr->Physic) == 0) value->Step(i).Elem = 0;
    }
  }
  context_->SetAttrAddr(std::move(value));
  if (Loading) return;
  AttributeChanged();
  SetEditRefAddr(DeriveEditRefAddr());
  UpdateActions();
}

// The selection route belongs to the old reference, so it is dropped when one valid reference
// replaces a different valid one. Setting the first reference, or clearing it, keeps the route,
// and so does an equal address. The comparison has to come before the move, which destroys the old
// address. The direct-search options are left alone here.
void TDPAttr::SetEditRefAddr(std::unique_ptr<TOMAttrAddr> value) {
  const bool both = IsValidAddr(edit_ref_addr_.get()) && IsValidAddr(value.get());
  const bool differ = both && !CustomValuesEqual(edit_ref_addr_.get(), value.get());
  edit_ref_addr_ = std::move(value);
  if (Loading) return;
  if (differ) {
    GeneralLog().Write("Внимание! Настройка сеттинга сброшена из-за изменения атрибута.");
    select_options_.reset();
  }
  UpdateEditAddress();
}

int32_t TDPAttr::OutFunc() const { return context_->OutFunc(); }

// Replaces "no functional" by the last-element functional for an attribute of multiplicity 1 or 2,
// whose value is not single. A functional already chosen is returned unchanged, and so is 0 when
// the attribute is unknown or has another multiplicity.
int32_t TDPAttr::NormalizedOutFunc(int32_t value) const {
  if (value != 0) return value;
  TOMAttr* attr = OMAttr(AttrAddr());
  if (attr == nullptr) return value;
  const uint8_t multiplicity = PhysicMultiplicity(attr->Decl->Physic);
  if (multiplicity == 1 || multiplicity == 2)
    return FuncManager().IndexOfClassName("TOutFunc_ListLastElement", fkOutgoing);
  return value;
}

// The equality test uses the raw value, so setting 0 over 0 does nothing here, and Initialize
// normalizes such a 0. While loading, the number is stored as it stands, because the attribute may
// not have been read yet.
void TDPAttr::SetOutFunc(int32_t value) {
  if (value == OutFunc()) return;
  if (!Loading) value = NormalizedOutFunc(value);
  context_->SetOutFunc(value);
  if (!Loading) AttributeChanged();
}

void TDPAttr::SetEditMethod(TDPAEditMethod value) {
  if (value == edit_method_) return;
  edit_method_ = value;
  if (Loading) return;
  UpdateEditAddress();
  SetDefaultAction();
}

// AutoModify is kept as the opposite of this flag. There is no test of Loading, so a stored True
// switches AutoModify off during loading as well.
void TDPAttr::SetDirectEdit(bool value) {
  if (value == direct_edit_) return;
  direct_edit_ = value;
  AutoModify = !value;
}

// Just the scalar settings are declared here. Addresses, selection routes and functional
// parameters are cells or blobs and go through SaveToMaker and LoadFromMaker.
void TDPAttr::DeclareProperties(TPropertyDeclarer<TDPAttr>& d) {
  d.Integer("OutFunc", &TDPAttr::OutFunc, &TDPAttr::SetOutFunc);
  d.Boolean("AutoApply", &TDPAttr::AutoApply, &TDPAttr::SetAutoApply);
  d.Enumeration("EditMethod", &TDPAttr::EditMethod, &TDPAttr::SetEditMethod,
                {"dpaeDirect", "dpaeSelect", "dpaeFindAndSelect"});
  d.Boolean("DirectEdit", &TDPAttr::DirectEdit, &TDPAttr::SetDirectEdit);
}

// --- the attribute and its reference ---

// The type of the value shown: the outgoing functional's result for the attribute (made for its
// declaration and freed again), else the attribute's value type; nil when there is none.
TType* ShownType(TOMAttr* attr, int32_t out_func) {
  if (attr == nullptr) return nullptr;
  TType* type = attr->ValueType != nullptr ? attr->ValueType->Decl : nullptr;
  if (out_func == 0) return type;
  // Made only to be asked for its result type; a functional that is not outgoing or has no result
  // type leaves the attribute's own type. Creation can throw: AttributeChanged and GetTemplate
  // catch that, CreateValue lets it through.
  std::unique_ptr<TFunctional> func = FuncManager().CreateFunc(fkOutgoing, out_func, 0, attr->Decl);
  if (const auto* outgoing = dynamic_cast<const TOutgoingFunc*>(func.get()); outgoing != nullptr && outgoing->ResultType() != nullptr)
    type = outgoing->ResultType();
  return type;
}


// Rebuilds everything that depends on the attribute or the functional. ValueClass is set to nil
// first, so that a failed functional cannot leave the class of the previous attribute. The current
// source is then passed as the old one to DataSourceChanged, which takes a filter on the former
// attribute out of that source and connects the signals anew.
void TDPAttr::AttributeChanged() {
  ValueClass = nullptr;
  try {
    if (TType* type = ShownType(OMAttr(AttrAddr()), OutFunc())) ValueClass = type->AtomClass;
  } catch (const std::exception&) {
    // A functional that cannot be made for the attribute leaves the value without a class.
  }
  UpdateEditAddress();
  SetDefaultAction();
  DataSourceChanged(DataSource());
  DoStateChanged();
}

// Chooses the address the context edits. Direct editing takes the attribute itself. The select
// modes take the attribute of the route's first step, else the stored reference, else the
// attribute. With an invalid attribute, or any edit mode other than dpemAuto, the context gets
// nil. The context always receives a clone, so later changes of the route or the reference do not
// reach it until this runs again.
void TDPAttr::UpdateEditAddress() {
  std::unique_ptr<TOMAttrAddr> edit;
  if (IsValidAddr(AttrAddr()) && EditMode() == dpemAuto) {
    if (edit_method_ == dpaeDirect) {
      edit = AttrAddr()->Clone();
    } else if (OptionsValid(select_options_.get()) && select_options_->GetOption(0)->AttrAddr() != nullptr) {
      edit = select_options_->GetOption(0)->AttrAddr()->Clone();
    } else {
      edit = CopyOf(edit_ref_addr_.get());
    }
    if (edit == nullptr) edit = AttrAddr()->Clone();
  }
  context_->SetEditRefAddr(std::move(edit));
}

// A select method alone is not enough: without a valid reference the part behaves as in direct
// editing, so ApplyValue and ClearValue act on the attribute and the Select action is hidden.
bool TDPAttr::IsRefEditMode() const {
  return (edit_method_ == dpaeSelect || edit_method_ == dpaeFindAndSelect) && IsValidAddr(edit_ref_addr_.get());
}

void TDPAttr::SetDefaultAction() {
  DefaultAction = nullptr;
  if (IsValidAddr(AttrAddr()) && IsRefEditMode()) DefaultAction = select_action_;
}

// Finds which reference to change so that the attribute shows another object's value. An address
// without steps qualifies itself if it is a plain single outer reference. Otherwise the answer is
// a prefix of the path: with steps S1, S2 and final attribute X, where only S1 has relation role
// 2, the result is attribute S2 reached through S1, and X is dropped. If S1 did not have that
// role, the result would be S1 with no steps. When every step has it, there is nothing to edit and
// the answer is nil.
std::unique_ptr<TOMAttrAddr> TDPAttr::DeriveEditRefAddr() const {
  const TOMAttrAddr* addr = AttrAddr();
  if (!IsValidAddr(addr)) return nullptr;
  if (addr->StepCount() == 0) {
    TOMAttr* attr = OMAttr(addr);
    if (attr == nullptr) return nullptr;
    const uint8_t physic = attr->Decl->Physic;
    if (attr->IsSingleOuterRef() && PhysicMultiplicity(physic) == 0 && PhysicComplexity(physic) == 0) return addr->Clone();
    return nullptr;
  }
  // The leading steps of relation role 2 are passed over; the first other step is the reference.
  int32_t first = 1;
  while (first <= addr->StepCount()) {
    TOMAttrAddr step_addr;
    step_addr.IDT = addr->IDT;
    for (int32_t i = 1; i < first; ++i) step_addr.Steps.push_back(addr->Step(i));
    step_addr.IDA = addr->Step(first).IDA;
    TOMAttr* attr = OMAttr(&step_addr);
    if (attr == nullptr || !attr->IsRelationRole2()) break;
    ++first;
  }
  if (first > addr->StepCount()) return nullptr;
  auto result = TOMAttrAddr::CreateFor(addr->IDT, addr->Step(first).IDA, addr->Step(first).Elem);
  for (int32_t i = 1; i < first; ++i) result->Steps.push_back(addr->Step(i));
  return result;
}

// SetAttrAddr comes back here through AttributeChanged and DataSourceChanged. The equality test
// ends that recursion as soon as retargeting yields the address already set.
void TDPAttr::RetargetAttr() {
  if (DataSource() == nullptr || !IsValidAddr(AttrAddr()) || !IsValidAddr(DataSource()->ClassAddr())) return;
  std::unique_ptr<TOMAttrAddr> retargeted = RetargetAttrAddr(*AttrAddr(), *DataSource()->ClassAddr());
  if (retargeted != nullptr && !CustomValuesEqual(retargeted.get(), AttrAddr())) SetAttrAddr(std::move(retargeted));
}

// A route fits when the source's class is the class of its first step or a descendant of it. If
// either class cannot be found, the route counts as unfit and is reset with a log entry. Empty
// routes are passed over, and nothing is checked while there is no source or no valid attribute.
// Both routes are judged separately, so one may survive the other.
void TDPAttr::CheckSelectOptions() {
  if ((select_options_ == nullptr && select_direct_options_ == nullptr) || !IsValidAddr(AttrAddr()) ||
      DataSource() == nullptr)
    return;
  TOMType* source_type = IsValidAddr(DataSource()->ClassAddr()) ? OMGlobal()->TypeByAddr(*DataSource()->ClassAddr()) : nullptr;
  for (std::unique_ptr<TSettingOptions>* set : {&select_options_, &select_direct_options_}) {
    if (*set == nullptr || (*set)->Count() == 0) continue;
    const TOMAttrAddr* first = (*set)->GetOption(0)->AttrAddr();
    TOMType* first_type = IsValidAddr(first) ? OMGlobal()->TypeByID(first->IDT) : nullptr;
    if (first_type != nullptr && source_type != nullptr && source_type->Decl->ISA(first_type->Decl)) continue;
    AttrPartLog().WriteFmt("Внимание! Ошибка в настройке выбора атрибута \"%s\". Настройка сброшена!",
                           AttrAddr()->AsText());
    set->reset();
  }
}

// --- the value ---

std::unique_ptr<TAtomVal> TDPAttr::CreateValue() {
  TOMAttr* attr = OMAttr(AttrAddr());
  if (attr == nullptr || attr->ValueType == nullptr) return nullptr;
  // The atom follows the functional's result rather than the attribute, in agreement with the
  // ValueClass that AttributeChanged sets.
  const TType* type = ShownType(attr, OutFunc());
  if (type == nullptr || type->AtomClass == nullptr) return nullptr;
  return std::make_unique<TAtomVal>(type->AtomClass->Create());
}

// Reads again only after the source's SelectionVersion has moved, so repeated calls for the same
// selection leave the value as it is. Without a source the test is skipped and the value is
// cleared on every call.
void TDPAttr::RefreshValue() {
  TClDataSource* source = DataSource();
  const int32_t counter = source != nullptr ? source->SelectionVersion : 0;
  if (source != nullptr && counter == read_counter_) return;
  read_counter_ = counter;
  TAtomVal* value = Value();
  if (value == nullptr) return;
  if (source == nullptr) {
    if (value->Atom() != nullptr) value->Atom()->Clear();
    return;
  }
  if (CurrentRow()) {
    source->ReadColumnValue(*context_, *value);
    // The copy is the baseline against which ApplyValue detects a change. Reading another row of a
    // list does not touch it.
    last_read_value_ = value->Atom() != nullptr ? value->Atom()->Clone() : nullptr;
  } else {
    source->ReadColumnValueAt(*context_, Row(), *value);
  }
}

bool TDPAttr::CanModify() {
  TClDataSource* source = DataSource();
  if (!IsValidAddr(AttrAddr()) || source == nullptr || context_->Index == 0) return false;
  return source->Selection().CanEdit(*context_);
}

void TDPAttr::ApplyIfAuto() {
  if (auto_apply_ && DataSource() != nullptr && DataSource()->IsModifying()) DataSource()->EndModify(true, false);
}

// Stores what was typed, or turns it into a choice of object. In direct editing an unchanged value
// returns at once. In reference mode an unchanged non-empty text returns too, but an empty one
// goes on, because emptiness must either open the choice or clear the reference. A non-empty
// changed text starts a search for it; an empty text opens the full choice when the reference must
// be filled, and otherwise clears it.
void TDPAttr::ApplyValue() {
  TLongJob job(kApplyJobId, "Установка значения", 2, 0, 0);
  TAtomVal* value = Value();
  const TAtomValue* atom = value != nullptr ? value->Atom() : nullptr;
  // Compare gives 1 for equal values, so any other answer is a change. With no baseline or no atom
  // the value also counts as changed.
  const bool changed = last_read_value_ == nullptr || atom == nullptr || TAtomValue::Compare(atom, last_read_value_.get()) != 1;
  // Stays true when the source has no option for the reference, so that an empty text then opens
  // the choice instead of clearing.
  bool must_init = true;
  if (IsRefEditMode() && DataSource() != nullptr) {
    // The client half's options may not know their class yet: looked up by address alone.
    const TDSAttrOptions& options = DataSource()->AttrOptions();
    for (int i = 0; i < options.Count(); ++i)
      if (IsValidAddr(options.Item(i)->AttrAddr()) && CustomValuesEqual(options.Item(i)->AttrAddr(), edit_ref_addr_.get())) {
        must_init = options.Item(i)->MustInit();
        break;
      }
  }
  const bool empty = TAtomValue::IsEmpty(atom);
  if ((!IsRefEditMode() || !empty) && !changed) return;
  TDPCustomText::ApplyValue();
  if (IsRefEditMode()) {
    if (!empty || must_init) {
      std::unique_ptr<TAtomValue> typed = atom != nullptr ? atom->Clone() : nullptr;
      StartSelection(*edit_ref_addr_, AnchorControl, typed.get());
      // Abort leaves by exception and must not return, since ClearValue below would wipe the
      // reference while the choice is open. It also keeps the caller from carrying on as if a
      // value had been stored; the chosen object arrives later in SelectionDone.
      Abort();
    }
    ClearValue();
    return;
  }
  TClDataSource* source = DataSource();
  if (source == nullptr || atom == nullptr) return;
  source->SetColumnValue(*context_, TCellHolder(AtomValueToCell(atom)), direct_edit_, false);
  if (!direct_edit_) {
    // With AutoApply this ends the modification, so the refresh on the next line is skipped.
    // Without it the source is still modifying and is refreshed to show the new value.
    ApplyIfAuto();
    if (source->IsModifying()) source->Refresh();
  } else if (OwnerField != nullptr && Session != nullptr && Session->GetDSGroup() != nullptr) {
    TDSClGroup* group = Session->GetDSGroup();
    // A direct change bypasses the modification, so all sources of the owning field are refreshed
    // through the session's group. Without a field or a group, only this source is refreshed.
    std::unique_ptr<TDSList> sources = OwnerField->GetDataSources(false);
    if (group != nullptr) group->RefreshSources(sources.get(), true);
  } else {
    source->Refresh();
  }
}

// --- choosing a reference ---

void TDPAttr::RunSelect(TObject* sender) {
  // In design mode the same action sets up the selection route instead of choosing an object.
  // Without a plugin it does nothing.
  if (Session != nullptr && Session->DesignMode()) {
    if (TDPAttrPlugin* plugin = TDPAttrPlugin::Current()) plugin->ConfigureSelection(*this);
    return;
  }
  // The forms of the choice open beside the control that invoked the action: the action's target
  // lasts only while it runs, and the forms open later.
  TObject* invoker = sender == select_action_ ? select_action_->Target() : sender;
  if (IsValidAddr(edit_ref_addr_.get())) StartSelection(*edit_ref_addr_, dynamic_cast<TComponent*>(invoker), nullptr);
}

// Opens the choice of an object for ref_addr; a non-empty typed value makes it a search. Only one
// choice may run at a time, and selection_ marks it. A source that is not yet modifying is put
// into modification first, so the result can be written when it comes. The call returns before the
// choice is made: SelectionDone finishes the action, whereas an exception here finishes it with
// false.
void TDPAttr::StartSelection(const TOMAttrAddr& ref_addr, TComponent* anchor, const TAtomValue* typed) {
  ActionStarted(select_action_);
  try {
    if (selection_ != nullptr) RaiseError("Процесс выбора уже запущен");
    TClDataSource* source = DataSource();
    if (source == nullptr) RaiseError("Источник данных не назначен");
    if (!source->IsModifying()) source->BeginModify(static_cast<uint8_t>(dmtEdit), nullptr);
    const bool search = !TAtomValue::IsEmpty(typed);
    if (Session == nullptr) RaiseError("Сессия не назначена");
    TClientSetting* setting = Session->NewClientSetting();
    selection_ = setting;
    // Has Notification called when the setting is destroyed elsewhere, so that selection_ does not
    // keep pointing at it and block the next choice.
    setting->FreeNotification(this);
    setting->SetSource(source);
    setting->SetRefAttr(ref_addr.Clone());
    setting->Anchor = anchor;
    // Without typed text the whole route is walked. A search uses the direct options when they
    // exist, and otherwise only the first step: from a route of three steps, option 0 alone is
    // cloned. With neither set, the setting gets no options.
    if (!search) {
      setting->SetOptions(TSettingOptions::Clone(select_options_.get()));
    } else if (select_direct_options_ != nullptr) {
      setting->SetOptions(TSettingOptions::Clone(select_direct_options_.get()));
    } else if (select_options_ != nullptr && select_options_->Count() > 0) {
      auto first = std::make_unique<TSettingOptions>();
      first->AddOption(TSettingOption::Clone(select_options_->GetOption(0)));
      setting->SetOptions(std::move(first));
    }
    // Connected before Start, so that a result given during Start is not lost.
    GetConnections()->Connect(&setting->FinishedSignal(), SignalMethod<&TDPAttr::SelectionDone>(this));
    if (search) {
      // The attribute the text is compared with: the last one of AttrAddr, in its own class.
      const std::vector<TAttrPathItem> items = AttrPathItems(*AttrAddr());
      const TAttrPathItem& last = items.back();
      std::unique_ptr<TOMAttrAddr> search_attr =
          last.Type != nullptr ? TOMAttrAddr::CreateFor(last.Type->IDT, AttrAddr()->IDA, AttrAddr()->Elem) : nullptr;
      setting->Start(search_attr.get(), typed);
    } else {
      setting->Start(nullptr, nullptr);
    }
  } catch (...) {
    ActionFinished(select_action_, false);
    throw;
  }
}

void TDPAttr::SelectionDone(TObject*, intptr_t param) {
  const auto* result = reinterpret_cast<const TSettingResult*>(param);
  // Releases the choice on every way out of this method, exceptions included, so that another one
  // can start. The setting is still sending the signal being handled here, so it must not be
  // deleted on the spot; the application is asked to free it later. selection_ is cleared first,
  // which leaves Notification nothing to match.
  struct TRelease {
    TDPAttr& part;
    ~TRelease() {
      TClientSetting* setting = part.selection_;
      part.selection_ = nullptr;
      if (setting == nullptr) return;
      if (auto* app = dynamic_cast<TClientApplication*>(part.Session != nullptr ? part.Session->Application : nullptr)) {
        app->DeferFree(setting);
      } else if (part.Session != nullptr) {
        // Outside a client application the session's loop is the caller's: freed at once after the
        // signal returns is not possible here, so the session keeps it until it goes.
      }
    }
  } release{*this};
  TClDataSource* source = DataSource();
  if (direct_edit_ && (source == nullptr || !source->IsModifying())) RaiseError("Прямой сеттинг пока не реализован");
  TLongJob job(kSelectJobId, "Выбор объекта", 1, 0, 0);
  try {
    // A nil result writes nothing, and the action still finishes with true.
    if (result != nullptr && source != nullptr) {
      // The choice may name the reference it filled; the part's own reference is used when it does
      // not. The value goes in by address, not through the context, because the context's
      // attribute is usually the one shown and not the reference.
      const TOMAttrAddr* attr = IsValidAddr(result->RefAttr) ? result->RefAttr : edit_ref_addr_.get();
      if (attr != nullptr) {
        source->SetValue(*attr, TCellHolder(AtomValueToCell(result->Object->HeldDataAddr())), false, 0);
        if (auto_apply_) {
          ApplyIfAuto();
        } else {
          source->Refresh();
        }
      }
    }
  } catch (...) {
    ActionFinished(select_action_, false);
    throw;
  }
  ActionFinished(select_action_, true);
}

// Clears the reference in reference mode, otherwise the attribute itself; clearing the reference
// is what empties an attribute read through it. A modification is opened if none is running. With
// AutoApply the modification is ended afterwards even if it was open before the call, so other
// pending changes in it end with it.
void TDPAttr::ClearValue() {
  TClDataSource* source = DataSource();
  if (direct_edit_ && (source == nullptr || !source->IsModifying())) RaiseError("Прямая очистка пока не реализована");
  TLongJob job(kClearJobId, "Очистка значения", 2, 0, 0);
  const TOMAttrAddr* target = IsRefEditMode() ? edit_ref_addr_.get() : AttrAddr();
  if (!IsValidAddr(target) || source == nullptr) return;
  if (!source->IsModifying()) source->BeginModify(static_cast<uint8_t>(dmtEdit), nullptr);
  source->ClearValue(*target);
  if (auto_apply_) {
    source->EndModify(true, false);
  } else {
    source->Refresh();
  }
}

void TDPAttr::Recalculate(const TOMAttrAddr& addr) {
  TClDataSource* source = DataSource();
  if (source == nullptr) return;
  TLongJob job(kRecalcJobId, "Пересчет", 2, 0, 0);
  // An open modification is ended before the source recalculates, so the recalculation does not
  // run in the middle of an edit. The whole group is reloaded afterwards, because its other
  // sources may show values that depend on the recalculated one.
  if (source->IsModifying()) source->EndModify(true, false);
  source->Recalc(ListMode() ? 2 : 1, addr);
  if (auto* group = source->GetGroup()) group->ReloadAll();
}

// Reached through the FreeNotification made in StartSelection. Forgetting the setting here keeps
// the destructor from deleting it a second time.
void TDPAttr::Notification(TComponent* component, TComponentOperation operation) {
  TDPCustomText::Notification(component, operation);
  if (operation == opRemove && component == selection_) selection_ = nullptr;
}

// --- texts ---

void TDPAttr::GetAddressText(std::string& text) { text = IsValidAddr(AttrAddr()) ? GetEntityCaption(AttrAddr()) : std::string(); }

void TDPAttr::GetTargetCaption(std::string& text) {
  std::string path;
  if (IsValidAddr(AttrAddr()))
    for (const TAttrPathItem& item : AttrPathItems(*AttrAddr())) {
      if (!path.empty()) path += ".";
      path += item.Attr != nullptr ? item.Attr->Name : std::string();
    }
  text = Format("Атрибут \"%s\"", path);
}

void TDPAttr::GetTemplate(std::string& text) {
  text.clear();
  TOMAttr* attr = OMAttr(AttrAddr());
  if (attr == nullptr) return;
  attr->InputTemplate(text);
  // Without a functional the attribute's template is right as it stands, so the type checks below
  // are not needed.
  if (OutFunc() == 0 || text.empty() || MDecl() == nullptr) return;
  // The attribute's template fits the functional's result only when it is of the result's kind.
  TType* result = nullptr;
  try {
    result = ShownType(attr, OutFunc());
  } catch (const std::exception&) {
    result = nullptr;
  }
  const TTypes& types = *MDecl()->Types;
  auto is_a = [result](TType* type) { return result != nullptr && type != nullptr && result->ISA(type); };
  int32_t kind = 0;
  try {
    kind = TemplateKind(text);
  } catch (const Exception&) {
    return;  // a template that does not parse is the field's to report
  }
  // A template of kind 2 is kept for a numeric result and one of kind 3 for a date, time or event;
  // other kinds pass unchecked. For example, a date attribute whose functional returns a number
  // has a template of kind 3, the number is none of the three types, and the text is cleared. An
  // unknown result type clears kinds 2 and 3 as well.
  switch (kind) {
    case 2:
      if (!is_a(types.NumericRoot())) text.clear();
      break;
    case 3:
      if (!is_a(types.DateType()) && !is_a(types.TimeType()) && !is_a(types.EventType())) text.clear();
      break;
    default:
      break;
  }
}

// --- the data source ---

void TDPAttr::DataSourceChanged(TClDataSource* old_source) {
  TDPCustomText::DataSourceChanged(old_source);
  // Retargeting comes first, because the options are checked and the signals connected for the
  // attribute that results. It can re-enter this method through SetAttrAddr.
  RetargetAttr();
  CheckSelectOptions();
  // The old source still holds the bare pointer to the filter, so it must let go before reset()
  // destroys the object. A filter therefore never passes to another source or attribute.
  if (filter_ != nullptr) {
    if (old_source != nullptr) old_source->RemoveFilter(filter_.get());
    filter_.reset();
  }
  if (TSignalConnections* connections = GetConnections()) {
    // This method also runs for an unchanged source, so the handlers are disconnected first;
    // otherwise each run would add another connection and every signal would be handled several
    // times.
    connections->DisconnectMethod(SignalMethod<&TDPAttr::HandleSelectionChanged>(this));
    connections->DisconnectMethod(SignalMethod<&TDPAttr::HandleRequiredField>(this));
    if (TClDataSource* source = DataSource()) {
      connections->Connect(&source->OnSelectionChanged(), SignalMethod<&TDPAttr::HandleSelectionChanged>(this));
      connections->Connect(&source->OnRequiredMissing(), SignalMethod<&TDPAttr::HandleRequiredField>(this));
    }
  }
  SetDefaultAction();
  UpdateActions();
  if (IsValidAddr(AttrAddr())) context_->SetSource(DataSource());
}

void TDPAttr::HandleSelectionChanged(TObject*, intptr_t) { DoChanged(); }

void TDPAttr::HandleRequiredField(TObject*, intptr_t param) {
  const auto* addr = reinterpret_cast<const TOMAttrAddr*>(param);
  // In reference mode the missing value is reported for the reference, not for the attribute shown
  // through it, so that is the address to compare with.
  const TOMAttrAddr* own = IsRefEditMode() ? edit_ref_addr_.get() : AttrAddr();
  if (addr != nullptr && own != nullptr && CustomValuesEqual(addr, own)) RequestEdit();
}

void TDPAttr::Activate() {
  context_->SetSource(DataSource());
  context_->SetKind(ListMode() ? 1 : 0);
}

// Does at once what the setters left out while loading. The functional is normalized straight in
// the context, as AttributeChanged follows anyway. A stored reference is kept, and one is derived
// only when there is none. UpdateEditAddress runs again at the end because AttributeChanged called
// it before that reference was known.
void TDPAttr::Initialize() {
  const int32_t normalized = NormalizedOutFunc(OutFunc());
  if (normalized != OutFunc()) context_->SetOutFunc(normalized);
  AttributeChanged();
  UpdateActions();
  SetDefaultAction();
  if (edit_ref_addr_ == nullptr) edit_ref_addr_ = DeriveEditRefAddr();
  UpdateEditAddress();
}

void TDPAttr::EditModeChanged() {
  UpdateActions();
  UpdateEditAddress();
  SetDefaultAction();
}

void TDPAttr::DoChanged() {
  UpdateActions();
  TDPCustomText::DoChanged();
}

void TDPAttr::UpdateActions() {
  const bool run = Session != nullptr && Session->RunMode();
  const bool design = Session != nullptr && Session->DesignMode();
  const bool editable = IsEditable();
  // Also shown in design mode, where RunSelect uses it to set up the route.
  select_action_->SetVisible((editable || design) && IsRefEditMode());
  clear_action_->SetVisible(run && editable);
  calc_action_->SetVisible(run && editable);
  calc_ref_action_->SetVisible(IsValidAddr(edit_ref_addr_.get()) && run);
  TOMAttr* attr = OMAttr(AttrAddr());
  TType* date_type = MDecl() != nullptr ? MDecl()->Types->FindByName("Дата") : nullptr;
  if (attr != nullptr && Session != nullptr && attr->ValueType != nullptr && date_type != nullptr &&
      attr->ValueType->Decl->ISA(date_type)) {
    // In design mode the date action can be seen but not used. It needs an attribute whose own
    // value type is "Дата" or a descendant; the functional's result is not considered.
    select_date_action_->SetVisible(design || editable);
    select_date_action_->SetEnabled(run && editable);
  } else {
    select_date_action_->SetVisible(false);
  }
}

// --- sorting, searching, filtering ---

bool TDPAttr::IsSorted() {
  TClDataSource* source = DataSource();
  return source != nullptr && IsValidAddr(AttrAddr()) && CustomValuesEqual(source->Selection().ListSortAttr(), AttrAddr());
}

// Only an attribute of the listed class itself can sort, not one reached through steps. The source
// must either allow dynamic sorting or list this attribute as allowed.
bool TDPAttr::CanSort() {
  TClDataSource* source = DataSource();
  if (source == nullptr || !IsValidAddr(AttrAddr()) || AttrAddr()->StepCount() > 0) return false;
  const TDSSortingProps& props = source->SortingProps();
  const int index = props.IndexOf(*AttrAddr());
  return props.AllowDynamic() || (index >= 0 && props.Attr(index)->Allowed());
}

void TDPAttr::Sort(bool apply) {
  if (!apply || IsSorted()) return;
  TClDataSource* source = DataSource();
  if (source == nullptr) return;
  // A copy, because setting the new attribute replaces the one the source holds. If the refresh
  // fails, the copy is put back and the error passed on, so the source keeps its former sorting.
  std::unique_ptr<TOMAttrAddr> previous = CopyOf(source->SortingAttr());
  source->SetSortingAttr(AttrAddr()->Clone());
  try {
    source->Refresh();
  } catch (...) {
    source->SetSortingAttr(std::move(previous));
    throw;
  }
}

bool TDPAttr::CanSearch() { return DataSource() != nullptr && !DataSource()->IsModifying(); }

// An empty text removes the filter and shows everything. A text without "*" is handed to the
// source's own search and leaves an existing filter in place. With "*" the list is filtered, and
// the answer tells whether any object remains: "abc" searches, "abc*" filters.
bool TDPAttr::Search(const std::string& text) {
  TClDataSource* source = DataSource();
  if (source == nullptr || !IsValidAddr(AttrAddr())) return false;
  if (text.empty()) {
    RemoveFilter();
    source->Refresh();
    return true;
  }
  if (text.find('*') == std::string::npos) return source->Search(*AttrAddr(), text);
  FilterBy(text);
  return source->HasObjects();
}

// Needs a data source, which Search has already checked. The type test comes before anything is
// built, so a refused attribute leaves the present filter as it was. The test looks at the
// attribute's own value type, which must be a string or descend from it.
void TDPAttr::FilterBy(const std::string& text) {
  TClDataSource* source = DataSource();
  TOMAttr* attr = OMAttr(AttrAddr());
  TType* string_type = MDecl() != nullptr ? MDecl()->Types->FindByName("строка") : nullptr;
  if (attr == nullptr || attr->ValueType == nullptr || string_type == nullptr || !attr->ValueType->Decl->ISA(string_type))
    RaiseError("Фильтрация возможна только в текстовых полях");
  // The tree itself: the attribute, ">=" and the text as a string constant, never parsed.
  auto filter = std::make_unique<TDSFilter>();
  filter->SetClassAddr(CopyOf<TOMTypeAddr>(source->ClassAddr()));
  auto root = filter->NewItem();
  root->IsOperator = true;
  root->Op = filter->FindOperator(">=");
  auto left = filter->NewItem();
  auto* operand = static_cast<TDataFormulaItem*>(left.get());
  operand->SetAddr(AttrAddr()->Clone());
  operand->AtomClass = attr->ValueType->Decl->AtomClass;
  auto right = filter->NewItem();
  auto* constant = static_cast<TDataFormulaItem*>(right.get());
  constant->SetValue(TAtomString::CreateFrom(text));
  constant->AtomClass = TAtomString::Class();
  root->SetLeft(std::move(left));
  root->SetRight(std::move(right));
  filter->SetRoot(std::move(root));
  // The source knows the filter by its pointer, so a second search must keep the same object. The
  // new tree is carried into it as a record, and the temporary filter is discarded.
  if (filter_ != nullptr) {
    // The entry stays; its formula is replaced.
    TCellHolder record(filter->SaveToRecord());
    filter_->LoadFromRecord(record.get());
    source->UpdateFilter(filter_.get());
  } else {
    filter_ = std::move(filter);
    source->AddFilter(filter_.get());
  }
  source->Refresh();
}

// Does not refresh the source: the destructor also comes this way, and Search and ClearFilter
// refresh by themselves.
void TDPAttr::RemoveFilter() {
  if (filter_ == nullptr) return;
  if (DataSource() != nullptr) DataSource()->RemoveFilter(filter_.get());
  filter_.reset();
}

void TDPAttr::ClearFilter() {
  if (!HasFilter()) return;
  RemoveFilter();
  if (DataSource() != nullptr) DataSource()->Refresh();
}

// --- the stored record ---

void TDPAttr::SaveToMaker(TObjMaker& maker) {
  TDPCustomText::SaveToMaker(maker);
  PutAddrValue(maker, kAttrAddrValue, AttrAddr());
  PutAddrValue(maker, kEditRefAddrValue, edit_ref_addr_.get());
  if (select_options_ != nullptr) TComponentSaver::WriteNamedValue(maker, kSelectOptionsValue, select_options_->SaveToBlob());
  if (select_direct_options_ != nullptr)
    TComponentSaver::WriteNamedValue(maker, kSelectDirectOptionsValue, select_direct_options_->SaveToBlob());
  if (context_->OutFuncNearParam() != nullptr)
    TComponentSaver::WriteNamedValue(maker, kNearParamValue, TCustomValue::ToCell(context_->OutFuncNearParam()).release());
  if (context_->OutFuncFarParam() != nullptr)
    TComponentSaver::WriteNamedValue(maker, kFarParamValue, TCustomValue::ToCell(context_->OutFuncFarParam()).release());
}

// The order matters if the setters run outside loading. SetAttrAddr then derives a reference,
// which the stored one must replace, and SetEditRefAddr can drop the selection route, so the
// routes are read after both addresses.
void TDPAttr::LoadFromMaker(TObjMaker& maker) {
  TDPCustomText::LoadFromMaker(maker);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kAttrAddrValue)) SetAttrAddr(ValueFromCellAs<TOMAttrAddr>(cell));
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kEditRefAddrValue))
    SetEditRefAddr(ValueFromCellAs<TOMAttrAddr>(cell));
  for (auto [name, set] : {std::pair{kSelectOptionsValue, &select_options_},
                           std::pair{kSelectDirectOptionsValue, &select_direct_options_}}) {
    PCell blob = TComponentSaver::ReadNamedValue(maker, name);
    if (blob == nullptr) continue;
    try {
      auto options = std::make_unique<TSettingOptions>();
      options->LoadFromBlob(blob);
      *set = std::move(options);
    } catch (const std::exception&) {
      // A damaged route is dropped; the rest of the record still loads.
    }
  }
  // SaveToMaker writes no value of this name, but a record that has one decides the edit method: 0
  // gives direct editing, any other number find-and-select.
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kCanSelectRefValue))
    SetEditMethod(CellToInt(cell) != 0 ? dpaeFindAndSelect : dpaeDirect);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kNearParamValue))
    context_->SetOutFuncNearParam(ValueFromCellAs<TOMValue>(cell));
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, kFarParamValue))
    context_->SetOutFuncFarParam(ValueFromCellAs<TOMValue>(cell));
}

TClass TDPAttr::GetPropPanelClass(TClass) { return TDPAttrPropPanel::StaticClass(); }

// --- the designer's page ---

TDPAttrPropPanel::TDPAttrPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  // The inherited box gives way to two of the page's own, since editing and choosing are allowed
  // separately here.
  EditBox()->SetVisible(false);
  TLayoutScope scope;
  // Below the inherited box, in the page's own column.
  SetCurrentLayout(OwnLayout());
  allow_edit_box_ = CreateCheckBox("Разрешить редакцию значения", nullptr);
  allow_select_box_ = CreateCheckBox("Разрешить выбор объекта", nullptr);
  attr_field_ = CreateDataField("view", "Атрибут", 0, [this](TObject*) { ChooseAttr(); });
  attr_field_->SetOption(poReadOnly, true);
  ref_field_ = CreateDataField("view", "Редактируемая ссылка", 0, [this](TObject*) { ChooseRef(); });
  ref_field_->SetOption(poReadOnly, true);
  auto_apply_box_ = CreateCheckBox("Автоприменение модификации после завершения редакции", nullptr);
  direct_edit_box_ = CreateCheckBox("Прямое изменение значения без режима модификации", nullptr);
  CreateGroupBox("Функция", 1);
  // filling_ is set while code fills the box or selects in it, so that only a change by the user
  // clears the parameter texts.
  func_box_ = CreateComboBox("", 4, [this](TObject*) {
    if (!filling_) UpdateParams(true);
  });
  near_edit_ = CreateEdit("Ближний параметр", 0);
  far_edit_ = CreateEdit("Дальний параметр", 0);
  UpdateParams(false);
}

// Raises an error when there is no class, so neither choice opens without one. The reference
// returned points into the data source and is good only as long as its class address stays.
const TOMTypeAddr& TDPAttrPropPanel::SourceClass() const {
  TDPAttr* part = Part();
  TClDataSource* source = part != nullptr ? part->DataSource() : nullptr;
  if (source == nullptr || !IsValidAddr(source->ClassAddr())) RaiseError("В источнике данных не назначен класс");
  return *source->ClassAddr();
}

void TDPAttrPropPanel::SetEditedAttr(std::unique_ptr<TOMAttrAddr> attr) {
  attr_addr_ = std::move(attr);
  attr_field_->Text()->SetText(IsValidAddr(attr_addr_.get()) ? GetEntityCaption(attr_addr_.get()) : std::string());
}

void TDPAttrPropPanel::SetEditedRef(std::unique_ptr<TOMAttrAddr> ref) {
  ref_addr_ = std::move(ref);
  ref_field_->Text()->SetText(IsValidAddr(ref_addr_.get()) ? GetEntityCaption(ref_addr_.get()) : std::string());
}

void TDPAttrPropPanel::ChooseAttr() {
  std::unique_ptr<TOMAttrAddr> chosen = ChooseAttribute(attr_field_, SourceClass());
  if (chosen == nullptr) return;
  // The reference such an attribute edits, as the value source itself derives it.
  std::unique_ptr<TDPAttr> probe = TDPAttr::CreateFor(chosen->Clone());
  // The probe took a clone, so the address can be moved now. Only the page's copies change here;
  // the edited part keeps its settings until ApplyChanges.
  SetEditedAttr(std::move(chosen));
  SetEditedRef(CopyOf(probe->EditRefAddr()));
  // The former functional need not suit the new attribute, so the list is rebuilt, "[Нет функции]"
  // selected and the parameter texts cleared.
  FillFuncs();
  func_box_->SelectByData(0);
  UpdateParams(true);
}

void TDPAttrPropPanel::ChooseRef() {
  // Only references are offered.
  std::unique_ptr<TOMAttrAddr> chosen = ChooseAttribute(ref_field_, SourceClass(), 0x8D1D0);
  if (chosen != nullptr) SetEditedRef(std::move(chosen));
}

void TDPAttrPropPanel::FillFuncs() { FillOutFuncCombo(*func_box_, OMAttr(attr_addr_.get()), Part(), &filling_); }

void FillOutFuncCombo(TQXComboBox& box, TOMAttr* attr, const TCustomDataPart* part, bool* filling) {
  // Lowers the flag on every return, the early one included. It sets false and does not restore
  // the earlier value, so a caller that needs the flag afterwards must raise it again, as
  // LoadValues does.
  struct TRestore {
    bool* flag;
    ~TRestore() {
      if (flag != nullptr) *flag = false;
    }
  } restore{filling};
  if (filling != nullptr) *filling = true;
  box.Clear();
  box.AddItem("[Нет функции]", "", 0);
  TMetaConstructor* constructor = GetMetaConstructor();
  if (attr == nullptr || constructor == nullptr || attr->ValueType == nullptr) return;
  for (TOutFuncDecl* decl : constructor->ApplicableOutFuncs(attr->Decl->Physic, attr->ValueType->Decl)) {
    // The result the functional gives for this attribute, as the owning field would show it; a
    // position whose class is not plugged in (or cannot tell its result) is not offered.
    TFieldValueInfo info;
    try {
      std::unique_ptr<TFunctional> func = FuncManager().CreateFunc(fkOutgoing, decl->RegIndex, 0, attr->Decl);
      const auto* outgoing = dynamic_cast<const TOutgoingFunc*>(func.get());
      if (outgoing == nullptr || outgoing->ResultType() == nullptr) continue;
      info.Physic = OutFuncFlagsToReadOptions(outgoing->ResultShapes());
      info.AtomClass = outgoing->ResultType()->AtomClass;
      info.ValueType = outgoing->ResultType();
    } catch (const std::exception&) {
      continue;
    }
    // Without a part every functional that can tell its result is offered; with one, only those
    // whose result the owning field accepts.
    if (part != nullptr && !part->AcceptsValue(info)) continue;
    box.AddItem(decl->Caption, "", decl->RegIndex);
  }
}

namespace {

// The type of a functional's near (far false) or far parameter when it is a plain value that a
// text can give; nil otherwise.
TType* TypedParamType(const TOutgoingFunc& func, bool far) {
  const TOutFuncDecl* decl = func.OutDecl();
  if (decl == nullptr || (far ? decl->FarParam : decl->NearParam) == 0) return nullptr;
  TOutParamInfo info;
  try {
    if (far) {
      func.FarParamInfo(0, info);
    } else {
      func.ParamInfo(0, false, info);
    }
  } catch (const std::exception&) {
    return nullptr;
  }
  constexpr uint8_t kPlainValue = 0x80 | 0x20 | 0x08;
  // All three bits must be present: the mask is 0xA8, so shapes 0xAC pass, while 0xA0 fails for
  // want of 0x08. An explicit type is preferred to the type number, and a number of 0 or less
  // gives nil.
  if ((info.Shapes & kPlainValue) != kPlainValue) return nullptr;
  if (info.ParamType != nullptr) return info.ParamType;
  return MDecl() != nullptr && info.IDT > 0 ? MDecl()->Types->ByID(info.IDT) : nullptr;
}

}  // namespace

// Shows a parameter field only when the functional takes a plain value there. Both types are set
// to nil first, so no functional, no attribute or a failed creation hides both fields. The types
// go back to the caller, which needs them to turn the texts into values with OutFuncParamValue.
void UpdateOutFuncParamFields(TOMAttr* attr, int32_t out_func, TQXEdit& near_edit, TQXEdit& far_edit, bool clear_texts,
                              TType*& near_type, TType*& far_type) {
  near_type = nullptr;
  far_type = nullptr;
  std::unique_ptr<TFunctional> func;
  if (out_func != 0 && attr != nullptr) {
    try {
      func = FuncManager().CreateFunc(fkOutgoing, out_func, 0, attr->Decl);
    } catch (const std::exception&) {
      func.reset();
    }
  }
  const auto* outgoing = dynamic_cast<const TOutgoingFunc*>(func.get());
  const TOutFuncDecl* decl = outgoing != nullptr ? outgoing->OutDecl() : nullptr;
  if (outgoing != nullptr) {
    near_type = TypedParamType(*outgoing, false);
    far_type = TypedParamType(*outgoing, true);
  }
  struct TParam {
    TQXEdit* edit;
    TType* type;
    std::string name;
  };
  for (const TParam& p : {TParam{&near_edit, near_type, decl != nullptr ? decl->NearCaption : std::string()},
                          TParam{&far_edit, far_type, decl != nullptr ? decl->FarCaption : std::string()}}) {
    TQXImagePanel* label = GetControlLabel(p.edit);
    if (p.type != nullptr && label != nullptr) label->Text()->SetText(Format("%s (%s)", p.name, p.type->Name));
    p.edit->SetVisible(p.type != nullptr);
    if (label != nullptr) label->SetVisible(p.type != nullptr);
    if (clear_texts) p.edit->Text()->SetText("");
  }
}

// Nil means that the parameter is not given. A hidden field has a nil type, so text left in it is
// ignored.
std::unique_ptr<TOMValue> OutFuncParamValue(TType* type, const std::string& text) {
  if (type == nullptr || text.empty()) return nullptr;
  auto value = std::make_unique<TOMValue>(type->IDT, 0);
  value->GetValue()->SetText(text);
  value->Pack();
  return value;
}

void TDPAttrPropPanel::UpdateParams(bool clear_texts) {
  const int32_t index = func_box_->SelectedItem() != nullptr ? static_cast<int32_t>(func_box_->GetSelectedData()) : 0;
  UpdateOutFuncParamFields(OMAttr(attr_addr_.get()), index, *near_edit_, *far_edit_, clear_texts, near_type_, far_type_);
}

// The two boxes together encode the edit method: direct ticks editing only, select ticks choosing
// only, and find-and-select ticks both. With editing always off neither is ticked, whatever the
// method is.
bool TDPAttrPropPanel::LoadValues() {
  TDPAttr* part = Part();
  if (part == nullptr) return true;
  const bool on = part->EditMode() != dpemAlwaysOff;
  allow_edit_box_->SetChecked(on && part->EditMethod() != dpaeSelect);
  allow_select_box_->SetVisible(IsValidAddr(part->EditRefAddr()));
  allow_select_box_->SetChecked(on && part->EditMethod() != dpaeDirect);
  SetEditedAttr(CopyOf(part->AttrAddr()));
  SetEditedRef(CopyOf(part->EditRefAddr()));
  ref_field_->SetVisible(ShowEditOptions());
  if (TQXImagePanel* label = GetControlLabel(ref_field_)) label->SetVisible(ShowEditOptions());
  auto_apply_box_->SetVisible(ShowEditOptions());
  auto_apply_box_->SetChecked(part->AutoApply());
  direct_edit_box_->SetVisible(ShowEditOptions());
  direct_edit_box_->SetChecked(part->DirectEdit());
  FillFuncs();
  // FillFuncs has lowered the flag, so it is raised again for this selection; otherwise the box's
  // handler could clear the parameter texts. A functional that is not in the list falls back to
  // "[Нет функции]".
  filling_ = true;
  if (func_box_->SelectByData(part->OutFunc()) == nullptr) func_box_->SelectByData(0);
  filling_ = false;
  // Settles the fields and their types first; the stored parameter texts are put in afterwards.
  UpdateParams(false);
  const TOMValue* near = part->Context().OutFuncNearParam();
  const TOMValue* far = part->Context().OutFuncFarParam();
  near_edit_->Text()->SetText(near != nullptr ? ValText(near->Value()) : std::string());
  far_edit_->Text()->SetText(far != nullptr ? ValText(far->Value()) : std::string());
  return true;
}

bool TDPAttrPropPanel::ApplyChanges() {
  TDPAttr* part = Part();
  if (part == nullptr) return true;
  // Read first: a text its type refuses leaves the value source as it was.
  std::unique_ptr<TOMValue> near = OutFuncParamValue(near_type_, near_edit_->Text()->Text());
  std::unique_ptr<TOMValue> far = OutFuncParamValue(far_type_, far_edit_->Text()->Text());
  const bool edit = allow_edit_box_->Checked();
  const bool select = allow_select_box_->Checked();
  if (!CustomValuesEqual(part->AttrAddr(), attr_addr_.get())) part->SetAttrAddr(CopyOf(attr_addr_.get()));
  part->SetAutoApply(auto_apply_box_->Checked());
  // With neither box ticked editing is switched off and the edit method keeps its last value.
  part->SetEditMode(edit || select ? dpemAuto : dpemAlwaysOff);
  if (edit && select) {
    part->SetEditMethod(dpaeFindAndSelect);
  } else if (edit) {
    part->SetEditMethod(dpaeDirect);
  } else if (select) {
    part->SetEditMethod(dpaeSelect);
  }
  part->SetOutFunc(func_box_->SelectedItem() != nullptr ? static_cast<int32_t>(func_box_->GetSelectedData()) : 0);
  part->Context().SetOutFuncNearParam(std::move(near));
  part->Context().SetOutFuncFarParam(std::move(far));
  // Must follow SetAttrAddr, which derives a reference of its own and would overwrite one set
  // earlier. The page's reference is written only if it differs from the one now in the part.
  if (!CustomValuesEqual(part->EditRefAddr(), ref_addr_.get())) part->SetEditRefAddr(CopyOf(ref_addr_.get()));
  part->SetDirectEdit(direct_edit_box_->Checked());
  return true;
}

// --- the designer's action ---

namespace {
TDPAttrPlugin* g_attr_plugin = nullptr;
}  // namespace

TDPAttrPlugin::TDPAttrPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Получаеть данных из атрибута");
  ref_setting_action_ = TDesignAction::CreateAction(
      this, 0,
      [this](TObject*) {
        auto* session = dynamic_cast<TClientSession*>(Application() != nullptr ? Application()->Session() : nullptr);
        if (TDPAttr* part = SelectedAttrPart(session)) ConfigureSelection(*part);
      },
      "ref16::::configure", "Сценарий выбора ссылки", "Сценарий выбора ссылки", "RefSettingAction", 1 << 2);
  g_attr_plugin = this;
}

TDPAttrPlugin::~TDPAttrPlugin() {
  Destroying();
  // The plugin made last is the current one, so destroying an earlier one must not clear the
  // pointer to it.
  if (g_attr_plugin == this) g_attr_plugin = nullptr;
}

TDPAttrPlugin* TDPAttrPlugin::Current() { return g_attr_plugin; }

void TDPAttrPlugin::SessionStarted() {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  if (session != nullptr) session->AddAction(ref_setting_action_);
}

// The page works on a clone of the route, or on default options when the part has no usable one,
// so cancelling changes nothing. The dialog is freed on every exit, and the page was created with
// it as owner.
void TDPAttrPlugin::ConfigureSelection(TDPAttr& part) {
  if (!IsValidAddr(part.EditRefAddr())) return;
  std::unique_ptr<TQXPropHostDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TQXPropHostDialog(nullptr));
  }
  dialog->SetName("TSettingDialog");
  TClientApplication* app = ClientApplication();
  dialog->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow());
  TSettingPropPanel* page = nullptr;
  {
    TLayoutScope scope;
    page = new TSettingPropPanel(dialog.get());
  }
  page->SetOptions(OptionsValid(part.SelectOptions()) ? TSettingOptions::Clone(part.SelectOptions())
                                                      : DefaultSettingOptions(*part.EditRefAddr()));
  page->SetAttrAddr(part.EditRefAddr()->Clone());
  dialog->SetPropPanel(page);
  if (!dialog->Execute()) return;
  part.SetSelectOptions(TSettingOptions::Clone(page->Options()));
  // The route's first step can supply the address being edited, so that address is worked out
  // again after the route changes.
  part.UpdateEditAddress();
}

// Looks only at the first selected item; nil when that is not a data field or its value does not
// come from an attribute.
TDPAttr* SelectedAttrPart(TClientSession* session) {
  TScenarioSelection* selection = session != nullptr ? session->Selection() : nullptr;
  if (selection == nullptr || selection->Count() == 0) return nullptr;
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(selection->GetItem(0));
  return field != nullptr ? dynamic_cast<TDPAttr*>(field->DataPart()) : nullptr;
}

// The action is offered only for a part that edits a reference, since ConfigureSelection has
// nothing to set up without one.
void TDPAttrActionMapper::MapActions() {
  TDPAttrPlugin* plugin = TDPAttrPlugin::Current();
  TDPAttr* part = SelectedAttrPart(Session);
  if (plugin != nullptr && part != nullptr && part->IsRefEditMode()) OfferAction(plugin->RefSettingAction());
}

void AttrPartInitialize() {
  RegisterDataPartClass<TDPAttr>();
  RegisterPluginClass<TDPAttrPlugin>();
  ActionMapperClasses()->RegisterClasses({TDPAttrActionMapper::StaticClass()});
}

}  // namespace qx
