// Transactions as lists of data actions. A data action performs one change of stored data through
// the data engine, describes itself for logs, copies itself and, for the journalled kinds, writes
// itself into a stored transaction and reads itself back. This unit holds the action bases, the
// in-memory action lists and the per-block action stack, the registry that gives each journalled
// action class its stored number and the stored transaction (TTransaction over its blob, TActionList
// over one list of entries). The transaction engine journals actions into it and loads them back.
//
// The journal names an action's class only by its index in the registry, never by its name: the
// order of the registry is part of the stored format. An action whose class is not registered is
// refused when it is stored, so every entry of a journal can be restored.
//
// Actions, lists and stacks belong to one session (one thread). The registry is filled once when
// the data layer starts and only read afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "model/atoms/atoms.h"
#include "storage/hds_point.h"

namespace qx {

class TAtomDataAddr;
class TOMDataAction;
class TOMDataActionList;

// --- Byte sets ---

inline bool FlagsInclude(uint8_t set, uint8_t mask) { return (set & mask) == mask; }
inline bool FlagsAny(uint8_t set, uint8_t mask) { return (set & mask) != 0; }
inline void FlagsAdd(uint8_t& set, uint8_t mask) { set |= mask; }

// --- Reading action fields back ---

// A new atom of the class from the data at (Index1, Index2) under the point; a null atom when
// there are none (an absent slot included).
std::unique_ptr<TAtomValue> LoadAtom(THDSPoint& point, TAtomClass atom_class, int32_t index1, int32_t index2);
template <class T>
std::unique_ptr<T> LoadAtomAs(THDSPoint& point, int32_t index1, int32_t index2) {
  return std::unique_ptr<T>(static_cast<T*>(LoadAtom(point, T::Class(), index1, index2).release()));
}
// An int32 field: its 4 little-endian bytes in one cell.
void WriteInt32At(THDSPoint& point, int32_t index, int32_t value);
// A cell that is missing or does not hold exactly 4 bytes is a damaged entry.
int32_t ReadInt32At(THDSPoint& point, int32_t index1, int32_t index2 = 0);
// "Запись журнала транзакций повреждена: " + What.
[[noreturn]] void RaiseDamagedJournal(const std::string& what);

// --- Action classes ---

// The class reference of an action class: its name, its virtual constructor (every field zero)
// and its class texts. One instance per class (ActionClassOf), compared by address.
class TOMDataActionMeta {
public:
  virtual ~TOMDataActionMeta() = default;
  virtual std::string ClassName() const = 0;
  virtual std::unique_ptr<TOMDataAction> Create() const = 0;
  // A short Russian name of the kind of change.
  virtual std::string Description() const = 0;
  // The Description unless the class has a longer explanation.
  virtual std::string Comment() const = 0;
};
using TOMDataActionClass = const TOMDataActionMeta*;

template <class T>
class TOMDataActionMetaOf final : public TOMDataActionMeta {
public:
  std::string ClassName() const override { return DemangledClassName(typeid(T).name()); }
  std::unique_ptr<TOMDataAction> Create() const override { return std::make_unique<T>(); }
  std::string Description() const override { return T::Description(); }
  std::string Comment() const override {
    if constexpr (requires { T::Comment(); })
      return T::Comment();
    else
      return T::Description();
  }
};

template <class T>
TOMDataActionClass ActionClassOf() {
  static const TOMDataActionMetaOf<T> meta;
  return &meta;
}

// CopyFrom modes: 0 is refused; the data engine clones with 1.
constexpr int32_t kCloneModeNone = 0;
constexpr int32_t kCloneModeEngine = 1;

// --- Actions ---

// Every concrete class overrides ClassType and gives static Description (and, when it has a longer
// one, Comment) texts.
class TOMDataAction : public TObject {
public:
  TOMDataAction();
  ~TOMDataAction() override;
  TOMDataAction(const TOMDataAction&) = delete;
  TOMDataAction& operator=(const TOMDataAction&) = delete;

  // Cleared by Reset, copied by CopyFrom.
  bool StateByte = false;

