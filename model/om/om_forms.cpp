/*
 * Builds the form lists of the type wrappers from the form configurations, and changes forms
 * through modifiers that write entries back. A list is made on first request from the GUIDs found
 * under the type and then its ancestors; a form with no declaration under its own type borrows an
 * ancestor's, looked up through the parent's list at every call. A modifier works on a copy of the
 * declaration, writes it to the configurations, then rereads the cached form or drops cached
 * lists. Dropping frees the TOMForm objects, so pointers and cursors taken earlier end there.
 */
#include "model/om/om_forms.h"

#include <algorithm>

#include "foundation/identifiers/guid_text.h"
#include "foundation/text/numbers.h"
#include "model/om/om_global.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

namespace {

TOMGlobal& Global() {
  TOMGlobal* global = OMGlobal();
  if (global == nullptr) RaiseException("модель объектов не запущена");
  return *global;
}

IFormConfigurations& Conf() {
  IFormConfigurations* conf = Global().FormConfManager();
  if (conf == nullptr) RaiseException("Нет конфигураций форм");
  return *conf;
}

TFormResKey KeyOf(int32_t idt, const TGUID& guid) {
  TFormResKey key;
  MakeFormResKey(idt, guid, key);
  return key;
}

TOMType& TypeOf(int32_t idt) {
  TOMType* type = Global().TypeByID(idt);
  if (type == nullptr) RaiseException(Format("Нет типа %d", idt));
  return *type;
}

// The entry of the form's own key in its configuration, else of its nearest declared ancestor.
PCell ReadFormEntryInChain(TOMForm* form, TFormEntryKind kind) {
  // At most two rounds: an inherited form that has no entry hands over to its nearest declared
  // form, and a form with its own declaration ends the loop whether or not the entry was found.
  // The caller owns the cell returned.
  for (; form != nullptr; form = form->IsInherited() ? form->NearestDeclaredForm() : nullptr) {
    if (PCell cell = Conf().ReadEntry(kind, KeyOf(form->OwnerType->Key, form->FormGUID), form->ConfigurationGUID))
      return cell;
    if (!form->IsInherited()) break;
  }
  return nullptr;
}

}  // namespace

// --- TOMType, form side ---

void TOMType::BuildForms() {
  // The empty list must exist before CollectForms, which searches it for known GUIDs and appends
  // to it.
  forms_ = std::make_unique<std::vector<std::unique_ptr<TOMForm>>>();
  CollectForms(Key);
  // Sorting asks every form for Decl, and for an inherited form that builds the parent types'
  // lists as well. A form without any declaration counts as time 0.0 and so comes before the dated
  // ones; equal times keep the order of collection.
  std::stable_sort(forms_->begin(), forms_->end(), [](const auto& a, const auto& b) {
    const TFormDecl* da = a->Decl();
    const TFormDecl* db = b->Decl();
    return (da == nullptr ? 0.0 : da->CreateTime) < (db == nullptr ? 0.0 : db->CreateTime);
  });
  // Key must equal the 1-based position, because NextForm goes on from cursor->Key + 1.
  for (size_t i = 0; i < forms_->size(); ++i) (*forms_)[i]->Key = static_cast<int32_t>(i + 1);
}

// Collects depth first, the type itself before its ancestors, so the nearest entry of a GUID wins
// and an ancestor reached by two ways adds nothing the second time. OwnerType is this type even
// for an ancestor's entry; LoadDecl then finds nothing under this type's key, and that is what
// makes the form inherited.
void TOMType::CollectForms(int32_t idt) {
  std::vector<IFormConfigurations::TEntryPlace> places;
  Conf().ListEntryPlaces(fekDecl, idt, "", places);
  for (const auto& place : places) {
    TGUID guid;
    // Entries whose name does not parse as a GUID are passed over.
    if (!HexToGUID(place.Name, guid)) continue;
    const bool known = std::any_of(forms_->begin(), forms_->end(), [&](const auto& f) { return f->FormGUID == guid; });
    if (known) continue;
    auto form = std::make_unique<TOMForm>();
    form->OwnerType = this;
    form->FormGUID = guid;
    form->ConfigurationGUID = place.ConfGUID;
    form->LoadDecl();
    forms_->push_back(std::move(form));
  }
  TType* type = MDecl()->TypeByID(idt);
  for (int32_t i = 1; i <= type->Ancestors.Count(); ++i)
    if (TType* parent = type->Ancestors.Items(i)) CollectForms(parent->IDT);
}

int32_t TOMType::FormCount() {
  if (!forms_) BuildForms();
  return static_cast<int32_t>(forms_->size());
}

