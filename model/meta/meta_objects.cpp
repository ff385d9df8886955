/*
 * Keeps a metadata blob in an owning holder and fills it from a file or from a database datum. On
 * the database path, LoadServiceMetadata opens a read block, TMDObj gets the datum and checks its
 * identity, and the datum's bytes are inflated, validated and handed to the holder as a new blob.
 * The datum's access is released before the read block ends, and TMDObj needs a successful Open
 * before its data can be read or written.
 */
#include "model/meta/meta_objects.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/cells/cells.h"
#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/syslog.h"
#include "foundation/cells/zstream.h"
#include "model/meta/index_keeper.h"
#include "platform/files.h"
#include "platform/scope_close.h"
#include "storage/hds_point.h"

namespace qx {

namespace {

const TSysLog& ServiceLog() {
  static const TSysLog log("omMetaObjectService");
  return log;
}

}  // namespace

// --- holders ---

TMetaObject::~TMetaObject() { ObjFree(blob_); }

void TMetaObject::SetBlob(PObj blob) {
  // Setting the blob already held must do nothing: freeing it first would leave the holder
  // pointing at freed memory.
  if (blob == blob_) return;
  ObjFree(blob_);
  blob_ = blob;
}

// Store is virtual, so on a file-bound holder this also rewrites the file. Load goes through
// SetBlob instead, which changes memory only.
void TMetaObject::Assign(PObj blob) {
  SetBlob(blob);
  Store();
}

void TMetaObject::SaveToFile(const std::string& file_name) const { ObjSaveToFile(blob_, file_name, true); }

void TMetaObjectLocal::Load() {
  const std::string name = ExpandStartupPath(FileName);
  // A missing file also drops the blob held before.
  SetBlob(FileExists(name) ? ObjLoadFromFile(name) : nullptr);
}

void TMetaObjectLocal::Store() { SaveToFile(ExpandStartupPath(FileName)); }

// --- the data object ---

// A point at the datum's blob as its access holds it; a change makes the datum writable first.
class TMDObj::TPoint : public THDSPoint {
public:
  explicit TPoint(TObjAccess2* access) : access_(access) {}

  void SetBlob(PObj) override { RaiseError("нельзя менять указатель на объект"); }
  // Asked of the access each time, not cached, so after BeginModify the point works on whatever
  // object the access then holds.
  PObj Blob() const override { return access_->Obj(); }
  THDSPoint* Modify() override {
    access_->BeginModify();
    return this;
  }

protected:
  THDSPoint* NewPoint() const override { return new TPoint(access_); }

private:
  TObjAccess2* access_;
};

TMDObj::TMDObj(IMetaReadBlock& block) : block_(block) {}

TMDObj::~TMDObj() { Close(); }

void TMDObj::Open(TIDO ido) {
  if (ido == 0) RaiseError("AIDO = ni");
  // A zero IDO is refused before this, leaving an open datum as it was; any later failure leaves
  // the object closed.
  Close();
  TObjAccessHolder access = block_.ObjGet(ido);
  if (access == nullptr || access->Obj() == nullptr)
    RaiseErrorFmt("Объект по IDO=%d не получен. OA.Obj = nil", static_cast<int64_t>(ido));
  if (CustomObjGetID(access->Obj()) != ido) RaiseError("Объектная модель по ID получила объект с другим ID.");
  // Stored only after both checks. The access goes first because the point keeps a raw pointer to
  // it.
  access_ = std::move(access);
  point_ = std::make_unique<TPoint>(access_.get());
}

void TMDObj::Close() {
  // The point goes before the access it refers to.
  point_.reset();
  access_.reset();
}

uint8_t* TMDObj::GetHeader() { RaiseError("TMDObj.GetHeader - некорректный вызов"); }
uint8_t* TMDObj::GetHeaderW() { RaiseError("TMDObj.GetHeaderW - некорректный вызов"); }

const uint8_t* TMDObj::RawData(int32_t& size) {
  size = 0;
  if (!point_) RaiseError("TMDObj не открыт");
  return point_->ReadData(size);
}

PObj TMDObj::MetaBlob() {
  int32_t size = 0;
  const uint8_t* data = RawData(size);
  if (data == nullptr || size == 0) return nullptr;
  // The holder frees the unpacked blob if ObjValidate raises; release then passes ownership to the
  // caller.
  TCellHolder obj(CellUnpack(data, size));
  ObjValidate(obj.get());
  return obj.release();
}

void TMDObj::WriteRaw(const void* data, int32_t size) {
  if (!point_) RaiseError("TMDObj не открыт");
  point_->WriteData(data, size);
}

// --- loading from the database ---

namespace {

// The block's read for the length of a scope; a failing EndRead while an exception leaves the
// scope is logged and the first exception passes on.
class TMetaRead {
public:
  explicit TMetaRead(IMetaReadBlock& block) : block_(block), exceptions_(ExceptionsInFlight()) { block_.BeginRead(); }
  // Destructors are noexcept by default; without noexcept(false) an EndRead error let out of here
  // would end the program.
  ~TMetaRead() noexcept(false) {
    CloseOnScopeExit(
        exceptions_, [this] { block_.EndRead(); },
        [](const std::exception& e) { ServiceLog().Write(std::string("EndRead при выходе по ошибке: ") + e.what()); });
  }
  TMetaRead(const TMetaRead&) = delete;
  TMetaRead& operator=(const TMetaRead&) = delete;

private:
  IMetaReadBlock& block_;
  int exceptions_ = 0;
};

}  // namespace

void LoadServiceMetadata(TMetaObject& holder, IMetaReadBlock& block) {
  // Declared before the try, so it outlives the TMDObj inside. An exception from BeginRead is not
  // caught here and reaches the caller.
  TMetaRead read(block);
  if (!block.HasSession()) {
    holder.SetBlob(nullptr);
    return;
  }
  try {
    TMDObj obj(block);
    obj.Open(kMetaDataIDO);
    // The holder's old blob is kept until MetaBlob has returned. A datum without data gives nil
    // with no log line.
    holder.SetBlob(obj.MetaBlob());
  } catch (...) {
    holder.SetBlob(nullptr);
    ServiceLog().Write(
        "Не удалось загрузить метаданные из базы. Если локальный режим (Дизайнер), то будет использован файл "
        "метаданных или сгенерированы новые метаданные.");
  }
}

}  // namespace qx