  virtual TOMDataActionClass ClassType() const = 0;
  virtual void Execute() = 0;
  // "нет описания".
  virtual std::string DebugText() const;
  // Copies the state byte; mode 0 raises "данный тип клонирования не поддерживается". Every class
  // copies its own fields after its base's, cloning the atoms it owns; a field level that Source
  // does not have (a source of another class) is left as it is.
  virtual void CopyFrom(const TOMDataAction& other, int32_t mode);
  virtual bool RunsInOwnBlock() const { return false; }
  // Clears the state byte.
  virtual void Reset();
  virtual bool NeedsTransactObject() const { return true; }
  // The data address of the object the action changes, or nil.
  virtual const TAtomDataAddr* ObjectAddress() const { return nullptr; }

  // A new action of the same class filled by CopyFrom(self, Mode); the sub-actions are not copied.
  std::unique_ptr<TOMDataAction> Clone(int32_t mode) const;
  // Made on first use.
  TOMDataActionList& SubActions();
  const TOMDataActionList* SubActionList() const { return sub_actions_.get(); }
  // 0 when never made.
  int32_t SubActionCount() const;
  // Frees the list held before.
  void SetSubActions(std::unique_ptr<TOMDataActionList> list);
  std::unique_ptr<TOMDataActionList> ExtractSubActions();
  std::string GetDebugText() const { return DebugText(); }
  // Clears the state byte, then Execute.
  void ResetAndExecute();

private:
  std::unique_ptr<TOMDataActionList> sub_actions_;
};

// The base of the actions the transaction engine runs and journals. No journalled class has a
// constructor of its own: replay makes every action with the default one and LoadFromPoint.
class TCustomTransactionAction : public TOMDataAction {
public:
  // The engine does not journal the action; most Execute set it when nothing changed.
  bool NotJournalled = false;
  // Run as a deferred action, a copy of it is recorded in the list being recorded at that moment.
  bool Recorded = false;
  // The change was made directly; the data engine does not Execute the action, which only stands
  // in the record so that replay performs it.
  bool JournalOnly = false;

  // Also copies NotJournalled and Recorded (not JournalOnly).
  void CopyFrom(const TOMDataAction& other, int32_t mode) override;
  // Each class writes its base's fields first; the base writes nothing.
  virtual void SaveToPoint(THDSPoint& point) const;
  virtual void LoadFromPoint(THDSPoint& point);
};

// An action made with Recorded set.
template <class T>
std::unique_ptr<T> CreateRecorded() {
  auto action = std::make_unique<T>();
  action->Recorded = true;
  return action;
}

// --- In-memory lists ---

// Owns its actions; 1-based. An index outside 1..Count raises EListError.
class TOMDataActionList : public TObject {
public:
  TOMDataActionList() = default;
  ~TOMDataActionList() override;
  TOMDataActionList(const TOMDataActionList&) = delete;
  TOMDataActionList& operator=(const TOMDataActionList&) = delete;

  // Returns the new index.
  int32_t Add(std::unique_ptr<TOMDataAction> action);
  TOMDataAction* Items(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  std::unique_ptr<TOMDataAction> Extract(int32_t index);
  void Delete(int32_t index);
  void DeleteFirst() { Delete(1); }
  void Clear();
  // Moves Other's actions to the end in their order; Other is freed.
  void TakeAll(std::unique_ptr<TOMDataActionList> other);

private:
  std::vector<std::unique_ptr<TOMDataAction>> items_;
};

// One level per action the data engine is executing: the action (not owned) and the actions it
// deferred (owned). The data engine keeps one stack per session block.
class TDataActionStack : public TObject {
public:
  TDataActionStack() = default;
  ~TDataActionStack() override;
  TDataActionStack(const TDataActionStack&) = delete;
  TDataActionStack& operator=(const TDataActionStack&) = delete;