TOMForm* TOMType::FormAt(int32_t position) {
  // FormCount builds the list when it is missing, so it has to run before forms_ is dereferenced.
  if (position < 1 || position > FormCount()) return nullptr;
  return (*forms_)[static_cast<size_t>(position - 1)].get();
}

bool TOMType::NextForm(TOMForm*& cursor) {
  // Starts after the cursor's position, so the cursor must belong to the present list; one kept
  // across DropForms points to a freed form.
  for (int32_t i = cursor == nullptr ? 1 : cursor->Key + 1; i <= FormCount(); ++i) {
    TOMForm* form = FormAt(i);
    if (!form->IsDeleted()) {
      cursor = form;
      return true;
    }
  }
  cursor = nullptr;
  return false;
}

// Compares the GUID inside the declaration, own or borrowed, so a form without one is not found
// and callers may dereference Decl of the result. Deleted forms are found too.
TOMForm* TOMType::FormByGUID(const TGUID& guid) {
  for (int32_t i = 1; i <= FormCount(); ++i) {
    TOMForm* form = FormAt(i);
    const TFormDecl* decl = form->Decl();
    if (decl != nullptr && decl->GUID == guid) return form;
  }
  return nullptr;
}

TFormTypeDecl& TOMType::FormTypeDecl() {
  if (!form_type_decl_) {
    // Built in a local and stored when complete, so a read that raises leaves no half-merged
    // declaration in the cache.
    auto decl = std::make_unique<TFormTypeDecl>();
    IFormConfigurations& conf = Conf();
    std::string conf_guid = conf.CurrentGUID();
    if (TCellHolder blob(conf.ReadClassDecl(Key, conf_guid)); blob.get() != nullptr) decl->LoadFromBlob(blob.get());
    // Walks from the current configuration upwards, merging the nearest parent first, until
    // ParentGUID gives an empty text.
    for (std::string parent = conf.ParentGUID(conf_guid); !parent.empty(); parent = conf.ParentGUID(parent)) {
      TFormTypeDecl parent_decl;
      if (TCellHolder blob(conf.ReadClassDecl(Key, parent)); blob.get() != nullptr) parent_decl.LoadFromBlob(blob.get());
      decl->MergeFromParent(parent_decl);
    }
    form_type_decl_ = std::move(decl);
  }
  return *form_type_decl_;
}

TOMForm* TOMType::DefaultForm(const TGUID& guid) {
  if (guid == GUID_NULL) return nullptr;
  TOMForm* form = FormByGUID(guid);
  return form == nullptr || form->IsDeleted() ? nullptr : form;
}

TOMForm* TOMType::NewForm() { return DefaultForm(FormTypeDecl().NewFormGUID); }
TOMForm* TOMType::EditForm() { return DefaultForm(FormTypeDecl().EditFormGUID); }
TOMForm* TOMType::ListForm() { return DefaultForm(FormTypeDecl().ListFormGUID); }
TOMForm* TOMType::ViewForm() { return DefaultForm(FormTypeDecl().ViewFormGUID); }

void TOMType::DropForms() {
  forms_.reset();
  form_type_decl_.reset();
}

// --- TOMForm ---

TOMForm* TOMForm::InheritedFrom() {
  // Asks the direct parents in order, but each parent's list already holds what it inherits
  // itself, so this reaches any height. The form found may therefore be an inherited one too.
  TType* type = OwnerType->Decl;
  for (int32_t i = 1; i <= type->Ancestors.Count(); ++i) {
    TType* parent = type->Ancestors.Items(i);
    if (parent == nullptr) continue;
    if (TOMForm* form = TypeOf(parent->IDT).FormByGUID(FormGUID)) return form;
  }
  return nullptr;
}

// The pointer may belong to an ancestor's form: writing through it changes that ancestor's
// declaration, and it ends when that type drops its forms.
TFormDecl* TOMForm::Decl() {
  if (OwnDecl) return OwnDecl.get();
  TOMForm* from = InheritedFrom();
  return from == nullptr ? nullptr : from->Decl();
}

TOMForm* TOMForm::NearestDeclaredForm() {
  TOMForm* form = this;
  while (form != nullptr && !form->OwnDecl) form = form->InheritedFrom();
  return form;
}

bool TOMForm::IsClassDesktop() {
  const TFormDecl* decl = Decl();
  return decl != nullptr && decl->FormType == ftConstructDesktop;
}

