/*
 * Keeps the named items scripts run with, such as functions, variables and modules, in tables that
 * hang below one another. A name gets a prefix for its kind and a hash, and a search goes through
 * the context's own table before its parents. Changes to a table or its parents raise the
 * context's change count and, once other contexts hang below it, a process-wide epoch; kept
 * lookups compare these to learn that they are stale. Declaring functions and setting variables
 * both end in the same item setter, while assigning to an existing variable swaps the value inside
 * its holder and leaves the counters alone. A module builds its context on first request, and the
 * module manager is itself an item found through the parents.
 */
#include "script/core/contexts.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "foundation/cells/errors.h"
#include "model/atoms/atoms_path.h"
#include "platform/ansi_text.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// The prefixes let a function and a variable of the same name share one table. SpaceOf tests only
// the variable prefix, so names without a prefix, such as "unit" and "unitman", count in the same
// space as functions.
constexpr std::string_view kFuncs = "funcs/";
constexpr std::string_view kVars = "vars/";

std::string Joined(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a);
  s.append(b);
  return s;
}

// A null object fails both casts and reaches the last line, which gives the nil text. An object
// info with empty text falls back to its class name, so an item never prints as nothing there.
std::string ObjectText(const TObject* object) {
  if (const auto* value = dynamic_cast<const TValue*>(object)) return ValueText(value);
  if (const auto* info = dynamic_cast<const TObjectInfo*>(object)) {
    std::string text;
    info->AsText(text);
    return text.empty() ? info->ClassName() : text;
  }
  return object == nullptr ? std::string("<nil>") : object->ClassName();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TContext

size_t TContext::TKey::Hash(std::string_view key_name) { return std::hash<std::string_view>()(key_name); }

namespace {

// Starts at 1, so the zero serial of a plan not yet made for a context matches none. A serial
// tells a new context from an ended one that had the same address. Relaxed order is enough because
// only uniqueness matters.
std::atomic<uint64_t> next_serial{1};

}  // namespace

// One epoch per space, shared by all contexts: a change below which other contexts hang makes kept
// lookups elsewhere stale too, even unrelated ones.
std::atomic<uint64_t> TContext::space_epoch_[2] = {1, 1};

void TContext::MoveEpoch(TSpace space) { space_epoch_[space].fetch_add(1, std::memory_order_relaxed); }

TContext::TSpace TContext::SpaceOf(std::string_view name) {
  return name.substr(0, kVars.size()) == kVars ? spVars : spOther;
}


TContext::TContext(TContext* parent) : serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {
  // Nothing below a new context yet: no kept lookup can change.
  AddParentOf(parent, false);
}

// A released slot stays marked as used, so probing still passes over it to later names; looking up
// a released name gives null.
TContext::~TContext() {
  // Items go one by one in table order while the table stands, so that an item's destructor may
  // still look up the others.
  for (TSlot& slot : slots_) slot.object.reset();
}

// Unlike the constructor, this may add a parent to a context that already has others below it, so
// it asks for the epochs to be moved.
void TContext::AddParent(TContext* parent) { AddParentOf(parent, true); }

// Reuses a bare context under another parent and raises for any other context. If the new parent
// is null, or too deep so that AddParentOf raises, the context is left with no parents and depth
// 0.
void TContext::Rebind(TContext* parent) {
  if (!IsBare()) RaiseAlgorithmError("TContext::Rebind of a bare context");
  // Below the same parent (the same context, not only the same address) at the depth it would
  // give, the context stands as a new one would: its kept lookup starts stay right.
  if (parent != nullptr && inline_parents_[0] == parent && first_parent_serial_ == parent->serial_ &&
      first_parent_changes_ == parent->changes_ && depth_ == parent->depth_ + 1)
    return;
  // Nothing starts a kept lookup at a bare context (LookupStart passes it), so its serial may
  // stay: a lookup through it starts at the new parent's chain.
  parent_count_ = 0;
  // Without this, a context left parentless by a null or failed Rebind would still match the
  // shortcut above when given its former parent, and would return without attaching it.
  inline_parents_[0] = nullptr;
  depth_ = 0;
  ForgetStarts();
  AddParentOf(parent, false);
}

// The depth check comes before any field is written, so a raise leaves the context as it was.
// Depth is one more than the deepest parent: after a parent at depth 5 it is 6, and adding one at
// depth 3 keeps it 6.
void TContext::AddParentOf(TContext* parent, bool made) {
  if (parent == nullptr) return;
  const int32_t depth = std::max(depth_, parent->depth_ + 1);
  if (depth > kMaxContextDepth) RaiseException("Превышен максимальный уровень вложенности контекстов исполнения");
  // Rebind compares these later to see whether its parent is still the same context in the same
  // state.
  if (parent_count_ == 0) {
    first_parent_serial_ = parent->serial_;
    first_parent_changes_ = parent->changes_;
  }
  if (parent_count_ < kInlineParents) {
    inline_parents_[parent_count_] = parent;
  } else {
    // When the inline array is full its entries are copied first, so the vector holds the whole
    // list in order and not just the overflow.
    if (parent_count_ == kInlineParents) more_parents_.assign(inline_parents_, inline_parents_ + kInlineParents);
    more_parents_.push_back(parent);
  }
  ++parent_count_;
  ++changes_;
  ForgetStarts();
  depth_ = depth;
  // Marks that something now hangs below the parent, so its later changes must move an epoch.
  // Testing first avoids writing to memory shared between threads when the mark is already set.
  if (!parent->passed_.load(std::memory_order_relaxed)) parent->passed_.store(true, std::memory_order_relaxed);
  // Contexts below this one see the new parent's items through it, and these can be of either
  // space, so both epochs move. Lookups kept for this context itself are caught by its change
  // count.
  if (made && passed_.load(std::memory_order_relaxed)) {
    MoveEpoch(spVars);
    MoveEpoch(spOther);
  }
}

// Linear probing from the hash, wrapping by mask, so the table size must be a power of two. The
// loop ends at a match or a free slot; SetItemOfKind keeps at least half the slots free so that a
// miss ends. The empty check also keeps the mask from being taken of a table with no slots.
TContext::TSlot* TContext::Lookup(const TKey& key) const {
  if (count_ == 0) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = key.hash & mask;; i = (i + 1) & mask) {
    const TSlot& slot = slots_[i];
    if (!slot.used) return nullptr;
    if (slot.hash == key.hash && slot.name == key.name) return const_cast<TSlot*>(&slot);
  }
}

