/*
 * Turns a text into a stored blob or a version of one, and reads blobs back as text. Execute takes
 * the blob number from the modifier's value, picks between a new blob, an added version and
 * unchanged text, notes the change in the session, then updates the value and last the caption.
 * Both Calculate methods get the number through the same BlobIDFromValue, where 0 means no blob,
 * and wrap their text with TextResult. A missing blob type is tolerated, while a missing store
 * raises an error.
 */
#include "engine/incoming/blob_funcs.h"

#include <string>

#include "engine/functionals/func_services.h"
#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "model/declared/declaration.h"
#include "model/transactions/actions.h"
#include "model/values/blob_refs.h"
#include "model/values/session_context.h"
#include "platform/format.h"
#include "storage/blob/blob_store.h"

namespace qx {

namespace {

TQXBlobStoreCustom& RequireBlobStore() {
  TQXBlobStoreCustom* store = BlobStore();
  if (store == nullptr) RaiseAlgorithmError("not assigned(BlobStore)");
  return *store;
}

TType* BlobTypeOrNil() {
  TDeclaration* decl = MDecl();
  return decl == nullptr ? nullptr : decl->Types->BlobType();
}

// The outgoing declarations share everything but their caption.
void FillBlobOutDecl(TOutFuncDecl& decl, TClass cls, const char* caption) {
  decl.FuncClass = cls;
  decl.Caption = caption;
  decl.Description = caption;
  decl.Sign = caption;
  TType* blob_type = BlobTypeOrNil();
  // The type is looked up on each call, so a declaration filled before a model exists gets kIDTAny
  // and one filled later gets the blob type's own IDT.
  decl.SourceIDT = static_cast<uint8_t>(blob_type == nullptr ? kIDTAny : blob_type->IDT);
  decl.IterMemory = 0;
  decl.OutOption1 = 0;
  decl.NoOldValue = 1;
  decl.AllowsMulti = 0;
  decl.AcceptsReverse = 0;
  decl.NearParam = decl.FarParam = decl.NearParam2 = 0;
}

// Without a session the author number is 0.
int32_t CurrentUser() {
  const TSessionContext* session = ThreadContext();
  return session == nullptr ? 0 : session->User();
}

template <class TFunc>
std::unique_ptr<TOutResult> TextResult(const TFunc& func, const std::string& text) {
  auto result = std::make_unique<TOutResult>();
  result->ValueRef = std::make_unique<TValRef>(func.ResultText(text));
  return result;
}

}  // namespace

void BlobFuncsInitialize() {
  FuncManager().PlugFuncClass(fkIncoming, TInFunc_Blob_Make::StaticClass());
  FuncManager().PlugFuncClass(fkOutgoing, TOutFunc_BlobCaption::StaticClass());
  FuncManager().PlugFuncClass(fkOutgoing, TOutFunc_BlobLastVersionValue::StaticClass());
}

void BlobFuncsFinalize() {}

// --- TInFunc_Blob_Make ---

void TInFunc_Blob_Make::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_Blob_Make::StaticClass(), "Создание блоба", "BlobMake", "", kIDTAny, kShapesSingleSimple);
  // The order of these calls sets the numbers 1 to 3 that ParamType and Execute rely on; a
  // parameter inserted between them shifts both.
  decl.Params.AddParam("Имя", "");
  WithOpts(decl.Params.AddParam("Тело блоба", "", false, true), {1, 3});
  WithOpts(decl.Params.AddParam("Всегда создавать новый блоб(false)", "", false, true), {1, 3});
}

TType* TInFunc_Blob_Make::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
    case 2:
      return TypeByIDOrNil(kIDTString);
    case 3:
      return TypeByIDOrNil(kIDTLogic);
    default:
      RaiseCaseError("Param");
  }
}

