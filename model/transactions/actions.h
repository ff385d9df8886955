// The concrete data actions: one class per kind of change that clients, scripts, functionals and
// the data engine make to stored data. Each Execute is one call into the data engine (DataEngine(),
// data_engine_intf.h), so executing an action and replaying it from the journal do the same thing.
//
// The registered classes write their fields into the entry of a stored transaction (SaveToPoint,
// the slots under the entry's data point) and read them back (LoadFromPoint): atoms as their raw
// data bytes, raw data as they are, int32 fields as 4 bytes. An absent atom slot reads as a null
// atom; an absent or short int32 slot is a damaged entry. The in-memory classes are never
// registered, so no journal entry of theirs exists.
//
// Atoms an action owns are freed with it and by the setter that replaces them; raw data are the
// action's own copies (a size of 0 leaves none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/atoms/atoms_path.h"
#include "model/atoms/atoms_time.h"
#include "foundation/cells/blob.h"
#include "model/transactions/transaction.h"

namespace qx {

class TStructVal;

// Fills the registry (making it, or clearing the one there is) with the journalled action classes
// in their stored order, 1 TActionDObjSetCurrent … 23 TActionClearPath.
void RegisterTransactionActions();
// An action that exists only in memory and is still journalled, with class index 0: the split of an
// object hierarchy's vertex (TActionCreateFragmentation). Its transaction is stored, so the commit
// keeps the fragment; a replay of that entry cannot make the action and ends without a commit.
bool JournalledWithoutClass(const TOMDataAction& action);

// --- Intermediate bases ---

// An action on one object, named by its data address (slot 1).
class TActionDObjCustom : public TCustomTransactionAction {
public:
  TAtomDataAddr* Address() const { return address_.get(); }
  void SetAddress(std::unique_ptr<TAtomDataAddr> address) { address_ = std::move(address); }

  const TAtomDataAddr* ObjectAddress() const override { return address_.get(); }
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;

private:
  std::unique_ptr<TAtomDataAddr> address_;
};

// An action on one attribute of the current transaction object, named by its path (slot 1).
class TActionCustomSingleAttr : public TCustomTransactionAction {
public:
  TAtomPath* Path() const { return path_.get(); }
  void SetValue(std::unique_ptr<TAtomPath> path) { path_ = std::move(path); }

  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;

private:
  std::unique_ptr<TAtomPath> path_;
};

// One element of a list attribute: key bytes (slot 2) and data bytes (slot 3).
class TActionListCustom : public TActionCustomSingleAttr {
public:
  const uint8_t* Key() const { return key_.empty() ? nullptr : key_.data(); }
  int32_t KeySize() const { return static_cast<int32_t>(key_.size()); }
  const uint8_t* Data() const { return data_.empty() ? nullptr : data_.data(); }
  int32_t DataSize() const { return static_cast<int32_t>(data_.size()); }
  void SetKey(const void* data, int32_t size);
  void SetData(const void* data, int32_t size);

  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;

protected:
  std::string PathSizesText() const;

private:
  std::vector<uint8_t> key_;
  std::vector<uint8_t> data_;
};

// A path of the current transaction object, stored as one cell at the data point itself.
class TActionOnlyAttrPathData : public TCustomTransactionAction {
public:
  TAtomPath* Path() const { return path_.get(); }
  void SetPath(std::unique_ptr<TAtomPath> path) { path_ = std::move(path); }

  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;

private:
  std::unique_ptr<TAtomPath> path_;
};

// An attribute of a named object: the object (slot 1) and the path (slot 2).
class TActionAttrOfObjectCustom : public TCustomTransactionAction {
public:
  TAtomDataAddr* Object() const { return object_.get(); }
  TAtomPath* Path() const { return path_.get(); }
  void SetObject(std::unique_ptr<TAtomDataAddr> object) { object_ = std::move(object); }
  void SetPath(std::unique_ptr<TAtomPath> path) { path_ = std::move(path); }

  const TAtomDataAddr* ObjectAddress() const override { return object_.get(); }
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;

protected:
  // "obj=<object> path=<path>".
  std::string ObjPathText() const;

private:
  std::unique_ptr<TAtomDataAddr> object_;
  std::unique_ptr<TAtomPath> path_;
};

// --- Registered actions, in registry order ---

// 1. Makes the object the current transaction object; NotJournalled when it already was.
class TActionDObjSetCurrent : public TActionDObjCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionDObjSetCurrent>(); }
  static std::string Description() { return "установить текущий объект"; }
  void Execute() override;
  // "сurr: obj=<address>" (the first letter is the Cyrillic с).
  std::string DebugText() const override;
  bool NeedsTransactObject() const override { return false; }
};

