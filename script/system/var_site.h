// The variable a VAR, VARSET or NEWVAR call names by a constant string argument NAME (as the parser
// writes every $NAME), kept on the call: its item key made once per name text, and the look-up's
// answer kept while it stays right (TContext::LookupStart). The calls' own runs and their plans
// (call_plans.h) find their variable through it.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "platform/ansi_text.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "script/core/contexts.h"

namespace qx {

using TUpper = std::string (*)(std::string_view);

// The argument names the variables' calls bind their arguments by (TParams::Bind): one list, so
// that the call's own run and its site bind the same.
inline constexpr std::string_view kVarArgs[] = {"NAME", "VALUE"};

class TVarSite : public TObject {
public:
  // Nil when NAME is absent or not a string atom value: the caller then reads it as any argument.
  // Evaluating such a value answers the value itself, so reading its atom here is the same.
  [[gnu::always_inline]] static TVarSite* Of(const TParams& params, TUpper upper) {
    // The common case first, inline: a site kept for a name value that holds its atom inside.
    if (params.KeptBy == &kMaker) {
      auto* site = static_cast<TVarSite*>(params.Kept.get());
      if (site->atom_inside_ && site->upper_ == upper && SameName(site->raw_, site->atom_->RawValue())) return site;
    }
    return OfSlow(params, upper);
  }

  [[gnu::noinline]] static TVarSite* OfSlow(const TParams& params, TUpper upper) {
    auto* site = params.KeptBy == &kMaker ? static_cast<TVarSite*>(params.Kept.get()) : nullptr;
    // A kept site stands for the arguments it was made from (a change of them drops it): while its
    // name value still holds the same string atom with the same text, it is the answer.
    if (site != nullptr && site->upper_ == upper && site->made_) {
      // A name value that holds its atom inside itself keeps that atom: only its text can change.
      if (site->atom_inside_) {
        if (SameName(site->raw_, site->atom_->RawValue())) return site;
      }
      const TAtomValue* atom = site->atom_value_->GetAtom();
      if (atom == site->atom_ && atom->ClassType() == TAtomString::Class() &&
          SameName(site->raw_, static_cast<const TAtomString*>(atom)->RawValue()))
        return site;
    }
    TValue* arg = params.Bind(kVarArgs)[0];
    TValueAtomCustom* atom_value = arg == nullptr ? nullptr : arg->AsAtomValue();
    const auto* atom = atom_value == nullptr ? nullptr : AtomAs<TAtomString>(atom_value->GetAtom());
    if (atom == nullptr) return nullptr;
    if (site == nullptr || site->upper_ != upper) {
      params.Kept = std::make_unique<TVarSite>();
      params.KeptBy = &kMaker;
      site = static_cast<TVarSite*>(params.Kept.get());
      site->upper_ = upper;
    }
    if (!site->made_ || !SameName(site->raw_, atom->RawValue())) {
      site->raw_ = atom->RawValue();
      site->name_ = upper(Cp1251ToUtf8(site->raw_));
      site->key_ = "vars/" + site->name_;
      site->hash_ = TContext::TKey::Hash(site->key_);
      site->serial_ = 0;
      site->made_ = true;
    }
    site->atom_value_ = atom_value;
    site->atom_ = atom;
    site->atom_inside_ = typeid(*atom_value) == typeid(TValueAtomIn<TAtomString>);
    return site;
  }

  // The site still stands for its call while the call's arguments stay as they are: the name value
  // holds its atom inside itself, and that atom's text is the one the site was made for (a text
  // changed in place is seen here).
  [[gnu::always_inline]] bool Stands() const { return atom_inside_ && SameName(raw_, atom_->RawValue()); }

  // The upper-cased name.
  const std::string& Name() const { return name_; }
  TContext::TKey Key() const { return TContext::TKey(key_, hash_); }

