/*
 * Maintains references between objects: it decides whether an object is marked deleted, which
 * object a reference attribute points to, and when a flag makes a new object fill an empty
 * reference. The calculations read their parameters, put the outcome in the single modifier or
 * keep the old value, and queue follow-up writes as actions with FuncServices. In TInFunc_Direct
 * the entry points choose by the parameter the impulse came from and by the wave phase, and share
 * Calc for the actual choice. New objects are made at once through the data engine, with the
 * session's transaction object restored afterwards, and none are made while replaying.
 */
#include "engine/incoming/ref_in_funcs.h"

#include <memory>
#include <string>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/transactions/actions.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "model/values/transact_errors.h"
#include "platform/format.h"

namespace qx {

namespace {

// Attribute states compared with AttrValueState; either one makes TInFunc_RefAutoFill leave its
// target alone.
constexpr uint8_t kStateStored = 1;
constexpr uint8_t kStatePending = 3;
// The restriction trigger: a reference holding a value keeps its object from being deleted.
constexpr uint8_t kDelTriggerRestrict = 3;

bool Replaying() { return QXGlobalInfo().Replaying.load() != 0; }

// The object the value refers to; nil for no value, no address or an address of no object.
const TAtomDataAddr* RefOf(const TCustomVal* value) {
  // The answer points into the value, so it may be used only while that value lives and has not
  // been replaced.
  auto* address = dynamic_cast<const TAtomDataAddr*>(ValAtom(value));
  return address == nullptr || address->IsNull() || address->ObjectID() == 0 ? nullptr : address;
}

// Runs the action through the data engine, collected, with the session's transaction object put
// back afterwards (a creation makes the new object current).
void ExecuteKeepingCurrent(TCustomTransactionAction& action) {
  TSessionContext* session = ThreadContext();
  if (session == nullptr) RaiseError("not assigned(ThreadContext)");
  TStructVal* current = session->TransactObject();
  // A copy is kept because the action may put another object in the session, after which the plain
  // pointer could no longer be relied on. Having no current object is restored as well, as null.
  std::unique_ptr<TStructVal> saved = current == nullptr ? nullptr : current->Copy();
  try {
    DataEngine().ExecuteAction(action, kExecCollect);
  } catch (...) {
    // A failed action must leave the session as it was too, so the object is put back before the
    // exception goes on.
    session->SetTransactObject(std::move(saved));
    throw;
  }
  session->SetTransactObject(std::move(saved));
}

// A new object of the type, made by a collected creation; its address.
std::unique_ptr<TAtomDataAddr> CreateObjectOf(const TType& type) {
  TActionCreateNewObject create;
  create.SetTypeID(type.IDT);
  ExecuteKeepingCurrent(create);
  // The new object's number exists only once the action has run, so it is read after the
  // execution.
  return TAtomDataAddr::CreateFor(static_cast<TIDO>(create.IDO));
}

// The type a value stands for: its entity's, or its attribute's value type.
TType* TypeOfValue(const TCustomVal& value) {
  if (auto* type = dynamic_cast<TType*>(value.Entity)) return type;
  auto* attr = dynamic_cast<TAttr*>(value.Entity);
  return attr == nullptr ? nullptr : attr->ValueType();
}

void ReleaseList(TCustomVal* value) {
  if (auto* list = dynamic_cast<TListVal*>(value)) list->Release();
}

}  // namespace

// --- TInFunc_Deleted ---

void TInFunc_Deleted::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_Deleted::StaticClass(), "Инициирование и запрет удаления", "Deleted", "trash", kIDTLogic,
             kShapesSingleSimple);
  decl.Description = "Инициирование и запрет удаления (Deleted)";
  decl.HandlesOwnSet = 1;
  WithOpts(decl.Params.AddParam("автоудаление", "автоудаление", false, true), {3});
  WithOpts(decl.Params.AddParam("запрет удаления", "запрет удаления", false, true), {1, 2, 3});
}

TType* TInFunc_Deleted::ParamType(int32_t) const { return TypeByIDOrNil(kIDTLogic); }