// 2.
class TActionDObjDelete : public TActionDObjCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionDObjDelete>(); }
  static std::string Description() { return "удалить объект"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 3.
class TActionDObjRestore : public TActionDObjCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionDObjRestore>(); }
  static std::string Description() { return "восстановить объект"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 4.
class TActionDObjDestroy : public TActionDObjCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionDObjDestroy>(); }
  static std::string Description() { return "уничтожить объект"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 5. The value's data bytes (slot 3) and the outgoing functional OutFunc (slot 5); NotJournalled
// when nothing changed. A copy does not take OutFunc; an entry without a 4-byte slot 5 replays
// with 0.
class TActionSetAtomValue : public TActionCustomSingleAttr {
public:
  int32_t OutFunc = 0;

  const uint8_t* Data() const { return data_.empty() ? nullptr : data_.data(); }
  int32_t Size() const { return static_cast<int32_t>(data_.size()); }
  void SetData(const void* data, int32_t size);

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionSetAtomValue>(); }
  static std::string Description() { return "установить значение атомарного атрибута"; }
  void Execute() override;
  std::string DebugText() const override;
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;

private:
  std::vector<uint8_t> data_;
};

// 6.
class TActionListInsert : public TActionListCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionListInsert>(); }
  static std::string Description() { return "добавить элемент в писок"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 7.
class TActionListDelete : public TActionListCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionListDelete>(); }
  static std::string Description() { return "удалить элемент из списка"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 8. NotJournalled when nothing was recomputed.
class TActionRecalc : public TActionOnlyAttrPathData {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionRecalc>(); }
  static std::string Description() { return "перерасчет"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 9. The period's bounds (slots 1 and 2). The data engine refuses it ("пусто").
class TActionPeriodClosing : public TCustomTransactionAction {
public:
  TAtomEvent* From() const { return from_.get(); }
  TAtomEvent* Till() const { return till_.get(); }
  void SetFrom(std::unique_ptr<TAtomEvent> from) { from_ = std::move(from); }
  void SetTill(std::unique_ptr<TAtomEvent> till) { till_ = std::move(till); }

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionPeriodClosing>(); }
  static std::string Description() { return "закрытие периода"; }
  void Execute() override;
  std::string DebugText() const override { return "Закрытие периода"; }
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;

private:
  std::unique_ptr<TAtomEvent> from_;
  std::unique_ptr<TAtomEvent> till_;
};

// 10. IDT (slot 1) and IDO (slot 2); Execute keeps the IDO the engine gives, and replay passes the
// stored one so the object gets the same identifier. Reset forgets the IDO, so that running the
// action again after a rollback makes a new object.
class TActionCreateNewObject : public TCustomTransactionAction {
public:
  int32_t IDT = 0;
  int32_t IDO = 0;
  // Set by a creator that writes the new object's values itself; the data engine then makes no
  // fill-if-empty actions for it. Neither stored nor copied.
  bool CreatorFills = false;

  void SetTypeID(int32_t type_id) { IDT = type_id; }

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionCreateNewObject>(); }
  static std::string Description() { return "создание нового объекта"; }
  void Execute() override;
  std::string DebugText() const override;
  void Reset() override;
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;
};

// 11, 12 and 18: the journalled metadata actions. A change of the declared model is journalled with
// the data, so that replaying the journal applies the same images in the same order. The image
// actions keep their image as a packed cell (the object blob's zlib stream in a cell of type
// ctPacked), stored whole, header included, in slot 1 of their entry.

// What the metadata actions reach outside the journal: the metadata manager, which takes a new
// image, and the data engine, which makes the objects a new image needs and reacts after it. Each
// installs itself when it starts; executing an action whose receiver is missing raises
// "Не реализовано".
class IMetaImageReceiver {
public:
  virtual ~IMetaImageReceiver() = default;
  // The image as an object blob, still owned by the caller.
  virtual void OnNewMeta(PObj image) = 0;
};
class IMetaDataObjects {
public:
  virtual ~IMetaDataObjects() = default;
  // Image: the zlib stream of the image blob (the data of the packed image cell), which the
  // metadata object 2 keeps as its root value.
  virtual void NewMetaObjects(const void* image, int32_t size) = 0;
  virtual void OnNewMeta() = 0;
};
void SetMetaImageReceiver(IMetaImageReceiver* receiver);
IMetaImageReceiver* MetaImageReceiver();
void SetMetaDataObjects(IMetaDataObjects* objects);
IMetaDataObjects* MetaDataObjects();

