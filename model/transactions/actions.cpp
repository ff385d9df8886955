/*
 * Carries out, copies, journals and describes the data actions. Execute passes an action's fields
 * to DataEngine() or, for the metadata actions, to two receivers installed in globals beforehand;
 * where the engine reports that nothing changed, the result goes into NotJournalled. SaveToPoint
 * and LoadFromPoint call the base class first and then handle the class's own numbered slots, so a
 * slot used by a base is taken for the classes derived from it. CopyFrom follows the same chain
 * and clones owned atoms and images, so that two actions do not free the same one.
 * RegisterTransactionActions sets the class numbers by which journal entries are matched to these
 * classes.
 */
#include "model/transactions/actions.h"

#include <atomic>
#include <cstring>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/transactions/data_engine_intf.h"
#include "platform/format.h"

namespace qx {

namespace {

// The atom's text in the debug texts; empty for none.
std::string AtomText(const TAtomValue* atom) { return atom == nullptr ? std::string() : atom->GetText(); }

// The static helpers take the pointer itself, so a null atom can be passed on without being
// dereferenced here.
void WriteAtomAt(THDSPoint& point, int32_t index, const TAtomValue* atom) {
  point.WriteDataAt(index, TAtomValue::DataPointer(atom), TAtomValue::DataSize(atom));
}

void WriteBytesAt(THDSPoint& point, int32_t index, const std::vector<uint8_t>& bytes) {
  point.WriteDataAt(index, bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Replaces the old contents in every case. A null pointer gives an empty range, so a missing slot
// leaves the vector empty instead of keeping bytes from an earlier load.
void ReadBytesAt(THDSPoint& point, int32_t index, std::vector<uint8_t>& bytes) {
  int32_t size = 0;
  const uint8_t* data = point.ReadDataAt(index, 0, size);
  bytes.assign(data, data == nullptr ? data : data + size);
}

// Copies the bytes, so the caller may release its buffer afterwards. Null data or a size of 0 or
// less clears the destination: a size of -1 would otherwise form a range that ends before it
// starts. The data must not point into dest_bytes itself, since vector::assign forbids a source
// range inside the vector.
void AssignBytes(std::vector<uint8_t>& dest_bytes, const void* data, int32_t size) {
  if (data == nullptr || size <= 0) {
    dest_bytes.clear();
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  dest_bytes.assign(bytes, bytes + size);
}

// Clones through the base class and moves the ownership to a pointer of the wanted type. The
// static_cast is unchecked, so it relies on the clone having the same class as its source.
template <class T>
std::unique_ptr<T> CloneAtom(const T* atom) {
  return std::unique_ptr<T>(static_cast<T*>(TAtomValue::Clone(atom).release()));
}

}  // namespace

// A class's position in this list, counted from 1, is the number its journal entries carry, so a
// new class can only be added after the last line. A derived class needs a place of its own:
// TActionSetAtomValue2 is 19 although its base is 5.
void RegisterTransactionActions() {
  TTransactionActionList& registry = NewTransactionActionRegistry();
  // The order is the stored format of the journal: never insert, remove or reorder.
  registry.Add(ActionClassOf<TActionDObjSetCurrent>());      // 1
  registry.Add(ActionClassOf<TActionDObjDelete>());          // 2
  registry.Add(ActionClassOf<TActionDObjRestore>());         // 3
  registry.Add(ActionClassOf<TActionDObjDestroy>());         // 4
  registry.Add(ActionClassOf<TActionSetAtomValue>());        // 5
  registry.Add(ActionClassOf<TActionListInsert>());          // 6
  registry.Add(ActionClassOf<TActionListDelete>());          // 7
  registry.Add(ActionClassOf<TActionRecalc>());              // 8
  registry.Add(ActionClassOf<TActionPeriodClosing>());       // 9
  registry.Add(ActionClassOf<TActionCreateNewObject>());     // 10
  registry.Add(ActionClassOf<TActionNewMeta>());             // 11
  registry.Add(ActionClassOf<TActionNewScenario>());         // 12
  registry.Add(ActionClassOf<TActionFillEmpty>());           // 13
  registry.Add(ActionClassOf<TActionClear>());               // 14
  registry.Add(ActionClassOf<TActionBlinkValue>());          // 15
  registry.Add(ActionClassOf<TActionRecalc2>());             // 16
  registry.Add(ActionClassOf<TActionRecalcPath>());          // 17
  registry.Add(ActionClassOf<TActionMetaOnNewMetaAfter>());  // 18
  registry.Add(ActionClassOf<TActionSetAtomValue2>());       // 19
  registry.Add(ActionClassOf<TActionScenarioClear>());       // 20
  registry.Add(ActionClassOf<TActionObjReLateFill>());       // 21
  registry.Add(ActionClassOf<TDisappearObj>());              // 22
  registry.Add(ActionClassOf<TActionClearPath>());           // 23
}

// Only the fragment action and classes derived from it pass the cast. Its base,
// TActionCreateNewObject, does not, and is journalled under its registered number 10.
bool JournalledWithoutClass(const TOMDataAction& action) {
  return dynamic_cast<const TActionCreateFragmentation*>(&action) != nullptr;
}

// --- Intermediate bases ---

void TActionDObjCustom::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  // If the source is of an unrelated class the cast gives null: the base part is copied and this
  // action keeps the address it had. The other CopyFrom methods work the same way.
  if (auto* source = dynamic_cast<const TActionDObjCustom*>(&other)) address_ = CloneAtom(source->address_.get());
}

void TActionDObjCustom::SaveToPoint(THDSPoint& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  WriteAtomAt(point, 1, address_.get());
}

void TActionDObjCustom::LoadFromPoint(THDSPoint& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  address_ = LoadAtomAs<TAtomDataAddr>(point, 1, 0);
}

void TActionCustomSingleAttr::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionCustomSingleAttr*>(&other)) path_ = CloneAtom(source->path_.get());
}

void TActionCustomSingleAttr::SaveToPoint(THDSPoint& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  WriteAtomAt(point, 1, path_.get());
}

void TActionCustomSingleAttr::LoadFromPoint(THDSPoint& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  path_ = LoadAtomAs<TAtomPath>(point, 1, 0);
}

void TActionListCustom::SetKey(const void* data, int32_t size) { AssignBytes(key_, data, size); }

void TActionListCustom::SetData(const void* data, int32_t size) { AssignBytes(data_, data, size); }

void TActionListCustom::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TActionCustomSingleAttr::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionListCustom*>(&other)) {
    key_ = source->key_;
    data_ = source->data_;
  }
}