// Finds both conditions but does not weigh them, since Execute and OnOwnValueSet use them
// differently. Auto-deletion needs at least one source with a value and no false among them: true
// and true give it, true and false do not, and neither do no sources at all. One true in parameter
// 2 forbids deletion.
TInFunc_Deleted::TConditions TInFunc_Deleted::Evaluate(const TFullInExec& exec) {
  TConditions c;
  bool any = false;
  bool all = true;
  WalkParam(*this, exec, 1, false, [&](TCustomVal* value, TCustomVal*) {
    if (value == nullptr) return true;  // a source without a value
    any = true;
    if (ValLogic(value)) return true;
    all = false;
    return false;
  });
  c.AutoDelete = any && all;
  WalkParam(*this, exec, 2, false, [&](TCustomVal* value, TCustomVal*) {
    if (!ValLogic(value)) return true;
    c.Forbidden = true;
    return false;
  });
  TStructVal* obj = exec.Obj();
  TType* type = obj == nullptr ? nullptr : obj->Type();
  // An explicit ban makes the attribute scan needless and leaves Culprit null, which OnOwnValueSet
  // turns into a general wording.
  if (c.Forbidden || type == nullptr) return c;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    if (attr->DelTrigger != kDelTriggerRestrict) continue;
    // A physical attribute has elements numbered from 1, any other is read as element 0: with
    // ElementCount 3 the loop reads 1, 2 and 3, otherwise just 0.
    const int32_t first = attr->PhysicFlag() ? 1 : 0;
    const int32_t last = attr->PhysicFlag() ? attr->ElementCount : 0;
    for (int32_t element = first; element <= last; ++element) {
      std::unique_ptr<TCustomVal> value = obj->ReadAttr(attr->IDA, element);
      const bool held = value != nullptr && !value->IsEmpty();
      // Whether the value is empty was settled above, so nothing is asked of a list after its
      // release.
      ReleaseList(value.get());
      if (!held) continue;
      // The walk goes on: the culprit named is the last restricting attribute holding a value.
      c.Forbidden = true;
      c.Culprit = attr;
      break;
    }
  }
  return c;
}

// A nested object whose owner is deleted counts as deleted whatever its own conditions say, even
// under a ban. In the other cases the ban outweighs auto-deletion.
void TInFunc_Deleted::Execute(TFullInExec& exec, uint8_t) {
  TStructVal* obj = exec.Obj();
  bool deleted = false;
  if (obj != nullptr && obj->IsNested()) {
    std::unique_ptr<TStructVal> owner = obj->OwnerValue();
    deleted = owner != nullptr && owner->IsDeleted();
  }
  if (!deleted) {
    // A change in the ban alone neither deletes nor restores the object, so the mark stays as it
    // was.
    if (ImpulseParam(exec) == 2) {
      KeepOldValue(exec);
      return;
    }
    const TConditions c = Evaluate(exec);
    deleted = c.AutoDelete && !c.Forbidden;
  }
  SingleModifierOf(exec).SetNewValue(ResultLogic(deleted));
}

// Checks a deletion mark being set directly. Deleting under a ban is refused with the attribute
// that holds the object, if one is known; restoring is refused while the auto-deletion condition
// still holds.
void TInFunc_Deleted::OnOwnValueSet(TOwnValueSetRec& rec) {
  if (rec.Obj == nullptr) return;
  // There is no wave here, so an execution with just the object, attribute and element is built to
  // let Evaluate read the parameters.
  TFullInExec exec(nullptr, rec.Obj, nullptr, rec.Attr, rec.Element);
  const TConditions c = Evaluate(exec);
  const bool deleting = ValLogic(rec.NewValue);
  if (deleting && c.Forbidden) {
    const std::string named = c.Culprit != nullptr ? c.Culprit->FullName() : std::string("запрет удаления");
    throw ETransactError(Format("Объект не может быть удален, так как связан значением: %s", named), true,
                         rec.Element, rec.Attr, AddressOf(*rec.Obj));
  }
  // Nothing stands against a deletion without a ban, nor against a restoration without an
  // auto-deletion condition; the new value passes unchanged.
  if (deleting || !c.AutoDelete) return;
  TSessionContext* session = ThreadContext();
  // Inside a nested action the value is turned back to deleted in place, so the surrounding action
  // is not broken off by an exception.
  if (session != nullptr && session->Block() != nullptr && session->Block()->InNestedAction()) {
    SetValLogic(rec.NewValue, true);
    return;
  }
  throw ETransactError("Объект не может быть восстановлен", true, rec.Element, rec.Attr, AddressOf(*rec.Obj));
}