// Doubles the table and places the items again by their stored hashes. Objects keep their
// addresses, but slot pointers taken before the call are no longer valid.
void TContext::Grow(size_t at_least) {
  size_t size = slots_.empty() ? kFirstSlots : slots_.size() * 2;
  while (size < at_least) size *= 2;
  TSlots old = std::move(slots_);
  slots_ = TSlots(size);
  const size_t mask = slots_.size() - 1;
  for (TSlot& slot : old) {
    if (!slot.used) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].used) i = (i + 1) & mask;
    slots_[i] = std::move(slot);
  }
}

TObject* TContext::FindLocal(std::string_view name) const {
  const TSlot* slot = Lookup(TKey(name));
  return slot == nullptr ? nullptr : slot->object.get();
}

namespace {

// Depth first, from the last added parent to the first.
template <class TContextT, class TSlotT, class F>
const TSlotT* FindSlot(const TContextT* context, const F& lookup, TContextT*& owner) {
  // An own item hides items of the same name in the parents.
  if (const TSlotT* slot = lookup(context)) {
    owner = const_cast<TContextT*>(context);
    return slot;
  }
  // With parents A and then B, B and all its ancestors are searched before A, so an ancestor of B
  // wins over A itself.
  for (auto it = context->Parents().rbegin(); it != context->Parents().rend(); ++it) {
    if (const TSlotT* slot = FindSlot<TContextT, TSlotT>(*it, lookup, owner)) return slot;
  }
  return nullptr;
}

}  // namespace

// A null result means either no item or an item holding null; the owner is null only in the first
// case.
TObject* TContext::FindWithOwner(const TKey& key, TContext*& owner) const {
  owner = nullptr;
  const TSlot* slot = FindSlot<TContext, TSlot>(this, [&key](const TContext* c) { return c->Lookup(key); }, owner);
  if (slot == nullptr) {
    owner = nullptr;
    return nullptr;
  }
  return slot->object.get();
}