// Slot 1 already holds the path written by the base class, so the key and data follow in 2 and 3.
// The numbers must match those in LoadFromPoint, or a replay would take the key for the data.
void TActionListCustom::SaveToPoint(THDSPoint& point) const {
  TActionCustomSingleAttr::SaveToPoint(point);
  WriteBytesAt(point, 2, key_);
  WriteBytesAt(point, 3, data_);
}

void TActionListCustom::LoadFromPoint(THDSPoint& point) {
  TActionCustomSingleAttr::LoadFromPoint(point);
  ReadBytesAt(point, 2, key_);
  ReadBytesAt(point, 3, data_);
}

// Gives sizes, not contents: a 4-byte key without data ends in "keyS=4 DataS=0".
std::string TActionListCustom::PathSizesText() const {
  return Format("path=%s keyS=%d DataS=%d", AtomText(Path()), KeySize(), DataSize());
}

void TActionOnlyAttrPathData::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionOnlyAttrPathData*>(&other)) path_ = CloneAtom(source->path_.get());
}

void TActionOnlyAttrPathData::SaveToPoint(THDSPoint& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  // Writes to the data point itself and not to a slot below it, which is why LoadFromPoint asks
  // for index 0. Changing one without the other would lose the path on replay.
  point.WriteData(TAtomValue::DataPointer(path_.get()), TAtomValue::DataSize(path_.get()));
}

void TActionOnlyAttrPathData::LoadFromPoint(THDSPoint& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  path_ = LoadAtomAs<TAtomPath>(point, 0, 0);
}

void TActionAttrOfObjectCustom::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionAttrOfObjectCustom*>(&other)) {
    object_ = CloneAtom(source->object_.get());
    path_ = CloneAtom(source->path_.get());
  }
}

