#include "metaedit/persist/scenario_convert.h"

#include <climits>
#include <exception>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/registry/global_info.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/registry/registry.h"
#include "foundation/startup/long_job.h"
#include "foundation/text/numbers.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/forms/form_decls.h"
#include "model/forms/form_value_walk.h"
#include "model/om/om_addresses.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/os_info.h"
#include "platform/regexpr.h"

namespace qx {

namespace {

constexpr char kConvertLog[] = "ScenarioConvert1";

// The forms (slot number and form) of the class whose resource the old configuration holds.
std::vector<std::pair<int32_t, TResource*>> StoredForms(TType& type, TFROldConfiguration& old_conf) {
  std::vector<std::pair<int32_t, TResource*>> forms;
  // Slots count from 1 and may be empty. The slot number is kept beside the form because the old
  // store addresses resources by it.
  for (int32_t idf = 1; idf <= type.Resources->Count(); ++idf) {
    TResource* form = type.Resources->ByID(idf);
    if (form != nullptr && old_conf.Store->ResourceExists(type.IDT, idf, old_conf.GUID)) forms.emplace_back(idf, form);
  }
  return forms;
}

// The convert map's record of the form, made with a new GUID when there is none.
TCVMapRec& MapRecordOf(int32_t idt, int32_t idf, const TResource& form) {
  // The UID is the key, so repeated calls for one form give the same GUID. The declaration and the
  // resource are written at different times and meet under it.
  TConvertMap& map = GetConvertMap();
  if (TCVMapRec* rec = map.FindByUID(static_cast<int32_t>(form.UID))) return *rec;
  return *map.Add(idt, NewGUID(), static_cast<int32_t>(form.UID), idf);
}

// Carries over what the slot itself knows of the form; the content follows through
// WriteConvertedResource. A deleted form is declared as well, with its mark.
void WriteFormDecl(TFRConfiguration& conf, int32_t idt, const TGUID& guid, const TResource& form) {
  TFormDecl decl;
  decl.GUID = guid;
  decl.Name = form.Name;
  decl.FormType = form.Code1;
  decl.FormKind = form.Code2;
  decl.Deleted = form.Deleted;
  TCellHolder blob(decl.ToBlob());
  conf.Store->WriteEntry(fekDecl, {idt, guid}, conf.GUID, blob.get());
}

// The resource with its old addresses converted as entry 1, and a history of one save as entry 2.
void WriteConvertedResource(TFRConfiguration& conf, const TFormResKey& key, const PCell old_resource,
                            const std::string& context) {
  TCellHolder converted;
  try {
    converted = RewriteValueCells(old_resource, nullptr, [&context](TCustomValue& v, TObject*, PCell& r) {
      ConvertOldFormAddr(v, context, r);
    });
  } catch (const Exception& e) {
    RaiseError(Format("Ресурс формы поврежден (%s): %s", context.c_str(), e.Message().c_str()));
  }
  conf.Store->WriteEntry(fekRes, key, conf.GUID, converted.get());
  TFormHistory history;
  history.Items.push_back({CorrectGlobalConf().Time, CorrectGlobalConf().UserName,
                           static_cast<int32_t>(BufChecksum(converted.get(), static_cast<size_t>(CellSize(converted.get()))))});
  TCellHolder history_blob(history.ToBlob());
  conf.Store->WriteEntry(fekHistory, key, conf.GUID, history_blob.get());
}

// Gives names together with numbers for errors and log lines, for instance Conf=Main,
// IDT=Orders(12), IDF=List(3), UID=845.
std::string FormContext(const std::string& conf_name, const TType& type, int32_t idf, const TResource& form) {
  return Format("Conf=%s, IDT=%s(%d), IDF=%s(%d), UID=%d", conf_name.c_str(), type.Name.c_str(), type.IDT,
                form.Name.c_str(), idf, static_cast<int32_t>(form.UID));
}

void RenameOrRaise(const std::string& from, const std::string& to) {
  if (!RenameFile(from, to)) RaiseError(Format("Не удалось переименовать файл %s в %s", from.c_str(), to.c_str()));
}

// A resource cell: an object blob, packed or not, whose blobs all pass the check.
void ValidateResourceCell(const PCell cell) {
  if (cell == nullptr) RaiseError("Ресурс формы пуст");
  // The empty visitor changes nothing; the walk is made for the errors it raises.
  VisitValueCells(cell, nullptr, [](TCustomValue&, TObject*, PCell&) {});
}

// A file whose test raises counts as no store, so it is skipped and does not stop the conversion
// of the others.
bool IsStructuredStorageFile(const std::string& file) {
  try {
    return CreateStructuredStorage()->IsStructuredStorage(file);
  } catch (const std::exception&) {
    return false;
  }
}

// One old-format store of the forms folder rewritten in place.
void ConvertOldStructuredStore(const std::string& file) {
  // Sales.stg is converted into Sales.tmp, then moved to Sales.old, and Sales.tmp takes its name.
  // ConvertOldStructuredStores relies on these same extensions after a crash, so they must change
  // in both places.
  const std::string tmp = ChangeFileExt(file, ".tmp");
  const std::string old = ChangeFileExt(file, ".old");
  try {
    // Both stores live only inside the try block, so they are gone before the moves below and
    // before the deletion in the handler.
    TFROldStoreGPSS old_store(file);
    TFRStoreGPSS new_store(tmp);
    TStringList names;
    old_store.ListConfigurations(names);
    for (int i = 0; i < names.Count(); ++i) ConvertOldConfiguration(old_store, new_store, names[i]);
    (void)new_store.FileSize();  // closes it: its last flush runs here
  } catch (...) {
    DeleteFile(tmp);
    throw;
  }
  // Both moves are checked: a file that could not be put in place is moved back, so that the
  // folder keeps the store under its name.
  if (!RenameFile(file, old)) {
    DeleteFile(tmp);
    RaiseError(Format("Не удалось переименовать файл %s в %s", file.c_str(), old.c_str()));
  }
  if (!RenameFile(tmp, file)) {
    const bool restored = RenameFile(old, file);
    DeleteFile(tmp);
    RaiseError(Format("Не удалось переименовать файл %s в %s%s", tmp.c_str(), file.c_str(),
                      restored ? "; прежний файл возвращен на место" : ""));
  }
  SyncDirectory(ExtractFilePath(file));
}

}  // namespace

// --- the steps ---

void PrepareScenarioConversion(bool designer) {
  // Clears what an earlier run left, then fills in the state the steps read. The designer flag
  // picks one of two separate sets of files, and the section key goes with the scenario file.
  ResetCorrectGlobalConf();
  TCorrectGlobalConf& conf = CorrectGlobalConf();
  conf.Time = NowDateTime();
  conf.UserName = OSLoginUserName();
  conf.ScenarioFile = ExpandStartupPath(designer ? "Scenario.qxr" : "ScenarioUser.qxr");
  conf.SectionKey = designer ? "Scenario" : "ScenarioUser";
  const std::string base = ExpandStartupPath(QXGlobalInfo().ScenarioPath());
  conf.StoreFile = PathCombine(base, designer ? "ScenarioDesigner.stg" : "Scenario.stg");
  conf.FormsFolder = PathCombine(base, designer ? "FormsDesigner" : "Forms");
}

void RunScenarioConversion(bool designer) {
  PrepareScenarioConversion(designer);
  try {
    RunConversionSteps();
    SaveConvertMap();
  } catch (...) {
    // The shared state is reset on failure too, before the error goes on to the caller.
    ResetCorrectGlobalConf();
    throw;
  }
  ResetCorrectGlobalConf();
}

// An error in either of the first two steps ends the run, while one in the external forms does not
// keep the corrections from running.
void RunConversionSteps() {
  ConvertRegistryStore();
  ConvertOldStructuredStores();
  try {
    // Files finished before a failure have been renamed already, so the next run picks up only the
    // rest.
    ConvertExternalForms();
  } catch (const std::exception&) {
    // external forms wait for the next start
  }
  RunCorrection2();
  RunCorrection3();
}

void ConvertRegistryStore() {
  TCorrectGlobalConf& conf = CorrectGlobalConf();
  // An existing store file is the sign that this step is done; without a scenario file there is
  // nothing to convert.
  if (FileExists(conf.StoreFile) || !FileExists(conf.ScenarioFile)) return;
  TLongJob job("8D3EF4B42C2E42008896AC11409B1FA0", Format("Конвертация %s", ExtractFileName(conf.ScenarioFile).c_str()),
               kJobTimed, 0, 0);
  try {
    TFRStoreGPSS& store = OpenCurrentStore();
    TRegistry registry;
    registry.SetFileName(conf.ScenarioFile);
    registry.SetCreateMissing(false);
    if (!registry.Open()) RaiseError(Format("Не удалось открыть файл %s", conf.ScenarioFile.c_str()));
    TFROldStoreReg old_store(registry, conf.SectionKey);
    // No record is loaded or written for the base forms. Both ends are built by hand under the
    // GUID "Forms", which is also the old key of their resources, such as Scenario\Forms\12. The
    // configurations that have records follow below.
    TFROldConfiguration old_base;
    old_base.GUID = "Forms";
    old_base.Store = &old_store;
    TFRConfiguration new_base;
    new_base.GUID = "Forms";
    new_base.Version = 1;
    new_base.Store = &store;
    ConvertConfiguration(old_base, new_base);
    TStringList names;
    old_store.ListConfigurations(names);
    for (int i = 0; i < names.Count(); ++i) ConvertOldConfiguration(old_store, store, names[i]);
    registry.Close();
  } catch (...) {
    // The store is let go before its file is deleted. The deletion matters: a half-filled file
    // would pass for a finished conversion at the next start, by the test at the top.
    conf.Store.reset();
    DeleteFile(conf.StoreFile);
    throw;
  }
}

void ConvertOldStructuredStores() {
  const std::string folder = CorrectGlobalConf().FormsFolder;
  // A store whose two moves a crash parted: the old file is kept aside already and the whole new
  // one (closed before the moves) still waits beside it.
  for (const TDirEntry& entry : ListDirectory(folder, "*.tmp")) {
    const std::string tmp = PathCombine(folder, entry.name);
    const std::string file = ChangeFileExt(tmp, ".stg");
    // With Sales.old and Sales.tmp but no Sales.stg, Sales.tmp becomes Sales.stg. Without the .old
    // file, the .tmp may be half written and is not used.
    if (!entry.is_dir && !FileExists(file) && FileExists(ChangeFileExt(tmp, ".old"))) RenameOrRaise(tmp, file);
  }
  // Collected after the recovery above, so a store just put back is included; its configurations
  // carry Version 1, and the probe passes over it. The list is complete before the loop starts,
  // since converting adds and renames files in this folder.
  std::vector<std::string> files;
  for (const TDirEntry& entry : ListDirectory(folder, "*.stg"))
    if (!entry.is_dir) files.push_back(PathCombine(folder, entry.name));
  if (files.empty()) return;
  TLongJob job("5F883762205A4072BB66A58DE9D2B8D4",
               Format("Конвертация %s", ExtractFileName(ExcludeTrailingPathDelimiter(folder)).c_str()), kJobCounted,
               0, static_cast<int32_t>(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    if (!IsStructuredStorageFile(file)) continue;
    bool old_format = false;
    {
      // The probe ends with this scope, before the same file is opened as an old store and
      // renamed.
      TFRStoreGPSS probe(file);
      old_format = IsOldFormatStore(probe);
    }
    if (old_format) ConvertOldStructuredStore(file);
    job.Progress(static_cast<int32_t>(i + 1), "");
  }
}

void ConvertExternalForms() {
  const std::string folder = CorrectGlobalConf().FormsFolder;
  // Takes the digits right before the extension, so 845.fr and Order_845.fr both stand for UID
  // 845.
  TRegExpr number("(\\d+)\\.fr$");
  TRegExpr current_name("^[0-9A-Fa-f]{32}\\.fr$");
  // Declared before target, whose Store points at it, so that it is destroyed after it.
  std::unique_ptr<TFRStoreGPSS> target_store;
  std::unique_ptr<TFRConfiguration> target;
  for (const TDirEntry& entry : ListDirectory(folder, "*.fr")) {
    if (entry.is_dir || !number.Exec(entry.name)) continue;
    // A current form file (named by its form GUID) is no old external form.
    if (current_name.Exec(entry.name)) continue;
    const std::string digits = number.Match(1);
    // INT32_MAX, 2147483647, has ten digits. Longer runs are dropped before stoll, which throws on
    // overflow; ten digits can still be too large, as 9999999999 is, and the range check below
    // catches those.
    if (digits.size() > 10) continue;  // no unique number is that long
    const int64_t uid = std::stoll(digits);
    if (uid <= 0 || uid > INT32_MAX) continue;
    auto [type, form] = FindFormByUID(static_cast<int32_t>(uid));
    // A file whose UID matches no form stays in place under its name.
    if (type == nullptr) continue;
    // A file that holds no sound resource is left as it is, and nothing is written for it.
    const std::string file = PathCombine(folder, entry.name);
    TCellHolder cell;
    try {
      cell.reset(CellLoadFromFile(file));
      ValidateResourceCell(cell.get());
    } catch (const std::exception&) {
      continue;
    }
    if (!target) {
      // Opened when the first sound file turns up, so a folder without one gets no extforms.stg. A
      // later run goes on with the first configuration already stored there and does not add
      // another.
      target_store = std::make_unique<TFRStoreGPSS>(PathCombine(folder, "extforms.stg"));
      TStringList names;
      if (FileExists(target_store->FileName())) target_store->ListConfigurations(names);
      if (names.Count() > 0) target = target_store->ReadConfiguration(names[0]);
      if (!target) {
        target = std::make_unique<TFRConfiguration>();
        target->GUID = NewGUIDHex();
        target->Name = "Внешние формы";
        target->ParentGUID = "Forms";
        target->Type = kConfOwnStore;
        target->Version = 1;
        target_store->WriteConfiguration(*target);
      }
      // Set for a configuration read back as well as for a new one, since the writes below go
      // through this pointer.
      target->Store = target_store.get();
    }
    int32_t idf = form->IDF;
    // If an earlier step has mapped this form, the file joins it under the same GUID; otherwise
    // the form gets its GUID here.
    TCVMapRec& rec = MapRecordOf(type->IDT, idf, *form);
    WriteFormDecl(*target, rec.IDT, rec.GUID, *form);
    WriteConvertedResource(*target, {rec.IDT, rec.GUID}, cell.get(), FormContext(target->Name, *type, idf, *form));
    (void)target_store->FileSize();  // durable before the file is renamed
    // The new name no longer ends in .fr, which marks the file as done. This comes last, so a file
    // whose writes failed is converted again at the next start.
    RenameOrRaise(file, file + ".old");
  }
}

// --- one configuration ---

void ConvertOldConfiguration(TFROldStoreCustom& old_store, TFRStoreCustom& new_store, const std::string& guid) {
  // Raises when the record is missing, before anything is written to the new store.
  std::unique_ptr<TFROldConfiguration> old_conf = old_store.LoadConfiguration(guid);
  old_conf->Store = &old_store;
  TFRConfiguration new_conf;
  new_conf.Name = old_conf->Name;
  new_conf.GUID = old_conf->GUID;
  new_conf.ParentGUID = old_conf->ParentGUID;
  // Marks the current format: IsOldFormatStore takes Version 0 for an old one.
  new_conf.Version = 1;
  new_conf.Type = old_conf->Type != 0 ? kConfOwnStore : kConfInMainStore;
  new_conf.Store = &new_store;
  new_store.WriteConfiguration(new_conf);
  ConvertConfiguration(*old_conf, new_conf);
}

// Goes over the same forms twice. The first pass gives each stored form its GUID and declaration;
// the second converts the contents, in which a form may hold the address of another. In a single
// pass, a form of class 5 pointing at a form of class 7 could find no map record yet, and its
// address would be replaced by an empty field.
void ConvertConfiguration(TFROldConfiguration& old_conf, TFRConfiguration& new_conf) {
  const std::vector<TType*> classes = LiveClasses();
  int32_t found = 0;
  for (TType* type : classes) {
    for (const auto& [idf, form] : StoredForms(*type, old_conf)) {
      TCVMapRec& rec = MapRecordOf(type->IDT, idf, *form);
      WriteFormDecl(new_conf, type->IDT, rec.GUID, *form);
      ++found;
    }
    // Comes after the loop above because the lookup needs this class's forms in the map. A default
    // form the map does not know stays GUID_NULL, and a class left without defaults gets no entry.
    TFormTypeDecl defaults;
    defaults.NewFormGUID = OldDefaultFormGUID(type->IDT, type->FormCreate);
    defaults.EditFormGUID = OldDefaultFormGUID(type->IDT, type->FormModify);
    defaults.ListFormGUID = OldDefaultFormGUID(type->IDT, type->FormList);
    defaults.ViewFormGUID = OldDefaultFormGUID(type->IDT, type->FormSelect);
    if (!defaults.IsEmpty()) {
      TCellHolder blob(defaults.ToBlob());
      new_conf.Store->WriteClassDecl(type->IDT, blob.get(), new_conf.GUID);
    }
  }
  TLongJob job("B13B9AAAF5FC44BDBFA5E8AE22D93352", "Конвертация форм", kJobCounted, 0, found);
  int32_t done = 0;
  for (TType* type : classes) {
    for (const auto& [idf, form] : StoredForms(*type, old_conf)) {
      TCellHolder resource(old_conf.Store->LoadResource(type->IDT, idf, old_conf.GUID));
      if (resource.get() == nullptr) continue;
      // Finds the record made in the first pass, so the resource lands under the GUID of its
      // declaration.
      TCVMapRec& rec = MapRecordOf(type->IDT, idf, *form);
      WriteConvertedResource(new_conf, {type->IDT, rec.GUID}, resource.get(),
                             FormContext(new_conf.Name, *type, idf, *form));
      job.Progress(++done, "");
    }
  }
}

// Judged by the first configuration alone, so a store is taken to hold one format throughout. An
// empty store counts as current and is not rewritten.
bool IsOldFormatStore(TFRStoreCustom& store) {
  TStringList names;
  store.ListConfigurations(names);
  if (names.Count() == 0) return false;
  std::unique_ptr<TFRConfiguration> first = store.ReadConfiguration(names[0]);
  return first != nullptr && first->Version == 0;
}

std::pair<TType*, TResource*> FindFormByUID(int32_t uid) {
  for (TType* type : LiveClasses()) {
    for (int32_t idf = 1; idf <= type->Resources->Count(); ++idf) {
      const uint8_t state = type->Resources->StateOf(idf);
      // Slots in other states are passed over before the form is asked for.
      if (state != rrsBase && state != rrsRedefined) continue;
      TResource* form = type->Resources->ByID(idf);
      if (form != nullptr && static_cast<int32_t>(form->UID) == uid) return {type, form};
    }
  }
  return {nullptr, nullptr};
}

// Goes by class and form number, unlike MapRecordOf, which goes by UID. GUID_NULL stands both for
// no default form and for one missing from the map.
TGUID OldDefaultFormGUID(int32_t idt, const TResource* old_form) {
  if (old_form == nullptr) return GUID_NULL;
  TCVMapRec* rec = GetConvertMap().FindByForm(idt, old_form->IDF);
  return rec == nullptr ? GUID_NULL : rec->GUID;
}

void ConvertOldFormAddr(TCustomValue& value, const std::string& context, PCell& replacement) {
  auto* addr = dynamic_cast<TOMFormAddrOld*>(&value);
  if (addr == nullptr) return;
  const int32_t idt = addr->IDT;
  const int32_t idf = addr->Index;
  TDeclaration* decl = MDecl();
  const int32_t class_count = decl == nullptr ? 0 : decl->Types->Count();
  TType* type = idt >= 1 && idt <= class_count ? decl->TypeByID(idt) : nullptr;
  const int32_t slot_count = type == nullptr ? 0 : type->Resources->Count();
  TResource* form = nullptr;
  if (addr->IsValid() && !addr->IsText && type != nullptr && idf <= slot_count) {
    try {
      form = type->Resources->ByID(idf);
    } catch (const std::exception&) {
      form = nullptr;
    }
  }
  std::string reason;
  if (form != nullptr) {
    if (TCVMapRec* rec = GetConvertMap().FindByUID(static_cast<int32_t>(form->UID))) {
      replacement = TOMFormAddr::CreateFor(rec->IDT, rec->GUID)->ToCell().release();
      return;
    }
    reason = form->Deleted ? "Форма удалена" : "Форма не найдена в карте конвертации";
  } else if (addr->IsText) {
    reason = "Адрес в текстовом виде после импорта";
  } else if (idt > class_count || (idt == 0 && idf != 0)) {
    reason = "Неверный индекс типа";
  } else if (idf > slot_count) {
    reason = "Неверный индекс формы";
  }
  if (idt == 0 && idf == 0) {
    TSysLog::WriteTo(kConvertLog, Format("Найден адрес пустышка в форме %s", context.c_str()));
    replacement = TOMFormAddr::CreateFor(0, GUID_NULL)->ToCell().release();
    return;
  }
  replacement = EmptyFieldCell();
  if (type != nullptr && form != nullptr)
    TSysLog::WriteTo(kConvertLog,
                     Format("Не удалось сконвертировать адрес: IDT=%s(%d), IDF=%s(%d), UID=%d в форме %s. Причина: %s",
                            type->Name.c_str(), idt, form->Name.c_str(), idf, static_cast<int32_t>(form->UID),
                            context.c_str(), reason.c_str()));
  else
    TSysLog::WriteTo(kConvertLog, Format("Не удалось сконвертировать адрес: IDT=%d, IDF=%d в форме %s. Причина: %s",
                                         idt, idf, context.c_str(), reason.c_str()));
}

}  // namespace qx
