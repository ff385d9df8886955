/*
 * Moves a route between memory and its blob, copies it, checks it against the object model and
 * expands it into execution records. Saving and loading go down the same nesting, route to step to
 * form choice, with one maker whose current level shows where fields are read or written. Copies
 * are deep at each level, so a copied route shares no address objects with its source. The
 * execution records hold their own step copies and reach their neighbours through the owning list
 * and an index, which Add sets.
 */
#include "runtime/client/setting_options.h"

#include <exception>
#include <utility>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "model/om/om_global.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/datasource/srv_data_source.h"

namespace qx {

namespace {

// Fields of a step's record and of a form choice's record.
enum : int32_t { opClassAddr = 1, opForms = 2, opAttrAddr = 3, opChecked = 4, opFlag = 5 };
// These numbers are the stored layout, shared by loading and saving. Renumbering one would make
// existing records read a value from the wrong field.
enum : int32_t { sfClassAddr = 1, sfFormAddr = 2, sfDSIndex = 3 };

template <class T>
std::unique_ptr<T> CopyOf(const T* addr) {
  return addr != nullptr ? addr->Clone() : nullptr;
}

// Only a valid address is stored.
void PutValidAddr(TObjMaker& maker, int32_t index, const TOMAddr* addr) {
  // The release hands the new cell to the maker. An invalid address writes nothing, so loading
  // finds no cell there.
  if (IsValidAddr(addr)) maker.PutCell(index, TCustomValue::ToCell(addr).release());
}

}  // namespace

// --- TSettingForm ---

void TSettingForm::Assign(const TSettingForm& source) {
  // The copy is made before the setter frees the old address, so assigning a form to itself works
  // without a guard.
  SetClassAddr(CopyOf(source.ClassAddr()));
  SetFormAddr(CopyOf(source.FormAddr()));
  DSIndex = source.DSIndex;
}

std::unique_ptr<TSettingForm> TSettingForm::Clone(const TSettingForm& source) {
  auto copy = std::make_unique<TSettingForm>();
  copy->Assign(source);
  return copy;
}

void TSettingForm::LoadFromMaker(const TObjMaker& maker) {
  SetClassAddr(ValueFromCellAs<TOMTypeAddr>(maker.GetCell(sfClassAddr)));
  SetFormAddr(ValueFromCellAs<TOMFormAddr>(maker.GetCell(sfFormAddr)));
  DSIndex = maker.GetInt(sfDSIndex);
}

void TSettingForm::SaveToMaker(TObjMaker& maker) const {
  PutValidAddr(maker, sfClassAddr, class_addr_.get());
  PutValidAddr(maker, sfFormAddr, form_addr_.get());
  maker.PutInt(sfDSIndex, DSIndex);
}

// --- TSettingOption ---

void TSettingOption::AddForm(std::unique_ptr<TSettingForm> form) { forms_.push_back(std::move(form)); }

void TSettingOption::Assign(const TSettingOption& source) {
  // Needed because clearing the form choices below would also empty the source if both were the
  // same object.
  if (&source == this) return;
  SetClassAddr(CopyOf(source.ClassAddr()));
  SetAttrAddr(CopyOf(source.AttrAddr()));
  Checked = source.Checked;
  Flag = source.Flag;
  forms_.clear();
  for (const std::unique_ptr<TSettingForm>& form : source.forms_) AddForm(TSettingForm::Clone(*form));
}

std::unique_ptr<TSettingOption> TSettingOption::Clone(const TSettingOption* source) {
  if (source == nullptr) return nullptr;
  auto copy = std::make_unique<TSettingOption>();
  copy->Assign(*source);
  return copy;
}

void TSettingOption::LoadFromMaker(const TObjMaker& maker) {
  // A cursor of its own over the caller's record, so that the caller's stays where it stands.
  TObjMaker cursor(maker.Obj(), false);
  // Makes field numbers relative to the step the caller has entered: with the caller at entry 2 of
  // the route, field 3 is read as entry 2, field 3. Without it the fields would be looked up from
  // the root of the blob.
  cursor.SetBaseRoute(maker.CurrentRoute());
  SetClassAddr(ValueFromCellAs<TOMTypeAddr>(cursor.GetCell(opClassAddr)));
  SetAttrAddr(ValueFromCellAs<TOMAttrAddr>(cursor.GetCell(opAttrAddr)));
  Checked = cursor.GetBool(opChecked);
  Flag = cursor.GetBool(opFlag);
  // SaveToMaker writes no forms entry for a step without form choices, so its absence is normal.
  // The other fields have been read by this point.
  if (cursor.GetCell(opForms) == nullptr) return;
  TMakerLevel forms(cursor, opForms);
  for (int32_t i = 1; i <= cursor.Count(0); ++i) {
    // Empty entries are skipped and the gap closes: stored entries 1 and 3 become form choices 0
    // and 1.
    if (cursor.GetCell(i) == nullptr) continue;
    auto form = std::make_unique<TSettingForm>();
    // Enters entry i until the end of the loop body. It must be left before the loop condition
    // runs again, since Count and GetCell work on the level the cursor stands at.
    TMakerLevel item(cursor, i);
    form->LoadFromMaker(cursor);
    AddForm(std::move(form));
  }
}

void TSettingOption::SaveToMaker(TObjMaker& maker) const {
  PutValidAddr(maker, opClassAddr, class_addr_.get());
  if (!forms_.empty()) {
    TMakerLevel forms(maker, opForms);
    for (size_t i = 0; i < forms_.size(); ++i) {
      // Stored entries count from 1 and the vector from 0, so form choice 0 goes to entry 1.
      TMakerLevel item(maker, static_cast<int32_t>(i + 1));
      forms_[i]->SaveToMaker(maker);
    }
  }
  PutValidAddr(maker, opAttrAddr, attr_addr_.get());
  maker.PutBool(opChecked, Checked);
  maker.PutBool(opFlag, Flag);
}

// --- TSettingOptions ---

void TSettingOptions::AddOption(std::unique_ptr<TSettingOption> option) { options_.push_back(std::move(option)); }

void TSettingOptions::Assign(const TSettingOptions& source) {
  if (&source == this) return;
  options_.clear();
  for (const std::unique_ptr<TSettingOption>& option : source.options_) AddOption(TSettingOption::Clone(option.get()));
}

std::unique_ptr<TSettingOptions> TSettingOptions::Clone(const TSettingOptions* source) {
  if (source == nullptr) return nullptr;
  auto copy = std::make_unique<TSettingOptions>();
  copy->Assign(*source);
  return copy;
}

void TSettingOptions::LoadFromBlob(const PCell blob) {
  // A nil blob leaves the present steps untouched.
  if (blob == nullptr) return;
  ObjValidate(blob);
  TObjMaker cursor(blob, false);
  // Read whole first, so that a damaged record leaves the route as it was.
  std::vector<std::unique_ptr<TSettingOption>> loaded;
  for (int32_t i = 1; i <= cursor.Count(0); ++i) {
    if (cursor.GetCell(i) == nullptr) continue;
    auto option = std::make_unique<TSettingOption>();
    TMakerLevel level(cursor, i);
    option->LoadFromMaker(cursor);
    loaded.push_back(std::move(option));
  }
  for (std::unique_ptr<TSettingOption>& option : loaded) AddOption(std::move(option));
}

PCell TSettingOptions::SaveToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  for (size_t i = 0; i < options_.size(); ++i) {
    TMakerLevel level(maker, static_cast<int32_t>(i + 1));
    options_[i]->SaveToMaker(maker);
  }
  return maker.ExtractObj(true);
}