// Slot 3 is left to derived classes: TActionRecalcPath and TActionClearPath keep their IDT there.
void TActionAttrOfObjectCustom::SaveToPoint(THDSPoint& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  WriteAtomAt(point, 2, path_.get());
  WriteAtomAt(point, 1, object_.get());
}

void TActionAttrOfObjectCustom::LoadFromPoint(THDSPoint& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  object_ = LoadAtomAs<TAtomDataAddr>(point, 1, 0);
  path_ = LoadAtomAs<TAtomPath>(point, 2, 0);
}

std::string TActionAttrOfObjectCustom::ObjPathText() const {
  return Format("obj=%s path=%s", AtomText(object_.get()), AtomText(path_.get()));
}

// --- Registered actions ---

void TActionDObjSetCurrent::Execute() { NotJournalled = !DataEngine().SetCurrentObject(Address()); }

std::string TActionDObjSetCurrent::DebugText() const { return Format("сurr: obj=%s", AtomText(Address())); }

void TActionDObjDelete::Execute() { DataEngine().DeleteObject(Address(), false); }

std::string TActionDObjDelete::DebugText() const { return "del: " + AtomText(Address()); }

void TActionDObjRestore::Execute() { DataEngine().RestoreObject(Address()); }

std::string TActionDObjRestore::DebugText() const { return "восстановить: " + AtomText(Address()); }

void TActionDObjDestroy::Execute() { DataEngine().DestroyObject(Address()); }

std::string TActionDObjDestroy::DebugText() const { return "уничтожить: " + AtomText(Address()); }

void TActionSetAtomValue::SetData(const void* data, int32_t size) { AssignBytes(data_, data, size); }

// The flag starts as false, so the action is journalled only if the engine sets it to true. A
// value equal to the stored one thus need not leave an entry.
void TActionSetAtomValue::Execute() {
  bool changed = false;
  DataEngine().SetAtomValue(Path(), Data(), Size(), OutFunc, changed);
  NotJournalled = !changed;
}

std::string TActionSetAtomValue::DebugText() const {
  return Format("set: path=%s size=%d outfunc=%d", AtomText(Path()), Size(), OutFunc);
}

void TActionSetAtomValue::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TActionCustomSingleAttr::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionSetAtomValue*>(&other)) data_ = source->data_;
}

// Slots used are 1 for the path, 3 for the data and 5 for OutFunc. Slot 4 must stay free here,
// because TActionSetAtomValue2 stores its object there.
void TActionSetAtomValue::SaveToPoint(THDSPoint& point) const {
  TActionCustomSingleAttr::SaveToPoint(point);
  WriteBytesAt(point, 3, data_);
  WriteInt32At(point, 5, OutFunc);
}

void TActionSetAtomValue::LoadFromPoint(THDSPoint& point) {
  TActionCustomSingleAttr::LoadFromPoint(point);
  ReadBytesAt(point, 3, data_);
  // Entries written before the outgoing functional was stored have no slot 5.
  int32_t size = 0;
  // Only the size is wanted from this read. ReadInt32At treats a missing slot as a damaged entry,
  // so the slot is probed first: size 4 is read as a number, while size 0 gives OutFunc 0.
  point.ReadDataAt(5, 0, size);
  OutFunc = size == 4 ? ReadInt32At(point, 5) : 0;
}

// An empty key or data goes to the engine as a null pointer with size 0. No result comes back, so
// NotJournalled is left as it was.
void TActionListInsert::Execute() { DataEngine().ListInsert(Path(), Key(), KeySize(), Data(), DataSize()); }

std::string TActionListInsert::DebugText() const { return "вставка в список: " + PathSizesText(); }

void TActionListDelete::Execute() { DataEngine().ListDelete(Path(), Key(), KeySize(), Data(), DataSize()); }

std::string TActionListDelete::DebugText() const { return "удаление из списка: " + PathSizesText(); }

void TActionRecalc::Execute() { NotJournalled = !DataEngine().RecalcPath(Path()); }

std::string TActionRecalc::DebugText() const { return Format("перерасчет: path=%s", AtomText(Path())); }

