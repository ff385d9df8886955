// Contexts, function declarations and modules of the script language. A context is a map from item
// name to an owned object, with parent contexts searched behind it (last added first): declared
// functions live under "funcs/NAME" (and "funcs/MODULE::NAME" in a module's context), variables
// under "vars/NAME", the module manager under "unitman", a module context's module under "unit".
// Parents are not owned and must outlive their children.
//
// A function is a TFunctionDecl: name, Russian description, parameter names, Execute over the
// call's unevaluated arguments, and hooks the parser calls while it reads a call. Modules
// (TFuncUnitCustom) hold their declarations in a context of their own; the module manager finds
// them by name, case-insensitively.
//
// Script errors are EScript (with the source position they are reported at); RETURN, BREAK and
// CONTINUE travel as the EScriptHidden family, which is not an EScript.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/containers.h"
#include "platform/exceptions.h"
#include "script/core/values.h"

namespace qx {

class TFuncUnitMan;
class TFuncUnitCustom;

// The deepest a context may stand below its root.
constexpr int32_t kMaxContextDepth = 10000;

class TContext : public TObjectInfo {
public:
  // An item name with its hash, worked out once for a lookup through the whole parent chain.
  struct TKey {
    explicit TKey(std::string_view key_name) : name(key_name), hash(Hash(key_name)) {}
    TKey(std::string_view key_name, size_t key_hash) : name(key_name), hash(key_hash) {}
    static size_t Hash(std::string_view key_name);
    std::string_view name;
    size_t hash;
  };

  // Adds the parent (nil for a root); fails with the nesting error when too deep.
  explicit TContext(TContext* parent = nullptr);
  ~TContext() override;
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;

  // Nil is ignored. The same parent twice is listed twice. Beyond kMaxContextDepth:
  // "Превышен максимальный уровень вложенности контекстов исполнения", nothing added.
  void AddParent(TContext* parent);
  // Here, else in the parents from the last added to the first, depth first; nil when none has it.
  TObject* FindWithOwner(std::string_view name, TContext*& owner) const;
  TObject* FindWithOwner(const TKey& key, TContext*& owner) const;
  TObject* Find(std::string_view name) const;
  TObject* Find(const TKey& key) const;
  // Not local: stored where FindWithOwner finds the name, else here. The object stored before
  // under the name in the receiving context is freed.
  void SetItem(std::string_view name, std::unique_ptr<TObject> object, bool local);

  // What an item is, noted when it is stored so that lookups need no run-time type walk.
  enum TItemKind : uint8_t {
    ikOther = 0,
    ikFunction = 1,  // a TSharedObj holding a TFunctionDecl
    ikVariable = 2,  // a TVarValueHolder
  };
  // SetItem of an object whose kind the caller knows.
  void SetItemOfKind(std::string_view name, std::unique_ptr<TObject> object, bool local, TItemKind kind);
  void SetItemOfKind(const TKey& key, std::unique_ptr<TObject> object, bool local, TItemKind kind);
  // Find, with the kind of the object found (ikOther when none).
  TObject* FindKind(const TKey& key, TItemKind& kind) const;
  // Here only when local, else as FindWithOwner; with the owner and the kind (ikOther when none).
  TObject* FindItem(const TKey& key, bool local, TContext*& owner, TItemKind& kind) const;
  // This context's own item names, in map order.
  void ListItems(std::vector<std::string>& list) const;
  // "name:text, name:text" of the own items in map order.
  void AsText(std::string& text) const override;

  // Lookups a call site keeps between runs. Item names fall in two spaces, variables ("vars/…")
  // and everything else; a lookup of a name of one space passes unchanged through a context that
  // holds nothing of that space and has one parent. LookupStart is the first context from here
  // down that a lookup of the space really starts at. A result found from it stays right while its
  // Serial (unique for the process's life) and the space's Epoch are unchanged: the epoch moves on
  // every new item of the space, every replaced item object and every parent added to a context
  // that was already made, in a context that a kept lookup may pass: one that has been a lookup's
  // start or has a context below it. Any other context is new to every lookup (a call's context
  // while its parameters are declared), and its changes move no epoch.
  enum TSpace : uint8_t { spVars = 0, spOther = 1 };
  static TSpace SpaceOf(std::string_view name);
  // The answer is kept here while the space's epoch stands (a change of this context's own items or
  // parents drops it, whether or not it moves the epoch).
  const TContext* LookupStart(TSpace space) const {
    const uint64_t epoch = Epoch(space);
    if (start_epoch_[space] == epoch) return start_[space];
    const TContext* c = this;
    while (c->space_count_[space] == 0 && c->parent_count_ == 1) c = c->inline_parents_[0];
    if (!c->passed_.load(std::memory_order_relaxed)) c->passed_.store(true, std::memory_order_relaxed);
    start_[space] = c;
    start_epoch_[space] = epoch;
    return c;
  }
  uint64_t Serial() const { return serial_; }
  static uint64_t Epoch(TSpace space) { return space_epoch_[space].load(std::memory_order_relaxed); }