// Both addresses are resolved to model types and the types compared, so steps whose class is unset
// or unknown are passed over. Route order decides, not closeness: with steps for a base class and
// then its descendant, a search for the descendant with allow_ancestor returns the base class's
// step.
TSettingOption* TSettingOptions::FindOption(const TOMTypeAddr& class_addr, bool allow_ancestor) const {
  TOMType* type = OMGlobal()->TypeByAddr(class_addr);
  if (type == nullptr) return nullptr;
  for (const std::unique_ptr<TSettingOption>& option : options_) {
    if (!IsValidAddr(option->ClassAddr())) continue;
    TOMType* own = OMGlobal()->TypeByAddr(*option->ClassAddr());
    if (own == nullptr) continue;
    if (own == type || (allow_ancestor && type->Decl->ISA(own->Decl))) return option.get();
  }
  return nullptr;
}

bool TSettingOptions::IsUsable() const {
  if (options_.empty()) return false;
  try {
    for (const std::unique_ptr<TSettingOption>& option : options_) {
      // Validity is tested before the address is dereferenced, as a loaded step may have none.
      // Form choices are not examined.
      if (!IsValidAddr(option->ClassAddr())) return false;
      TOMType* type = OMGlobal()->TypeByAddr(*option->ClassAddr());
      if (type == nullptr || type->IsDeleted()) return false;
      if (!IsValidAddr(option->AttrAddr())) return false;
      TOMAttr* attr = OMGlobal()->AttrByAddr(*option->AttrAddr());
      if (attr == nullptr || attr->IsDeleted()) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::unique_ptr<TSettingOptions> DefaultSettingOptions(const TOMAttrAddr& attr_addr) {
  auto options = std::make_unique<TSettingOptions>();
  auto option = std::make_unique<TSettingOption>();
  TOMAttr* attr = OMGlobal()->AttrByAddr(attr_addr);
  // When the attribute is unknown or has no value type, the class stays unset, and IsUsable then
  // answers false for the route.
  if (attr != nullptr && attr->ValueType != nullptr) option->SetClassAddr(attr->ValueType->Address()->Clone());
  option->SetAttrAddr(attr_addr.Clone());
  option->Checked = true;
  options->AddOption(std::move(option));
  return options;
}

// --- TSettingExecRec ---

TSettingExecRec::TSettingExecRec(std::unique_ptr<TSettingOption> option) : option_(std::move(option)) {
  // Option() dereferences without a check, so a record must hold a step even when given nil.
  if (option_ == nullptr) option_ = std::make_unique<TSettingOption>();
}

TSettingExecRec::~TSettingExecRec() = default;

TSettingExecRec* TSettingExecRec::Next() const { return owner_ != nullptr ? owner_->Get(index_ + 1) : nullptr; }

// Get does the range check: the first record asks for index -1 and receives nil. A record not yet
// added has no owner and no neighbours.
TSettingExecRec* TSettingExecRec::Prior() const { return owner_ != nullptr ? owner_->Get(index_ - 1) : nullptr; }

const TOMAttrAddr* TSettingExecRec::NextAttr() const {
  const TSettingExecRec* next = Next();
  return next != nullptr ? next->Option().AttrAddr() : nullptr;
}

void TSettingExecRec::TakeSourceObject() {
  // Without a source the object set earlier is kept.
  if (DataSource == nullptr) return;
  SetObject(CopyOf(DataSource->CurrentObject()));
}

// --- TSettingExecRecs ---

TSettingExecRec* TSettingExecRecs::Get(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return records_[static_cast<size_t>(index)].get();
}

void TSettingExecRecs::Add(std::unique_ptr<TSettingExecRec> rec) {
  rec->owner_ = this;
  // Count is taken before the push, so it equals the new record's position: the third record gets
  // index 2.
  rec->index_ = Count();
  records_.push_back(std::move(rec));
}

void TSettingExecRecs::LoadFromOptions(const TSettingOptions& options) {
  // Pointers obtained earlier from Get, Next or FindBySource dangle after this.
  records_.clear();
  for (int32_t i = 0; i < options.Count(); ++i)
    Add(std::make_unique<TSettingExecRec>(TSettingOption::Clone(options.GetOption(i))));
}

// Passing nil finds the first record that has no source bound.
TSettingExecRec* TSettingExecRecs::FindBySource(const TSrvDataSource* source) const {
  for (const std::unique_ptr<TSettingExecRec>& rec : records_)
    if (rec->DataSource == source) return rec.get();
  return nullptr;
}

std::unique_ptr<TAtomPath> TSettingExecRecs::BuildAttrPath() const {
  auto path = std::make_unique<TAtomPath>();
  // Stops one short of the end because each pass reads the following step's attribute: three steps
  // give the attributes of steps 2 and 3. The first step's own attribute is left out.
  for (int32_t i = 0; i + 1 < Count(); ++i) {
    const TOMAttrAddr* attr = records_[static_cast<size_t>(i)]->NextAttr();
    // A step loaded without a valid attribute has nil here. The raise keeps the next line from
    // dereferencing it.
    if (attr == nullptr) RaiseError("Недопустимый адрес без атрибута");
    if (attr->StepCount() > 0) RaiseError("Недопустимый адрес с путями");
    path->AddStepOf(static_cast<uint32_t>(attr->IDA), attr->Elem);
  }
  return path;
}

}  // namespace qx