// The owned packed image of the image actions.
class TActionImageCustom : public TCustomTransactionAction {
public:
  ~TActionImageCustom() override;
  // Nil when none is held.
  PCell Image() const { return image_; }
  // Packs a copy of the object blob into a new image cell and holds it (the old one freed); nil
  // holds none.
  void SetImageFromStream(const PObj blob);
  // Takes the packed cell (the old one freed).
  void SetImage(PCell image);
  // Format(Prefix + " %f Кбайт", the cell's whole size / 1024) with two decimals.
  std::string SizeText(const char* prefix) const;

  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  // A missing slot 1 reads as no image; bytes that are not one whole cell are a damaged entry.
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;
  bool NeedsTransactObject() const override { return false; }

private:
  PCell image_ = nullptr;
};

// 11. A whole new metadata image: the metadata manager takes it, then the data engine makes the
// objects it needs (the metadata object 2, and in a new database objects 1 and 3).
class TActionNewMeta : public TActionImageCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionNewMeta>(); }
  static std::string Description() { return "Новые метаданные"; }
  // Without an image raises "нет образа метаданных".
  void Execute() override;
  // "метаданные %f Кбайт".
  std::string DebugText() const override { return SizeText("метаданные"); }
};

// 12. Obsolete: executing it only logs that it does nothing.
class TActionNewScenario : public TActionImageCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionNewScenario>(); }
  static std::string Description() { return "Новый сценарий"; }
  void Execute() override;
  // "сценарий %f Кбайт".
  std::string DebugText() const override { return SizeText("сценарий"); }
};

// 18. Lets the data engine react to new metadata.
class TActionMetaOnNewMetaAfter : public TCustomTransactionAction {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionMetaOnNewMetaAfter>(); }
  static std::string Description() { return "действия после применения метаданных"; }
  void Execute() override;
  std::string DebugText() const override { return "реакция на создание метаданных"; }
  bool NeedsTransactObject() const override { return false; }
};

// 13. NotJournalled when nothing was filled.
class TActionFillEmpty : public TActionAttrOfObjectCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionFillEmpty>(); }
  static std::string Description() { return "заполнение пустого значения"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 14. An ordinary clear (mode 2); NotJournalled when nothing was cleared.
class TActionClear : public TActionOnlyAttrPathData {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionClear>(); }
  static std::string Description() { return "очистка значения"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 15. NotJournalled when not done.
class TActionBlinkValue : public TActionAttrOfObjectCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionBlinkValue>(); }
  static std::string Description() { return "мигнуть значением"; }
  static std::string Comment() { return "мигнуть значением: сохр. старое, очистить, вписать старое"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 16. NotJournalled when nothing was recomputed.
class TActionRecalc2 : public TActionAttrOfObjectCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionRecalc2>(); }
  static std::string Description() { return "перерасчет 2"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 17. IDT (slot 3): the type of the objects reached along the path that are affected, 0 for all;
// not copied.
class TActionRecalcPath : public TActionAttrOfObjectCustom {
public:
  int32_t IDT = 0;

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionRecalcPath>(); }
  static std::string Description() { return "пересчитать путь"; }
  void Execute() override;
  std::string DebugText() const override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;
};

// 19. TActionSetAtomValue on a named object (slot 4).
class TActionSetAtomValue2 : public TActionSetAtomValue {
public:
  TAtomDataAddr* Object() const { return object_.get(); }
  void SetObject(std::unique_ptr<TAtomDataAddr> object) { object_ = std::move(object); }

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionSetAtomValue2>(); }
  const TAtomDataAddr* ObjectAddress() const override { return object_.get(); }
  void Execute() override;
  std::string DebugText() const override;
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;

private:
  std::unique_ptr<TAtomDataAddr> object_;
};

// 20. A clear from a scenario (mode 0); NotJournalled when nothing was cleared.
class TActionScenarioClear : public TActionOnlyAttrPathData {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionScenarioClear>(); }
  static std::string Description() { return "очистка значения из сценария"; }
  static std::string Comment() { return "Очистка значения из сценария (с поблажками)"; }
  void Execute() override;
  std::string DebugText() const override;
};