  // A new level with an empty deferred list.
  void Push(TOMDataAction* action);
  // Removes the top level and frees its deferred list; the action is the caller's. An empty stack
  // raises "Стек действий пуст".
  TOMDataAction* Pop();
  TOMDataAction* Top() const;
  // Nil when the stack is empty.
  TOMDataActionList* TopDeferred() const;
  // Appends to the top level's deferred list; an empty stack raises "Стек действий пуст".
  void Defer(std::unique_ptr<TOMDataAction> action);
  int32_t Depth() const { return static_cast<int32_t>(levels_.size()); }
  void Clear() { levels_.clear(); }

private:
  struct TLevel {
    TOMDataAction* Action;
    std::unique_ptr<TOMDataActionList> Deferred;
  };
  std::vector<TLevel> levels_;
};

// --- The registry of journalled action classes ---

// A list of action classes; the 1-based position of a class is its index in the stored form.
class TTransactionActionList : public TObject {
public:
  int32_t Add(TOMDataActionClass class_ref);
  // Nil outside 1..Count.
  TOMDataActionClass Items(int32_t index) const;
  // 0 when the class is not in the list.
  int32_t IndexOf(TOMDataActionClass class_ref) const;
  int32_t Count() const { return static_cast<int32_t>(classes_.size()); }
  void Clear() { classes_.clear(); }

private:
  std::vector<TOMDataActionClass> classes_;
};

// The process-wide registry, nil before it is made. RegisterTransactionActions (actions.h) fills it.
TTransactionActionList* TransactionActionRegistry();
// Makes the registry, or clears the existing one.
TTransactionActionList& NewTransactionActionRegistry();
// Freed with the transaction engine.
void FreeTransactionActionRegistry();

// --- The stored transaction ---

struct TActionEntryHeader {
  int32_t ClassIndex = 0;
  int32_t PrevActionNumber = 0;
};

// One action list of a stored transaction: a NODE whose slot i is entry i, a NODE of the 8-byte
// header (slot 1), the action's data (slot 2) and the list of its sub-actions (slot 3, absent when
// there are none). Entries are appended only.
class TActionList : public TObject {
public:
  // The point is freed with the list when OwnsPoint.
  TActionList(THDSPoint* point, bool owns_point);
  explicit TActionList(std::unique_ptr<THDSPoint> point);
  ~TActionList() override;
  TActionList(const TActionList&) = delete;
  TActionList& operator=(const TActionList&) = delete;

  bool OwnsPoint() const { return owned_ != nullptr; }
  THDSPoint& Point() const { return *point_; }
  // Frees the held point when owned and takes the new one.
  void SetPoint(std::unique_ptr<THDSPoint> point);

  int32_t Count();
  // Writes the entry header at (Count + 1, 1) and returns that index; the list's NODE is made
  // with its first entry.
  int32_t Add(int32_t class_index, int32_t prev_action_number);
  // A header that is missing or not 8 bytes long is a damaged entry.
  void EntryHeader(int32_t index, TActionEntryHeader& header);
  // A new point at (Index, 2); the caller frees it.
  std::unique_ptr<THDSPoint> EntryDataPoint(int32_t index);
  bool HasSubActions(int32_t index);
  // A new list over (Index, 3) that owns its point; the caller frees it.
  std::unique_ptr<TActionList> SubActionList(int32_t index);

private:
  THDSPoint* point_;
  std::unique_ptr<THDSPoint> owned_;
};

// A stored transaction over its blob: the 20-byte header, the journalled actions (child 1) and the
// deferred actions of the session's outermost block (child 2).
class TTransaction : public TObject {
public:
  // Takes the point and makes the two lists over its children 1 and 2.
  explicit TTransaction(std::unique_ptr<HDSPPtr> point);
  // To read a stored transaction; a blob without a 20-byte header raises.
  static std::unique_ptr<TTransaction> CreateFromBlob(PObj blob, bool owns_blob);
  // A new transaction blob whose header holds the first action number and the time.
  static std::unique_ptr<TTransaction> CreateNew(int32_t first_action_number, double time);
  ~TTransaction() override;
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  void SetUserValue(int32_t value);
  int32_t FirstActionNumber();
  int32_t UserValue();
  double Time();
  void ReadHeader(TTransactionHeaderRec& header);
  HDSPPtr* Point() const { return point_.get(); }

  // Nil after FreeLists or ExtractPoint.
  TActionList* Actions() const { return actions_.get(); }
  TActionList* Deferred() const { return deferred_.get(); }

  // Frees the two lists and hands the point over.
  std::unique_ptr<HDSPPtr> ExtractPoint();
  void FreeLists();

private:
  void MakeLists();

  std::unique_ptr<HDSPPtr> point_;
  std::unique_ptr<TActionList> actions_;
  std::unique_ptr<TActionList> deferred_;
};

}  // namespace qx
