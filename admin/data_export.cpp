/*
 * Exports the objects of chosen classes as rows of text, with the request and the data passing
 * through one message handler. Export lends the caller's writer to the handler through writer_ and
 * calls the server half, where RunExport checks the user and the scheme, reads the objects and
 * posts them back. Those posts reach the writer through HandleCommand, and only while the call
 * lasts. A class is announced before its rows, and the writer depends on that order.
 */
#include "admin/data_export.h"

#include <vector>

#include "admin/exchange/export_scheme.h"
#include "admin/export_dialog.h"
#include "admin/tools/plugin_support.h"
#include "controls/core/actions.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/declaration.h"
#include "model/om/om_qactions.h"
#include "model/om/om_users.h"
#include "model/session/transaction_engine.h"
#include "model/values/list_values.h"
#include "model/values/values.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/server_session.h"

namespace qx {

const char* const kExportRefused = "Экспорт данных доступен только дизайнеру";

// The channel is constructed on first use and shared by all callers.
const TSysLog& ExportLog() {
  static const TSysLog log("DP_Export");
  return log;
}

TAppExportPlugin::TAppExportPlugin(TCustomApplication* application) : TCoreNetworkPlugin(application) {
  SetCaption("Экспорт данных");
  Description = "Экспорт данных";
  Category = "Системные";
  ImageName = "base::::up2";
  action_ = TQXAction::CreateCategorized(this, Category, Caption(), Description, ImageName, [this](TObject*) {
    // OpenDialog is looked at on each run, so it can be set or cleared after the plug-in exists.
    if (OpenDialog != nullptr)
      OpenDialog(*this);
    else
      OpenExportDialog(*this);
  });
  if (auto* client = dynamic_cast<TClientApplication*>(application)) {
    // Stays disabled until SessionStarted has seen who the user is.
    action_->SetEnabled(false);
    client->AddActions({action_});
  }
}

// The connection's handler is bound to this object, so it goes before anything else of the plug-in
// is torn down.
TAppExportPlugin::~TAppExportPlugin() { export_connection_.reset(); }

void TAppExportPlugin::AfterConstruction() {
  TCoreNetworkPlugin::AfterConstruction();
  export_connection_ = std::make_unique<TTransportConnection>(
      Application()->Transport(), MessageHandler<&TAppExportPlugin::HandleCommand>(this), kHandlerName, kHandlerName);
}

void TAppExportPlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  if (!IsClientSide()) return;
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  const bool designer = session != nullptr && session->IsDesigner();
  if (designer) session->AddToolbarActions({action_});
  action_->SetEnabled(designer);
}

void TAppExportPlugin::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* reply) {
  switch (command) {
    case kCmdExport:
      // A post has no reply to answer in.
      if (reply != nullptr) RunExport(params);
      return;
    case kCmdClass:
      // Only the class index is read here; the object count in field 2 is not used. With no export
      // running the message is dropped, whereas a row raises.
      if (writer_ != nullptr) writer_->BeginClass(params.GetInt(1));
      return;
    case kCmdRow: {
      if (writer_ == nullptr) RaiseError(kNoClassMessage);
      const PCell row = params.GetCell(1);
      // The row is copied so that the record does not rest on the message's parameters; a null row
      // becomes an empty record.
      TObjMaker record = row != nullptr ? TObjMaker::CreateOn(ObjCopy(row), true) : TObjMaker::CreateNew();
      writer_->WriteRow(record);
      return;
    }
    default:
      ExportLog().Write("получена неизвестная команда");
  }
}

void TAppExportPlugin::CheckDesigner() {
  int32_t kind = kUserKindUser;
  TIDO user = 0;
  // A failed lookup is refused just like a user of another kind.
  if (!ServedUserKind(Application(), kind, user) || kind != kUserKindDesigner) RaiseError(kExportRefused);
}

void TAppExportPlugin::RunExport(TObjMaker& params) {
  CheckDesigner();
  const PCell blob = params.GetCell(1);
  if (blob == nullptr) RaiseError("Не передана схема экспорта");
  // Declared before the scheme built on it, so it is destroyed after the scheme.
  TObjHolder copy(ObjCopy(blob));
  TExportDataScheme scheme(copy.get());
  // Runs before the read block opens and before the first post, so a refused scheme sends nothing.
  CheckExportScheme(scheme);
  TReadBlock read(InstalledTransactionEngine());
  for (int32_t i = 1; i <= scheme.ClassCount(); ++i) {
    TEDSClass* cls = scheme.Class(i);
    TOMTypeAddr* addr = cls->ClassAddr();
    TType* type = addr != nullptr ? TypeByIDOrNil(addr->IDT) : nullptr;
    if (type == nullptr) RaiseErrorFmt("Класс с IDT = %d не найден", addr != nullptr ? addr->IDT : 0);
    // Ids are gathered first because the class message carries their number and must precede the
    // rows. Entries that are no object address or have id 0 are left out: five entries with one
    // such give a count of 4 and positions 1 to 4.
    std::vector<TIDO> objects;
    if (std::unique_ptr<TListVal> list = ClassObjectList(type)) {
      try {
        for (list->First(); list->OnElement(); list->Next(false))
          if (auto* object = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue()); object != nullptr && object->ObjectID() != 0)
            objects.push_back(object->ObjectID());
      } catch (...) {
        // The list is released on the failing path too, then the error passes on.
        list->Release();
        throw;
      }
      list->Release();
    }
    // Sent even for a class without objects, so the writer still begins it.
    export_connection_->Post(kCmdClass, {i, static_cast<int32_t>(objects.size())});
    for (size_t position = 0; position < objects.size(); ++position) {
      std::unique_ptr<TStructVal> object = TStructVal::CreateByID(objects[position]);
      TObjMaker row = TObjMaker::CreateNew();
      for (int32_t j = 1; j <= cls->AttrCount(); ++j) {
        TOMAttrAddr* attr = cls->Attr(j)->Attr();
        // Raised while rows are being built, so messages already posted are not taken back.
        if (attr == nullptr) RaiseErrorFmt("Атрибут %d класса \"%s\" не задан", j, cls->ElementName());
        std::unique_ptr<TCustomVal> value = ReadValueAtAttrAddr(*object, *attr);
        row.PutStr(j, ValText(value.get()));
      }
      export_connection_->Post(kCmdRow, {TMakerValue(static_cast<PCell>(row.ExtractObj(false))),
                                         static_cast<int32_t>(position + 1)});
    }
  }
}

void TAppExportPlugin::Export(PObj scheme, TExportTableWriter& writer) {
  // The message takes over this copy; the caller keeps its own scheme.
  TObjHolder copy(ObjCopy(scheme));
  writer_ = &writer;
  // Clears writer_ even when the call raises; otherwise a late message could reach a writer that
  // no longer exists.
  struct TRelease {
    TExportTableWriter*& writer;
    ~TRelease() { writer = nullptr; }
  } release{writer_};
  export_connection_->Call(kCmdExport, {TMakerValue(static_cast<PCell>(copy.release()))});
}

void DataExportInitialize() { RegisterPluginClass<TAppExportPlugin>(); }

}  // namespace qx