TObject* TContext::FindKind(const TKey& key, TItemKind& kind) const {
  TContext* owner = nullptr;
  const TSlot* slot = FindSlot<TContext, TSlot>(this, [&key](const TContext* c) { return c->Lookup(key); }, owner);
  kind = slot == nullptr ? ikOther : slot->kind;
  return slot == nullptr ? nullptr : slot->object.get();
}

// With local set, the parents are not searched. The owner is the context whose table holds the
// item, which may be an ancestor.
TObject* TContext::FindItem(const TKey& key, bool local, TContext*& owner, TItemKind& kind) const {
  const TSlot* slot = nullptr;
  owner = nullptr;
  if (local) {
    slot = Lookup(key);
    if (slot != nullptr) owner = const_cast<TContext*>(this);
  } else {
    slot = FindSlot<TContext, TSlot>(this, [&key](const TContext* c) { return c->Lookup(key); }, owner);
  }
  kind = slot == nullptr ? ikOther : slot->kind;
  if (slot == nullptr) owner = nullptr;
  return slot == nullptr ? nullptr : slot->object.get();
}

TObject* TContext::FindWithOwner(std::string_view name, TContext*& owner) const {
  return FindWithOwner(TKey(name), owner);
}

TObject* TContext::Find(const TKey& key) const {
  TContext* owner = nullptr;
  return FindWithOwner(key, owner);
}

TObject* TContext::Find(std::string_view name) const { return Find(TKey(name)); }

// Works out the kind from the object's type, so that later lookups can cast by kind without asking
// for the type again.
void TContext::SetItem(std::string_view name, std::unique_ptr<TObject> object, bool local) {
  TItemKind kind = ikOther;
  if (const auto* holder = dynamic_cast<const TSharedObj*>(object.get())) {
    if (dynamic_cast<const TFunctionDecl*>(holder->GetObject()) != nullptr) kind = ikFunction;
  } else if (dynamic_cast<const TVarValueHolder*>(object.get()) != nullptr) {
    kind = ikVariable;
  }
  SetItemOfKind(name, std::move(object), local, kind);
}

void TContext::SetItemOfKind(std::string_view name, std::unique_ptr<TObject> object, bool local, TItemKind kind) {
  SetItemOfKind(TKey(name), std::move(object), local, kind);
}

// The kind must match the object, since FindFunctionHolder and GetScriptVar cast on its word
// alone. Without local, an item found in an ancestor is replaced there; a name not found is added
// to this context.
void TContext::SetItemOfKind(const TKey& key, std::unique_ptr<TObject> object, bool local, TItemKind kind) {
  const std::string_view name = key.name;
  TContext* target = this;
  if (!local) {
    TContext* owner = nullptr;
    if (FindWithOwner(key, owner) != nullptr) target = owner;
  }
  const TSpace space = SpaceOf(name);
  if (target->passed_.load(std::memory_order_relaxed)) MoveEpoch(space);
  // Counts replacements as well as new names, because a plan may hold on to the object being
  // replaced.
  ++target->changes_;
  target->ForgetStarts();
  if (TSlot* slot = target->Lookup(key)) {
    // The new object is in place before the old one goes.
    std::unique_ptr<TObject> old = std::exchange(slot->object, std::move(object));
    // The old object is destroyed on return, after the kind is set, so a destructor that looks the
    // name up finds the new object with its right kind.
    slot->kind = kind;
    return;
  }
  // Keeps the table at most half full. With 8 slots four items fit; for the fifth, (4 + 1) * 2 =
  // 10 exceeds 8 and the table doubles to 16. An empty table grows here too, before the mask is
  // taken.
  if ((target->count_ + 1) * 2 > target->slots_.size()) target->Grow();
  const size_t mask = target->slots_.size() - 1;
  size_t i = key.hash & mask;
  while (target->slots_[i].used) i = (i + 1) & mask;
  TSlot& slot = target->slots_[i];
  slot.used = true;
  slot.hash = key.hash;
  slot.name.assign(name);
  slot.object = std::move(object);
  slot.kind = kind;
  ++target->count_;
  ++target->space_count_[space];
}

