/*
 * Copies the editable state of types, attributes, sockets and resources into snapshots, compares a
 * snapshot with a live entity and, for types, attributes and resources, writes it back. Capture
 * turns references to other entities into identifiers, and Apply looks them up again, so what they
 * name has to exist by then. Functionals take the same path through TFuncProps: Capture clones the
 * parameter values, Matches compares them, and Materialize updates or replaces the functional of
 * the attribute. PropsDiffer is the full comparison, because the Differs overrides leave out the
 * deleted and hidden flags.
 */
#include "metaedit/alteration/decl_props.h"

#include <algorithm>
#include <utility>

#include "foundation/cells/errors.h"
#include "model/atoms/value_physic.h"

namespace qx {

namespace {

// Cuts only what TAttrProps::Apply writes into the attribute; the snapshot's own GUID keeps its
// full length.
constexpr size_t kAttrGUIDLength = 38;

// The functional's parameters, when it has any.
const TFuncEx* AsFuncEx(const TFunctional* func) { return dynamic_cast<const TFuncEx*>(func); }

// Gives 0 both for a functional without parameters and for nil, since the cast of nil is nil.
// Capture and Matches rely on this: with a count of 0 their loops never reach the nil TFuncEx
// pointer.
int32_t ParamCount(const TFunctional* func) {
  const TFuncEx* ex = AsFuncEx(func);
  return ex == nullptr ? 0 : ex->PropertyCount();
}

// The value type by IDT, 0 for none.
int32_t TypeIDOf(const TTypeAddr* addr) { return TTypeAddr::TypeKey(addr); }

// Keeps the type's IDT in a new address that the caller owns, not the type pointer, so the
// snapshot does not depend on the type object staying alive.
std::unique_ptr<TTypeAddr> AddrOfType(const TType* type) {
  return type == nullptr ? nullptr : TTypeAddr::CreateFromKey(type->IDT);
}

// The role numbers are those of TAttrProps::SetFuncIndex, but any value other than 1 or 2 ends up
// in the limiting slot instead of raising. ApplyFunc passes on only the 1, 2 and 3 that
// TAttrProps::Apply gives it.
void SetFunctionalOfKind(TAttr& attr, uint8_t role, std::unique_ptr<TFunctional> func) {
  switch (role) {
    case 1: attr.SetInitFunc(std::move(func)); break;
    case 2: attr.SetCalcFunc(std::move(func)); break;
    default: attr.SetLimitFunc(std::move(func)); break;
  }
}

// Materialize returns nil in two cases: there is to be no functional, or the present one stays.
// Only the kept flag tells them apart. Setting the slot without checking it would drop a
// functional that has just been updated in place.
void ApplyFunc(const TFuncProps& props, TAttr& attr, uint8_t role) {
  bool kept = false;
  std::unique_ptr<TFunctional> made = props.Materialize(attr.FunctionalOfKind(role), &attr, role, fkIncoming, kept);
  if (!kept) SetFunctionalOfKind(attr, role, std::move(made));
}

// Keeps the functional snapshots of attributes and sockets from ever being nil, which their
// accessors and the Capture, Apply and Differs methods rely on when they dereference them
// unchecked.
std::unique_ptr<TFuncProps> OrEmpty(std::unique_ptr<TFuncProps> func) {
  return func != nullptr ? std::move(func) : std::make_unique<TFuncProps>();
}

}  // namespace

// --- TFuncProps ---

TFuncProps::TFuncProps() : values_(std::make_unique<TIndexList>(okObject)) {}
TFuncProps::~TFuncProps() = default;

// Clears first, so that values of a functional with more parameters do not survive behind those of
// a shorter one. The values are cloned because the list owns its atoms and the functional keeps
// its own.
void TFuncProps::Capture(const TFunctional* func) {
  Clear();
  if (func == nullptr) return;
  Index = FuncRegIndex(func);
  const TFuncEx* ex = AsFuncEx(func);
  for (int32_t i = 1; i <= ParamCount(func); ++i) SetValue(i, TAtomValue::Clone(ex->GetProperty(i)));
}

bool TFuncProps::Matches(const TFunctional* func) const {
  if (func == nullptr) return Index == 0;
  // The counts must be equal before the loop runs. This also covers a functional that is not a
  // TFuncEx: its count is 0, so only a snapshot without values gets past here, and ex is not
  // dereferenced.
  if (Index != FuncRegIndex(func) || Count() != ParamCount(func)) return false;
  const TFuncEx* ex = AsFuncEx(func);
  for (int32_t i = 1; i <= Count(); ++i)
    if (!TAtomValue::Equals(Values(i), ex->GetProperty(i))) return false;
  return true;
}

// Picks a target, either the existing functional or a new one, and then assigns the parameter
// values to it. The result carries ownership of a new functional only; an existing one is changed
// in place and stays with its holder.
std::unique_ptr<TFunctional> TFuncProps::Materialize(TFunctional* existing, TAttr* owner, uint8_t role, uint8_t kind,
                                                     bool& kept) const {
  kept = false;
  if (Index == 0) return nullptr;
  std::unique_ptr<TFunctional> made;
  TFunctional* target = existing;
  // Only the registry position decides whether the functional is reused. With Index 5 and an
  // existing functional at 5, just its parameters are rewritten; with an existing one at 4, a new
  // functional is made and the caller puts it in the slot.
  if (existing != nullptr && FuncRegIndex(existing) == Index) {
    kept = true;
  } else {
    made = FuncManager().CreateFunc(kind, Index, role, owner);
    target = made.get();
  }
  // A functional without parameters, or a nil target, fails the cast and takes no values.
  if (auto* ex = dynamic_cast<TFuncEx*>(target)) {
    // The two counts can differ, because SetFuncIndex changes the position and leaves the values
    // alone. Three values held for a functional with two parameters give n = 2, and the third is
    // ignored; one value for three parameters sets the first only. A nil value leaves that
    // parameter as it is.
    const int32_t n = std::min(Count(), ex->PropertyCount());
    for (int32_t i = 1; i <= n; ++i)
      if (Values(i) != nullptr) ex->SetPropertyValue(i, Values(i)->Clone());
  }
  return made;
}

void TFuncProps::CopyTo(TFuncProps& holder) const {
  // Copying onto itself has to stop here, because Clear would wipe the values before they could be
  // cloned.
  if (&holder == this) return;
  holder.Clear();
  holder.Index = Index;
  for (int32_t i = 1; i <= Count(); ++i) holder.SetValue(i, TAtomValue::Clone(Values(i)));
}

// Positions are counted separately for each kind, so the answer is meaningful only when Index was
// taken from the incoming list.
TClass TFuncProps::DeclClass() const { return Index == 0 ? nullptr : FuncManager().FuncClass(fkIncoming, Index); }

void TFuncProps::Clear() {
  Index = 0;
  values_->Clear();
}

int32_t TFuncProps::Count() const { return values_->Count(); }

// The atom still belongs to the list; callers must not free it or hold it past Clear or
// SetValueList.
TAtomValue* TFuncProps::Values(int32_t index) const { return ItemAs<TAtomValue>(values_->ItemOrNil(index)); }

void TFuncProps::SetValue(int32_t index, std::unique_ptr<TAtomValue> atom) {
  // The check comes before the list is touched. The error carries the zero-based position, so
  // index 0 is reported as -1.
  if (index < 1) RaiseListIndexError(index - 1);
  values_->Reserve(index);
  // Ownership passes to the list here; until this call the unique_ptr still frees the atom if
  // growing the list throws.
  values_->PutItem(index, atom.release());
}

void TFuncProps::SetValueList(std::unique_ptr<TIndexList> list) {
  // The list pointer must never be nil, since Count, Values and Clear use it unchecked.
  values_ = list != nullptr ? std::move(list) : std::make_unique<TIndexList>(okObject);
}

// --- TDeclEntityProps ---

void TDeclEntityProps::CaptureBase(const TDeclEntity& entity) {
  Deleted = entity.Deleted;
  UID = entity.UID;
  IsHidden = entity.IsHidden;
}

// An entity that already has a number keeps it: UID 7 in the snapshot goes to an entity with 0,
// but one with 12 stays 12.
void TDeclEntityProps::ApplyBase(TDeclEntity& entity) const {
  entity.Deleted = Deleted;
  entity.IsHidden = IsHidden;
  if (entity.UID == 0) entity.UID = UID;
}

// UID takes no part, so two entities with equal properties but different numbers do not differ.
// Calling Differs directly would miss a change of the deleted or hidden flag.
bool TDeclEntityProps::PropsDiffer(const TDeclEntityProps& props, const TDeclEntity& entity) {
  return props.Deleted != entity.Deleted || props.IsHidden != entity.IsHidden || props.Differs(entity);
}

// --- TTypeProps ---

TTypeProps::~TTypeProps() { CellFree(icon_); }

void TTypeProps::SetIcon(PCell cell) {
  // Without this test, setting the cell already held would free it and then keep a pointer to
  // freed memory.
  if (cell == icon_) return;
  CellFree(icon_);
  icon_ = cell;
}

void TTypeProps::Init(std::string_view type_name, uint8_t type_kind, int16_t exactness, int32_t prior_anc,
                      const TType* parent) {
  name = type_name;
  kind = type_kind;
  Exactness = exactness;
  PriorAnc = prior_anc;
  // The list is not emptied first, so the parent joins whatever addresses the snapshot already
  // holds.
  Ancestors.AddType(parent);
}

void TTypeProps::Capture(const TType& type) {
  CaptureBase(type);
  name = type.Name;
  Exactness = type.Exactness;
  Ancestors.FillFromTypeList(&type.Ancestors);
  kind = type.Kind;
  PriorAnc = type.PriorAnc;
  IOMask = type.IOMask;
  Task = type.Task;
  NameAttr = DeclEntityID(type.NameAttr);
  FormCreate = DeclEntityID(type.FormCreate);
  FormModify = DeclEntityID(type.FormModify);
  FormList = DeclEntityID(type.FormList);
  FormSelect = DeclEntityID(type.FormSelect);
  // The snapshot frees its cell in SetIcon and in the destructor, so it needs a copy of its own;
  // sharing the type's cell would leave one side with a freed one.
  SetIcon(type.Icon() == nullptr ? nullptr : CellClone(type.Icon()));
  GUID = type.GUID;
  PrimaryAttr = DeclEntityID(type.PrimaryAttr);
}

void TTypeProps::Apply(TType& type) const {
  ApplyBase(type);
  type.SetName(name);
  type.Exactness = Exactness;
  Ancestors.ApplyToTypeList(type.Ancestors);
  type.Kind = kind;
  type.PriorAnc = PriorAnc;
  type.IOMask = IOMask;
  type.Task = Task;
  // These lookups run once, at this moment, among what the type has now. An attribute or form
  // added to the type later is not linked by itself.
  type.NameAttr = AttrOfType(&type, NameAttr);
  type.FormCreate = ResourceOfType(&type, FormCreate);
  type.FormModify = ResourceOfType(&type, FormModify);
  type.FormList = ResourceOfType(&type, FormList);
  type.FormSelect = ResourceOfType(&type, FormSelect);
  type.SetIcon(icon_ == nullptr ? nullptr : CellClone(icon_));
  type.GUID = GUID;
  type.PrimaryAttr = AttrOfType(&type, PrimaryAttr);
}

bool TTypeProps::Differs(const TDeclEntity& entity) const {
  // The cast is to a reference, so an entity of another class raises std::bad_cast instead of
  // counting as different.
  const auto& t = dynamic_cast<const TType&>(entity);
  return name != t.Name || kind != t.Kind || !Ancestors.SameTypes(&t.Ancestors) || Exactness != t.Exactness ||
         !CellEqual(icon_, t.Icon()) || NameAttr != DeclEntityID(t.NameAttr) ||
         PrimaryAttr != DeclEntityID(t.PrimaryAttr) || FormCreate != DeclEntityID(t.FormCreate) ||
         FormModify != DeclEntityID(t.FormModify) || FormList != DeclEntityID(t.FormList) ||
         FormSelect != DeclEntityID(t.FormSelect) || IOMask != t.IOMask || Task != t.Task || GUID != t.GUID;
}

// --- TAttrProps ---

TAttrProps::TAttrProps()
    : calc_func_(std::make_unique<TFuncProps>()),
      limit_func_(std::make_unique<TFuncProps>()),
      init_func_(std::make_unique<TFuncProps>()) {}
TAttrProps::~TAttrProps() = default;

void TAttrProps::SetInitFunc(std::unique_ptr<TFuncProps> func) { init_func_ = OrEmpty(std::move(func)); }
void TAttrProps::SetCalcFunc(std::unique_ptr<TFuncProps> func) { calc_func_ = OrEmpty(std::move(func)); }
void TAttrProps::SetLimitFunc(std::unique_ptr<TFuncProps> func) { limit_func_ = OrEmpty(std::move(func)); }

// Changes the position only. Values captured for the former functional stay and are offered to the
// one at the new position, up to its parameter count, when the snapshot is applied.
void TAttrProps::SetFuncIndex(uint8_t func_kind, int32_t index) {
  switch (func_kind) {
    case 0: return;
    case 1: init_func_->Index = index; return;
    case 2: calc_func_->Index = index; return;
    case 3: limit_func_->Index = index; return;
    default: RaiseCaseError("AKind");
  }
}

int32_t TAttrProps::FuncIndexOfKind(uint8_t func_kind) const {
  switch (func_kind) {
    case 1: return init_func_->Index;
    case 2: return calc_func_->Index;
    case 3: return limit_func_->Index;
    default: return 0;
  }
}

// Each accessor reads one part of the same byte. In a Physic of 0x94, bits 2, 4 and 7 are set: the
// complexity and flag bits are on, the method bit is off and the element field holds 1.
uint8_t TAttrProps::PhysicComplex() const { return PhysicComplexity(Physic); }
uint8_t TAttrProps::PhysicElement() const { return PhysicMultiplicity(Physic); }
// The qx:: prefix is needed because the member of the same name hides the namespace function
// inside the class.
uint8_t TAttrProps::PhysicMethod() const { return qx::PhysicMethod(Physic); }
uint8_t TAttrProps::PhysicFlag() const { return qx::PhysicFlag(Physic); }
// The helpers return the whole byte with one part replaced, so the result has to be assigned back
// to Physic.
void TAttrProps::SetPhysicComplex(uint8_t value) { Physic = SetPhysicComplexity(Physic, value); }
void TAttrProps::SetPhysicElement(uint8_t value) { Physic = SetPhysicMultiplicity(Physic, value); }
void TAttrProps::SetPhysicMethod(uint8_t value) { Physic = qx::SetPhysicMethod(Physic, value); }
void TAttrProps::SetPhysicFlag(uint8_t value) { Physic = qx::SetPhysicFlag(Physic, value); }

void TAttrProps::Init(std::string_view attr_name, uint8_t physic, int16_t exactness, int32_t value_type_idt) {
  Name = attr_name;
  Physic = physic;
  Exactness = exactness;
  SetAType(value_type_idt == 0 ? nullptr : TTypeAddr::CreateFromKey(value_type_idt));
}

void TAttrProps::Capture(const TAttr& attr) {
  CaptureBase(attr);
  isAutoFill = attr.Flag(kAttrIsAutoFill);
  isLateFill = attr.Flag(kAttrIsLateFill);
  isDynamic = attr.Flag(kAttrIsDynamic);
  X1 = attr.X1;
  ElementCount = attr.ElementCount;
  Name = attr.Name;
  Exactness = attr.Exactness;
  // The three functional snapshots are refilled in place, so references obtained from CalcFunc,
  // LimitFunc or InitFunc stay valid. The Set...Func methods replace the object and leave such
  // references dangling.
  calc_func_->Capture(attr.CalcFunc());
  limit_func_->Capture(attr.LimitFunc());
  init_func_->Capture(attr.InitFunc());
  SetAType(AddrOfType(attr.AType));
  SetKeyType(AddrOfType(attr.KeyType));
  KeyComplex = attr.KeyComplex;
  Physic = attr.Physic;
  ElementNames = attr.ElementNames.Text();
  KeyUnique = attr.Flag(kAttrKeyUnique);
  KeyEtn = attr.KeyEtn;
  VTL_LEGAL.FillFromTypeList(&attr.VTL_LEGAL);
  VTL_TABOO.FillFromTypeList(&attr.VTL_TABOO);
  DelTrigger = attr.DelTrigger;
  RstrDelTrgr = attr.RstrDelTrgr;
  RstrLackTrgr = attr.RstrLackTrgr;
  IOMask = attr.IOMask;
  Store = attr.Store;
  EVisibility = attr.EVisibility;
  isObjHEntry = attr.Flag(kAttrIsObjHEntry);
  GUID = attr.GUID;
}

void TAttrProps::Apply(TAttr& attr) const {
  ApplyBase(attr);
  attr.SetFlag(kAttrIsAutoFill, isAutoFill);
  attr.SetFlag(kAttrIsLateFill, isLateFill);
  attr.SetFlag(kAttrIsDynamic, isDynamic);
  attr.X1 = X1;
  attr.ElementCount = ElementCount;
  attr.Name = Name;
  attr.Exactness = Exactness;
  // The last argument both finds the attribute's present functional and chooses the slot for a new
  // one, so it must match the snapshot passed with it: 2 calculating, 3 limiting, 1 initialising.
  ApplyFunc(*calc_func_, attr, 2);
  ApplyFunc(*limit_func_, attr, 3);
  ApplyFunc(*init_func_, attr, 1);
  attr.SetAType(TTypeAddr::ResolveType(a_type_.get()));
  attr.KeyType = TTypeAddr::ResolveType(key_type_.get());
  attr.KeyComplex = KeyComplex;
  attr.Physic = Physic;
  attr.ElementNames.SetText(ElementNames);
  attr.SetFlag(kAttrKeyUnique, KeyUnique);
  attr.KeyEtn = KeyEtn;
  VTL_LEGAL.ApplyToTypeList(attr.VTL_LEGAL);
  VTL_TABOO.ApplyToTypeList(attr.VTL_TABOO);
  attr.DelTrigger = DelTrigger;
  attr.RstrDelTrgr = RstrDelTrgr;
  attr.RstrLackTrgr = RstrLackTrgr;
  attr.IOMask = IOMask;
  attr.Store = Store;
  attr.EVisibility = EVisibility;
  attr.SetFlag(kAttrIsObjHEntry, isObjHEntry);
  // A shorter or empty GUID is copied whole, as substr from position 0 does not throw.
  attr.GUID = GUID.substr(0, kAttrGUIDLength);
}

bool TAttrProps::Differs(const TDeclEntity& entity) const {
  const auto& a = dynamic_cast<const TAttr&>(entity);
  return isAutoFill != a.Flag(kAttrIsAutoFill) || isLateFill != a.Flag(kAttrIsLateFill) ||
         isDynamic != a.Flag(kAttrIsDynamic) || X1 != a.X1 || ElementCount != a.ElementCount || Name != a.Name ||
         Exactness != a.Exactness || !calc_func_->Matches(a.CalcFunc()) || !limit_func_->Matches(a.LimitFunc()) ||
         !init_func_->Matches(a.InitFunc()) || TypeIDOf(a_type_.get()) != DeclEntityID(a.AType) ||
         TypeIDOf(key_type_.get()) != DeclEntityID(a.KeyType) || KeyComplex != a.KeyComplex || Physic != a.Physic ||
         !SameElementNames(a) || KeyUnique != a.Flag(kAttrKeyUnique) || KeyEtn != a.KeyEtn ||
         !VTL_LEGAL.SameTypes(&a.VTL_LEGAL) || !VTL_TABOO.SameTypes(&a.VTL_TABOO) || DelTrigger != a.DelTrigger ||
         RstrDelTrgr != a.RstrDelTrgr || RstrLackTrgr != a.RstrLackTrgr || IOMask != a.IOMask || Store != a.Store ||
         EVisibility != a.EVisibility || isObjHEntry != a.Flag(kAttrIsObjHEntry) || GUID != a.GUID;
}

// Passes the snapshot's text through a string list first, because the attribute's text comes out
// of one too. Comparing the raw string could report a difference in notation that the list does
// not preserve.
bool TAttrProps::SameElementNames(const TAttr& attr) const {
  TStringList lines;
  lines.SetText(ElementNames);
  return lines.Text() == attr.ElementNames.Text();
}

// --- TSocketProps ---

TSocketProps::TSocketProps()
    : out_func_(std::make_unique<TFuncProps>()), src_func_(std::make_unique<TFuncProps>()) {}
TSocketProps::~TSocketProps() = default;

void TSocketProps::SetOutFunc(std::unique_ptr<TFuncProps> func) { out_func_ = OrEmpty(std::move(func)); }
void TSocketProps::SetSrcFunc(std::unique_ptr<TFuncProps> func) { src_func_ = OrEmpty(std::move(func)); }

// The links, Flag1, Reverse, PairMark, Code3 and the source functional keep what they held. Of the
// outgoing functional only the position is taken, not its parameter values.
void TSocketProps::Init(uint8_t socket_kind, int32_t element, bool whole_array, bool s_flag, bool u_flag, bool r_flag,
                        uint8_t vector, uint8_t feed_kind, int32_t param_number, const TFunctional* out_func,
                        int32_t restriction_idt) {
  Kind = socket_kind;
  Element = element;
  WholeArray = whole_array;
  SFlag = s_flag;
  UFlag = u_flag;
  RFlag = r_flag;
  Vector = vector;
  Code2 = feed_kind;
  Code1 = param_number;
  out_func_->Index = FuncRegIndex(out_func);
  SocketType = restriction_idt;
}

// Reusing one snapshot for several sockets is not a plain overwrite: once a source functional is
// held, later captures leave it, while the outgoing one is replaced each time. To take the next
// socket's source, clear SrcFunc first.
void TSocketProps::Capture(const TSocket& socket) {
  CaptureBase(socket);
  UFlag = socket.Flag(kSocketUBit);
  Flag1 = socket.Flag(kSocketFlag1Bit);
  SFlag = socket.Flag(kSocketSBit);
  WholeArray = socket.Flag(kSocketWholeArrayBit);
  RFlag = socket.Flag(kSocketRBit);
  SetA = DeclEntityID(socket.SetA);
  GetA = DeclEntityID(socket.GetA);
  GetCtxA = DeclEntityID(socket.GetCtxA);
  Element = socket.Element;
  SetS = DeclEntityID(socket.SetS);
  out_func_->Capture(socket.OutFunc());
  GetS = DeclEntityID(socket.GetS);
  Code1 = socket.Code1;
  GetCtxS = DeclEntityID(socket.GetCtxS);
  Code2 = socket.Code2;
  Code3 = socket.Code3;
  Kind = socket.Kind;
  Vector = socket.Vector;
  SocketType = DeclEntityID(socket.SocketType);
  Reverse = socket.Flag(kSocketReverseBit);
  PairMark = socket.Flag(kSocketPairBit);
  GetCtxA2 = DeclEntityID(socket.GetCtxA2);
  GetCtxS2 = DeclEntityID(socket.GetCtxS2);
  // A snapshot applied back must not drop the socket's constant: with none put there, it is taken.
  if (src_func_->Index == 0) src_func_->Capture(socket.SrcFunc());
}

// Links are compared by identifier, so a link whose object was replaced under the same identifier
// is no difference.
bool TSocketProps::Differs(const TDeclEntity& entity) const {
  const auto& s = dynamic_cast<const TSocket&>(entity);
  return UFlag != s.Flag(kSocketUBit) || Flag1 != s.Flag(kSocketFlag1Bit) || SFlag != s.Flag(kSocketSBit) ||
         WholeArray != s.Flag(kSocketWholeArrayBit) || RFlag != s.Flag(kSocketRBit) || SetA != DeclEntityID(s.SetA) ||
         GetA != DeclEntityID(s.GetA) || GetCtxA != DeclEntityID(s.GetCtxA) || Element != s.Element ||
         SetS != DeclEntityID(s.SetS) || !out_func_->Matches(s.OutFunc()) || GetS != DeclEntityID(s.GetS) ||
         Code1 != s.Code1 || GetCtxS != DeclEntityID(s.GetCtxS) || Code2 != s.Code2 || Code3 != s.Code3 ||
         Kind != s.Kind || Vector != s.Vector || SocketType != DeclEntityID(s.SocketType) ||
         Reverse != s.Flag(kSocketReverseBit) || PairMark != s.Flag(kSocketPairBit) || GetCtxA2 != DeclEntityID(s.GetCtxA2) ||
         GetCtxS2 != DeclEntityID(s.GetCtxS2);
}

// --- TResourceProps ---

void TResourceProps::Capture(const TResource& resource) {
  CaptureBase(resource);
  Name = resource.Name;
  Code1 = resource.Code1;
  Code2 = resource.Code2;
  Value = resource.Value;
}

// Plain values only: nothing is looked up or handed over, so one snapshot can be applied to
// several resources.
void TResourceProps::Apply(TResource& resource) const {
  ApplyBase(resource);
  resource.Name = Name;
  resource.Code1 = Code1;
  resource.Code2 = Code2;
  resource.Value = Value;
}

bool TResourceProps::Differs(const TDeclEntity& entity) const {
  // As with the other snapshots, an entity of the wrong class raises std::bad_cast here.
  const auto& r = dynamic_cast<const TResource&>(entity);
  return Name != r.Name || Code1 != r.Code1 || Code2 != r.Code2 || Value != r.Value;
}

}  // namespace qx