// --- TInFunc_Direct ---

void TInFunc_Direct::AssignFrom(const TFunctional& source) {
  // The grouping settings are copied only from another TInFunc_Direct; any other source gives just
  // the base part. A new setting has to be added here or copies lose it.
  TAtomIncomingFunc::AssignFrom(source);
  if (auto* other = dynamic_cast<const TInFunc_Direct*>(&source)) {
    GroupAttrID = other->GroupAttrID;
    GroupElement = other->GroupElement;
    GroupKeyAttrID = other->GroupKeyAttrID;
    GroupPerElement = other->GroupPerElement;
    GroupSameElement = other->GroupSameElement;
  }
}

void TInFunc_Direct::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_Direct::StaticClass(), "Ссылка", "Direct", "ref16", kIDTStructure, kShapesSingleSimple);
  decl.Description = "Функция прямой ссылки (Direct)";
  // The order of these calls gives the parameters the numbers 1 to 9 used by the switches and
  // impulse tests below, so inserting one in the middle would shift their meaning.
  TInParamList& p = decl.Params;
  WithOpts(p.AddParam("=*", "мульти равно", false, true), {3});
  WithOpts(p.AddParam("зависисмость(direct)", "direct", false, true), {3});
  WithOpts(p.AddParam("back", "инициализация", false, true), {1, 3});
  WithOpts(p.AddParam("сценарные правила(far rules)", "правила для сценария", false, true), {3});
  p.AddParam("группировка(far)", "автоматический выбор и автоматическое создание объекта", false, true);
  WithOpts(p.AddParam("разрешение на автоматическое создание объекта",
                      "разрешение на автоматическое создание объекта (def = true)"),
           {1, 2, 3});
  WithOpts(p.AddParam("Ref Source", "источник ссылочного значения"), {3});
  WithOpts(p.AddParam("RelNum", "номер реляции для извлечения значения из списка FAR"), {1, 2, 3});
  WithOpts(p.AddParam("MustDel", "необходимость удаления объекта группировки"), {1, 2, 3});
}

TType* TInFunc_Direct::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
      return ValueType();
    case 6:
    case 9:
      return TypeByIDOrNil(kIDTLogic);
    case 8:
      return TypeByIDOrNil(kIDTNumeric);
    default:
      RaiseCaseError("Param");
  }
}

uint8_t TInFunc_Direct::ParamShapes(int32_t param_index) const {
  switch (param_index) {
    case 4:
    case 5:
      return kShapesAnySimple;
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
      return kShapesSingleSimple;
    default:
      RaiseCaseError("Param");
  }
}

bool TInFunc_Direct::ParamFlagA(int32_t i) const { return i == 3 || i == 6 || i == 8 || i == 9; }
bool TInFunc_Direct::ParamFlagB(int32_t i) const { return i == 1 || i == 2 || i == 4 || i == 5; }
bool TInFunc_Direct::ParamTriggers(int32_t i) const { return i != 4; }
bool TInFunc_Direct::ParamTriggersDeep(int32_t i) const { return i == 2 || i == 3; }

bool TInFunc_Direct::Suits(const TCustomVal* value) const { return ValueFitsAttr(Owner, value, 1); }

// Lets one distinct value through: the first suitable one is cloned, an equal repeat is only
// logged, and a different one raises an error. Unsuitable values are ignored.
void TInFunc_Direct::AccumulateParam(TParamAccumRec& rec) {
  if (rec.Current == nullptr || !Suits(rec.Current)) return;
  if (rec.Accumulated == nullptr) {
    rec.Accumulated = TCustomVal::Clone(rec.Current);
    return;
  }
  if (ValuesDiffer(rec.Accumulated.get(), rec.Current)) RaiseError("второе значение не ожидалось");
  InFuncSimplestLog().Write("TInFunc_Direct.CalcParamValue: WARNING 1");
}

