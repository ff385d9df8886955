// The route scanner: the candidate routes from a start class, through chains of reference
// attributes (relation ends and their elements, and the descendant classes of the referenced
// class), to attributes of which an outgoing functional delivers a value of the wanted type and
// shape. The result is a route tree (model/meta/meta_routes.h): steps (TInterimMetaRouteUnit),
// route ends (TLastMetaRouteUnit) and depth markers (route ends with every field 0) where the
// depth limit stopped the search. Empty steps are pruned at once, so every step of the tree leads
// to at least one route end or depth marker.
//
// TOutFuncSet says which outgoing functionals are candidates; the TOMC_* conditions are the tests
// of attributes and elements that callers put into the scanner's eight condition lists. Each scan
// runs as a long job (TCustomScaner). The unit logs to the channel "omScaner".
//
// Main thread only: a scan reads the global declaration.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "foundation/startup/long_job.h"
#include "foundation/text/conditions.h"
#include "model/atoms/atoms_path.h"
#include "model/editing/meta_addr.h"
#include "model/meta/meta_routes.h"

namespace qx {

class TSysLog;
class TOutFuncDecl;

// The log channel "omScaner".
const TSysLog& ScanerLog();

// --- the candidate outgoing functionals ---

enum TOutFuncSetMode : uint8_t { ofmNone = 0, ofmAll = 1, ofmList = 2 };

class TOutFuncSet : public TObject {
public:
  // 0 none, 1 every outgoing functional of the registry, 2 the listed ones.
  uint8_t Mode = ofmAll;

  // Appends a registry position of the outgoing list (used in mode 2; the caller sets Mode).
  void Add(int32_t index) { indexes_.push_back(index); }
  // Mode 0: 0; mode 1: the registry's outgoing count; mode 2: the listed count; another mode the
  // case error "Mode".
  int32_t Count() const;
  // 1-based. Mode 0 raises "Mode = ofmNone"; mode 1: i; mode 2: the listed item i (outside the
  // list the list index error); another mode the case error "Mode".
  int32_t GetIndex(int32_t i) const;
  // The registry's outgoing declaration at GetIndex(i).
  TOutFuncDecl* GetDecl(int32_t i) const;

private:
  std::vector<int32_t> indexes_;
};

// --- conditions on attribute and element addresses ---

// Check hands the context, a TAttrAddr (or a TElemAddr), to CheckAddr; any other context is false.
class TOMC_AttrAddrCustom : public TCndCustom {
public:
  bool Check(TObject* context) override;
  virtual bool CheckAddr(const TAttrAddr& addr) = 0;
};

// True when the address's attribute key is one of Keys.
class TOMC_AttrIDA : public TOMC_AttrAddrCustom {
public:
  std::set<int32_t> Keys;

  // The keys that are not 0.
  static std::unique_ptr<TOMC_AttrIDA> CreateFromKeys(int32_t k1, int32_t k2, int32_t k3, int32_t k4);
  static std::unique_ptr<TOMC_AttrIDA> CreateFromArray(std::span<const int32_t> keys);
  bool CheckAddr(const TAttrAddr& addr) override { return Keys.count(addr.AttrKey()) != 0; }
  // Negated and the keys.
  void Assign(const TCndCustom& source) override;
  std::unique_ptr<TCndCustom> NewOfSameClass() const override { return std::make_unique<TOMC_AttrIDA>(); }
};

// The attribute is multi-valued.
class TOMC_AttrIsList : public TOMC_AttrAddrCustom {
public:
  bool CheckAddr(const TAttrAddr& addr) override;
  std::unique_ptr<TCndCustom> NewOfSameClass() const override { return std::make_unique<TOMC_AttrIsList>(); }
};

// The attribute is single-valued, or multi-valued with its unique flag (the "[U] " mark) set.
class TOMC_AttrIsUniqueKey_ListOnly : public TOMC_AttrAddrCustom {
public:
  bool CheckAddr(const TAttrAddr& addr) override;
  std::unique_ptr<TCndCustom> NewOfSameClass() const override {
    return std::make_unique<TOMC_AttrIsUniqueKey_ListOnly>();
  }
};

// The attribute's relation kind is rkEmbedding.
class TOMC_AttrIsEmbedding : public TOMC_AttrAddrCustom {
public:
  bool CheckAddr(const TAttrAddr& addr) override;
  std::unique_ptr<TCndCustom> NewOfSameClass() const override { return std::make_unique<TOMC_AttrIsEmbedding>(); }
};

// The tested address names the same class and attribute as the one held (the element is not
// compared). A condition without an address is false.
class TOMC_AttrIsEqual : public TOMC_AttrAddrCustom {
public:
  TOMC_AttrIsEqual() = default;
  explicit TOMC_AttrIsEqual(std::unique_ptr<TAttrAddr> addr) : Addr(std::move(addr)) {}

