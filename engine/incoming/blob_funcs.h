// The blob functionals: an attribute of the document type (TTypes::BlobType) holds only an external
// atom with the number of a blob of the blob store (storage/blob/). TInFunc_Blob_Make makes or
// versions the blob from a text and keeps the attribute pointing at it; TOutFunc_BlobCaption and
// TOutFunc_BlobLastVersionValue show a blob's number and name, or the text of its last version.
// The author of what they write is the session's current user.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"

namespace qx {

// The unit's start: the three classes plugged into their registry positions.
void BlobFuncsInitialize();
void BlobFuncsFinalize();

// Parameters 1 "Имя", 2 "Тело блоба", 3 "Всегда создавать новый блоб(false)". Every run, full or
// by an impulse, does the same: nothing for an empty body; else the body becomes a new blob (none
// yet, or parameter 3 true) or a new version of the blob (only when its last version differs),
// and the blob's caption the name with "_" for every character a file name cannot hold. A blob
// taken for editing refuses a new version: "Нет возможности выполнить модификацию блоба. Блоб
// занят.".
//
// The blob store lies outside the transactions. A new blob, a version added and a caption changed
// are noted in the session (given back when the session ends without a commit, or their action is
// rolled back), and a new blob's number is written into the attribute by a recorded attribute-set
// action too, so the journal holds it; while the journal is re-executed (a replay, a rollback) the
// value is kept and the blob store not touched.
class TInFunc_Blob_Make : public TAtomIncomingFunc {
  QX_CLASS(TInFunc_Blob_Make, TAtomIncomingFunc)

public:
  void FillDecl(TInFuncDecl& decl) const override;
  // Parameters 1 and 2 the standard string type, 3 the standard logic type; another "Param".
  TType* ParamType(int32_t param_index) const override;
  bool ParamFlagB(int32_t) const override { return true; }
  void Execute(TFullInExec& exec, uint8_t mode) override;
};

// The declarations of both: the document type as their source (1 while the model has none).
class TOutFunc_BlobCaption : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_BlobCaption, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  // "<number> <caption>"; no result without a blob.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

class TOutFunc_BlobLastVersionValue : public TAtomOutgoingFunc {
  QX_CLASS(TOutFunc_BlobLastVersionValue, TAtomOutgoingFunc)

public:
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* ResultType() const override;
  // The text of the blob's last version (its lines each ended by CR LF); no result without a blob.
  std::unique_ptr<TOutResult> Calculate(TOutExec& exec) override;
};

}  // namespace qx