// Either bound may be null here, for instance after loading an entry in which its slot is absent.
void TActionPeriodClosing::Execute() { DataEngine().ClosePeriod(from_.get(), till_.get()); }

void TActionPeriodClosing::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionPeriodClosing*>(&other)) {
    from_ = CloneAtom(source->from_.get());
    till_ = CloneAtom(source->till_.get());
  }
}

void TActionPeriodClosing::SaveToPoint(THDSPoint& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  WriteAtomAt(point, 1, from_.get());
  WriteAtomAt(point, 2, till_.get());
}

void TActionPeriodClosing::LoadFromPoint(THDSPoint& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  from_ = LoadAtomAs<TAtomEvent>(point, 1, 0);
  till_ = LoadAtomAs<TAtomEvent>(point, 2, 0);
}

// IDO goes in as a request and comes back as the result. A first run with IDO 0 may get 57;
// SaveToPoint then stores 57 in slot 2, and a replay passes 57 to the engine again.
void TActionCreateNewObject::Execute() {
  IDO = static_cast<int32_t>(DataEngine().CreateObject(IDT, static_cast<TIDO>(IDO)));
}

std::string TActionCreateNewObject::DebugText() const { return Format("new: type=%d ido=%d", IDT, IDO); }

// IDT is kept, because the rerun must create the same type. Without clearing IDO, a rerun after a
// rollback would ask for the identifier of the undone object.
void TActionCreateNewObject::Reset() {
  TCustomTransactionAction::Reset();
  IDO = 0;
}

// The IDO is copied too, so a copy of an action that has already run asks for the same identifier
// until Reset is called on it.
void TActionCreateNewObject::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionCreateNewObject*>(&other)) {
    IDT = source->IDT;
    IDO = source->IDO;
  }
}

void TActionCreateNewObject::SaveToPoint(THDSPoint& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  WriteInt32At(point, 1, IDT);
  WriteInt32At(point, 2, IDO);
}

void TActionCreateNewObject::LoadFromPoint(THDSPoint& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  IDT = ReadInt32At(point, 1);
  IDO = ReadInt32At(point, 2);
}

// --- Metadata actions ---

namespace {
// Both pointers are borrowed and stay null until a receiver is installed. The atomics protect only
// the exchange of the pointer, not the object behind it, so a receiver must outlive any action
// that may still be using it.
std::atomic<IMetaImageReceiver*> g_image_receiver{nullptr};
std::atomic<IMetaDataObjects*> g_meta_data_objects{nullptr};
}  // namespace

void SetMetaImageReceiver(IMetaImageReceiver* receiver) { g_image_receiver.store(receiver); }
IMetaImageReceiver* MetaImageReceiver() { return g_image_receiver.load(); }
void SetMetaDataObjects(IMetaDataObjects* objects) { g_meta_data_objects.store(objects); }
IMetaDataObjects* MetaDataObjects() { return g_meta_data_objects.load(); }

TActionImageCustom::~TActionImageCustom() { CellFree(image_); }

void TActionImageCustom::SetImage(PCell image) {
  // Setting the cell already held must do nothing; otherwise the next line would free it and
  // image_ would go on pointing to it.
  if (image == image_) return;
  CellFree(image_);
  image_ = image;
}

// The blob stays with the caller. A copy of it is packed, and the holder frees that copy on
// return, while the new packed cell passes to this action through SetImage.
void TActionImageCustom::SetImageFromStream(const PObj blob) {
  if (blob == nullptr) {
    SetImage(nullptr);
    return;
  }
  TCellHolder packed_copy(ObjCopy(blob));
  SetImage(CellPack(packed_copy.get(), ctPacked));
}

// Counts the whole cell, header included, so the figure is slightly above the size of the packed
// data. A cell of 1536 bytes gives 1536 / 1024 = 1.5.
std::string TActionImageCustom::SizeText(const char* prefix) const {
  return Format(std::string(prefix) + " %f Кбайт", static_cast<long double>(CellSize(image_)) / 1024.0L);
}

