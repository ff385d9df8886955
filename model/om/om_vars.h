// The model's variables: global, local and reference variables kept by the facade's variable table
// (a VarID is the variable's slot) and saved in the declaration's extension blob as named values.
// Deleting marks a variable; it stays in the table and is saved with its mark ("GUID" and "Deleted"
// only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/om/om_global.h"
#include "platform/guid.h"

namespace qx {

class TOMCustomVar : public TOMEntity, public IOMNamedVar {
  QX_CLASS(TOMCustomVar, TOMEntity)

public:
  TGUID GUID{};
  bool Deleted = false;

  virtual std::string GetName() const = 0;
  virtual void SetName(const std::string& name) = 0;
  virtual TOMType* GetVarType() const = 0;
  virtual void SetVarType(TOMType* type) = 0;
  virtual std::string GetAbout() const = 0;
  virtual void SetAbout(const std::string& about) = 0;
  virtual uint8_t GetValPhys() const = 0;
  virtual void SetValPhys(uint8_t phys) = 0;

  std::string VarName() const override { return GetName(); }
  TCustomValue* GetAddr() override;
  TOMVarAddr* Address() { return static_cast<TOMVarAddr*>(GetAddr()); }
  bool IsDeleted() const override { return Deleted; }
  // The published properties, then "GUID", "Deleted" (only when set) and, unless deleted, the
  // class's own named values.
  void SaveToMaker(TObjMaker& maker) const override;
  void LoadFromMaker(TObjMaker& maker) override;
  // "<class>: \"<name>\" (<VarID>)".
  void DebugText(std::string& text) const override;
  // A new variable joins the facade's table.
  void Commit() override;
  void Delete() override { Deleted = true; }

protected:
  virtual void SaveOwn(TObjMaker&) const {}
  virtual void LoadOwn(TObjMaker&) {}
};

class TOMStoredVar : public TOMCustomVar {
  QX_CLASS(TOMStoredVar, TOMCustomVar)

public:
  std::string GetName() const override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  TOMType* GetVarType() const override { return type_; }
  void SetVarType(TOMType* type) override { type_ = type; }
  std::string GetAbout() const override { return about_; }
  void SetAbout(const std::string& about) override { about_ = about; }
  uint8_t GetValPhys() const override { return val_phys_; }
  void SetValPhys(uint8_t phys) override { val_phys_ = phys; }
  TCustomValue* InitValue() const { return init_value_.get(); }
  // The variable owns the value; the previous one is freed.
  void SetInitValue(std::unique_ptr<TCustomValue> value) { init_value_ = std::move(value); }

protected:
  void SaveOwn(TObjMaker& maker) const override;
  void LoadOwn(TObjMaker& maker) override;

private:
  std::string name_;
  TOMType* type_ = nullptr;
  std::unique_ptr<TCustomValue> init_value_;
  std::string about_;
  uint8_t val_phys_ = 0;
};

class TOMLocalVar : public TOMStoredVar {
  QX_CLASS(TOMLocalVar, TOMStoredVar)
};

class TOMGlobalVar : public TOMStoredVar {
  QX_CLASS(TOMGlobalVar, TOMStoredVar)

public:
  bool SaveValue() const { return save_value_; }
  void SetSaveValue(bool v) { save_value_ = v; }
  static void DeclareProperties(TPropertyDeclarer<TOMGlobalVar>& d) {
    d.Boolean("SaveValue", &TOMGlobalVar::SaveValue, &TOMGlobalVar::SetSaveValue, false);
  }

private:
  bool save_value_ = false;
};

// A reference to a global variable: answers from it and refuses to change it.
class TOMRefVar : public TOMCustomVar, public IOMVarResolve {
  QX_CLASS(TOMRefVar, TOMCustomVar)

public:
  TOMGlobalVar* GlobalVar = nullptr;
  int32_t GlobalVarID = 0;
  int32_t InitMode = 0;

  std::string GetName() const override { return GlobalVar == nullptr ? std::string() : GlobalVar->GetName(); }
  // "Нельзя менять имя переменной через ссылку".
  void SetName(const std::string& name) override;
  TOMType* GetVarType() const override { return GlobalVar == nullptr ? nullptr : GlobalVar->GetVarType(); }
  void SetVarType(TOMType* type) override;
  std::string GetAbout() const override { return GlobalVar == nullptr ? std::string() : GlobalVar->GetAbout(); }
  void SetAbout(const std::string& about) override;
  uint8_t GetValPhys() const override { return GlobalVar == nullptr ? 0 : GlobalVar->GetValPhys(); }
  void SetValPhys(uint8_t phys) override;
  // "<own text> GV: <referenced text>".
  void DebugText(std::string& text) const override;
  // GlobalVarID (when not 0) must name a global variable, else the invalid-cast error.
  void ResolveRef();
  void ResolveReferences() override { ResolveRef(); }

protected:
  void SaveOwn(TObjMaker& maker) const override;
  void LoadOwn(TObjMaker& maker) override;
};

// Registers the three variable classes in the program's class registry, which must exist, so that
// the extension blob makes them back by name.
void OMVarsInitialize();

}  // namespace qx