  std::unique_ptr<TAttrAddr> Addr;

  bool CheckAddr(const TAttrAddr& addr) override;
  // Negated and a copy of the address.
  void Assign(const TCndCustom& source) override;
  std::unique_ptr<TCndCustom> NewOfSameClass() const override { return std::make_unique<TOMC_AttrIsEqual>(); }
};

// Check hands the context, a TElemAddr, to CheckElem; any other context is false.
class TOMC_ElemAddrCustom : public TCndCustom {
public:
  bool Check(TObject* context) override;
  virtual bool CheckElem(const TElemAddr& addr) = 0;
};

// The attribute has elements and the address names element 0 (the whole array).
class TOMC_ElemIsArrayMain : public TOMC_ElemAddrCustom {
public:
  bool CheckElem(const TElemAddr& addr) override;
  std::unique_ptr<TCndCustom> NewOfSameClass() const override { return std::make_unique<TOMC_ElemIsArrayMain>(); }
};

// --- the scanner ---

// The kinds of condition lists. Kinds 6 and 7 are asked once per attribute and scan: a class met
// again along another path keeps the functionals found the first time.
enum TScanCondKind : int {
  sckEndAttr = 0,         // attribute address, before the attribute's route ends are tried
  sckEndElem = 1,         // element address, each route end
  sckFirstLevel = 2,      // attribute address at depth 1: failing, the attribute is skipped entirely
  sckFirstLevelEnd = 3,   // element address, each route end at depth 1
  sckDescend = 4,         // attribute address, before descending through the attribute
  sckDescendElem = 5,     // element address, each descent through an element
  sckFunc = 6,            // the outgoing functional made for the attribute
  sckFuncDecl = 7,        // the outgoing functional's declaration
};
constexpr int kScanCondKinds = 8;

class TRouteScaner : public TCustomScaner {
public:
  TRouteScaner();
  ~TRouteScaner() override;
  TRouteScaner(const TRouteScaner&) = delete;
  TRouteScaner& operator=(const TRouteScaner&) = delete;

  // IDT of the start class; IDT of the type the delivered value must have.
  int32_t StartType = 0;
  int32_t TargetType = 0;
  // Route length bounds in classes visited, the start class being depth 1: MinDepth 0 means 1,
  // MaxDepth 0 means 10.
  int32_t MinDepth = 0;
  int32_t MaxDepth = 0;
  // Every shape bit of a candidate's result must be in it: 32 single, 16 list, 8 simple,
  // 4 interval (128 is set in every value callers use).
  uint8_t AcceptedShapes = 0;
  // Routes may pass through multi-valued attributes, and whole arrays may end or be passed without
  // a context that allows it.
  bool AllowLists = false;
  // The element flag of the start level: whole arrays may end or be passed there.
  bool StartElemFlag = false;
  // Only functionals whose declaration has its list-capability byte set.
  bool NeedListDecl = false;
  // Functionals whose declaration needs a near or a far parameter are candidates.
  bool AllowParamFuncs = false;
  // A step into a class does not add the steps into its descendant classes.
  bool NoSubtypes = false;
  // Descents pass array attributes (and relation counterparts) only as a whole; route ends are
  // enumerated regardless.
  bool NoElements = false;
  // While the depth is within its length, the step at that depth must go through the path's
  // attribute and its counterpart element must be the path's element. Nil: no restriction.
  std::unique_ptr<TAtomCustomPath> Path;