// Queues an optional deletion of the object the given value refers to, provided parameter 9 is
// true; without a value it counts as false. The action gets its own copy of the address because it
// is carried out apart from the value passed in.
void TInFunc_Direct::MustDel(TFullInExec& exec, const TCustomVal* replaced) {
  const TAtomDataAddr* target = RefOf(replaced);
  if (target == nullptr || !ValLogic(ReadParamExec(exec, 9).get(), false)) return;
  auto deletion = std::make_unique<TActionDObjDeleteOptional>();
  deletion->SetAddress(CloneDataAddr(target));
  FuncServices().AddAction(std::move(deletion));
}

// Starts from the narrower of the attribute's value type and the grouping's type, then lets the
// keys of the grouping objects narrow it further. With GroupPerElement 0 only GroupElement is
// looked at; otherwise GroupSameElement picks the element being calculated, and without it all
// elements of the grouping attribute take part.
TType* TInFunc_Direct::CreationType(const TFullInExec& exec, const TCustomVal& grouping) {
  TType* type = NarrowerType(ValueType(), TypeOfValue(grouping));
  if (type == nullptr || GroupKeyAttrID == 0 || GroupAttrID == 0 || exec.Obj() == nullptr) return type;
  TStructVal& obj = *exec.Obj();
  auto narrow_by = [&](int32_t element) {
    std::unique_ptr<TCustomVal> group = obj.ReadAttr(GroupAttrID, element);
    const TAtomDataAddr* address = RefOf(group.get());
    std::unique_ptr<TStructVal> group_obj;
    // An element without a reference, or whose object cannot be opened, adds no restriction and is
    // not an error.
    if (address == nullptr || !TryStructValFor(*address, group_obj)) return;
    std::unique_ptr<TCustomVal> key = group_obj->ReadAttr(GroupKeyAttrID, 0);
    if (key == nullptr) return;
    // A key referring to an object narrows by that object's type, another by its own type.
    TType* key_type = nullptr;
    std::unique_ptr<TStructVal> key_obj;
    if (const TAtomDataAddr* key_address = RefOf(key.get()); key_address != nullptr) {
      if (TryStructValFor(*key_address, key_obj)) key_type = key_obj->Type();
    } else {
      key_type = TypeOfValue(*key);
    }
    // When no narrower type is found, the type reached so far stays, so narrowing never ends in
    // null.
    if (TType* narrower = NarrowerType(type, key_type)) type = narrower;
  };
  if (GroupPerElement == 0) {
    narrow_by(GroupElement);
  } else if (GroupSameElement != 0) {
    narrow_by(exec.Bit());
  } else if (TAttr* group_attr = obj.AttrByID(GroupAttrID)) {
    for (int32_t element = 1; element <= group_attr->ElementCount; ++element) narrow_by(element);
  }
  return type;
}

