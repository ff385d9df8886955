// Quick actions: the small toolkit through which start-up code, data-version tasks, the metadata
// manager, the data engine and the users unit change data with the same journalled transaction
// actions as every other caller, without building each action by hand. Each function builds one
// action, hands it to the transaction engine's ExecuteAction and frees it; its answer is
// ExecuteAction's (false when the action failed and was rolled back). All of them but
// RecalcAlongPath run inside an open modify block; the setters act on the session's current
// transaction object.
//
// RecalcAlongPath is the one long operation: it recalculates an attribute over every object a path
// reaches, in batches of short modify sessions of its own, dropping to one object per session when
// a batch fails. The walk along the path is the data engine's (a higher layer), which installs its
// collector here with SetRecalcCollector. Logs on the channel "omQActions".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/containers/containers.h"
#include "model/atoms/atoms_path.h"
#include "model/values/values.h"

namespace qx {

class TSysLog;
class TType;
class TListVal;

// The log channel "omQActions".
const TSysLog& QActionsLog();

// The long jobs of RecalcAlongPath; the path's text follows the identifier.
constexpr const char* kRecalcCollectJobID = "{5925CDEC-70D2-45C3-803F-56EC918D3FEC}";
constexpr const char* kRecalcProcessJobID = "{A97C02D5-2168-4945-8F3A-02C4B7226234}";
// Objects per modify session of RecalcAlongPath until a batch fails.
constexpr int32_t kRecalcBatchSize = 10;

// One value reached along a path: the object's address (owned), the element and the attribute.
class TRecalcElem : public TObject {
public:
  TRecalcElem(std::unique_ptr<TAtomDataAddr> addr, int32_t element, int32_t ida)
      : Addr(std::move(addr)), Element(element), IDA(ida) {}

  std::unique_ptr<TAtomDataAddr> Addr;
  int32_t Element;
  int32_t IDA;
};

// An owning index list of TRecalcElem, in the order the walk found them.
class TRecalcQueue : public TIndexList {
public:
  TRecalcQueue() : TIndexList(okObject) {}
  // 1-based.
  TRecalcElem* Elem(int32_t index) const { return ItemAs<TRecalcElem>(GetItem(index)); }
  void Append(std::unique_ptr<TRecalcElem> elem) { Add(elem.release()); }
};

// Collects the values that the path reaches from the start address (only objects of type IDT at the
// last step when IDT is not 0), inside an open read block. The data engine installs it.
using TRecalcCollector =
    std::function<std::unique_ptr<TRecalcQueue>(const TAtomDataAddr& start, const TAtomPath& path, int32_t idt)>;
void SetRecalcCollector(TRecalcCollector collector);
// Without a collector raises "Ядро данных не подключено".
std::unique_ptr<TRecalcQueue> CollectRecalcElems(const TAtomDataAddr& start, const TAtomPath& path, int32_t idt);

// --- one action each ---
// Each answers whether the engine executed its action; a refused one was rolled back with the
// whole modify block. RequireAction raises "<what>: действие не выполнено" for a false answer,
// so that nothing after a refused action lands on the wrong object.
void RequireAction(bool done, std::string_view what);
// TActionCreateNewObject for the type's IDT; ido receives the new object's identifier.
bool CreateObjectAction(TType* type, TIDO& ido);
// CreateObjectAction, then a structure value of the new object; "not DoAction_CreateObject" when
// the action reports false.
std::unique_ptr<TStructVal> NewObjectVal(TType* type);
bool SetCurrentObjectAction(TIDO ido);
// TActionSetAtomValue with MakePath(idas, elements) and the atom's raw data; the atom is freed
// afterwards when free_atom is set (the function then owns it).
bool SetValueAtPath(TAtomValue* atom, bool free_atom, std::span<const uint32_t> idas,
                    std::span<const int32_t> elements);
bool SetAttrValue(int32_t ida, int32_t element, TAtomValue* atom, bool free_atom);
bool SetAttrFloat(int32_t ida, int32_t element, Extended value);
bool SetAttrLogic(int32_t ida, int32_t element, bool value);
// The date as its day number.
bool SetAttrDate(int32_t ida, int32_t element, uint32_t day_number);
bool SetAttrString(int32_t ida, int32_t element, const std::string& value);
bool SetStringAtPath(const std::string& text, std::span<const uint32_t> idas, std::span<const int32_t> elements);
bool SetRefAtPath(TIDO ido, std::span<const uint32_t> idas, std::span<const int32_t> elements);
bool SetAttrRef(int32_t ida, int32_t element, TIDO ido);
// TActionRecalc with a copy of the path.
bool RecalcPathAction(const TAtomPath& path);
bool RecalcAttrAction(int32_t ida, int32_t element);
// TActionRecalcPath with copies of the address and the path.
bool RecalcObjectPathAction(const TAtomDataAddr& address, const TAtomPath& path);

// A new path with one step per pair (IDA i, element i); elements may not be shorter than idas
// ("Length(AElements) < Length(AIDAs)").
std::unique_ptr<TAtomPath> MakePath(std::span<const uint32_t> idas, std::span<const int32_t> elements);
// The list (the caller's) of every object of the class: the root object's value of the inverse
// attribute of the class's super-object attribute; nil when the class has none.
std::unique_ptr<TListVal> ClassObjectList(TType* type);

// Recalculates the path's last attribute over every object the path reaches from the address, in
// sessions of its own (call it outside any block). With more than one step: the values are
// collected in a read block, then recalculated ten per modify session; when a session fails it is
// discarded, the mode switches to one object per session and the failed batch is redone from its
// first element; a failure in that mode skips the element. With one step or none: one
// RecalcObjectPathAction in one session. True when every element was recalculated; false when any
// failed (the others are still done and committed). Recalculation failures are logged, never
// passed on; a failure of the collection passes on.
bool RecalcAlongPath(const TAtomDataAddr& address, const TAtomPath& path);

}  // namespace qx