  // How often items were stored here or parents added: a caller that keeps a context between
  // runs compares it to know that nothing was added or replaced in the meantime.
  uint64_t Changes() const { return changes_; }
  // No own item and one parent: a block's context as it stands before its statements run.
  bool IsBare() const { return count_ == 0 && parent_count_ == 1; }
  // How many items are stored here.
  size_t OwnItems() const { return count_; }
  // Hangs below this one parent as it was hung there: the same context (not only the same address),
  // unchanged since, at the depth it gives. A context kept between runs (a loop's, with its own
  // variables) then stands below it as it stood in its last run.
  bool HangsBelow(const TContext* parent) const {
    return parent != nullptr && parent_count_ == 1 && inline_parents_[0] == parent &&
           first_parent_serial_ == parent->serial_ && first_parent_changes_ == parent->changes_ &&
           depth_ == parent->depth_ + 1;
  }
  // Hangs a bare context below another parent, as a new one would hang: what a block does with
  // the context it kept from its last run. Beyond kMaxContextDepth it fails as AddParent does and
  // is left without parent. Hung again below the parent it has, at the depth that parent gives, it
  // stays as it is (Changes included), unless that parent changed since (hung below another parent
  // itself, or given items): the lookups through it may then find other items.
  void Rebind(TContext* parent);

  int32_t Depth() const { return depth_; }
  std::span<TContext* const> Parents() const {
    return {parent_count_ <= kInlineParents ? inline_parents_ : more_parents_.data(), parent_count_};
  }
  // Own item only.
  TObject* FindLocal(std::string_view name) const;
  // Room for that many own items without the table growing again.
  void Reserve(size_t items) {
    if (items * 2 > slots_.size()) Grow(items * 2);
  }

private:
  // The items: open addressing with linear probing over a power-of-two table at most half full.
  // Names are kept unordered here; the listings sort them in the locale's order.
  struct TSlot {
    bool used = false;
    TItemKind kind = ikOther;
    size_t hash = 0;
    std::string name;
    std::unique_ptr<TObject> object;
  };
  TSlot* Lookup(const TKey& key) const;
  // Doubles the table (8 slots the first time), or makes it at least the given size.
  void Grow(size_t at_least = 0);
  // The first table of a context comes from TBlockCache: a block or a call makes one per run.
  static constexpr size_t kFirstSlots = 8;
  using TSlots = std::vector<TSlot, TCachedAllocator<TSlot, kFirstSlots>>;
  // The own item names in the locale's case-sensitive order.
  std::vector<const TSlot*> SortedSlots() const;

  void AddParentOf(TContext* parent, bool made);
  static void MoveEpoch(TSpace space);

  // The parents in the order added: the first two inline (most contexts have one, and a block
  // makes one per run), all of them in more_parents_ beyond that.
  static constexpr size_t kInlineParents = 2;
  TContext* inline_parents_[kInlineParents] = {nullptr, nullptr};
  std::vector<TContext*> more_parents_;
  size_t parent_count_ = 0;
  uint64_t first_parent_serial_ = 0;  // the Serial of the first parent (a later one may take its address)
  uint64_t first_parent_changes_ = 0;  // its Changes then: a parent hung elsewhere since has new ones
  TSlots slots_;
  size_t count_ = 0;
  size_t space_count_[2] = {0, 0};  // items per space
  uint64_t serial_;
  mutable std::atomic<bool> passed_{false};  // a kept lookup may pass this context
  uint64_t changes_ = 0;
  // LookupStart's last answers per space and the epochs they were found in (0: none).
  mutable const TContext* start_[2] = {nullptr, nullptr};
  mutable uint64_t start_epoch_[2] = {0, 0};
  void ForgetStarts() { start_epoch_[0] = start_epoch_[1] = 0; }
  static std::atomic<uint64_t> space_epoch_[2];
  int32_t depth_ = 0;
};

// A variable's value (one reference).
class TVarValueHolder : public TObjectInfo, public TCachedBlocks<TVarValueHolder> {
public:
  explicit TVarValueHolder(TValuePtr<> value) : Value(std::move(value)) {}
  TValuePtr<> Value;
  void AsText(std::string& text) const override { text = ValueText(Value.get()); }
};

class TFunctionDecl : public TObjectInfo {
public:
  TFunctionDecl() = default;
  std::string Name;
  std::string Description;
  std::vector<std::string> ParamNames;  // upper case, declaration order
  // Where the declaration was last published; for a user function the lexical parent of its calls.
  TContext* Context = nullptr;