// Merges the sources of parameters 1 and 2, then the grouping (5), and uses the fallback (7) only
// if there is still nothing. An object found this way is the new value. If there is a grouping
// value but no object, one may be created when auto_create is set. With no grouping value either,
// keep_when_none false keeps the old value, while true sets the result without an object as the
// new value.
void TInFunc_Direct::Calc(TFullInExec& exec, bool auto_create, bool keep_when_none) {
  TSingleModifier& m = SingleModifierOf(exec);
  std::unique_ptr<TCustomVal> result;
  bool seen = false;  // a strong source has been merged
  // A strong source beats a weak one and two strong ones must agree. Weak A then strong B gives B;
  // a weak C after that changes nothing; a strong D after that throws. Between two weak sources
  // the later one wins. A newcomer that refers to no object never displaces one that does. The
  // answer tells whether the value suited the attribute, not whether it was taken.
  auto merge = [&](const TCustomVal* v, bool strong) {
    if (v == nullptr || !Suits(v)) return false;
    if (result == nullptr) {
      result = TCustomVal::Clone(v);
      return true;
    }
    const TAtomDataAddr* now = RefOf(result.get());
    if (now != nullptr) {
      const TAtomDataAddr* other = RefOf(v);
      if (other == nullptr || SameDataAddress(now, other)) return true;
      if (strong && seen)
        throw ETransactError("Значение не может быть присвоено (Нарушение ссылочной целостности)", false, exec.Bit(),
                             exec.Attr(), exec.Obj() == nullptr ? nullptr : AddressOf(*exec.Obj()));
      if (seen) return true;
    }
    // Reached when the value held so far refers to no object, or when only weak sources have been
    // merged.
    result = TCustomVal::Clone(v);
    return true;
  };
  for (int32_t param : {1, 2}) {
    std::unique_ptr<TGetParamState> walk = BeginParamWalk(exec.Obj(), 0, exec.Impulse(), param, exec.Bit(), exec.Attr());
    if (walk == nullptr) continue;
    while (NextParamValue(*walk)) {
      TCustomVal* value = walk->Value;
      if (value == nullptr || value->IsEmpty()) continue;
      const bool strong = walk->IsActiveSource();
      // The mark is set after the merge, so the first strong source can still replace a weak one
      // without being taken for a conflict.
      if (merge(value, strong) && strong) seen = true;
    }
    EndParamWalk(*walk);
  }
  std::unique_ptr<TCustomVal> grouping = ReadParamExec(exec, 5);
  std::unique_ptr<TCustomVal> fallback = ReadParamExec(exec, 7);
  // The grouping value replaces another referenced object whatever the sources' strength.
  {
    const bool saved_seen = seen;
    seen = false;
    merge(grouping.get(), false);
    seen = saved_seen;
  }
  if (fallback != nullptr && !fallback->IsEmpty() && (result == nullptr || result->IsEmpty()))
    merge(fallback.get(), false);

  const TAtomDataAddr* now = RefOf(result.get());
  const TAtomDataAddr* grouped = RefOf(grouping.get());
  // Only a change brought by the grouping is stored: the chosen object is the grouped one and
  // differs from the old reference. Recalculating with the same outcome therefore queues nothing
  // again.
  if (!Replaying() && grouped != nullptr && now != nullptr && !SameDataAddress(now, RefOf(m.OldValue())) &&
      SameDataAddress(now, grouped) && Owner != nullptr && Owner->Store != 1 && exec.Obj() != nullptr) {
    // The choice made by the grouping is stored at once.
    std::unique_ptr<TActionSetAtomValue2> store = SetActionOf(*AddressOf(*exec.Obj()), IDA(), exec.Bit(), *now);
    store->Recorded = true;
    FuncServices().AddAction(std::move(store));
  }
  // The pointer leads into result, so it must not be used once result has been moved into the
  // modifier.
  if (now != nullptr) {
    m.SetNewValue(std::move(result));
    return;
  }
  if (grouping != nullptr) {
    TSessionContext* session = ThreadContext();
    std::unique_ptr<TCustomVal> allowed = ReadParamExec(exec, 6);
    // A missing permission counts as granted, but the caller must also allow creation and the
    // session must be in its write state.
    if (ValLogic(allowed.get(), true) && auto_create && session != nullptr && session->IsWriteState()) {
      TType* type = CreationType(exec, *grouping);
      if (type != nullptr && !Replaying() && exec.Obj() != nullptr) {
        // The object is created at once, since the link needs its address; the link itself is only
        // queued as an action.
        std::unique_ptr<TAtomDataAddr> made = CreateObjectOf(*type);
        std::unique_ptr<TActionSetAtomValue2> link = SetActionOf(*AddressOf(*exec.Obj()), IDA(), exec.Bit(), *made);
        link->Recorded = true;
        FuncServices().AddAction(std::move(link));
        std::unique_ptr<TCustomVal> value = NewResultValue();
        // The new value carries the same address as the queued link, so this calculation already
        // shows the created object.
        if (TAtomValue* atom = ValAtom(value.get())) atom->Assign(made.get());
        result = std::move(value);
      }
      // The old reference is being given up, so its object may go as well, whether or not a new
      // one was made above.
      MustDel(exec, m.OldValue());
    }
    m.SetNewValue(std::move(result));
    return;
  }
  if (!keep_when_none) {
    KeepOldValue(exec);
    return;
  }
  m.SetNewValue(std::move(result));
}