  // The variable's holder as a lookup from the context finds it; nil when the item found is no
  // variable or there is none.
  TVarValueHolder* Find(TContext* context) {
    const TContext* start = context->LookupStart(TContext::spVars);
    const uint64_t epoch = TContext::Epoch(TContext::spVars);
    if (serial_ != start->Serial() || epoch_ != epoch) {
      TContext* owner = nullptr;
      TContext::TItemKind kind = TContext::ikOther;
      TObject* object = start->FindItem(Key(), false, owner, kind);
      holder_ = kind == TContext::ikVariable ? static_cast<TVarValueHolder*>(object) : nullptr;
      serial_ = start->Serial();
      epoch_ = epoch;
    }
    return holder_;
  }

private:
  static constexpr char kMaker = 0;
  TUpper upper_ = nullptr;
  bool made_ = false;
  TValueAtomCustom* atom_value_ = nullptr;  // the name argument's value and its atom, as last read
  const TAtomString* atom_ = nullptr;
  bool atom_inside_ = false;  // atom_value_ is a TValueAtomIn: atom_ is its atom for its life
  std::string raw_;
  std::string name_;
  std::string key_;
  size_t hash_ = 0;
  uint64_t serial_ = 0;
  uint64_t epoch_ = 0;
  TVarValueHolder* holder_ = nullptr;
};

// How NEWVAR upper-cases a name, and how VAR and VARSET do.
inline std::string AsciiUpper(std::string_view text) { return UpperCase(text); }
inline std::string LocaleUpper(std::string_view text) { return AnsiUpperCase(text); }

// A value of the inline kind (TValue::Inline) made at run time that only its one holder refers
// to: changing its atom is the same as putting a new value of that atom in its place (what VARSET
// does when it sets a number or a string computed afresh).
inline bool OwnedAtom(const TValue* value, uint8_t inline_kind) {
  return value->Inline == inline_kind && value->RefCount == 1 && value->IsConst == 0 && value->StartPos == 0 &&
         value->EndPos == 0;
}

// VARSET's store of a number it computed afresh into the variable's holder: in place where the
// variable alone holds a number (nothing else can tell the two apart), else as a new value.
// Answers what VARSET answers.
inline TValuePtr<> PutNumber(TVarValueHolder& holder, Extended number) {
  if (TValue* held = holder.Value.get(); held != nullptr && OwnedAtom(held, TValue::kInlineFloat)) {
    static_cast<TValueAtomIn<TAtomFloat>*>(held)->Atom.SetValue(number);
    return TValuePtr<>::Share(held);
  }
  TValuePtr<> value = NewFloatValue(number);
  TValuePtr<> old = std::exchange(holder.Value, value);
  return value;
}

// VARSET's store of the two strings ADD joins (their stored characters, either possibly the held
// string's own) in place where the variable alone holds a string, its buffer reused; nil where it
// holds none, and the caller stores a new value. Answers what VARSET answers.
[[gnu::always_inline]] inline TValuePtr<> PutJoinedInPlace(TVarValueHolder& holder, std::string_view a, std::string_view b) {
  TValue* held = holder.Value.get();
  if (held == nullptr || !OwnedAtom(held, TValue::kInlineString)) return nullptr;
  TAtomString& atom = static_cast<TValueAtomIn<TAtomString>*>(held)->Atom;
  // Joined apart first: either part may be the held string's own characters.
  constexpr size_t kShort = 256;
  char short_text[kShort];
  std::string long_text;
  char* joined = short_text;
  const size_t size = a.size() + b.size();
  if (size > kShort) {
    long_text.resize(size);
    joined = long_text.data();
  }
  if (!a.empty()) std::memcpy(joined, a.data(), a.size());
  if (!b.empty()) std::memcpy(joined + a.size(), b.data(), b.size());
  if (atom.IsNull()) atom.SetValue({});
  atom.SetRawData(reinterpret_cast<const uint8_t*>(joined), static_cast<int32_t>(size));
  return TValuePtr<>::Share(held);
}

// VARSET's store of a value by its site, looked up as the contexts stand now: where the variable
// lives, else as a new one (not local).
inline void PutByName(TVarSite& site, TContext* context, const TValuePtr<>& value) {
  if (TVarValueHolder* holder = site.Find(context)) {
    TValuePtr<> old = std::exchange(holder->Value, value);
  } else {
    SetScriptVar(context, site.Name(), value, false);
  }
}

}  // namespace qx