void TInFunc_Blob_Make::Execute(TFullInExec& exec, uint8_t) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  // Must precede the early returns, which leave the kept value in place, and the reading of
  // old_id, which comes from that value.
  KeepOldValue(exec);
  // The blob store lies outside the transactions: what a journalled wave did there is there still,
  // and the journal names the blob it made (below).
  TSessionContext* session = ThreadContext();
  if (session != nullptr && session->ReExecuting()) return;
  // Cleaned before it is compared or stored: "a/b" becomes "a_b", so a second run with the same
  // name finds an equal caption and notes no rename.
  const std::string name = ReplaceInvalidFileChars(ValText(ReadParamExec(exec, 1).get()), '_');
  const std::string body = ValText(ReadParamExec(exec, 2).get());
  const bool always_new = ValLogic(ReadParamExec(exec, 3).get(), false);
  const int32_t old_id = BlobIDFromValue(modifier.NewValue());
  // An empty body ends the run before the store is needed, so a changed name alone has no effect
  // here.
  if (body.empty()) return;
  TQXBlobStoreCustom& store = RequireBlobStore();
  // Tested before the texts are compared, so a checked-out blob raises the error even if the body
  // equals its last version.
  if (!always_new && old_id != 0 && store.GetBlob(old_id)->IsCheckedOut())
    RaiseError("Нет возможности выполнить модификацию блоба. Блоб занят.");
  int32_t new_id = old_id;
  TBlobChange change;
  // With old_id 7 and an equal text nothing is added, even when always_new is true. With a
  // different text, always_new gives a new number, say 12, and otherwise 7 gains a version. The
  // test for 0 comes first, so LastVersionHolds is not asked about a missing blob.
  if (old_id == 0 || !LastVersionHolds(old_id, body)) {
    if (old_id == 0 || always_new)
      new_id = AddBlobFromText(body, CurrentUser());
    else
      change.Version = AddVersionFromText(old_id, body, CurrentUser());
  }
  change.BlobID = new_id;
  change.Made = new_id != old_id;
  if (!change.Made) {
    // Has to be read before SetCaption below, which overwrites the caption the session needs for
    // going back.
    change.OldCaption = store.GetCaption(new_id);
    change.Renamed = change.OldCaption != name;
  }
  if (session != nullptr && (change.Made || change.Version != 0 || change.Renamed))
    session->NoteBlobChange(std::move(change));
  if (new_id != old_id) {
    std::unique_ptr<TAtomValue> atom = ExternalFromBlobID(new_id);
    // An action needs an object's address, so without an object only the modifier gets the number.
    // The atom is used here before it is moved into the new value.
    if (exec.Obj() != nullptr) {
      // The journal keeps the new number in the attribute: a re-execution names the same blob.
      std::unique_ptr<TActionSetAtomValue2> keep = SetActionOf(*AddressOf(*exec.Obj()), IDA(), exec.Bit(), *atom);
      keep->Recorded = true;
      FuncServices().AddAction(std::move(keep));
    }
    auto value = std::make_unique<TAtomVal>(std::move(atom));
    value->Entity = BlobTypeOrNil();
    modifier.SetNewValue(std::move(value));
  }
  // Runs for unchanged text too, and is where a new blob gets its name, since AddBlobFromText
  // receives only the body and the user.
  store.GetBlob(new_id)->SetCaption(name);
}

// --- the outgoing pair ---

void TOutFunc_BlobCaption::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillBlobOutDecl(decl, TOutFunc_BlobCaption::StaticClass(), "Имя большого объекта");
}

TType* TOutFunc_BlobCaption::ResultType() const { return TypeByIDOrNil(kIDTString); }

std::unique_ptr<TOutResult> TOutFunc_BlobCaption::Calculate(TOutExec& exec) {
  const int32_t id = BlobIDFromValue(TValRef::Val(exec.SourceRef.get()));
  if (id == 0) return nullptr;
  // Blob 7 captioned "Plan" gives "7 Plan".
  return TextResult(*this, Format("%d %s", id, RequireBlobStore().GetBlob(id)->Caption()));
}

void TOutFunc_BlobLastVersionValue::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  FillBlobOutDecl(decl, TOutFunc_BlobLastVersionValue::StaticClass(), "Сожержимое последней версии блоба");
}

TType* TOutFunc_BlobLastVersionValue::ResultType() const { return TypeByIDOrNil(kIDTString); }

std::unique_ptr<TOutResult> TOutFunc_BlobLastVersionValue::Calculate(TOutExec& exec) {
  const int32_t id = BlobIDFromValue(TValRef::Val(exec.SourceRef.get()));
  if (id == 0) return nullptr;
  // Called only for its error when there is no store; the returned reference is not needed.
  RequireBlobStore();
  return TextResult(*this, LastVersionText(id));
}

}  // namespace qx