TCellHolder TOMForm::ResourceStream() {
  // The recursion ends after one step, since the form it goes to has a declaration of its own.
  if (IsInherited()) {
    TOMForm* declared = NearestDeclaredForm();
    return declared == nullptr ? TCellHolder() : declared->ResourceStream();
  }
  return TCellHolder(Conf().ReadEntry(fekRes, KeyOf(OwnerType->Key, FormGUID), ConfigurationGUID));
}

void TOMForm::SaveResource(PCell blob) {
  TCellHolder resource(blob);
  if (IsInherited()) {
    // Ownership passes on with release; when no declared form exists the holder frees the blob and
    // nothing is written.
    if (TOMForm* declared = NearestDeclaredForm()) declared->SaveResource(resource.release());
    return;
  }
  IFormConfigurations& conf = Conf();
  const TFormResKey key = KeyOf(OwnerType->Key, FormGUID);
  conf.WriteEntry(fekRes, key, ConfigurationGUID, resource.get());
  TFormHistory history;
  if (TCellHolder old(conf.ReadEntry(fekHistory, key, ConfigurationGUID)); old.get() != nullptr)
    history.LoadFromBlob(old.get());
  const auto check = static_cast<int32_t>(BufChecksum(resource.get(), static_cast<size_t>(CellSize(resource.get()))));
  // The resource is already written here, only the history record is skipped. The test looks at
  // the last record alone: saving contents A, A, B, A gives three records, A, B and A.
  if (history.Count() > 0 && history.Items.back().Checksum == check) return;
  TFormHistoryRec rec;
  rec.UserName = OMGlobal() != nullptr ? OMGlobal()->LoginName : std::string();
  rec.Checksum = check;
  rec.Time = NowDateTime();
  history.Items.push_back(rec);
  TCellHolder written(history.ToBlob());
  conf.WriteEntry(fekHistory, key, ConfigurationGUID, written.get());
}

// Does nothing when the state is already as asked. Setting it on a base form raises in Override,
// because such a form has a declaration but is not inherited.
void TOMForm::SetOverridden(bool flag) {
  if (flag == IsOverridden()) return;
  auto modifier = TFormModifier::CreateFor(*Address());
  if (flag)
    modifier->Override();
  else
    modifier->CancelOverride();  // this form is gone afterwards
}

void TOMForm::LoadDecl() {
  TCellHolder blob(Conf().ReadEntry(fekDecl, KeyOf(OwnerType->Key, FormGUID), ConfigurationGUID));
  if (blob.get() == nullptr) return;
  // An existing declaration object is refilled, not replaced, so pointers given out by Decl stay
  // valid across a reload.
  if (!OwnDecl) OwnDecl = std::make_unique<TFormDecl>();
  OwnDecl->LoadFromBlob(blob.get());
}

void TOMForm::ReloadInCurrentConfiguration() {
  ConfigurationGUID = Conf().CurrentGUID();
  LoadDecl();
}

TCustomValue* TOMForm::GetAddr() {
  // The address is made once and kept, so OwnerType and FormGUID must be set before the first
  // call.
  if (!addr_) addr_ = TOMFormAddr::CreateFor(OwnerType->Key, FormGUID);
  return addr_.get();
}

bool TOMForm::IsDeleted() const {
  // Decl is not const because it may build the lists of parent types. An inherited form counts as
  // deleted when the declaration it borrows is.
  const TFormDecl* decl = const_cast<TOMForm*>(this)->Decl();
  return decl != nullptr && decl->Deleted;
}

void TOMForm::DebugText(std::string& text) const {
  const TFormDecl* decl = const_cast<TOMForm*>(this)->Decl();
  text = Format("Form=%s(%d).%s(%d) T=%s K=%s", OwnerType->Decl->Name, OwnerType->Key,
                decl == nullptr ? std::string() : decl->Name, Key, FormTypeName(decl == nullptr ? 0 : decl->FormType),
                FormKindName(decl == nullptr ? 0 : decl->FormKind));
}

// For an inherited form this raises, since Apply refuses it before anything is written.
void TOMForm::Delete() { TFormModifier::CreateFor(*Address())->Delete(); }

// --- TFormModifier ---

std::unique_ptr<TFormModifier> TFormModifier::CreateFor(const TOMFormAddr& addr) {
  auto modifier = std::make_unique<TFormModifier>();
  modifier->IDT = addr.IDT;
  modifier->Decl.GUID = addr.FormGUID;
  modifier->Load();
  return modifier;
}

// IDT stays 0 here: the caller sets it before Apply or Address, which build their keys from it.
std::unique_ptr<TFormModifier> TFormModifier::CreateNew() {
  auto modifier = std::make_unique<TFormModifier>();
  modifier->IsNew = true;
  modifier->Decl.GUID = NewGUID();
  modifier->Decl.CreateTime = NowDateTime();
  modifier->Configuration = Conf().CurrentGUID();
  return modifier;
}

