// TOMGlobal: the one entry through which the designer, the form components and the data sources see
// the declared model. It turns addresses into wrappers and caches them (the same object for the same
// entity until the declaration changes), brackets model changes as nested change sections over the
// metadata alteration, owns the form configurations of the session and keeps the model's variables.
//
// Used from the main thread only. After every metadata change the type cache is emptied (the
// wrappers a caller held are gone); a cancelled change re-binds fresh wrappers instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/components/signals.h"
#include "model/forms/form_keys.h"
#include "model/om/om_entities.h"

namespace qx {

class TOMGlobal : public TObject, private IOMAddrTexts {
public:
  TOMGlobal();
  ~TOMGlobal() override;
  TOMGlobal(const TOMGlobal&) = delete;
  TOMGlobal& operator=(const TOMGlobal&) = delete;

  // 0 designer, 1 user, anything else: no form configurations.
  uint8_t Mode = 0;
  // The login of the session working with the model (set by the session before Start); the form
  // histories name it as the author of every saved change.
  std::string LoginName;
  int32_t ChangeDepth() const { return change_depth_; }
  IFormConfigurations* FormConfManager() const { return form_conf_.get(); }

  // --- lookups; each returns the cached wrapper, making it on first use ---
  // Deleted types have wrappers too; nil without a declaration, for an IDT outside 1..TypeCount
  // (an address made over another model) and for an empty slot.
  TOMType* TypeByID(int32_t idt);
  // "TA.IsText !" for a text-only address; then the type, then for each step the value type of the
  // step's attribute; a missing attribute ends the walk with nil.
  TOMType* TypeByAddr(const TOMTypeAddr& addr);
  TOMAttr* AttrByAddr(const TOMAttrAddr& addr);    // "AA.IsText !"
  TOMSocket* SocketByAddr(const TOMSocketAddr& addr);  // "SA.IsText !"
  TOMForm* FormByAddr(const TOMFormAddr& addr);        // "FA.IsText !"
  // By the low seven bits of the class code: 1 type, 2 attribute, 3 socket, 6 variable, 10 form;
  // nil for any other (and for nil).
  TOMEntity* EntityByAddr(const TCustomValue* addr);
  TOMAttr* AttrByStableAddr(const TAttrAddr& addr);
  TOMSocket* SocketByStableAddr(const TSocketAddr& addr);
  int32_t TypeAddrID(const TOMTypeAddr& addr);
  // Follows the attributes of all steps but the last through their value types, then the attribute
  // of the last step; nil when a step's attribute is missing or the path has no steps.
  TOMAttr* AttrByPath(TOMType* type, const TAtomCustomPath& path);
  TOMType* SuperclassType();
  int32_t TypeCount() const;
  // Each reads the stored object the data address names (in the session's current state) through a
  // temporary structure value, which raises what opening it raises. The IDT of its type (0 when it
  // has none), that type's wrapper, and the value's text.
  int32_t ObjectTypeID(const TAtomDataAddr& addr);
  TOMType* TypeOfObject(const TAtomDataAddr& addr);
  void ObjectText(const TAtomDataAddr& addr, std::string& text);
  bool NextType(TOMType*& cursor);
  // The variables in VarID order, empty slots and deleted variables skipped: Cursor starts nil; each
  // call moves it to the next variable and answers true, or sets it nil and answers false at the end.
  bool NextVar(TOMEntity*& cursor);

  // --- variables (the table owns them; a VarID is the 1-based slot) ---
  int32_t VarCount() const { return static_cast<int32_t>(vars_.size()); }
  TOMEntity* VarByID(int32_t var_id) const;
  TOMEntity* VarByAddr(const TOMVarAddr& addr);  // "VA.IsText !"
  // VarID = VarCount + 1, appended.
  void AddVar(std::unique_ptr<TOMEntity> var);
  void PutVar(int32_t var_id, std::unique_ptr<TOMEntity> var);

  // --- change sections ---
  // The outermost section begins an alteration; the outermost EndChange saves the wrappers' data
  // into the declaration and ends it with saving; the outermost CancelChange ends it without
  // saving and re-binds the live types. Unpaired ends at depth 0 raise "Несогласованный конец
  // изменения модели".
  void BeginChange();
  void EndChange();
  void CancelChange();
  void RebindTypes();

  // An empty name raises "Имя не может быть пустым"; unless AllowDuplicate, a name of a live type
  // raises "Имя не уникально".
  void CheckTypeName(const std::string& name, bool allow_duplicate);
  void DeleteEntity(const TCustomValue* addr);
  // Every cached type rebuilds its form list and default forms on the next request.
  void DropFormCaches();
  // Empties the type cache and the variable table.
  void ClearCaches();

  // Connects to the alteration's signals, makes the form configurations of the mode, loads the
  // wrappers' data; on failure Stop runs and the error goes on.
  void Start(uint8_t mode);
  void Stop();

  // The alteration's signals.
  void MetaLoaded(TObject* sender, intptr_t param);
  void MetaRestored(TObject* sender, intptr_t param);
  void MetaChanged(TObject* sender, intptr_t param);
  // Another form configuration became current: every form list is rebuilt.
  void ConfigurationChanged();

  // The facade's data in the declaration's extension blob: field 1 one record per type (the
  // wrappers' published properties), field 2 the variables as (class name, record) pairs.
  void SaveToDeclaration();
  void LoadFromDeclaration();
  void SaveToMaker(TObjMaker& maker);
  void LoadFromMaker(TObjMaker& maker);

private:
  std::string TypeText(const TOMTypeAddr& addr) override;
  std::string AttrText(const TOMAttrAddr& addr) override;
  std::string VarName(int32_t var_id) override;

  std::vector<std::unique_ptr<TOMType>> type_cache_;  // index IDT
  std::vector<std::unique_ptr<TOMEntity>> vars_;      // index VarID - 1
  int32_t change_depth_ = 0;
  std::unique_ptr<TSignalConnections> connections_;
  std::unique_ptr<IFormConfigurations> form_conf_;
};

// The variable classes the extension blob names ("TOMLocalVar", "TOMGlobalVar", "TOMRefVar") are
// registered in the program's class registry (GlobalClassList) and made back from it by name; a
// variable that refers to other variables resolves them after a load.
// Called for every variable after the whole table is loaded (references resolve themselves).
class IOMVarResolve {
public:
  virtual ~IOMVarResolve() = default;
  virtual void ResolveReferences() = 0;
};
// The variable's name for texts; variables that have one implement it.
class IOMNamedVar {
public:
  virtual ~IOMNamedVar() = default;
  virtual std::string VarName() const = 0;
};

// The global facade; nil before OMGlobalInitialize and after OMGlobalFinalize.
TOMGlobal* OMGlobal();
void OMGlobalInitialize();
void OMGlobalFinalize();

}  // namespace qx