  // Mode 1 (every outgoing functional) after construction.
  TOutFuncSet& OutFuncs() const { return *out_funcs_; }
  // The list of the kind is made on first use with the list mode (0 AND, 1 OR); the condition
  // gets the negated flag and is appended (owned). A kind outside 0-7 raises the case error
  // "AKind" (the condition is freed).
  void AddCondition(int kind, std::unique_ptr<TCndCustom> condition, uint8_t list_mode, bool negated);
  // Nil until the first AddCondition of the kind; outside 0-7 the case error "AKind".
  TCndList* Conditions(int kind) const;

  // The result of the last scan; nil before the first and after TakeTree.
  TMetaRouteTree* Tree() const { return tree_.get(); }
  std::unique_ptr<TMetaRouteTree> TakeTree() { return std::move(tree_); }
  // Scan (a long job) and TakeTree. A scanner may be scanned again after its fields changed; an
  // error passes on and leaves the partial tree with the scanner.
  std::unique_ptr<TMetaRouteTree> ScanTree();

  // A fresh result tree.
  bool BeginScan() override;
  void DoScan() override;

private:
  struct TCandidate;
  struct TLevel;

  bool Passes(int kind, TObject* context) const;
  void PrepareCandidates();
  void ScanLevel(TMetaRouteTree& node, TType* type, int32_t depth, bool relation_flag, bool element_flag);
  // The candidates that deliver a wanted value from the attribute, in candidate order; worked out
  // once per attribute and scan (a class reached along several paths is scanned along each).
  const std::vector<int32_t>& EndFuncsOf(TAttr* attr);
  void TryRouteEnds(TMetaRouteTree& node, const TLevel& level, TAttr* attr);
  void AddRouteEnd(TMetaRouteTree& node, const TLevel& level, TAttr* attr, int32_t func_index, int32_t element);
  void TryDescents(TMetaRouteTree& node, const TLevel& level, TAttr* attr);
  void Descend(TMetaRouteTree& node, const TLevel& level, TAttr* attr, int32_t element);
  void Step(TMetaRouteTree& node, const TLevel& level, TAttr* attr, int32_t element, bool attr_whole,
            TAttr* counterpart, int32_t counterpart_element, bool relation_flag);
  void StepIntoSubtypes(TMetaRouteTree& node, const TLevel& level, TInterimMetaRouteUnit& unit, TType* type,
                        bool relation_flag, bool element_flag);
  void AddStep(TMetaRouteTree& node, const TLevel& level, const TInterimMetaRouteUnit& unit, TType* into,
               bool relation_flag, bool element_flag);

  std::unique_ptr<TOutFuncSet> out_funcs_;
  std::unique_ptr<TCndList> lists_[kScanCondKinds];
  std::unique_ptr<TMetaRouteTree> tree_;
  // The scan's own state.
  TType* target_ = nullptr;
  int32_t min_depth_ = 1;
  int32_t max_depth_ = 10;
  std::vector<TCandidate> candidates_;
  std::unordered_map<const TAttr*, std::vector<int32_t>> end_funcs_;
  TElemAddr addr_;  // the working address the conditions are checked against
};

// The attribute is an array of a fixed number of elements (its ValuePhysic structure bit, or an
// element count, which some models set alone).
bool AttrHasElements(const TAttr* attr);

// The flag byte an outgoing functional's class reports for route scans: bits 0 and 2 keep it out
// of them. The kind's bare base and a position whose class is not built yet report 5; every built
// class 0.
uint8_t OutFuncScanFlags(const TOutFuncDecl& decl);

}  // namespace qx