// Table order follows the hashes, so listings sort by name. The pointers lead into the table and
// hold until it next grows.
std::vector<const TContext::TSlot*> TContext::SortedSlots() const {
  std::vector<const TSlot*> sorted;
  sorted.reserve(count_);
  for (const TSlot& slot : slots_)
    if (slot.used) sorted.push_back(&slot);
  std::sort(sorted.begin(), sorted.end(),
            [](const TSlot* a, const TSlot* b) { return AnsiCompareStr(a->name, b->name) < 0; });
  return sorted;
}

// Appends this context's own names, prefixes included, without those of its parents.
void TContext::ListItems(std::vector<std::string>& list) const {
  for (const TSlot* slot : SortedSlots()) list.push_back(slot->name);
}

void TContext::AsText(std::string& text) const {
  text.clear();
  bool first = true;
  for (const TSlot* slot : SortedSlots()) {
    if (!first) text += ", ";
    first = false;
    text += slot->name;
    text += ':';
    text += ObjectText(slot->object.get());
  }
}

// ---------------------------------------------------------------------------------------------
// Declarations

void TFunctionDecl::AsText(std::string& text) const {
  std::string params;
  for (const std::string& name : ParamNames) {
    if (!params.empty()) params += ", ";
    params += name;
  }
  text = Name + "(" + params + ")";
}

void TFunctionDecl::GetResultType(TContext*, const TParams&, TValuePhys& type) { SetNoType(type); }
void TFunctionDecl::GetParamType(TContext*, std::string_view, TValuePhys& type) { SetNoType(type); }
std::unique_ptr<TContext> TFunctionDecl::GetArgContext(TContext*) { return nullptr; }
void TFunctionDecl::OnParamParsed(TContext*, TParams&, std::string_view) {}
void TFunctionDecl::OnCallParsed(TContext*, TParams&) {}

// Parameter names are stored in upper case here, while AddParam stores them as given. The
// function's own name keeps its spelling; TDeclKeys raises it for the key.
void TFunctionDecl::Declare(std::string_view name, std::string_view description,
                            const std::vector<std::string>& param_names) {
  Name.assign(name);
  Description.assign(description);
  ParamNames.clear();
  for (const std::string& param : param_names) ParamNames.push_back(UpperCase(param));
}

void TFunctionDecl::AddParam(std::string_view name) { ParamNames.emplace_back(name); }

// Nothing is kept between calls: two getters asked for the same parameter evaluate its argument
// twice.
TValuePtr<> TFunctionDecl::EvalParam(const TParams& params, std::string_view name, TContext* context) {
  return EvalArg(params.Find(name), context);
}

// The default stands in for a null value; the float and text getters have none and pass the null
// on.
bool TFunctionDecl::GetParamLogic(const TParams& params, TContext* context, bool default_value,
                                  std::string_view name) {
  TValuePtr<> value = EvalParam(params, name, context);
  if (value == nullptr) return default_value;
  return ScriptValueLogic(value.get());
}

Extended TFunctionDecl::GetParamFloat(const TParams& params, TContext* context, std::string_view name) {
  TValuePtr<> value = EvalParam(params, name, context);
  return ScriptValueFloat(value.get());
}

// A null value or one without an atom gives null, while a value of another kind raises an invalid
// cast. The caller gets a plain pointer and no ownership, as the evaluated value is let go on
// return.
TObject* TFunctionDecl::GetParamObjectRef(const TParams& params, TContext* context, std::string_view name) {
  TValuePtr<> value = EvalParam(params, name, context);
  if (value == nullptr) return nullptr;
  const TValueAtomCustom* atom_value = value->AsAtomValue();
  if (atom_value == nullptr) RaiseInvalidCast();
  const TAtomValue* atom = atom_value->GetAtom();
  if (atom == nullptr) return nullptr;
  const auto* ref = dynamic_cast<const TAtomObjectRef*>(atom);
  if (ref == nullptr) RaiseInvalidCast();
  return ref->Value();
}

std::string TFunctionDecl::GetParamText(const TParams& params, TContext* context, std::string_view name) {
  TValuePtr<> value = EvalParam(params, name, context);
  return ScriptValueText(value.get());
}

// ---------------------------------------------------------------------------------------------
// Functions and variables in contexts

