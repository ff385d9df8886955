#include "script/core/contexts.h"

#include <algorithm>

#include "model/atoms/atoms_path.h"
#include "platform/ansi_text.h"
#include "platform/format.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

constexpr std::string_view kFuncs = "funcs/";
constexpr std::string_view kVars = "vars/";

std::string Joined(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a);
  s.append(b);
  return s;
}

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

TContext::TContext(TContext* parent) { AddParent(parent); }

TContext::~TContext() = default;

void TContext::AddParent(TContext* parent) {
  if (parent == nullptr) return;
  const int32_t depth = std::max(depth_, parent->depth_ + 1);
  if (depth > kMaxContextDepth) throw Exception("Превышен максимальный уровень вложенности контекстов исполнения");
  parents_.push_back(parent);
  depth_ = depth;
}

TObject* TContext::FindLocal(std::string_view name) const { return ItemAs(items_.Find(name)); }

TObject* TContext::FindWithOwner(std::string_view name, TContext*& owner) const {
  if (TObject* object = FindLocal(name)) {
    owner = const_cast<TContext*>(this);
    return object;
  }
  for (auto it = parents_.rbegin(); it != parents_.rend(); ++it) {
    if (TObject* object = (*it)->FindWithOwner(name, owner)) return object;
  }
  owner = nullptr;
  return nullptr;
}

TObject* TContext::Find(std::string_view name) const {
  TContext* owner = nullptr;
  return FindWithOwner(name, owner);
}

void TContext::SetItem(std::string_view name, std::unique_ptr<TObject> object, bool local) {
  TContext* target = this;
  if (!local) {
    TContext* owner = nullptr;
    if (FindWithOwner(name, owner) != nullptr) target = owner;
  }
  target->items_.SetValue(name, object.get());
  object.release();
}

void TContext::ListItems(std::vector<std::string>& list) const {
  for (int i = 0; i < items_.Count(); ++i) list.push_back(items_.GetRec(i)->Name);
}

void TContext::AsText(std::string& text) const {
  text.clear();
  for (int i = 0; i < items_.Count(); ++i) {
    const TStrMapRec* rec = items_.GetRec(i);
    if (i > 0) text += ", ";
    text += rec->Name;
    text += ':';
    text += ObjectText(ItemAs(rec->Value));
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

void TFunctionDecl::Declare(std::string_view name, std::string_view description,
                            const std::vector<std::string>& param_names) {
  Name.assign(name);
  Description.assign(description);
  ParamNames.clear();
  for (const std::string& param : param_names) ParamNames.push_back(UpperCase(param));
}

void TFunctionDecl::AddParam(std::string_view name) { ParamNames.emplace_back(name); }

TValuePtr<> TFunctionDecl::EvalParam(const TParams& params, std::string_view name, TContext* context) {
  TValue* arg = params.Find(name);
  return arg == nullptr ? nullptr : arg->Evaluate(context);
}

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

TObject* TFunctionDecl::GetParamObjectRef(const TParams& params, TContext* context, std::string_view name) {
  TValuePtr<> value = EvalParam(params, name, context);
  if (value == nullptr) return nullptr;
  const auto* atom_value = dynamic_cast<const TValueAtomCustom*>(value.get());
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

void DeclareFunction(TContext* context, std::unique_ptr<TFunctionDecl> decl) {
  std::string module_name;
  if (const auto* unit_ref = dynamic_cast<const TRefObj*>(context->Find("unit"))) {
    if (const auto* unit = dynamic_cast<const TFuncUnitCustom*>(unit_ref->Obj)) module_name = unit->Name;
  }
  TFunctionDecl* raw = decl.get();
  const std::string name = UpperCase(raw->Name);
  std::unique_ptr<TSharedObj> holder = TSharedObj::CreateFor(std::move(decl));
  std::unique_ptr<TSharedObj> qualified;
  if (!module_name.empty()) qualified = TSharedObj::CreateShared(holder.get());
  context->SetItem(Joined(kFuncs, name), std::move(holder), true);
  if (qualified != nullptr)
    context->SetItem(Joined(kFuncs, UpperCase(module_name) + "::" + name), std::move(qualified), true);
  raw->Context = context;
}

const TSharedObj* FindFunctionHolder(const TContext* context, std::string_view name) {
  return dynamic_cast<const TSharedObj*>(context->Find(Joined(kFuncs, name)));
}

TFunctionDecl* FindFunction(const TContext* context, std::string_view name) {
  const TSharedObj* holder = FindFunctionHolder(context, name);
  return holder == nullptr ? nullptr : dynamic_cast<TFunctionDecl*>(holder->GetObject());
}

void ListFunctions(const TContext* context, std::vector<std::string>& list) {
  std::vector<std::string> items;
  context->ListItems(items);
  for (const std::string& item : items) {
    if (item.compare(0, kFuncs.size(), kFuncs) != 0) continue;
    std::string name = item.substr(kFuncs.size());
    if (name.find("::") == std::string::npos) list.push_back(std::move(name));
  }
}

void SetUnitManager(TContext* context, std::unique_ptr<TFuncUnitMan> manager) {
  context->SetItem("unitman", std::move(manager), true);
}

TFuncUnitMan* GetUnitManager(const TContext* context) { return dynamic_cast<TFuncUnitMan*>(context->Find("unitman")); }

TValue* GetScriptVar(const TContext* context, std::string_view name) {
  const auto* holder = dynamic_cast<const TVarValueHolder*>(context->Find(Joined(kVars, name)));
  return holder == nullptr ? nullptr : holder->Value.get();
}

void SetScriptVar(TContext* context, std::string_view name, TValuePtr<> value, bool local) {
  context->SetItem(Joined(kVars, name), std::make_unique<TVarValueHolder>(std::move(value)), local);
}

// ---------------------------------------------------------------------------------------------
// Modules

TFuncUnitCustom::~TFuncUnitCustom() = default;

TContext* TFuncUnitCustom::GetContext() {
  if (context_ == nullptr) {
    auto context = std::make_unique<TContext>();
    context->SetItem("unit", std::make_unique<TRefObj>(this), true);
    RegisterFunctions(context.get());
    context_ = std::move(context);
  }
  return context_.get();
}

void TFuncUnitMan::AddUnit(std::unique_ptr<TFuncUnitCustom> unit) {
  const std::string name = AnsiUpperCase(unit->Name);
  units_.SetValue(name, unit.get());
  unit.release();
}

TFuncUnitCustom* TFuncUnitMan::GetUnit(std::string_view name) const {
  auto* unit = ItemAs<TFuncUnitCustom>(units_.Find(AnsiUpperCase(name)));
  if (unit == nullptr) throw Exception(Format("Неизвестное имя модуля %s", std::string(name)));
  return unit;
}

void TFuncUnitMan::ListUnits(std::vector<std::string>& list) const {
  for (int i = 0; i < units_.Count(); ++i) list.push_back(ItemAs<TFuncUnitCustom>(units_.GetRec(i)->Value)->Name);
}

}  // namespace qx