void TActionImageCustom::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  // The clone is made before SetImage frees the old cell, so even copying an action onto itself
  // keeps a valid image.
  if (auto* source = dynamic_cast<const TActionImageCustom*>(&other)) SetImage(CellClone(source->image_));
}

// Stores the cell byte for byte, header included, because LoadFromPoint checks the length in that
// header against the size of the slot.
void TActionImageCustom::SaveToPoint(THDSPoint& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  point.WriteDataAt(1, image_, CellSize(image_));
}

void TActionImageCustom::LoadFromPoint(THDSPoint& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  int32_t size = 0;
  const uint8_t* data = point.ReadDataAt(1, 0, size);
  // An empty slot must also drop an image held from before, or a reused action would keep one that
  // its entry does not have.
  if (data == nullptr || size == 0) {
    SetImage(nullptr);
    return;
  }
  // The slot holds one whole cell: its header must give exactly the bytes stored.
  if (size < 4 || static_cast<int32_t>(GetLE32(data) & 0xFFFFFF) != size) RaiseDamagedJournal("образ метаданных");
  // The 4 header bytes are not counted as data: for a 20-byte slot the cell is created with 16
  // data bytes, which makes 20 in all. The ctNone header is only temporary, since the memcpy
  // replaces it with the stored header and the type in it.
  PCell copy = CellCreate(ctNone, nullptr, size - 4);
  std::memcpy(copy, data, static_cast<size_t>(size));
  SetImage(copy);
}

void TActionNewMeta::Execute() {
  if (Image() == nullptr) RaiseError("нет образа метаданных");
  IMetaImageReceiver* receiver = MetaImageReceiver();
  IMetaDataObjects* objects = MetaDataObjects();
  // Both receivers are checked before either is called, so a missing one cannot leave the image
  // taken by the metadata manager but unknown to the data engine.
  if (receiver == nullptr || objects == nullptr) RaiseNotImplemented();
  {
    // The receiver only borrows the unpacked blob: the holder frees it at the end of this block,
    // before the engine call below. A receiver that needs the image later must keep a copy.
    TCellHolder blob(CellUnpack(Image()));
    ObjValidate(blob.get());
    receiver->OnNewMeta(blob.get());
  }
  // The engine comes second, when the manager already has the new image. It gets the packed bytes
  // without the cell header, not the unpacked blob.
  objects->NewMetaObjects(CellData(Image()), CellDataSize(Image()));
}

// The class still loads and saves its image and keeps place 12 in the registry, so entries with
// that number can be read. Replaying one writes a log line and does not raise an error.
void TActionNewScenario::Execute() {
  TSysLog::WriteTo("TActionNewScenario", "Действие ничего не делает, потому что уже устарело");
}

// Needs only the data engine's receiver, so unlike TActionNewMeta it runs without a metadata
// manager installed.
void TActionMetaOnNewMetaAfter::Execute() {
  IMetaDataObjects* objects = MetaDataObjects();
  if (objects == nullptr) RaiseNotImplemented();
  objects->OnNewMeta();
}

void TActionFillEmpty::Execute() { NotJournalled = !DataEngine().FillIfEmpty(Object(), Path()); }

std::string TActionFillEmpty::DebugText() const { return "[SYSTEM] заполнить, если пусто : " + ObjPathText(); }

// The mode is the only difference from the call in TActionScenarioClear, which passes 0.
void TActionClear::Execute() { NotJournalled = !DataEngine().ClearValue(Path(), 2); }

std::string TActionClear::DebugText() const { return Format("очистить: path=%s", AtomText(Path())); }

void TActionBlinkValue::Execute() { NotJournalled = !DataEngine().BlinkValue(Object(), Path()); }

std::string TActionBlinkValue::DebugText() const { return "\"мигнуть\" значением: " + ObjPathText(); }

void TActionRecalc2::Execute() { NotJournalled = !DataEngine().RecalcOf(Object(), Path()); }

std::string TActionRecalc2::DebugText() const { return "перерасчет персональный: " + ObjPathText(); }

// Unlike TActionRecalc2, this takes no result from the engine, so NotJournalled is not touched
// even when the path leads to nothing that changes.
void TActionRecalcPath::Execute() { DataEngine().RecalcAlongPath(Object(), Path(), IDT); }

