/*
 * Saves model variables as named values, loads them back and puts new ones into the facade's
 * table. The base class handles the identity and the deletion mark, then leaves the rest to
 * SaveOwn and LoadOwn unless the variable is deleted. A reference loads in two steps: LoadOwn
 * takes only the number of its global variable, and ResolveRef later turns that number into a
 * pointer through the facade's table. OMVarsInitialize registers the classes by which saved
 * variables are made again.
 */
#include "model/om/om_vars.h"

#include "foundation/components/class_list.h"
#include "foundation/components/component_saver.h"
#include "foundation/cells/errors.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

namespace {

TOMGlobal& Global() {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) RaiseException("модель объектов не запущена");
  return *global;
}

void WriteNamed(TObjMaker& maker, std::string_view name, PCell cell) {
  TComponentSaver::WriteNamedValue(maker, name, cell);
}

}  // namespace

// --- TOMCustomVar ---

TCustomValue* TOMCustomVar::GetAddr() {
  // Made on the first call and kept for later ones; Key must have its final value by then, as the
  // address is made from it.
  if (!addr_) addr_ = TOMVarAddr::CreateFor(Key);
  return addr_.get();
}

void TOMCustomVar::SaveToMaker(TObjMaker& maker) const {
  TOMEntity::SaveToMaker(maker);
  WriteNamed(maker, "GUID", GUIDCell(GUID));
  if (Deleted) {
    WriteNamed(maker, "Deleted", BoolCell(true));
    return;
  }
  SaveOwn(maker);
}

void TOMCustomVar::LoadFromMaker(TObjMaker& maker) {
  TOMEntity::LoadFromMaker(maker);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "GUID")) CellToGUID(cell, GUID);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "Deleted")) Deleted = CellToBool(cell);
  // The mark has to be read first, since a deleted variable was saved without values of its own.
  if (!Deleted) LoadOwn(maker);
}

void TOMCustomVar::DebugText(std::string& text) const {
  text = ClassName() + ": \"" + GetName() + Format("\" (%d)", Key);
}

void TOMCustomVar::Commit() {
  if (!Creating) return;
  // Cleared before the hand-over, so a second Commit returns above and the object does not get two
  // owners.
  Creating = false;
  // The table takes the variable over from whoever made it.
  Global().AddVar(std::unique_ptr<TOMEntity>(this));
}

// --- TOMStoredVar ---

void TOMStoredVar::SaveOwn(TObjMaker& maker) const {
  WriteNamed(maker, "Name", StrCell(name_));
  WriteNamed(maker, "About", StrCell(about_));
  WriteNamed(maker, "Type", IntCell(type_ == nullptr ? 0 : type_->Key));
  if (!CustomValueIsEmpty(init_value_.get())) WriteNamed(maker, "InitValue", init_value_->ToCell().release());
  WriteNamed(maker, "ValPhys", IntCell(val_phys_));
}

void TOMStoredVar::LoadOwn(TObjMaker& maker) {
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "Name")) name_ = CellToStr(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "About")) about_ = CellToStr(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "Type")) {
    const int32_t idt = CellToInt(cell);
    // Looked up during loading, so the facade must already be running; 0 stands for no type and is
    // not looked up.
    type_ = idt == 0 ? nullptr : Global().TypeByID(idt);
  }
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "InitValue")) init_value_ = CreateValueFromCell(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "ValPhys")) val_phys_ = static_cast<uint8_t>(CellToInt(cell));
}

// --- TOMRefVar ---

void TOMRefVar::SetName(const std::string&) { RaiseException("Нельзя менять имя переменной через ссылку"); }
void TOMRefVar::SetVarType(TOMType*) { RaiseException("Нельзя менять тип переменной через ссылку"); }
void TOMRefVar::SetAbout(const std::string&) { RaiseException("Нельзя менять информацию о переменной через ссылку"); }
void TOMRefVar::SetValPhys(uint8_t) { RaiseException("Нельзя менять физику значения переменной через ссылку"); }

void TOMRefVar::DebugText(std::string& text) const {
  std::string own, referenced;
  TOMCustomVar::DebugText(own);
  TOMEntity::AsText(GlobalVar, referenced);
  text = own + " GV: " + referenced;
}

void TOMRefVar::ResolveRef() {
  if (GlobalVarID == 0) return;
  TOMEntity* var = Global().VarByID(GlobalVarID);
  auto* global_var = dynamic_cast<TOMGlobalVar*>(var);
  // The cast gives null both for a missing variable and for one of another class, so either raises
  // here.
  if (global_var == nullptr) RaiseInvalidCast();
  GlobalVar = global_var;
}

void TOMRefVar::SaveOwn(TObjMaker& maker) const {
  // Written from the pointer and not from GlobalVarID, so a loaded reference must be resolved
  // before it is saved.
  if (GlobalVar != nullptr) WriteNamed(maker, "GlobalVar", IntCell(GlobalVar->Key));
  WriteNamed(maker, "InitMode", IntCell(InitMode));
}

void TOMRefVar::LoadOwn(TObjMaker& maker) {
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "GlobalVar")) GlobalVarID = CellToInt(cell);
  if (PCell cell = TComponentSaver::ReadNamedValue(maker, "InitMode")) InitMode = CellToInt(cell);
}

void OMVarsInitialize() {
  TClassList* classes = GlobalClassList();
  if (classes == nullptr) RaiseAlgorithmError("GlobalClassList <> nil");
  classes->RegisterClasses({TOMGlobalVar::StaticClass(), TOMLocalVar::StaticClass(), TOMRefVar::StaticClass()});
}

}  // namespace qx