  // Quick runs of a call, bound in the declaration: each computes what a run through Execute
  // would answer, as a bare number or truth and without making a value, or answers false having
  // changed nothing (the caller then runs the call as usual). They only read: a run that would
  // have an effect, raise an error or nest beyond depth_left calls answers false. With only_new,
  // a number counts only when Execute would answer a new value of it (not one it shares).
  using TNumberRun = bool (*)(TFunctionDecl* decl, TValueFunction* call, TContext* context, int32_t depth_left,
                              bool only_new, Extended& number);
  using TTruthRun = bool (*)(TFunctionDecl* decl, TValueFunction* call, TContext* context, int32_t depth_left,
                             bool& truth);
  // The value (borrowed) that a run would answer shared, when it is one that evaluates to itself
  // (TValue::IsInlineAtom); nil when it is not known so.
  using TPeekRun = TValue* (*)(TFunctionDecl* decl, TValueFunction* call, TContext* context, int32_t depth_left);
  TNumberRun NumberRun = nullptr;
  TTruthRun TruthRun = nullptr;
  TPeekRun PeekRun = nullptr;
  // What the plan maker (call_plan.h) makes of a call of this declaration, in the maker's own
  // terms; 0: nothing of its own (the call runs as it is). PlanArg qualifies the kind.
  uint8_t PlanKind = 0;
  uint8_t PlanArg = 0;
  // A call of it is planned at its first run in a context, not its second: a loop, whose plan
  // pays for itself within the run.
  bool PlanAtOnce = false;

  // "NAME(P1, P2)".
  void AsText(std::string& text) const override;
  // Runs the function in the caller's context over the call's unevaluated arguments.
  virtual TValuePtr<> Execute(TContext* context, const TParams& params) = 0;
  // The base: no type.
  virtual void GetResultType(TContext* context, const TParams& params, TValuePhys& type);
  // The base: no type (no constraint).
  virtual void GetParamType(TContext* context, std::string_view param_name, TValuePhys& type);
  // A context in which the parser reads the call's arguments (it frees it), or nil.
  virtual std::unique_ptr<TContext> GetArgContext(TContext* context);
  virtual void OnParamParsed(TContext* context, TParams& params, std::string_view param_name);
  virtual void OnCallParsed(TContext* context, TParams& params);

  // A new declaration of the class, declared with the name, description and parameters.
  template <class T>
  static std::unique_ptr<T> CreateDeclared(std::string_view name, std::string_view description,
                                           const std::vector<std::string>& param_names) {
    auto decl = std::make_unique<T>();
    decl->Declare(name, description, param_names);
    return decl;
  }
  // Name and description as given; the parameter names upper-cased (ASCII).
  void Declare(std::string_view name, std::string_view description, const std::vector<std::string>& param_names);
  // Appended unchanged.
  void AddParam(std::string_view name);