std::string TActionRecalcPath::DebugText() const { return "перерасчет пути: " + ObjPathText(); }

void TActionRecalcPath::SaveToPoint(THDSPoint& point) const {
  TActionAttrOfObjectCustom::SaveToPoint(point);
  WriteInt32At(point, 3, IDT);
}

// This slot is required: an entry without a 4-byte slot 3 counts as damaged, with no default such
// as OutFunc has in TActionSetAtomValue.
void TActionRecalcPath::LoadFromPoint(THDSPoint& point) {
  TActionAttrOfObjectCustom::LoadFromPoint(point);
  IDT = ReadInt32At(point, 3);
}

// Uses the named object and not the current transaction object. OutFunc is not part of this call,
// although the base class still stores it in slot 5 and prints it.
void TActionSetAtomValue2::Execute() {
  bool changed = false;
  DataEngine().SetAtomValueOf(object_.get(), Path(), Data(), Size(), changed);
  NotJournalled = !changed;
}

std::string TActionSetAtomValue2::DebugText() const {
  return TActionSetAtomValue::DebugText() + Format(" / obj = %s", AtomText(object_.get()));
}

// A plain TActionSetAtomValue is accepted as a source: its path and data are copied, and the
// object set here stays.
void TActionSetAtomValue2::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TActionSetAtomValue::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionSetAtomValue2*>(&other)) object_ = CloneAtom(source->object_.get());
}

void TActionSetAtomValue2::SaveToPoint(THDSPoint& point) const {
  TActionSetAtomValue::SaveToPoint(point);
  WriteAtomAt(point, 4, object_.get());
}

void TActionSetAtomValue2::LoadFromPoint(THDSPoint& point) {
  TActionSetAtomValue::LoadFromPoint(point);
  object_ = LoadAtomAs<TAtomDataAddr>(point, 4, 0);
}

void TActionScenarioClear::Execute() { NotJournalled = !DataEngine().ClearValue(Path(), 0); }

std::string TActionScenarioClear::DebugText() const { return Format("очистить сценарно: path=%s", AtomText(Path())); }

void TActionObjReLateFill::Execute() { DataEngine().ReLateFill(Address()); }

// The object is named by its bare IDO without an address atom, so ObjectAddress() remains that of
// the base class. The action also hands itself to the engine.
void TDisappearObj::Execute() { DataEngine().Disappear(static_cast<TIDO>(IDO), this); }

void TDisappearObj::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TDisappearObj*>(&other)) IDO = source->IDO;
}

void TDisappearObj::SaveToPoint(THDSPoint& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  WriteInt32At(point, 1, IDO);
}

void TDisappearObj::LoadFromPoint(THDSPoint& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  IDO = ReadInt32At(point, 1);
}

void TActionClearPath::Execute() { DataEngine().ClearAlongPath(Object(), Path(), IDT); }

std::string TActionClearPath::DebugText() const { return "очистка пути: " + ObjPathText(); }

void TActionClearPath::SaveToPoint(THDSPoint& point) const {
  TActionAttrOfObjectCustom::SaveToPoint(point);
  WriteInt32At(point, 3, IDT);
}

void TActionClearPath::LoadFromPoint(THDSPoint& point) {
  TActionAttrOfObjectCustom::LoadFromPoint(point);
  IDT = ReadInt32At(point, 3);
}

// --- In-memory actions ---

void TActionDObjDeleteOptional::Execute() { DataEngine().DeleteObject(Address(), RunsInOwnBlock()); }

std::string TActionDObjDeleteOptional::DebugText() const {
  // The flag as the class library prints a Boolean taken as a number: -1 for true.
  return "[SYSTEM] удалить опционально: " + AtomText(Address()) + " isOptional = " + (RunsInOwnBlock() ? "-1" : "0");
}

// Makes the same call as TActionDObjDelete. The owner's attribute and address are only carried by
// the action and do not reach the engine through this call.
void TActionDObjDeleteEx::Execute() { DataEngine().DeleteObject(Address(), false); }

std::string TActionDObjDeleteEx::DebugText() const { return "[SYSTEM] удалить: " + AtomText(Address()); }