std::string ModuleNameOf(const TContext* context) {
  // The search goes through the parents, so a context below a module's also gets that module's
  // name. Outside any module the name is empty. The key's hash is computed once.
  static const std::string kUnit = "unit";
  static const size_t kUnitHash = TContext::TKey::Hash(kUnit);
  if (const auto* unit_ref = dynamic_cast<const TRefObj*>(context->Find(TContext::TKey(kUnit, kUnitHash)))) {
    if (const auto* unit = dynamic_cast<const TFuncUnitCustom*>(unit_ref->Obj)) return unit->Name;
  }
  return {};
}

void DeclareFunction(TContext* context, std::unique_ptr<TFunctionDecl> decl) {
  DeclareFunctionOf(context, std::move(decl), ModuleNameOf(context));
}

// For "Sum" in module "System" the keys are "funcs/SUM" and "funcs/SYSTEM::SUM". Without a module
// the qualified key stays empty, and DeclareFunctionAt then skips it.
TDeclKeys::TDeclKeys(std::string_view name, std::string_view module_name) {
  const std::string upper = UpperCase(name);
  plain = Joined(kFuncs, upper);
  plain_hash = TContext::TKey::Hash(plain);
  if (!module_name.empty()) qualified = Joined(kFuncs, UpperCase(module_name) + "::" + upper);
  qualified_hash = qualified.empty() ? 0 : TContext::TKey::Hash(qualified);
}

void DeclareFunctionOf(TContext* context, std::unique_ptr<TFunctionDecl> decl, std::string_view module_name) {
  const TDeclKeys keys(decl->Name, module_name);
  DeclareFunctionAt(context, std::move(decl), keys);
}

void DeclareFunctionAt(TContext* context, std::unique_ptr<TFunctionDecl> decl, const TDeclKeys& keys) {
  // Taken before the move, which leaves decl null; the pointer is needed again at the end.
  TFunctionDecl* raw = decl.get();
  std::unique_ptr<TSharedObj> holder = TSharedObj::CreateFor(std::move(decl));
  std::unique_ptr<TSharedObj> qualified;
  // The second holder shares the declaration of the first, so it has to be made before the first
  // is moved into the context.
  if (!keys.qualified.empty()) qualified = TSharedObj::CreateShared(holder.get());
  context->SetItemOfKind(TContext::TKey(keys.plain, keys.plain_hash), std::move(holder), true, TContext::ikFunction);
  if (qualified != nullptr)
    context->SetItemOfKind(TContext::TKey(keys.qualified, keys.qualified_hash), std::move(qualified), true,
                           TContext::ikFunction);
  raw->Context = context;
}

// Gives null when the nearest item of that name is not a function, even if a farther ancestor has
// one.
const TSharedObj* FindFunctionHolder(const TContext* context, const TContext::TKey& key) {
  TContext::TItemKind kind = TContext::ikOther;
  TObject* object = context->FindKind(key, kind);
  return kind == TContext::ikFunction ? static_cast<const TSharedObj*>(object) : nullptr;
}

// The name must already be in upper case, as the keys are; it is not converted here.
TFunctionDecl* FindFunction(const TContext* context, std::string_view name) {
  // Most keys fit the buffer on the stack.
  char buffer[64];
  // The prefix takes 6 of the 64 bytes, so names of up to 58 bytes need no allocation.
  if (kFuncs.size() + name.size() <= sizeof(buffer)) {
    std::memcpy(buffer, kFuncs.data(), kFuncs.size());
    std::memcpy(buffer + kFuncs.size(), name.data(), name.size());
    return DeclOf(FindFunctionHolder(context, TContext::TKey(std::string_view(buffer, kFuncs.size() + name.size()))));
  }
  const std::string key = Joined(kFuncs, name);
  return DeclOf(FindFunctionHolder(context, TContext::TKey(key)));
}

void ListFunctions(const TContext* context, std::vector<std::string>& list) {
  std::vector<std::string> items;
  context->ListItems(items);
  for (const std::string& item : items) {
    if (item.compare(0, kFuncs.size(), kFuncs) != 0) continue;
    std::string name = item.substr(kFuncs.size());
    // A module's function stands under two keys; leaving out the qualified one lists it once.
    if (name.find("::") == std::string::npos) list.push_back(std::move(name));
  }
}

