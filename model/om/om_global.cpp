/*
 * Holds the one model facade: it hands out wrappers of declared types by number, address or path,
 * keeps the model's variables, and stores both in the declaration's extension blob. Wrappers are
 * made on first request and cached by IDT; attributes, sockets and forms are reached through their
 * type's wrapper. Signals of the metadata session decide what is thrown away: a loaded declaration
 * clears variables and wrappers and reads the extension, a changed one replaces the wrappers and
 * keeps the variables. BeginChange must be paired with EndChange or CancelChange, which count the
 * nesting.
 */
#include "model/om/om_global.h"

#include "foundation/components/class_list.h"
#include "foundation/files/file_utils.h"
#include "foundation/registry/global_info.h"
#include "foundation/cells/errors.h"
#include "foundation/registry/app_config.h"
#include "platform/sysutils.h"
#include "model/editing/alteration_intf.h"
#include "model/om/om_forms.h"
#include "model/om/om_vars.h"
#include "model/values/values.h"
#include "platform/exceptions.h"
#include "platform/sync.h"

namespace qx {

namespace {

std::unique_ptr<TOMGlobal> g_global;

// For change sections, which cannot work without a session. Start asks MetaAlteration directly
// instead, because there the session is optional.
IMetaAlteration& Alteration() {
  IMetaAlteration* alteration = MetaAlteration();
  if (alteration == nullptr) RaiseException("сеанс изменения метаданных не установлен");
  return *alteration;
}

}  // namespace

TOMGlobal* OMGlobal() { return g_global.get(); }

// A repeated call keeps the existing facade with its caches.
void OMGlobalInitialize() {
  if (!g_global) g_global = std::make_unique<TOMGlobal>();
}

// reset clears the pointer before it runs the destructor, so OMGlobal already gives nil to code
// called during the teardown.
void OMGlobalFinalize() { g_global.reset(); }

TOMGlobal::TOMGlobal() { SetOMAddrTexts(this); }

TOMGlobal::~TOMGlobal() {
  // Another object may have registered itself since; its registration is left alone.
  if (OMAddrTexts() == this) SetOMAddrTexts(nullptr);
  // Disconnected first, so that no signal arrives while the caches are being torn down.
  connections_.reset();
  // Variables may refer to wrappers; the wrappers never to variables.
  vars_.clear();
  type_cache_.clear();
}

// --- lookups ---

int32_t TOMGlobal::TypeCount() const { return MDecl() == nullptr ? 0 : MDecl()->Types->Count(); }

int32_t TOMGlobal::ObjectTypeID(const TAtomDataAddr& addr) {
  // The temporary structure value finds the object's type and is freed on return; 0 stands for an
  // object without a type.
  std::unique_ptr<TStructVal> value = TStructVal::CreateFor(addr);
  TType* type = value->Type();
  return type == nullptr ? 0 : type->IDT;
}

TOMType* TOMGlobal::TypeOfObject(const TAtomDataAddr& addr) {
  const int32_t idt = ObjectTypeID(addr);
  return idt == 0 ? nullptr : TypeByID(idt);
}

void TOMGlobal::ObjectText(const TAtomDataAddr& addr, std::string& text) {
  text = TStructVal::CreateFor(addr)->GetText();
}

TOMType* TOMGlobal::TypeByID(int32_t idt) {
  TDeclaration* decl = MDecl();
  // Forms and scenarios made over another model may name classes this model lacks: no such type.
  if (decl == nullptr || idt < 1 || idt > TypeCount()) return nullptr;
  // A cached wrapper is returned without asking the declaration again, so the cache must be
  // cleared or rebound whenever the declaration's types are replaced.
  if (static_cast<size_t>(idt) < type_cache_.size() && type_cache_[static_cast<size_t>(idt)])
    return type_cache_[static_cast<size_t>(idt)].get();
  TType* type = decl->TypeByID(idt);
  if (type == nullptr) return nullptr;
  // The index is the IDT itself and slot 0 stays empty: IDT 7 with 3 slots grows the cache to 8.
  // The slots hold pointers, so growing does not move the wrappers already given out.
  if (static_cast<size_t>(idt) >= type_cache_.size()) type_cache_.resize(static_cast<size_t>(idt) + 1);
  auto wrapper = std::make_unique<TOMType>();
  wrapper->Key = idt;
  wrapper->Decl = type;
  type_cache_[static_cast<size_t>(idt)] = std::move(wrapper);
  return type_cache_[static_cast<size_t>(idt)].get();
}

TOMType* TOMGlobal::TypeByAddr(const TOMTypeAddr& addr) {
  if (addr.IsText) RaiseError("TA.IsText !");
  TOMType* type = TypeByID(addr.IDT);
  // Each step goes to the value type of attribute IDA of the type reached so far. With IDT 5 and
  // one step of IDA 4 the result is the value type of attribute 4 of type 5. A missing attribute
  // or value type ends the walk with nil.
  for (int32_t i = 1; type != nullptr && i <= addr.StepCount(); ++i) {
    TOMAttr* attr = type->AttrByID(addr.Step(i).IDA);
    type = attr == nullptr ? nullptr : attr->ValueType;
  }
  return type;
}

TOMAttr* TOMGlobal::AttrByAddr(const TOMAttrAddr& addr) {
  if (addr.IsText) RaiseError("AA.IsText !");
  // The steps of the address lead to the owner type; the IDA is looked up there.
  TOMType* type = TypeByAddr(addr);
  return type == nullptr ? nullptr : type->AttrByID(addr.IDA);
}

TOMSocket* TOMGlobal::SocketByAddr(const TOMSocketAddr& addr) {
  if (addr.IsText) RaiseError("SA.IsText !");
  TOMType* type = TypeByAddr(addr);
  TOMAttr* attr = type == nullptr ? nullptr : type->AttrByID(addr.IDA);
  return attr == nullptr ? nullptr : attr->SocketByID(addr.IDS);
}

TOMForm* TOMGlobal::FormByAddr(const TOMFormAddr& addr) {
  if (addr.IsText) RaiseError("FA.IsText !");
  TOMType* type = TypeByID(addr.IDT);
  return type == nullptr ? nullptr : type->FormByGUID(addr.FormGUID);
}

TOMEntity* TOMGlobal::VarByAddr(const TOMVarAddr& addr) {
  if (addr.IsText) RaiseError("VA.IsText !");
  return VarByID(addr.VarID);
}

TOMEntity* TOMGlobal::EntityByAddr(const TCustomValue* addr) {
  if (addr == nullptr) return nullptr;
  // The casts below are unchecked, so each code must stay paired with its address class. The top
  // bit of the code byte is masked off first, and a code not listed gives nil.
  switch (addr->ClassCode() & 0x7F) {
    case 1: return TypeByAddr(static_cast<const TOMTypeAddr&>(*addr));
    case 2: return AttrByAddr(static_cast<const TOMAttrAddr&>(*addr));
    case 3: return SocketByAddr(static_cast<const TOMSocketAddr&>(*addr));
    case 6: return VarByAddr(static_cast<const TOMVarAddr&>(*addr));
    case 10: return FormByAddr(static_cast<const TOMFormAddr&>(*addr));
    default: return nullptr;
  }
}

TOMAttr* TOMGlobal::AttrByStableAddr(const TAttrAddr& addr) {
  // The address resolves against the declaration; the wrapper is then found by the IDT of the type
  // it gives.
  TType* type = addr.ResolveType();
  TOMType* wrapper = type == nullptr ? nullptr : TypeByID(type->IDT);
  return wrapper == nullptr ? nullptr : wrapper->AttrByID(addr.AttrKey());
}

TOMSocket* TOMGlobal::SocketByStableAddr(const TSocketAddr& addr) {
  TOMAttr* attr = AttrByStableAddr(addr);
  return attr == nullptr ? nullptr : attr->SocketByID(addr.SocketKey());
}

// Each step looks its attribute up in the value type of the step before, and the last step's
// attribute is the result. A path without steps gives nil.
TOMAttr* TOMGlobal::AttrByPath(TOMType* type, const TAtomCustomPath& path) {
  TOMAttr* attr = nullptr;
  for (int32_t i = 1; type != nullptr && i <= path.StepCount(); ++i) {
    attr = type->AttrByID(static_cast<int32_t>(path.StepAttr(i)));
    if (attr == nullptr) return nullptr;
    type = attr->ValueType;
  }
  return attr;
}

int32_t TOMGlobal::TypeAddrID(const TOMTypeAddr& addr) { return addr.ToTypeAddr()->ResolvedTypeID(); }

TOMType* TOMGlobal::SuperclassType() {
  TType* type = MDecl() == nullptr ? nullptr : MDecl()->Types->SuperclassType();
  return type == nullptr ? nullptr : TypeByID(type->IDT);
}

bool TOMGlobal::NextType(TOMType*& cursor) {
  TType* decl = cursor == nullptr ? nullptr : cursor->Decl;
  // The declaration does the walking and moves decl on, so the cursor's Decl must belong to the
  // present declaration.
  if (MDecl() == nullptr || !MDecl()->NextType(decl)) {
    cursor = nullptr;
    return false;
  }
  cursor = TypeByID(decl->IDT);
  return cursor != nullptr;
}

// --- variables ---

TOMEntity* TOMGlobal::VarByID(int32_t var_id) const {
  // Numbers are 1-based. Nil also comes back for an empty slot inside the range, which PutVar can
  // leave, so callers test the result.
  if (var_id < 1 || var_id > VarCount()) return nullptr;
  return vars_[static_cast<size_t>(var_id - 1)].get();
}

bool TOMGlobal::NextVar(TOMEntity*& cursor) {
  for (int32_t k = cursor == nullptr ? 1 : cursor->Key + 1; k <= VarCount(); ++k) {
    TOMEntity* var = VarByID(k);
    if (var != nullptr && !var->IsDeleted()) {
      cursor = var;
      return true;
    }
  }
  cursor = nullptr;
  return false;
}

void TOMGlobal::AddVar(std::unique_ptr<TOMEntity> var) {
  // The number follows the last slot and gaps are not filled: with slots 1 to 3 and slot 2 empty
  // the new variable gets 4.
  var->Key = VarCount() + 1;
  vars_.push_back(std::move(var));
}

void TOMGlobal::PutVar(int32_t var_id, std::unique_ptr<TOMEntity> var) {
  if (var_id < 1) RaiseException("некорректный индекс (NO_INDEX)");
  // Slots between the old end and var_id stay empty. A variable already in the slot is freed, and
  // a nil var empties it.
  if (var_id > VarCount()) vars_.resize(static_cast<size_t>(var_id));
  if (var) var->Key = var_id;
  vars_[static_cast<size_t>(var_id - 1)] = std::move(var);
}

// --- change sections ---

void TOMGlobal::BeginChange() {
  // Only the outermost section opens an alteration. The depth rises afterwards, so a
  // BeginAlteration that raises leaves it at 0.
  if (change_depth_ == 0) Alteration().BeginAlteration();
  ++change_depth_;
}

void TOMGlobal::EndChange() {
  if (change_depth_ <= 0) RaiseException("Несогласованный конец изменения модели");
  // After two BeginChange calls the first EndChange lowers the depth from 2 to 1 and returns; the
  // second reaches 0 and saves.
  if (--change_depth_ > 0) return;
  try {
    // Saved while the alteration is still open, so the extension is part of it and the thread
    // already holds the metadata lock. If saving raises, the alteration is ended with false, as in
    // CancelChange, and the error is passed on.
    SaveToDeclaration();
  } catch (...) {
    Alteration().EndAlteration(false);
    throw;
  }
  Alteration().EndAlteration(true);
}

void TOMGlobal::CancelChange() {
  if (change_depth_ <= 0) RaiseException("Несогласованный конец изменения модели");
  // An inner cancel just lowers the depth; the outermost call decides how the alteration ends.
  if (--change_depth_ > 0) return;
  Alteration().EndAlteration(false);
  // The wrappers may still point into the abandoned state, so they read their declaration entities
  // again by number.
  RebindTypes();
}

void TOMGlobal::RebindTypes() {
  // Each wrapper is rebound before NextType uses its Decl to find the following type, which keeps
  // the walk on the present declaration.
  TOMType* type = nullptr;
  while (NextType(type)) type->Rebind();
}

void TOMGlobal::CheckTypeName(const std::string& name, bool allow_duplicate) {
  if (name.empty()) RaiseException("Имя не может быть пустым");
  // allow_duplicate lifts the uniqueness test alone; an empty name is refused either way. Without
  // a declaration there is nothing to compare with.
  if (!allow_duplicate && MDecl() != nullptr && MDecl()->Types->FindByName(name) != nullptr)
    RaiseException("Имя не уникально");
}

void TOMGlobal::DeleteEntity(const TCustomValue* addr) {
  // An address that leads to no entity is ignored.
  if (TOMEntity* entity = EntityByAddr(addr)) entity->Delete();
}

void TOMGlobal::DropFormCaches() {
  // Going through the cache is enough, since a type without a wrapper has no form list.
  for (auto& type : type_cache_)
    if (type) type->DropForms();
}

void TOMGlobal::ClearCaches() {
  // Variables go before the wrappers they may refer to, as in the destructor.
  vars_.clear();
  type_cache_.clear();
}

// --- start and stop ---

void TOMGlobal::Start(uint8_t mode) {
  try {
    Mode = mode;
    // Without a metadata session the facade still starts, but it follows no later change of the
    // declaration.
    if (IMetaAlteration* alteration = MetaAlteration()) {
      connections_.reset(TSignalConnections::CreateFor(this));
      connections_->Connect(&alteration->OnDeclarationLoaded(), SignalMethod<&TOMGlobal::MetaLoaded>(this));
      connections_->Connect(&alteration->OnDeclarationRestored(), SignalMethod<&TOMGlobal::MetaRestored>(this));
      connections_->Connect(&alteration->OnDeclarationChanged(), SignalMethod<&TOMGlobal::MetaChanged>(this));
    }
    if (mode == 0 || mode == 1) {
      // An empty scenario path names the start-up folder, never the root of the disk.
      const std::string base = ExpandStartupPath(QXGlobalInfo().ScenarioPath());
      form_conf_ = mode == 0 ? CreateFormConfigurations(PathCombine(base, "ScenarioDesigner.stg"),
                                                        PathCombine(base, "FormsDesigner"))
                             : CreateFormConfigurations(PathCombine(base, "Scenario.stg"), PathCombine(base, "Forms"));
    }
    if (form_conf_) {
      // Installed before a configuration is selected, so a change reported during the selection
      // already drops the form lists. The handler captures this, which holds because the facade
      // owns form_conf_.
      form_conf_->SetChangeHandler([this] { ConfigurationChanged(); });
      const std::string name = GetConfigValue("Scenario", "FormsConf").Text;
      if (!Trim(name).empty()) form_conf_->SelectConfigurationByName(name);
    }
    // Comes last, when signals and form configurations are in place for whatever the loaded
    // entities ask for.
    LoadFromDeclaration();
  } catch (...) {
    // Takes back whatever part of the start was done, so a failed Start leaves no connections,
    // caches or form configurations.
    Stop();
    throw;
  }
}

void TOMGlobal::Stop() {
  // Same order as in the destructor, with the form configurations last, after the cached forms are
  // gone. The facade itself remains and can be started again.
  connections_.reset();
  ClearCaches();
  form_conf_.reset();
}

void TOMGlobal::MetaLoaded(TObject*, intptr_t) {
  // The variables belong to the old declaration's extension too, so they are dropped here, unlike
  // in MetaChanged, and read anew.
  ClearCaches();
  LoadFromDeclaration();
}

void TOMGlobal::ConfigurationChanged() { DropFormCaches(); }

void TOMGlobal::MetaRestored(TObject*, intptr_t) {}

void TOMGlobal::MetaChanged(TObject*, intptr_t) {
  // The variables name their types' wrappers, which go with the cache: each is bound again to the
  // new wrapper of its type.
  std::vector<std::pair<TOMStoredVar*, int32_t>> typed;
  // The IDTs are noted before the cache is cleared, because GetVarType gives a pointer to a
  // wrapper that is freed with it.
  for (const auto& var : vars_)
    if (auto* stored = dynamic_cast<TOMStoredVar*>(var.get()); stored != nullptr && stored->GetVarType() != nullptr)
      typed.emplace_back(stored, stored->GetVarType()->Key);
  type_cache_.clear();
  // Until this loop has run, the variables still hold freed wrappers, so nothing that reads their
  // types may come between. A type that no longer exists gives its variable nil.
  for (const auto& [stored, idt] : typed) stored->SetVarType(TypeByID(idt));
}

// --- the extension blob ---

void TOMGlobal::SaveToDeclaration() {
  if (MDecl() == nullptr) return;
  TObjMaker maker = TObjMaker::CreateNew();
  SaveToMaker(maker);
  // Inside an alteration this thread holds the metadata lock already; outside one the metadata
  // save thread may be copying the declaration, extension included, under that lock.
  IMetaAlteration* alteration = MetaAlteration();
  if (alteration != nullptr && alteration->InAlteration()) {
    MDecl()->SetExtension(maker.ExtractObj(true));
    return;
  }
  TLockGuard lock(MetadataLock());
  MDecl()->SetExtension(maker.ExtractObj(true));
}

void TOMGlobal::LoadFromDeclaration() {
  // A declaration without an extension is no error: variables and wrappers stay as they are.
  if (MDecl() == nullptr || MDecl()->Extension() == nullptr) return;
  TObjMaker maker = TObjMaker::CreateOn(MDecl()->Extension(), false);
  LoadFromMaker(maker);
}

void TOMGlobal::SaveToMaker(TObjMaker& maker) {
  {
    // Level 1 holds one sublevel per type, numbered by IDT; TypeByID makes the wrappers not made
    // yet, so types nobody has asked for are written as well.
    TMakerLevel types(maker, 1);
    for (int32_t idt = 1; idt <= TypeCount(); ++idt) {
      TOMType* type = TypeByID(idt);
      if (type == nullptr) continue;
      TMakerLevel level(maker, idt);
      type->SaveToMaker(maker);
    }
  }
  TMakerLevel vars(maker, 2);
  // Variable k takes two fields of level 2: the class name at 2k - 1 and the contents at 2k, so
  // variable 3 uses 5 and 6. An empty slot writes nothing, and the later variables keep their
  // numbers.
  for (int32_t k = 1; k <= VarCount(); ++k) {
    TOMEntity* var = VarByID(k);
    if (var == nullptr) continue;
    maker.PutStr(2 * k - 1, var->ClassName());
    TMakerLevel level(maker, 2 * k);
    var->SaveToMaker(maker);
  }
}

void TOMGlobal::LoadFromMaker(TObjMaker& maker) {
  {
    TMakerLevel types(maker, 1);
    // Counting down, the first type found has the highest IDT, so the wrapper cache grows once.
    for (int32_t idt = TypeCount(); idt >= 1; --idt) {
      TOMType* type = TypeByID(idt);
      if (type == nullptr) continue;
      TMakerLevel level(maker, idt);
      type->LoadFromMaker(maker);
    }
  }
  {
    TMakerLevel vars(maker, 2);
    // Rounded up, so a class name in the last field without a contents field after it still
    // counts: 5 fields give 2 + 1 = 3 pairs.
    const int32_t pairs = maker.FieldCount(0) / 2 + maker.FieldCount(0) % 2;
    // Index i stands for variable i + 1: with i = 2 the name is read from field 5, the variable
    // put in slot 3 and its contents read from level 6. Counting down lets the first PutVar size
    // the list.
    for (int32_t i = pairs - 1; i >= 0; --i) {
      // A variable is made back by its class name through the program's registry; a name that is
      // not a registered entity class is skipped.
      const std::string class_name = maker.GetStr(2 * i + 1);
      TClassList* classes = GlobalClassList();
      if (class_name.empty() || classes == nullptr ||
          classes->LookupClass(class_name, TOMEntity::StaticClass()) == nullptr)
        continue;
      std::unique_ptr<TOMEntity> var = classes->NewObject<TOMEntity>(class_name);
      // Ownership moves to the list before loading, so the variable already has its number while
      // it reads its contents.
      TOMEntity* placed = var.get();
      PutVar(i + 1, std::move(var));
      TMakerLevel level(maker, 2 * i + 2);
      placed->LoadFromMaker(maker);
    }
  }
  // A second pass, because a variable may refer to one of any number and all of them must be
  // loaded first. Empty slots and variables without IOMVarResolve are skipped by the cast.
  for (int32_t k = 1; k <= VarCount(); ++k)
    if (auto* resolve = dynamic_cast<IOMVarResolve*>(VarByID(k))) resolve->ResolveReferences();
}

// --- texts for the addresses ---

std::string TOMGlobal::TypeText(const TOMTypeAddr& addr) {
  std::string text;
  TOMEntity::AsText(TypeByAddr(addr), text);
  return text;
}

std::string TOMGlobal::AttrText(const TOMAttrAddr& addr) {
  std::string text;
  TOMEntity::AsText(AttrByAddr(addr), text);
  return text;
}

std::string TOMGlobal::VarName(int32_t var_id) {
  // The cast gives nil for a missing variable as well as for one that has no name, and both yield
  // an empty text.
  const auto* named = dynamic_cast<const IOMNamedVar*>(VarByID(var_id));
  return named == nullptr ? std::string() : named->VarName();
}

}  // namespace qx