void TActionDObjDeleteEx::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TActionDObjCustom::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionDObjDeleteEx*>(&other)) {
    OwnerIDA = source->OwnerIDA;
    owner_ = CloneAtom(source->owner_.get());
  }
}

void TActionDObjDeleteEx::SaveToPoint(THDSPoint& point) const {
  TActionDObjCustom::SaveToPoint(point);
  WriteInt32At(point, 2, OwnerIDA);
  WriteAtomAt(point, 3, owner_.get());
}

void TActionDObjDeleteEx::LoadFromPoint(THDSPoint& point) {
  TActionDObjCustom::LoadFromPoint(point);
  OwnerIDA = ReadInt32At(point, 2);
  owner_ = LoadAtomAs<TAtomDataAddr>(point, 3, 0);
}

// Replaces the deletion inherited from TActionDObjDeleteEx: only the state of the addressed object
// is passed on, and DeleteObject is not called from here.
void TActionNewObjState::Execute() { DataEngine().SetObjectState(Address(), State); }

std::string TActionNewObjState::DebugText() const {
  return "[SYSTEM] смена состояния объекта : " + AtomText(Address()) +
         (State != 0 ? " / норама -> удален" : " / удален -> норама");
}

void TActionValSetState::Execute() { DataEngine().SetRefState(IDA, Element, State); }

std::string TActionValSetState::DebugText() const {
  return Format("[SYSTEM]состояние ссылки: ida=%d ide=%d state=%d", IDA, Element, static_cast<int>(State));
}

void TActionValSetState::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionValSetState*>(&other)) {
    IDA = source->IDA;
    Element = source->Element;
    State = source->State;
  }
}

// The data comes before the key in this call, while the debug text prints the key first. Both are
// TAtomValue pointers, so the compiler would not notice a swap.
void TActionValClearing::Execute() { DataEngine().ClearValueQuietly(IDA, Element, data_.get(), key_.get()); }

std::string TActionValClearing::DebugText() const {
  return Format("[SYSTEM]несобытийная очистка значения/элемента списка: ida=%d ide=%d key=%s data=%s", IDA, Element,
                AtomText(key_.get()), AtomText(data_.get()));
}

void TActionValClearing::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionValClearing*>(&other)) {
    IDA = source->IDA;
    Element = source->Element;
    // The fields have the base type TAtomValue, so Clone's result fits as it is and CloneAtom's
    // downcast is not needed.
    data_ = TAtomValue::Clone(source->data_.get());
    key_ = TAtomValue::Clone(source->key_.get());
  }
}

// IDO is both request and result, as in TActionCreateNewObject. The inherited Reset clears only
// IDO, so a rerun splits off a new fragment of the same type from the same Parent.
void TActionCreateFragmentation::Execute() {
  IDO = static_cast<int32_t>(DataEngine().CreateFragment(IDT, static_cast<TIDO>(Parent), static_cast<TIDO>(IDO)));
}

std::string TActionCreateFragmentation::DebugText() const {
  return Format("Fragmentation: type=%d ido=%d parent=%d", IDT, IDO, Parent);
}

void TActionCreateFragmentation::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TActionCreateNewObject::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionCreateFragmentation*>(&other)) Parent = source->Parent;
}

// The base class takes slots 1 and 2 for IDT and IDO, so Parent goes into 3.
void TActionCreateFragmentation::SaveToPoint(THDSPoint& point) const {
  TActionCreateNewObject::SaveToPoint(point);
  WriteInt32At(point, 3, Parent);
}

void TActionCreateFragmentation::LoadFromPoint(THDSPoint& point) {
  TActionCreateNewObject::LoadFromPoint(point);
  Parent = ReadInt32At(point, 3);
}

void TActionObjInit::Execute() { DataEngine().InitObject(Value); }

// Copies the pointer, not the structure: both actions then refer to one Value, which its owner
// must keep alive until neither will be executed again.
void TActionObjInit::CopyFrom(const TOMDataAction& other, int32_t mode) {
  TCustomTransactionAction::CopyFrom(other, mode);
  if (auto* source = dynamic_cast<const TActionObjInit*>(&other)) Value = source->Value;
}

}  // namespace qx