  // Nil when the call has no such argument; else its value in the context.
  static TValuePtr<> EvalParam(const TParams& params, std::string_view name, TContext* context);
  // An argument already found (TParams::Bind): nil for nil, else its value in the context.
  static TValuePtr<> EvalArg(TValue* arg, TContext* context) {
    return arg == nullptr ? nullptr : arg->Evaluate(context);
  }
  // The default for an absent or nil argument; false for an atom value without atom.
  static bool GetParamLogic(const TParams& params, TContext* context, bool default_value, std::string_view name);
  static Extended GetParamFloat(const TParams& params, TContext* context, std::string_view name);
  // The object of an object-reference atom; nil when absent or nil.
  static TObject* GetParamObjectRef(const TParams& params, TContext* context, std::string_view name);
  static std::string GetParamText(const TParams& params, TContext* context, std::string_view name);
};

// The number the value's evaluation in the context gives as a float atom value, when a quick run
// knows it (see TFunctionDecl::NumberRun); depth_left counts the calls that may still nest.
inline bool TryNumber(TValue* value, TContext* context, int32_t depth_left, bool only_new, Extended& number);
// The same for a truth (a logic atom value).
inline bool TryTruth(TValue* value, TContext* context, int32_t depth_left, bool& truth);
// The value the evaluation answers shared, when a quick run knows it (TFunctionDecl::PeekRun);
// borrowed, nil when not known.
inline TValue* TryPeek(TValue* value, TContext* context, int32_t depth_left);

// Publishes the declaration under "funcs/NAME" in the context itself and, when a module is found
// through "unit", also under "funcs/MODULE::NAME"; sets the declaration's Context.
void DeclareFunction(TContext* context, std::unique_ptr<TFunctionDecl> decl);
// The name of the module a lookup of "unit" from the context finds (what DeclareFunction adds as
// the qualified name); empty when none.
std::string ModuleNameOf(const TContext* context);
// DeclareFunction with that module name already known.
void DeclareFunctionOf(TContext* context, std::unique_ptr<TFunctionDecl> decl, std::string_view module_name);
// The item keys DeclareFunctionOf publishes a declaration under: "funcs/NAME" and, with a module
// name, "funcs/MODULE::NAME" (upper-cased), made once for a caller that declares the same name often.
struct TDeclKeys {
  TDeclKeys(std::string_view name, std::string_view module_name);
  std::string plain;
  std::string qualified;  // empty without module
  size_t plain_hash;
  size_t qualified_hash;
};
// DeclareFunctionOf under keys already made.
void DeclareFunctionAt(TContext* context, std::unique_ptr<TFunctionDecl> decl, const TDeclKeys& keys);
// The declaration under "funcs/" + name (name unchanged), here or in an ancestor; nil when none.
TFunctionDecl* FindFunction(const TContext* context, std::string_view name);
// The holder of the declaration under the item key ("funcs/" + name), for a caller that must keep
// it alive (TSharedObj::TPin).
const TSharedObj* FindFunctionHolder(const TContext* context, const TContext::TKey& key);
// The declaration of a holder FindFunctionHolder gave; nil for nil.
inline TFunctionDecl* DeclOf(const TSharedObj* holder) {
  return holder == nullptr ? nullptr : static_cast<TFunctionDecl*>(holder->GetObject());
}
// The context's own function names without "::", in map order.
void ListFunctions(const TContext* context, std::vector<std::string>& list);
void SetUnitManager(TContext* context, std::unique_ptr<TFuncUnitMan> manager);
TFuncUnitMan* GetUnitManager(const TContext* context);
// Borrowed; nil when there is no such variable or it holds nil.
TValue* GetScriptVar(const TContext* context, std::string_view name);
// Not local: a variable of the name in an ancestor is replaced where it lives. A variable that
// already holds a value there keeps its holder: the new value goes in before the old one goes.
void SetScriptVar(TContext* context, std::string_view name, TValuePtr<> value, bool local);
// The item key of a variable ("vars/" + name) with its hash, for a caller that sets or reads the
// same variable often (a loop's CUR and RESULT).
struct TVarKey {
  explicit TVarKey(std::string_view name);
  TContext::TKey Key() const { return TContext::TKey(key, hash); }
  std::string key;
  size_t hash;
};
TValue* GetScriptVar(const TContext* context, const TVarKey& var);
void SetScriptVar(TContext* context, const TVarKey& var, TValuePtr<> value, bool local);

// A module of functions with a context of its own, made on first use.
class TFuncUnitCustom : public TObject {
public:
  explicit TFuncUnitCustom(std::string name) : Name(std::move(name)) {}
  ~TFuncUnitCustom() override;
  TFuncUnitCustom(const TFuncUnitCustom&) = delete;
  TFuncUnitCustom& operator=(const TFuncUnitCustom&) = delete;

  std::string Name;
  // Makes the context (with "unit" and the module's functions) on first use.
  TContext* GetContext();

protected:
  // Publishes the module's declarations with DeclareFunction in the context.
  virtual void RegisterFunctions(TContext* context) = 0;

private:
  std::unique_ptr<TContext> context_;
};

// The modules by upper-case name (the locale's upper case); owns them.
class TFuncUnitMan : public TObject {
public:
  TFuncUnitMan() = default;
  ~TFuncUnitMan() override;
  TFuncUnitMan(const TFuncUnitMan&) = delete;
  TFuncUnitMan& operator=(const TFuncUnitMan&) = delete;