// An impulse from parameter 3 is left to the base class. In the other cases parameter 3 is the
// last resort, read only when the calculation left no object in the new value; it is taken as
// read, without the Suits test.
void TInFunc_Direct::CalcFull(TFullInExec& exec) {
  if (ImpulseParam(exec) == 3) {
    TAtomIncomingFunc::Execute(exec, 0);
    return;
  }
  Calc(exec, true, false);
  TSingleModifier& m = SingleModifierOf(exec);
  if (RefOf(m.NewValue()) == nullptr) m.SetNewValue(ReadParamExec(exec, 3));
}

// A change in a permission (6) or in the deletion flag (9) does not move the reference. An initial
// value (3) is accepted only while the reference is empty and the value suits; otherwise the old
// one stays.
void TInFunc_Direct::OnDirect(TFullInExec& exec, TDirectIID& data) {
  switch (ImpulseParam(exec)) {
    case 6:
    case 9:
      KeepOldValue(exec);
      return;
    case 3: {
      TSingleModifier& m = SingleModifierOf(exec);
      const TCustomVal* fresh = TValRef::Val(data.Ref3.get());
      if (RefOf(m.OldValue()) == nullptr && fresh != nullptr && Suits(fresh))
        m.SetNewValue(TCustomVal::Clone(fresh));
      else
        KeepOldValue(exec);
      return;
    }
    case 1:
    case 2:
    case 7:
      // A change in the sources or the fallback may clear the reference when nothing is left,
      // whereas the remaining parameters below keep the old value in that case.
      Calc(exec, true, true);
      return;
    default:
      Calc(exec, true, false);
  }
}

void TInFunc_Direct::OnData(TFullInExec& exec, TURDataIID& data) {
  const int32_t i = ImpulseParam(exec);
  const TWavePhase phase = data.Phase();
  // These changes recalculate without creating an object and may leave the reference empty. For
  // parameter 4 this holds in the reset and unset phases only.
  if (i == 1 || i == 2 || i == 7 || (i == 4 && (phase == wpReset || phase == wpUnset))) {
    Calc(exec, false, true);
    return;
  }
  const TCustomVal* value = TValRef::Val(data.Ref1.get());
  if (phase == wpUnset && i == 5 && value != nullptr) {
    // The grouping went: its object may go too, and the reference is not carried over.
    MustDel(exec, SingleModifierOf(exec).OldValue());
    return;
  }
  // The initial value follows the rule used in OnDirect: it fills an empty reference and never
  // replaces one.
  if (phase == wpReset && i == 3) {
    TSingleModifier& m = SingleModifierOf(exec);
    if (RefOf(m.OldValue()) == nullptr && value != nullptr && Suits(value))
      m.SetNewValue(TCustomVal::Clone(value));
    else
      KeepOldValue(exec);
    return;
  }
  // What remains here is chiefly the grouping (5) and the relation number (8); their reset may
  // create an object, and the old value is kept if no object or grouping value turns up.
  if (phase == wpReset && i != 6 && i != 9) {
    Calc(exec, true, false);
    return;
  }
  KeepOldValue(exec);
}

// Follows OnData with two differences: a reset of parameter 4 reaches the branch that may create
// an object, and a reset of parameter 3 is an error.
void TInFunc_Direct::OnEvent(TFullInExec& exec, TUREventIID& data) {
  const int32_t i = ImpulseParam(exec);
  const TWavePhase phase = data.Phase();
  if (i == 1 || i == 2 || i == 7 || (phase == wpUnset && i == 4)) {
    Calc(exec, false, true);
    return;
  }
  if (phase == wpUnset && i == 5) {
    // The parameter is read afresh here, where OnData looks at the value its record brought along.
    if (ReadParamExec(exec, 5) != nullptr)
      MustDel(exec, SingleModifierOf(exec).OldValue());
    else
      KeepOldValue(exec);
    return;
  }
  // OnDirect and OnData take the initial value from their record; no such value is taken here, so
  // this case counts as a programming error.
  if (phase == wpReset && i == 3)
    RaiseAlgorithmError("TInFunc_Direct.Calc_UREvent: ARec.InImpulse.ParamIndex = _pif_Direct_BACK");
  if (phase == wpReset && i != 6 && i != 9) {
    Calc(exec, true, false);
    return;
  }
  KeepOldValue(exec);
}