void TFormModifier::Load() {
  TOMForm* form = TypeOf(IDT).FormByGUID(Decl.GUID);
  if (form == nullptr) RaiseException("Форма не найдена");
  Configuration = form->ConfigurationGUID;
  // A copy, so edits reach the model at Apply. For an inherited form it is the ancestor's
  // declaration, which Override then writes under this type.
  Decl = *form->Decl();
  IsInherited = form->IsInherited();
  IsOverridden = form->IsOverridden();
}

TOMFormAddr* TFormModifier::Address() {
  if (!addr_) addr_ = TOMFormAddr::CreateFor(IDT, Decl.GUID);
  return addr_.get();
}

TFormResKey TFormModifier::Key() const { return KeyOf(IDT, Decl.GUID); }

void TFormModifier::Apply() {
  if (IsInherited) RaiseException("Нельзя изменить свойства унаследованной формы");
  TCellHolder blob(Decl.ToBlob());
  Conf().WriteEntry(fekDecl, Key(), Configuration, blob.get());
  // A new form must appear in the lists of the descendants too, so all lists go. For a known form
  // a reread is enough, because inheriting forms look its declaration up at every call.
  if (IsNew) {
    Global().DropFormCaches();
  } else if (TOMForm* form = TypeOf(IDT).FormByGUID(Decl.GUID)) {
    form->LoadDecl();
  }
}

void TFormModifier::Delete() {
  // The declaration entry is kept with its mark, and it is written first: if that raises, resource
  // and history are still there.
  Decl.Deleted = true;
  Apply();
  for (TFormEntryKind kind : {fekRes, fekHistory}) {
    try {
      Conf().DeleteEntry(kind, Key(), Configuration);
    } catch (const std::exception&) {
      // the declaration carries the deletion; a stale resource or history harms nothing
    }
  }
}

void TFormModifier::Override() {
  if (IsNew) RaiseException("Для новой формы недопустимо переопределение");
  if (!IsInherited) RaiseException("Для базовой или переопределенной формы недопустимо переопределение");
  TOMForm* form = TypeOf(IDT).FormByGUID(Decl.GUID);
  // Found while the form is still inherited; after the reload below the search would stop at the
  // form itself.
  TOMForm* declared = form == nullptr ? nullptr : form->NearestDeclaredForm();
  IFormConfigurations& conf = Conf();
  TCellHolder blob(Decl.ToBlob());
  conf.WriteEntry(fekDecl, Key(), "", blob.get());
  // Resource and history are copied, so the override starts with the ancestor's contents; a
  // missing entry is left out.
  for (TFormEntryKind kind : {fekRes, fekHistory}) {
    TCellHolder entry(ReadFormEntryInChain(declared, kind));
    if (entry.get() != nullptr) conf.WriteEntry(kind, Key(), "", entry.get());
  }
  // Turns the cached form into a declared one in place. The modifier's flags stay as loaded, so
  // Load has to run again before Apply accepts it.
  if (form != nullptr) form->ReloadInCurrentConfiguration();
}

void TFormModifier::CancelOverride() {
  if (!IsOverridden) RaiseException("Форма не переопределена - отмена не возможна");
  IFormConfigurations& conf = Conf();
  // The declaration goes last: if an earlier deletion raises, the form still counts as overridden
  // and the cancel can be repeated.
  for (TFormEntryKind kind : {fekRes, fekHistory, fekDecl}) conf.DeleteEntry(kind, Key(), Configuration);
  // The rebuilt list finds the GUID at the ancestor again and makes an inherited form.
  TypeOf(IDT).DropForms();
}

// --- TTypeModifier ---

std::unique_ptr<TTypeModifier> TTypeModifier::CreateFor(const TOMTypeAddr& addr) {
  auto modifier = std::make_unique<TTypeModifier>();
  TOMType* type = Global().TypeByAddr(addr);
  if (type == nullptr) RaiseException("Тип не найден");
  modifier->IDT = type->Key;
  modifier->Load();
  return modifier;
}

void TTypeModifier::Load() { Decl.CopyOwn(TypeOf(IDT).FormTypeDecl()); }

void TTypeModifier::Apply() {
  TCellHolder blob(Decl.ToBlob());
  Conf().WriteClassDecl(IDT, blob.get());
  // The cached FormTypeDecl is a merge over the parent configurations, so it is dropped and merged
  // anew on the next request.
  TypeOf(IDT).DropForms();
}

}  // namespace qx