  // A module of the same name is freed.
  void AddUnit(std::unique_ptr<TFuncUnitCustom> unit);
  // "Неизвестное имя модуля %s" with the name as given when there is none.
  TFuncUnitCustom* GetUnit(std::string_view name) const;
  void ListUnits(std::vector<std::string>& list) const;

private:
  TStrMap units_{okObject};
};

// A script error, reported at a 1-based source position (0 until a call gives it one).
class EScript : public Exception {
public:
  explicit EScript(std::string message, int32_t position = 0)
      : Exception(std::move(message)), Position(position) {}
  int32_t Position;
};

// Control flow leaving a block: not an EScript.
class EScriptHidden : public Exception {
  using Exception::Exception;
};

class EScriptReturn : public EScriptHidden {
public:
  explicit EScriptReturn(TValuePtr<> value) : EScriptHidden("return"), Value(std::move(value)) {}
  TValuePtr<> Value;
};

class EScriptContinue : public EScriptHidden {
public:
  EScriptContinue() : EScriptHidden("continue") {}
};

class EScriptBreak : public EScriptHidden {
public:
  EScriptBreak() : EScriptHidden("break") {}
};

inline const TSharedObj* TValueFunction::ResolveHolder(TContext* context) {
  if (!DeclKeyFits()) MakeDeclKey();
  const TContext* start = context->LookupStart(TContext::spOther);
  const uint64_t epoch = TContext::Epoch(TContext::spOther);
  if (found_serial_ != start->Serial() || found_epoch_ != epoch) FindHolder(start, epoch);
  return found_holder_;
}

inline TFunctionDecl* TValueFunction::ResolveDecl(TContext* context) {
  ResolveHolder(context);
  return found_decl_;
}

inline bool TryNumber(TValue* value, TContext* context, int32_t depth_left, bool only_new, Extended& number) {
  if (value == nullptr) return false;
  if (value->Inline == TValue::kInlineFloat) {
    // Evaluating it answers the value itself.
    if (only_new) return false;
    number = static_cast<TValueAtomIn<TAtomFloat>*>(value)->Atom.Value();
    return true;
  }
  if (value->Inline != TValue::kCall || depth_left < 1) return false;
  auto* call = static_cast<TValueFunction*>(value);
  if (call->MayHavePlan()) {
    const int planned = call->PlanNumber(context, depth_left, only_new, number);
    if (planned >= 0) return planned == 1;
  }
  if (call->QuickSkips != 0) {
    --call->QuickSkips;
    return false;
  }
  TFunctionDecl* decl = call->ResolveDecl(context);
  if (decl == nullptr || decl->NumberRun == nullptr) return false;
  if (decl->NumberRun(decl, call, context, depth_left - 1, only_new, number)) return true;
  call->QuickSkips = TValueFunction::kQuickSkipsAfterMiss;
  return false;
}

inline TValue* TryPeek(TValue* value, TContext* context, int32_t depth_left) {
  if (value == nullptr) return nullptr;
  if (value->IsInlineAtom()) return value;
  if (value->Inline != TValue::kCall || depth_left < 1) return nullptr;
  auto* call = static_cast<TValueFunction*>(value);
  if (call->QuickSkips != 0) {
    --call->QuickSkips;
    return nullptr;
  }
  TFunctionDecl* decl = call->ResolveDecl(context);
  if (decl == nullptr || decl->PeekRun == nullptr) return nullptr;
  if (TValue* peeked = decl->PeekRun(decl, call, context, depth_left - 1)) return peeked;
  call->QuickSkips = TValueFunction::kQuickSkipsAfterMiss;
  return nullptr;
}

inline bool TryTruth(TValue* value, TContext* context, int32_t depth_left, bool& truth) {
  if (value == nullptr) return false;
  if (value->Inline == TValue::kInlineLogic) {
    truth = static_cast<TValueAtomIn<TAtomLogic>*>(value)->Atom.Value();
    return true;
  }
  if (value->Inline != TValue::kCall || depth_left < 1) return false;
  auto* call = static_cast<TValueFunction*>(value);
  if (call->MayHavePlan()) {
    const int planned = call->PlanTruth(context, depth_left, truth);
    if (planned >= 0) return planned == 1;
  }
  if (call->QuickSkips != 0) {
    --call->QuickSkips;
    return false;
  }
  TFunctionDecl* decl = call->ResolveDecl(context);
  if (decl == nullptr || decl->TruthRun == nullptr) return false;
  if (decl->TruthRun(decl, call, context, depth_left - 1, truth)) return true;
  call->QuickSkips = TValueFunction::kQuickSkipsAfterMiss;
  return false;
}

// "Внутренняя ошибка скрипта".
extern const char* const kScriptInternalError;

}  // namespace qx