// --- TInFunc_RefAutoFill ---

void TInFunc_RefAutoFill::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInFunc_RefAutoFill::StaticClass(), "Заполнение ссылочного значения по флагу", "[ ] -> Val", "",
             kIDTNumber, kShapesSingleSimple);
  decl.Description =
      "Когда значение управляющей логики становится равным True, то создается новый объект и ссылка на енго "
      "помещается в целевой атрибут.";
  WithOpts(decl.Params.AddParam("Целевой атрибут", "Целевой атрибут"), {1, 2, 3, 7});
  decl.Params.AddParam("Флаг управления", "Флаг управления");
}

TType* TInFunc_RefAutoFill::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
      return TypeByIDOrNil(kIDTStandardClass);
    case 2:
      return TypeByIDOrNil(kIDTLogic);
    default:
      RaiseCaseError("Param", param_index);
  }
}

// The attribute's own value works as a one-time mark: with no old value it becomes 0 + 1 = 1, and
// the first test then keeps later calculations from creating another object. If the target cannot
// be reached, is already filled or the flag is not true, the old value stays and a later
// calculation can try again.
void TInFunc_RefAutoFill::CalcFull(TFullInExec& exec) {
  TSingleModifier& m = SingleModifierOf(exec);
  const TCustomVal* old_value = m.OldValue();
  TStructVal* obj = exec.Obj();
  if (Replaying() || obj == nullptr || (old_value != nullptr && !old_value->IsEmpty())) {
    KeepOldValue(exec);
    return;
  }
  std::unique_ptr<TAtomDataAddr> reached;
  // The attribute behind parameter 1 is needed, not its value, because it is going to be written.
  // The call also gives the address of the object holding it; a null address is taken as this
  // object itself.
  TAttr* target = ParamSourceAttrExec(exec, 1, reached);
  if (target == nullptr) {
    KeepOldValue(exec);
    return;
  }
  std::unique_ptr<TStructVal> holder;
  if (reached == nullptr) reached = AddressOf(*obj);
  if (!TryStructValFor(*reached, holder)) {
    KeepOldValue(exec);
    return;
  }
  TAttr* held = holder->MapAttr(target);
  // A physical target is filled at the element being calculated, so element 3 here fills element 3
  // there; any other target uses element 0.
  const int32_t element = held != nullptr && held->PhysicFlag() ? exec.Bit() : 0;
  // A target the holder does not have is treated as already stored. The next condition then ends
  // at its first test and never reaches held->ValueType() with a null pointer.
  const uint8_t state = held == nullptr ? kStateStored : holder->AttrValueState(held->IDA, element);
  if (state == kStateStored || state == kStatePending || !ValLogic(ReadParamExec(exec, 2).get(), false) ||
      held->ValueType() == nullptr) {
    KeepOldValue(exec);
    return;
  }
  std::unique_ptr<TAtomDataAddr> made = CreateObjectOf(*held->ValueType());
  // The target is written at once, right after the object is created, while the counter of this
  // attribute is only queued as an action further down.
  ExecuteKeepingCurrent(*SetActionOf(*reached, held->IDA, element, *made));
  std::unique_ptr<TCustomVal> counter = ResultFloat(ValFloat(old_value, 0) + 1);
  if (TAtomValue* atom = ValAtom(counter.get())) {
    std::unique_ptr<TActionSetAtomValue2> own = SetActionOf(*AddressOf(*obj), IDA(), exec.Bit(), *atom);
    own->Recorded = true;
    FuncServices().AddAction(std::move(own));
  }
  m.SetNewValue(std::move(counter));
}

// The same four parameters as in TInFunc_Direct::ParamFlagA, so the two lists should be changed
// together. Any functional that is not a TInFunc_Direct hides none.
bool InFuncHidesParam(const TIncomingFunc& func, int32_t param_index) {
  if (dynamic_cast<const TInFunc_Direct*>(&func) == nullptr) return false;
  return param_index == 3 || param_index == 6 || param_index == 8 || param_index == 9;
}

}  // namespace qx
