/*
 * Carries a value between editors, properties and the components behind them. An edit ends in the
 * property's Changed, whose signal leads to the adapter's WriteProp and, in a selection of
 * several, also to the copy into the other components' properties. Read goes the other way,
 * through OnRead to the adapter's ReadProp. BuildPropList makes the adapters and moves their
 * properties into a list, after which freeing properties is what frees adapters. Much of the order
 * below exists because a handler may free the very objects that are calling it.
 */
#include "forms/design/prop_framework.h"

#include <algorithm>

#include "foundation/cells/errors.h"
#include "platform/sysutils.h"

namespace qx {

// --- TComPropEditor ---

TComPropEditor::~TComPropEditor() {
  // Leaves the property's editor list, so that a later NotifyEditors does not call a freed editor.
  if (prop_ != nullptr) prop_->UnbindEditor(this);
}

void TComPropEditor::PropChanged() {
  if (prop_ != nullptr) prop_->Changed();
}

bool TComPropEditor::IsPropEnabled() const { return prop_ != nullptr && prop_->Enabled(); }

// --- TComPropCustom ---

TComPropCustom::TChangedState::~TChangedState() { delete signal; }

TComPropCustom::TComPropCustom() : changed_(std::make_shared<TChangedState>()) {
  changed_->signal = new TSignal(nullptr);
}

TComPropCustom::~TComPropCustom() {
  if (OnDestroy) {
    // Moved to a local so that the function stays alive while it runs, even if the handler frees
    // the adapter. It runs while changed_ still exists, because PropDestroyed disconnects from
    // that signal.
    const TPropEvent on_destroy = std::move(OnDestroy);
    on_destroy(this);
  }
  for (TComPropEditor* editor : editors_) editor->prop_ = nullptr;
  editors_.clear();
  // An emission in progress ends on the signal; its frame holds the state, which frees it then.
  if (changed_->emitting > 0) changed_->orphaned = true;
}

void TComPropCustom::Name(const std::string& id, const std::string& caption, const std::string& image,
                          const std::string& category) {
  Id = id;
  if (!caption.empty()) Caption = caption;
  if (!image.empty()) Image = image;
  Category = category;
}

// Unlike Name, this copies an empty Caption or Image too, so the class's defaults do not show
// through. The value is not taken over; AssignFrom does that.
TComPropCustom* TComPropCustom::CreateCopy(const TComPropCustom& source) {
  TObject* made = ClassTypeOf(source)->Create(nullptr);
  auto* prop = dynamic_cast<TComPropCustom*>(made);
  if (prop == nullptr) {
    delete made;
    RaiseAlgorithmError("a property's class makes a property");
  }
  prop->Category = source.Category;
  prop->Id = source.Id;
  prop->Caption = source.Caption;
  prop->Image = source.Image;
  prop->AfterConstruction();
  return prop;
}

void TComPropCustom::SetEnabled(bool value) {
  if (value == enabled_) return;
  // Stored before the calls below, so that EnabledChanged and the editors already see the new
  // state. The refresh on enabling brings back the value in editors that blanked their control
  // while disabled.
  enabled_ = value;
  EnabledChanged();
  const std::vector<TComPropEditor*> editors = editors_;
  for (TComPropEditor* editor : editors) editor->UpdateEnabled();
  if (enabled_) NotifyEditors();
}

std::string TComPropCustom::GetDisplayCaption() const {
  if (Caption.empty() || Caption[0] != '%') return Caption;
  // With "%12  Width" the blank is at 3, the rest from 4 is " Width" and Trim gives "Width". A
  // percent sign further on, as in "50% wide", is no order key.
  const size_t blank = Caption.find(' ');
  if (blank == std::string::npos) return {};
  return Trim(Caption.substr(blank + 1));
}

void TComPropCustom::Changed() {
  // The local reference keeps the signal alive if a handler frees this property. The counter,
  // rather than a flag, allows for a handler that calls Changed again during the emission.
  const std::shared_ptr<TChangedState> state = changed_;
  ++state->emitting;
  try {
    state->signal->EmitTo(this, nullptr, 0);
  } catch (...) {
    --state->emitting;
    throw;
  }
  --state->emitting;
  // When orphaned, this property is gone: only the state is touched, and it goes with the frame.
}

void TComPropCustom::Read() {
  if (OnRead) OnRead(this);
}

void TComPropCustom::NotifyEditors() {
  // A refresh may bind or unbind editors, which would upset a walk over editors_ itself. Each one
  // is looked up again before its call, so an editor that has left meanwhile is skipped; one bound
  // meanwhile is not refreshed in this round.
  const std::vector<TComPropEditor*> editors = editors_;
  for (TComPropEditor* editor : editors)
    if (std::find(editors_.begin(), editors_.end(), editor) != editors_.end()) editor->UpdateFromProp();
}

void TComPropCustom::AssignAndNotify(const TComPropCustom& source) {
  AssignFrom(source);
  // Sends the new value on to the target's own adapter, which writes it to its component.
  Changed();
}

TListPropEditor* TComPropCustom::MakeListEditor() {
  TListPropEditor* editor = CreateListEditor();
  if (editor == nullptr) return nullptr;
  // Bound before the refresh, since the editor reaches the value through Prop.
  BindEditor(editor);
  editor->UpdateFromProp();
  return editor;
}

TTBPropEditor* TComPropCustom::MakeToolbarEditor() {
  TTBPropEditor* editor = CreateToolbarEditor();
  // Binding comes first: IsPropEnabled is false for an editor without a property.
  BindEditor(editor);
  editor->UpdateEnabled();
  return editor;
}

void TComPropCustom::BindEditor(TComPropEditor* editor) {
  // Keeps an editor in one property's list at most, and there once; binding it elsewhere takes it
  // out of the old list first.
  if (editor->prop_ == this) return;
  if (editor->prop_ != nullptr) editor->prop_->UnbindEditor(editor);
  editors_.push_back(editor);
  editor->prop_ = this;
}

void TComPropCustom::UnbindEditor(TComPropEditor* editor) {
  editors_.erase(std::remove(editors_.begin(), editors_.end(), editor), editors_.end());
  if (editor->prop_ == this) editor->prop_ = nullptr;
}

// --- TComPropAdapter ---

TComPropAdapter::TComPropAdapter() : connections_(TSignalConnections::CreateFor(this)) {}

TComPropAdapter::~TComPropAdapter() {
  // Tells PropDestroyed not to free the adapter a second time when the last property goes in the
  // loop below.
  destroying_ = true;
  if (OnDestroy) {
    const TPropEvent on_destroy = std::move(OnDestroy);
    on_destroy(this);
  }
  // Each property's OnDestroy takes it out of props_ while it goes.
  while (!props_.empty()) delete props_.back();
  // Released after the loop, because PropDestroyed still disconnects through it for each property.
  connections_.reset();
}

void TComPropAdapter::SetComponent(TObject* component) {
  component_ = component;
  if (component != nullptr) ComponentSet();
}

// Replaces whatever OnDestroy and OnRead the property had, so a property may be given to one
// adapter only.
void TComPropAdapter::AddProp(TComPropCustom* prop) {
  props_.push_back(prop);
  prop->OnDestroy = [this](TObject* sender) { PropDestroyed(static_cast<TComPropCustom*>(sender)); };
  prop->OnRead = [this](TObject* sender) { ReadProp(static_cast<TComPropCustom*>(sender)); };
  connections_->Connect(prop->ChangedSignal(), SignalMethod<&TComPropAdapter::PropChangedHandler>(this));
}

void TComPropAdapter::AddProps(std::initializer_list<TComPropCustom*> props) {
  for (TComPropCustom* prop : props) AddProp(prop);
}

TComPropCustom* TComPropAdapter::PropAt(int32_t index) const {
  if (index < 0 || index >= PropCount()) RaiseListIndexError(index);
  return props_[static_cast<size_t>(index)];
}

// Called from the property's destructor. With three properties the first two calls only shorten
// props_; the third leaves it empty and frees the adapter, so nothing may touch a member after
// that delete.
void TComPropAdapter::PropDestroyed(TComPropCustom* prop) {
  connections_->Disconnect(prop->ChangedSignal());
  props_.erase(std::remove(props_.begin(), props_.end(), prop), props_.end());
  if (props_.empty() && !destroying_) delete this;
}

void TComPropAdapter::PropChangedHandler(TObject* sender, intptr_t) {
  WriteProp(static_cast<TComPropCustom*>(sender));
}

// --- TPropList ---

void TPropList::AddProp(TComPropCustom* prop) {
  // Taken out before it is freed: the old property's adapter may free itself meanwhile, and the
  // entry must never name a freed property.
  if (TStrMapRec* rec = FindRec(prop->Id); rec != nullptr && rec->Value != AsItem(prop)) {
    std::unique_ptr<TObject> old(ItemAs(rec->Value));
    rec->Value = AsItem(prop);
    return;
  }
  SetValue(prop->Id, prop);
}

TComPropCustom* TPropList::PropAt(int32_t index) const {
  return static_cast<TComPropCustom*>(ItemAs(GetRec(index)->Value));
}

TComPropCustom* TPropList::FindProp(const std::string& id) const {
  void* value = Find(id);
  return value == nullptr ? nullptr : static_cast<TComPropCustom*>(ItemAs(value));
}

// --- TAdapterClasses and the building of lists ---

void TAdapterClasses::Register(TClass cls, TAdapterSupports supports) {
  // Goes first: when the class list raises an error, supports_ stays as it was.
  classes_.RegisterClass(cls);
  supports_[cls] = supports;
}

bool TAdapterClasses::Supports(TClass cls, TObject* component) const {
  // A class that was not registered, or was registered with a null function, applies to no
  // component.
  auto it = supports_.find(cls);
  return it != supports_.end() && it->second != nullptr && it->second(component);
}

namespace {

// Compares addresses only, so it may be asked about an adapter that has already been freed.
bool Holds(const std::vector<TComPropAdapter*>& adapters, const TComPropAdapter* adapter) {
  return std::find(adapters.begin(), adapters.end(), adapter) != adapters.end();
}

}  // namespace

// Classes are taken in registry order, so if two adapters offer "Width", the later one's property
// stays and the earlier adapter frees itself if that was its last. Without with_component,
// Supports is not asked and Component() stays nil.
void BuildPropList(const TAdapterClasses& classes, TObject* component, bool with_component,
                   std::vector<TComPropAdapter*>& adapters, TPropList& list) {
  for (int32_t i = 0; i < classes.Count(); ++i) {
    TClass cls = classes.GetClass(i);
    if (with_component && !classes.Supports(cls, component)) continue;
    TObject* made = cls->Create(nullptr);
    std::unique_ptr<TComPropAdapter> adapter(dynamic_cast<TComPropAdapter*>(made));
    if (!adapter) {
      delete made;
      RaiseAlgorithmError("an adapter class makes an adapter");
    }
    // Holds the caller's vector by reference, so that vector must outlive every adapter built
    // here.
    adapter->OnDestroy = [&adapters](TObject* sender) {
      adapters.erase(std::remove(adapters.begin(), adapters.end(), sender), adapters.end());
    };
    // The adapter is still owned by the unique_ptr here, so an error in ComponentSet frees it.
    if (with_component) adapter->SetComponent(component);
    // From here on the adapter lives by its properties: an adapter left without one (all of them
    // replaced, or none made) frees itself as the rules say.
    adapters.push_back(adapter.get());
    TComPropAdapter* live = adapter.release();
    if (live->PropCount() == 0) {
      delete live;
      continue;
    }
    try {
      // A later property of this adapter with the same Id may free an earlier one: walk a copy.
      std::vector<TComPropCustom*> props;
      for (int32_t k = 0; k < live->PropCount(); ++k) props.push_back(live->PropAt(k));
      for (TComPropCustom* prop : props) list.AddProp(prop);
    } catch (...) {
      // The properties not yet in the list stay with the adapter, which the caller's freeing of
      // the list cannot reach: free it here when it is still alive.
      if (Holds(adapters, live)) {
        // Gathered first and freed afterwards: each delete shortens the adapter's own list, and
        // the last may free the adapter itself.
        std::vector<TComPropCustom*> outside;
        for (int32_t k = 0; k < live->PropCount(); ++k)
          if (list.FindProp(live->PropAt(k)->Id) != live->PropAt(k)) outside.push_back(live->PropAt(k));
        for (TComPropCustom* prop : outside) delete prop;
      }
      throw;
    }
  }
}

// --- TPropMan ---

TPropMan::~TPropMan() {
  while (!adapters_.empty()) delete adapters_.back();
}

// If the build raises an error, the partly filled list is freed on the way out, and its adapters
// leave adapters_ with it.
std::unique_ptr<TPropList> TPropMan::PropsForComponent(TObject* component) {
  auto list = std::make_unique<TPropList>();
  BuildPropList(adapter_classes_, component, true, adapters_, *list);
  return list;
}

std::unique_ptr<TPropList> TPropMan::AllProps() {
  auto list = std::make_unique<TPropList>();
  BuildPropList(adapter_classes_, nullptr, false, adapters_, *list);
  return list;
}

// These adapters go into the selection's own list and do not appear in the manager's Adapters().
std::unique_ptr<TSelectionProps> TPropMan::SelectionProps(const std::vector<TObject*>& components) {
  return std::make_unique<TSelectionProps>(adapter_classes_, components);
}

std::unique_ptr<TSelectionProps> TPropMan::SelectionPropsFor(TObject* component) {
  return SelectionProps({component});
}

// --- TSelectionProps ---

TSelectionProps::TSelectionProps(const TAdapterClasses& classes, const std::vector<TObject*>& components)
    : components_(components), connections_(TSignalConnections::CreateFor(this)) {
  // The destructor does not run when a constructor fails, and plain member destruction would take
  // adapters_ before prop_lists_, although freeing the lists still erases from adapters_. Clear
  // keeps the right order.
  try {
    for (TObject* component : components_) {
      // Stored before it is filled, so that Clear reaches a half-built list.
      prop_lists_.push_back(std::make_unique<TPropList>());
      BuildPropList(classes, component, true, adapters_, *prop_lists_.back());
    }
    if (prop_lists_.size() > 1) {
      TPropList& first = *prop_lists_.front();
      // Runs backwards because Delete moves later entries down. With Color, Height and Text in the
      // first list and no Height in the second, Text stays, Height goes at index 1 and Color is
      // still found at 0. The other lists keep their extra properties.
      for (int32_t i = first.Count() - 1; i >= 0; --i) {
        // A copy, because Delete frees the property that holds the string.
        const std::string id = first.PropAt(i)->Id;
        for (size_t k = 1; k < prop_lists_.size(); ++k) {
          if (prop_lists_[k]->FindProp(id) == nullptr) {
            first.Delete(id);
            break;
          }
        }
      }
      // Only the first list is connected, so the Changed of a copied-to property does not come
      // back here and start another round.
      for (int32_t i = 0; i < first.Count(); ++i)
        connections_->Connect(first.PropAt(i)->ChangedSignal(), SignalMethod<&TSelectionProps::PropChanged>(this));
    }
  } catch (...) {
    Clear();
    throw;
  }
}

TSelectionProps::~TSelectionProps() {
  *alive_ = false;
  Clear();
}

void TSelectionProps::Clear() {
  // Done while the properties and their signals still exist.
  connections_->DisconnectAll();
  // The lists free their properties and, with them, every adapter (each leaves adapters_).
  while (!prop_lists_.empty()) prop_lists_.pop_back();
  while (!adapters_.empty()) delete adapters_.back();
}

TPropList* TSelectionProps::FirstProps() const { return prop_lists_.empty() ? nullptr : prop_lists_.front().get(); }

// Reads from the first component only; the other lists' properties are left as they are.
void TSelectionProps::ReadAll() {
  TPropList* first = FirstProps();
  if (first == nullptr) return;
  std::vector<TComPropCustom*> props;
  for (int32_t i = 0; i < first->Count(); ++i) props.push_back(first->PropAt(i));
  for (TComPropCustom* prop : props) prop->Read();
}

void TSelectionProps::PropChanged(TObject* sender, intptr_t) {
  // Held locally because the member goes with the selection. Each pass tests it before touching
  // prop_lists_ or the sender: with three components, if the copy at k = 1 frees the selection,
  // the loop ends before k = 2.
  const std::shared_ptr<bool> alive = alive_;
  auto* source = static_cast<TComPropCustom*>(sender);
  const std::string id = source->Id;
  for (size_t k = 1; *alive && k < prop_lists_.size(); ++k) {
    TComPropCustom* target = prop_lists_[k]->FindProp(id);
    if (target == nullptr) continue;
    target->AssignAndNotify(*source);
    // A handler may have freed the selection, and the sender with it: stop at once.
  }
}

// --- the manager ---

namespace {
TPropMan* g_prop_man = nullptr;
}

TPropMan* PropMan() { return g_prop_man; }

// A repeated call keeps the existing manager with its registered adapter classes.
void PropManInitialize() {
  if (g_prop_man == nullptr) g_prop_man = new TPropMan(nullptr);
}

// Does nothing without a manager. After it, PropManInitialize makes a new one whose registry
// starts empty.
void PropManFinalize() {
  delete g_prop_man;
  g_prop_man = nullptr;
}

}  // namespace qx
