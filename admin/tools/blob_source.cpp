/*
 * Lets a form field show and change a document although its attribute holds only a blob
 * identifier; the content stays in the store, reached through GetBlobStorePlugin. GetBlobID reads
 * the attribute and caches the result in blob_id_, which SetBlob and DoChanged reset to 0. The
 * actions made in the constructor either link another document through SetBlob or change the
 * check-out state of the linked one and then call AfterAction. UpdateActions turns the session,
 * the identifier and the store's answer into enabled states.
 */
#include "admin/tools/blob_source.h"

#include <memory>

#include "admin/tools/blob_dialogs.h"
#include "admin/tools/blob_store_plugin.h"
#include "controls/dialogs/message_box.h"
#include "formdesigner/placing/entity_placing.h"
#include "foundation/files/syslog.h"
#include "model/atoms/atom_registry.h"
#include "model/declared/declaration.h"
#include "model/values/blob_refs.h"
#include "runtime/client/client_session.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/records/om_value.h"

namespace qx {

void TBlobTypePlugin::Execute(int32_t mode) {
  // Without a model declaration the parent stays null and EnsureAtomicType is still called, so a
  // missing parent is dealt with there.
  TType* parent = MDecl() != nullptr ? MDecl()->Types->FindByGUID(sysguid::kExternalData) : nullptr;
  EnsureAtomicType(mode != 0, kBlobTypeName, parent, kBlobTypeGUID);
}

TDPBlob::TDPBlob(TComponent* owner) : TDPAttr(owner) {
  // The order of the make calls below is the order in which the actions join the list. The caption
  // serves as the hint too.
  auto make = [this](const char* name, const char* caption, const char* image, std::function<void(TObject*)> run) {
    auto* action = new TDPAction(this);
    action->SetName(name);
    action->SetCaption(caption);
    action->SetHint(caption);
    action->SetImageName(image);
    action->OnExecute = std::move(run);
    Actions()->AddAction(action);
    return action;
  };
  new_blob_ = make("aNewBlob", "Поместить новый документ", "add", [this](TObject*) {
    int32_t id = 0;
    // When this returns true the document already exists in the store; SetBlob only links it to
    // the attribute.
    if (!GetBlobStorePlugin().AddBlobFromDialog(&id)) return;
    SetBlob(id);
    if (DataSource() != nullptr) DataSource()->Refresh();
  });
  open_view_ = make("aOpenView", "Просмотр документа", "view", [this](TObject*) {
    if (GetBlobID() != 0) GetBlobStorePlugin().OpenBlob(GetBlobID(), kBlobOpenView, 0);
  });
  open_modify_ = make("aOpenModify", "Редакция документа", "edit", [this](TObject*) {
    if (!Question("Вы действительно желаете отредактировать документ ?")) return;
    GetBlobStorePlugin().OpenBlob(GetBlobID(), kBlobOpenEdit, 0);
    // Opening for editing checks the document out on the server, so apply and cancel have to
    // become available. This holds even if the user then declined to open a runnable file.
    AfterAction();
  });
  apply_modify_ = make("aApplyModify", "Применить редакцию", "res>ok", [this](TObject*) {
    if (!Question("Применить редакцию ?")) return;
    if (GetBlobID() != 0) {
      // A failed check-in reaches the user; the document shows as still checked out.
      try {
        GetBlobStorePlugin().CheckIn(GetBlobID());
      } catch (...) {
        AfterAction();
        throw;
      }
    }
    AfterAction();
  });
  cancel_modify_ = make("aCancelModify", "Отменить редакцию", "res>cancel", [this](TObject*) {
    if (!Question("Отменить редакцию ?")) return;
    if (GetBlobID() != 0) GetBlobStorePlugin().CancelCheckOut(GetBlobID());
    AfterAction();
  });
  select_exist_ = make("aSelectExistBlob", "Выбрать существующий документ из каталога", "scroll::::view",
                       [this](TObject*) {
                         int32_t id = 0;
                         // The member is read when the action runs, after the assignment from make
                         // is done.
                         if (!SelectBlob(&id, select_exist_)) return;
                         SetBlob(id);
                         if (DataSource() != nullptr) DataSource()->Refresh();
                       });
  dialog_ = make("aDialog", "Информация", "res>info", [this](TObject*) {
    ShowBlobInfo(GetBlobID(), dialog_);
    UpdateActions();
  });
}

bool TDPBlob::Question(const std::string& text) {
  if (Ask != nullptr) return Ask("Редакция", text);
  return Confirm("Редакция", text, AnchorControl);
}

void TDPBlob::AfterAction() {
  UpdateActions();
  if (DataSource() != nullptr) DataSource()->Refresh();
}

int32_t TDPBlob::GetBlobID() {
  // 0 doubles as "not cached", so an empty attribute is queried again on every call.
  if (blob_id_ != 0) return blob_id_;
  TClDataSource* source = DataSource();
  if (source == nullptr || !source->HasObjects() || AttrAddr() == nullptr) return 0;
  std::unique_ptr<TOMValue> value = source->QueryValue(*AttrAddr(), 0, source->GetCurrentObject());
  blob_id_ = value != nullptr ? BlobIDFromValue(value->GetValue()) : 0;
  return blob_id_;
}

void TDPBlob::SetBlob(int32_t blob_id) {
  TClDataSource* source = DataSource();
  if (source == nullptr) return;
  if (source->IsModifying()) source->EndModify(true, false);
  source->BeginModify(1, nullptr);
  std::unique_ptr<TAtomValue> atom = ExternalFromBlobID(blob_id);
  source->SetColumnValue(Context(), TCellHolder(AtomValueToCell(atom.get())), false, false);
  if (Session != nullptr && Session->GetDSGroup() != nullptr) Session->GetDSGroup()->ReloadAll();
  // The cache is emptied rather than set to blob_id, so the next GetBlobID reads what the data
  // source really holds.
  blob_id_ = 0;
}

void TDPBlob::GetText(std::string& text) {
  text.clear();
  const int32_t id = GetBlobID();
  if (id == 0) return;
  TBlobInfo info;
  // Passing false does not silence errors: a failed call still throws its own exception, and the
  // catch turns it into an empty text.
  try {
    if (GetBlobStorePlugin().GetBlobInfo(id, info, false)) text = info.Name;
  } catch (const std::exception&) {
    text.clear();
  }
}

void TDPBlob::DoChanged() {
  TDPAttr::DoChanged();
  blob_id_ = 0;
}

void TDPBlob::UpdateActions() {
  TDPAttr::UpdateActions();
  // Everything starts disabled, so each early return below leaves exactly the actions enabled up
  // to that point.
  for (TDPAction* action : {new_blob_, open_view_, open_modify_, apply_modify_, cancel_modify_, select_exist_, dialog_})
    action->SetEnabled(false);
  if (Session == nullptr || Session->DesignMode()) return;
  new_blob_->SetEnabled(true);
  select_exist_->SetEnabled(true);
  const int32_t id = GetBlobID();
  if (id == 0) return;
  TBlobStorePlugin& plugin = GetBlobStorePlugin();
  TBlobInfo info;
  bool known = false;
  try {
    known = plugin.GetBlobInfo(id, info, false);
  } catch (const std::exception&) {
    known = false;
  }
  if (!known) return;
  const int32_t me = plugin.CurrentUserID();
  open_view_->SetEnabled(info.Exists);
  dialog_->SetEnabled(info.Exists);
  // With user 7 asking: a free document (holder 0) allows only editing of these three, holder 7
  // allows all three, holder 9 none.
  open_modify_->SetEnabled(info.CheckOutUser == 0 || info.CheckOutUser == me);
  apply_modify_->SetEnabled(info.CheckOutUser != 0 && info.CheckOutUser == me);
  cancel_modify_->SetEnabled(info.CheckOutUser != 0 && info.CheckOutUser == me);
}

void BlobSourceInitialize() {
  // A function static, so a repeated call makes no second channel object.
  static const TSysLog log("DP_Blob");
  (void)log;
  RegisterTypePlugin("TBlobTypePlugin",
                     [] { return std::unique_ptr<TCustomTypePlugin>(std::make_unique<TBlobTypePlugin>()); });
  RegisterDataPartClass<TDPBlob>();
  RegisterPlacedAttrPart(kBlobTypeGUID, TDPBlob::StaticClass());
}

}  // namespace qx
