// The forms of the model's classes as the facade presents them, and the modifiers that change them.
// Forms live in the form configurations: per class and form GUID a declaration ("decl"), a
// resource ("res") and a history ("history"). A class lists its own forms and those of its
// ancestors; an inherited form has no declaration of its own until a descendant overrides it.
// Every operation needs the facade's form configurations (modes 0 and 1 of TOMGlobal::Start).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/forms/form_decls.h"
#include "model/forms/form_keys.h"
#include "model/om/om_entities.h"

namespace qx {

class TOMForm : public TOMEntity {
public:
  TOMType* OwnerType = nullptr;
  std::unique_ptr<TFormDecl> OwnDecl;  // nil for an inherited form
  TGUID FormGUID{};
  std::string ConfigurationGUID;

  // OwnDecl, else the declaration of the same-GUID form on the first parent that has one.
  TFormDecl* Decl();
  bool IsInherited() const { return !OwnDecl; }
  TOMForm* InheritedFrom();
  bool IsOverridden() { return InheritedFrom() != nullptr && OwnDecl; }
  TOMForm* NearestDeclaredForm();
  bool IsClassDesktop();
  TOMFormAddr* Address() { return static_cast<TOMFormAddr*>(GetAddr()); }
  // The resource; an inherited form gives its nearest declared form's.
  TCellHolder ResourceStream();
  // Takes the blob (freed before returning). Writes it as "res" and appends a history record
  // unless the last one has the same check value.
  void SaveResource(PCell blob);
  void SetOverridden(bool flag);
  // Reads the "decl" entry; an absent entry leaves OwnDecl as it was.
  void LoadDecl();
  void ReloadInCurrentConfiguration();

  TCustomValue* GetAddr() override;
  bool IsDeleted() const override;
  // "Form=<type>(<IDT>).<name>(<ID>) T=<form type> K=<form kind>".
  void DebugText(std::string& text) const override;
  void Delete() override;
};

class TFormModifier {
public:
  int32_t IDT = 0;
  TFormDecl Decl;
  std::string Configuration;
  bool IsNew = false;
  bool IsInherited = false;
  bool IsOverridden = false;

  static std::unique_ptr<TFormModifier> CreateFor(const TOMFormAddr& addr);
  // A new GUID, created now, in the current configuration.
  static std::unique_ptr<TFormModifier> CreateNew();
  void Load();
  TOMFormAddr* Address();
  // "Нельзя изменить свойства унаследованной формы" for an inherited form.
  void Apply();
  void Delete();
  void Override();
  void CancelOverride();

private:
  TFormResKey Key() const;
  std::unique_ptr<TOMFormAddr> addr_;
};

class TTypeModifier {
public:
  int32_t IDT = 0;
  TFormTypeDecl Decl;

  static std::unique_ptr<TTypeModifier> CreateFor(const TOMTypeAddr& addr);
  // The default forms set in this configuration (not inherited from a parent one).
  void Load();
  void Apply();
};

}  // namespace qx
