#include "metaedit/persist/form_export.h"

#include <memory>
#include <string_view>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_res_files.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/ui_hooks.h"

namespace qx {

namespace {

enum : int32_t { kFieldName = 1, kFieldType, kFieldPurpose, kFieldResource, kFieldTaskUID };

// The message box's buttons and answer, as the UI layer's message box reads them.
constexpr uint32_t kYesNoQuestion = 0x4 | 0x20;
constexpr int kAnswerYes = 6;

[[noreturn]] void RaiseDamaged(std::string_view what) { RaiseErrorFmt("Файл формы поврежден: %s", what); }

// The form's resource as an uncompressed object blob; an empty blob when it has none.
TObjHolder ExportedResource(TOMForm& form) {
  TCellHolder resource;
  if (FormResFileExists(form.FormGUID)) {
    UINotifyInfo("Внимание! Ресурс формы экспортирован из файла", "");
    resource = LoadFormResFile(form.FormGUID);
  } else {
    resource = form.ResourceStream();
  }
  if (resource.get() != nullptr && CellType(resource.get()) == ctPacked) resource.reset(CellUnpack(resource.get()));
  if (resource.get() == nullptr) return TObjHolder(ObjNew(0));
  // A resource file is written by hand as often as by the designer: check it like any outside blob.
  if (CellType(resource.get()) != ctObject) RaiseError("Ресурс формы не является объектом");
  ObjValidate(resource.get());
  return TObjHolder(resource.release());
}

// A number field that must fit a byte.
uint8_t ByteField(const TObjMaker& maker, int32_t index, const char* what) {
  const PCell cell = maker.GetCell(index);
  if (cell == nullptr || CellType(cell) != ctInt) RaiseDamaged(what);
  const int32_t value = maker.GetInt(index);
  if (value < 0 || value > 255) RaiseDamaged(what);
  return static_cast<uint8_t>(value);
}

std::string TextField(const TObjMaker& maker, int32_t index, const char* what) {
  const PCell cell = maker.GetCell(index);
  if (cell != nullptr && CellType(cell) != ctStr) RaiseDamaged(what);
  return maker.GetStr(index);
}

}  // namespace

TExportedForm ReadExportedForm(const std::string& file_name) {
  TObjHolder file(ObjLoadFromFile(file_name));
  if (file.get() == nullptr || CellType(file.get()) != ctObject) RaiseDamaged("файл пуст или не является объектом");
  const PCell root = ObjRoot(file.get());
  if (root == nullptr || CellType(root) != ctNode) RaiseDamaged("нет записи формы");
  TObjMaker maker = TObjMaker::CreateOn(file.get(), false);
  TExportedForm form;
  form.Name = TextField(maker, kFieldName, "имя");
  form.FormType = ByteField(maker, kFieldType, "тип формы");
  form.Purpose = ByteField(maker, kFieldPurpose, "назначение");
  form.TaskUID = TextField(maker, kFieldTaskUID, "UID задачи");
  if (const PCell resource = maker.GetCell(kFieldResource)) {
    if (CellType(resource) != ctObject) RaiseDamaged("ресурс");
    TCellHolder copy(CellClone(resource));
    ObjValidate(copy.get());
    // An empty blob is what a form without a resource was exported with.
    if (ObjRoot(copy.get()) != nullptr) form.Resource.reset(copy.release());
  }
  return form;
}

void ExportForm(const TOMFormAddr& form_addr, const std::string& file_name) {
  TOMForm* form = OMGlobal()->FormByAddr(form_addr);
  const TFormDecl* decl = form == nullptr ? nullptr : form->Decl();
  if (decl == nullptr) RaiseError("Форма не найдена");
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutStr(kFieldName, decl->Name);
  maker.PutInt(kFieldType, decl->FormType);
  maker.PutInt(kFieldPurpose, decl->FormKind);
  maker.PutStr(kFieldTaskUID, RunningTaskUID());
  TObjHolder resource = ExportedResource(*form);
  TObjHolder portable(BlobAddressesToPortable(resource.get()));  // packed
  maker.PutCell(kFieldResource, portable.get());
  portable.release();
  TObjHolder record(maker.ExtractObj(true));
  // Written beside the old file and renamed over it: a failed export never leaves half a file.
  ObjSaveToFile(record.get(), file_name, true);
}

namespace {

// Removes a form made by an import that then failed: its declaration, resource and history entries
// leave the configuration it was made in, and the type's wrappers forget it. A failure here is
// secondary to the one being reported and is not raised.
void UndoFormCreation(const TOMFormAddr& addr) {
  try {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateFor(addr);
    modifier->Delete();
    if (IFormConfigurations* conf = OMGlobal()->FormConfManager()) {
      TFormResKey key;
      MakeFormResKey(addr.IDT, addr.FormGUID, key);
      conf->DeleteEntry(fekDecl, key, modifier->Configuration);
    }
    OMGlobal()->DropFormCaches();
  } catch (const std::exception&) {
  }
}

}  // namespace

TOMForm* ImportForm(const TOMTypeAddr& class_addr, const std::string& file_name, const TOMFormAddr* form_addr) {
  TExportedForm exported = ReadExportedForm(file_name);
  TObjHolder resource;
  if (exported.Resource.get() != nullptr) {
    const uint8_t mode = exported.TaskUID == RunningTaskUID() ? bamFromPortable : bamKeep;
    resource.reset(ConvertBlobAddresses(exported.Resource.get(), mode));
  }
  TOMGlobal* global = OMGlobal();
  global->BeginChange();
  // The form is kept by its address: closing the change drops the wrappers, the form's among them.
  std::unique_ptr<TOMFormAddr> target;
  std::unique_ptr<TOMFormAddr> made;
  try {
    if (form_addr != nullptr) {
      TOMForm* form = global->FormByAddr(*form_addr);
      const TFormDecl* decl = form == nullptr ? nullptr : form->Decl();
      if (decl == nullptr) RaiseError("Форма не найдена");
      if ((decl->FormType != exported.FormType || decl->FormKind != exported.Purpose) &&
          ShowMessageBox("Не совпадают типы импортируемой и существующей форм.\rПродолжить ?", "Импорт ресурса",
                         kYesNoQuestion) != kAnswerYes)
        Abort();
      target = form_addr->Clone();
    } else {
      TOMType* type = global->TypeByAddr(class_addr);
      if (type == nullptr) RaiseError("Класс не найден");
      made = CreateClassForm(*type, exported.Name, exported.FormType, exported.Purpose);
      target = made->Clone();
    }
    TOMForm* form = global->FormByAddr(*target);
    if (form == nullptr) RaiseError("Форма не найдена");
    if (resource.get() != nullptr) form->SaveResource(CellPack(resource.get(), ctPacked));
  } catch (...) {
    // A form made here and written to the configuration goes again: the rolled-back change does
    // not reach the configuration.
    if (made != nullptr) UndoFormCreation(*made);
    global->CancelChange();
    throw;
  }
  global->EndChange();
  return global->FormByAddr(*target);
}

}  // namespace qx