// 21.
class TActionObjReLateFill : public TActionDObjCustom {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionObjReLateFill>(); }
  static std::string Description() { return "Отложенное заполнение LateFill атрибутов"; }
  void Execute() override;
  std::string DebugText() const override { return Description(); }
};

// 22. IDO (slot 1).
class TDisappearObj : public TCustomTransactionAction {
public:
  int32_t IDO = 0;

  TOMDataActionClass ClassType() const override { return ActionClassOf<TDisappearObj>(); }
  static std::string Description() { return "Окончательное освобождение объекта. IDO и все списки."; }
  void Execute() override;
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;
};

// 23. IDT (slot 3) as in TActionRecalcPath; not copied.
class TActionClearPath : public TActionAttrOfObjectCustom {
public:
  int32_t IDT = 0;

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionClearPath>(); }
  static std::string Description() { return "очистить путь"; }
  void Execute() override;
  std::string DebugText() const override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;
};

// --- Actions that exist only in memory ---

// Runs in a block of its own: a failure undoes only this action and is not passed on.
class TActionDObjDeleteOptional : public TActionDObjDelete {
public:
  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionDObjDeleteOptional>(); }
  static std::string Description() { return "опциональное удаление объекта"; }
  static std::string Comment() { return "можно поставить признак отката удаления, в случае ошибки"; }
  bool RunsInOwnBlock() const override { return true; }
  void Execute() override;
  std::string DebugText() const override;
};

// A deletion that remembers the owner: its attribute (slot 2) and address (slot 3).
class TActionDObjDeleteEx : public TActionDObjCustom {
public:
  int32_t OwnerIDA = 0;

  TAtomDataAddr* Owner() const { return owner_.get(); }
  void SetOwner(std::unique_ptr<TAtomDataAddr> owner) { owner_ = std::move(owner); }

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionDObjDeleteEx>(); }
  static std::string Description() { return "удалить объект 2"; }
  void Execute() override;
  std::string DebugText() const override;
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;

private:
  std::unique_ptr<TAtomDataAddr> owner_;
};

// Runs the delete (state 1) or restore (state 0) triggers; the state is neither stored nor copied.
class TActionNewObjState : public TActionDObjDeleteEx {
public:
  uint8_t State = 0;
  void SetState(uint8_t new_state) { State = new_state; }

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionNewObjState>(); }
  static std::string Description() { return "[SYSTEM] obj new state"; }
  void Execute() override;
  std::string DebugText() const override;
};

class TActionValSetState : public TCustomTransactionAction {
public:
  int32_t IDA = 0;
  int32_t Element = 0;
  TDataState State = dsNormal;

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionValSetState>(); }
  static std::string Description() { return "Установка состояния значению атрибута"; }
  void Execute() override;
  std::string DebugText() const override;
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
};

class TActionValClearing : public TCustomTransactionAction {
public:
  int32_t IDA = 0;
  int32_t Element = 0;

  TAtomValue* Data() const { return data_.get(); }
  TAtomValue* Key() const { return key_.get(); }
  void SetData(std::unique_ptr<TAtomValue> data) { data_ = std::move(data); }
  void SetKey(std::unique_ptr<TAtomValue> key) { key_ = std::move(key); }

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionValClearing>(); }
  static std::string Description() { return "Очистка значения"; }
  void Execute() override;
  std::string DebugText() const override;
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;

private:
  std::unique_ptr<TAtomValue> data_;
  std::unique_ptr<TAtomValue> key_;
};

// An object split off its parent (slot 3); keeps the IDO reset of its base.
class TActionCreateFragmentation : public TActionCreateNewObject {
public:
  int32_t Parent = 0;

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionCreateFragmentation>(); }
  static std::string Description() { return "разбиение объекта объектной иерархии"; }
  void Execute() override;
  std::string DebugText() const override;
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  void SaveToPoint(THDSPoint& point) const override;
  void LoadFromPoint(THDSPoint& point) override;
};

// Gives every attribute of a new object its initial value. The value is not owned.
class TActionObjInit : public TCustomTransactionAction {
public:
  TStructVal* Value = nullptr;

  TOMDataActionClass ClassType() const override { return ActionClassOf<TActionObjInit>(); }
  static std::string Description() { return "[СЛУЖЕБНОЕ] инициализация объекта"; }
  void Execute() override;
  std::string DebugText() const override { return Description(); }
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
};

}  // namespace qx