// The context owns the manager. Contexts below find it through their parents, so one set at the
// top serves them all.
void SetUnitManager(TContext* context, std::unique_ptr<TFuncUnitMan> manager) {
  context->SetItem("unitman", std::move(manager), true);
}

TFuncUnitMan* GetUnitManager(const TContext* context) { return dynamic_cast<TFuncUnitMan*>(context->Find("unitman")); }

// The hash is taken from the finished key, so key must be declared before hash in the class. The
// name's case is kept as given.
TVarKey::TVarKey(std::string_view name) : key(Joined(kVars, name)), hash(TContext::TKey::Hash(key)) {}

TValue* GetScriptVar(const TContext* context, std::string_view name) { return GetScriptVar(context, TVarKey(name)); }

// The pointer is borrowed from the variable's holder, and a later assignment may end the value.
// Null means no such variable or one without a value.
TValue* GetScriptVar(const TContext* context, const TVarKey& var) {
  TContext::TItemKind kind = TContext::ikOther;
  TObject* object = context->FindKind(var.Key(), kind);
  return kind == TContext::ikVariable ? static_cast<TVarValueHolder*>(object)->Value.get() : nullptr;
}

void SetScriptVar(TContext* context, std::string_view name, TValuePtr<> value, bool local) {
  SetScriptVar(context, TVarKey(name), std::move(value), local);
}

// Without local, a variable found in an ancestor is assigned there; otherwise a new one is made in
// this context.
void SetScriptVar(TContext* context, const TVarKey& var, TValuePtr<> value, bool local) {
  TContext* owner = nullptr;
  TContext::TItemKind kind = TContext::ikOther;
  TObject* found = context->FindItem(var.Key(), local, owner, kind);
  if (found != nullptr && kind == TContext::ikVariable) {
    auto* holder = static_cast<TVarValueHolder*>(found);
    // Only the value inside the holder changes, so neither the change count nor an epoch moves and
    // plans that reached this holder still fit. The old value is let go after the new one is in
    // place.
    TValuePtr<> old = std::exchange(holder->Value, std::move(value));
    return;
  }
  context->SetItemOfKind(var.Key(), std::make_unique<TVarValueHolder>(std::move(value)), local, TContext::ikVariable);
}

// ---------------------------------------------------------------------------------------------
// Modules

TFuncUnitCustom::~TFuncUnitCustom() = default;

// The "unit" item must be set before RegisterFunctions, since DeclareFunction reads the module
// name from it for qualified keys. The context is stored last: if registration raises, the next
// call starts afresh. RegisterFunctions must use the context it is handed, because calling
// GetContext from there would begin another build.
TContext* TFuncUnitCustom::GetContext() {
  if (context_ == nullptr) {
    auto context = std::make_unique<TContext>();
    context->SetItem("unit", std::make_unique<TRefObj>(this), true);
    RegisterFunctions(context.get());
    context_ = std::move(context);
  }
  return context_.get();
}

TFuncUnitMan::~TFuncUnitMan() = default;

// Ownership is given up only after the list has taken the pointer, so a raise in SetValue still
// frees the module. GetUnit raises the case in the same way, which makes module names
// case-insensitive.
void TFuncUnitMan::AddUnit(std::unique_ptr<TFuncUnitCustom> unit) {
  const std::string name = AnsiUpperCase(unit->Name);
  units_.SetValue(name, unit.get());
  unit.release();
}

// An unknown module raises an error, so callers need no null check.
TFuncUnitCustom* TFuncUnitMan::GetUnit(std::string_view name) const {
  auto* unit = ItemAs<TFuncUnitCustom>(units_.Find(AnsiUpperCase(name)));
  if (unit == nullptr) RaiseException(Format("Неизвестное имя модуля %s", std::string(name)));
  return unit;
}

// Gives the names as the modules spell them, not the upper-case keys.
void TFuncUnitMan::ListUnits(std::vector<std::string>& list) const {
  for (int i = 0; i < units_.Count(); ++i) list.push_back(ItemAs<TFuncUnitCustom>(units_.GetRec(i)->Value)->Name);
}

}  // namespace qx
