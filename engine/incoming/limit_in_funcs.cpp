/*
 * Decides whether a new attribute value may be kept: by its sign, an interval, a permission flag,
 * a comparison with a second value or a maximal list length; one more functional blocks changes to
 * a whole object. The value checks take the candidate from the modifier and the settings through
 * ReadParamLimitVal; the condition checks read the stored attribute from the object and the
 * settings through ReadParamLimitCond, and both go through one shared helper so that they agree.
 * Classes over TLimitIncomingFunc fill p.ErrorText themselves before answering false, while the
 * DoCheck methods over TStdLimitIncomingFunc answer the truth alone.
 */
#include "engine/incoming/limit_in_funcs.h"

#include <cmath>
#include <memory>
#include <string>

#include "engine/incoming/in_func_common.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/list_values.h"
#include "model/values/transact_errors.h"
#include "platform/format.h"

namespace qx {

namespace {

TType* StringType() { return TypeByIDOrNil(kIDTString); }

// The number of elements of a list value; 0 for anything else.
int32_t ElementCount(const TCustomVal* value) {
  // The cast also answers nil for a null value, so a missing list counts as empty.
  auto* list = dynamic_cast<const TListVal*>(value);
  return list == nullptr ? 0 : list->Count();
}

// Whether A operation B holds: no operation, no B or a null A pass.
bool Compares(const TCustomVal* a, const TCustomVal* operation, const TCustomVal* b) {
  const TAtomValue* op = ValAtom(operation);
  // Without an operation there is nothing to test, so an unconfigured limit lets the value
  // through.
  if (op == nullptr || TAtomValue::IsEmpty(op)) return true;
  const TAtomValue* atom_a = ValAtom(a);
  const TAtomValue* atom_b = ValAtom(b);
  // A cleared A passes whatever B is. Just a missing B atom is caught here; a B atom that is
  // present but null goes on to CompareOp.
  if (atom_b == nullptr || atom_a == nullptr || atom_a->IsNull()) return true;
  uint8_t code = static_cast<uint8_t>(ValOperation(operation));
  // The transfer operation is no comparison, so it is taken as equality before the code reaches
  // CompareOp.
  if (code == doTransfer) code = coEqual;
  return TAtomValue::CompareOp(atom_a, code, atom_b);
}

// Shared by both checks of TInLimit_ListCount. A missing activity flag counts as true, and a value
// that is no list counts 0 elements, so it passes with any maximum from 0 up.
bool ListWithinCount(const TCustomVal* list, const TCustomVal* active, const TCustomVal* maximum) {
  if (!ValLogic(active, true)) return true;
  // The fraction is cut toward zero: a maximum of 3.7 becomes 3, so 3 elements pass and 4 do not,
  // while -0.5 becomes 0 and still admits an empty list. A missing maximum reads as 0 and admits
  // an empty list alone.
  const Extended max = std::trunc(ValFloat(maximum, 0));
  return ElementCount(list) <= max;
}

}  // namespace

// --- TInLimit_NumMoreEqualZero ---

void TInLimit_NumMoreEqualZero::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInLimit_NumMoreEqualZero::StaticClass(), "Число > 0", "Число > 0", "", kIDTNumber,
             kShapesSingleSimple);
}

bool TInLimit_NumMoreEqualZero::CheckValue(TLimitValParams& p) {
  // A missing modifier or value reads as 0, and so passes the test below.
  const Extended x = ValFloat(p.Modifier == nullptr ? nullptr : p.Modifier->NewValue(), 0);
  if (x >= 0) return true;
  p.ErrorText = "Значение должно быть > 0, текущее значение = " + Format("%f", x);
  return false;
}

// --- TInLimit_NumInterval ---

void TInLimit_NumInterval::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInLimit_NumInterval::StaticClass(), "Число в интервале", "Число в интервале", "", kIDTNumber,
             kShapesSingleSimple);
  WithOpts(decl.Params.AddParam("минимум", ""), {1, 2, 3});
  WithOpts(decl.Params.AddParam("максимум", ""), {1, 2, 3});
}

TType* TInLimit_NumInterval::ParamType(int32_t) const { return TypeByIDOrNil(kIDTNumeric); }

// Missing numbers read as 0 on all three sides. With the bounds 5 and 10 a value of 5 passes and a
// cleared value, read as 0, is refused; with a minimum of 5 and no maximum nothing passes, as no
// number is both at least 5 and at most 0.
bool TInLimit_NumInterval::CheckValue(TLimitValParams& p) {
  const Extended v = ValFloat(p.Modifier == nullptr ? nullptr : p.Modifier->NewValue(), 0);
  const Extended min = ValFloat(ReadParamLimitVal(p, 1).get(), 0);
  const Extended max = ValFloat(ReadParamLimitVal(p, 2).get(), 0);
  if (min <= v && v <= max) return true;
  p.ErrorText = Format("Значение должно быть больше %f и меньше %f, текущее значение = %f", min, max, v);
  return false;
}

// --- TInLimit_ChangePermission ---

void TInLimit_ChangePermission::FillDecl(TInFuncDecl& decl) const {
  TLimitIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInLimit_ChangePermission::StaticClass(), "Ограничение модификации значения", "Can Modify", "",
             kIDTAny, 188);
  WithOpts(decl.Params.AddParam("Разрешение на модификацию", "По-умолчанию модификация разрешена"), {1, 2, 3});
  WithOpts(decl.Params.AddParam("Строка для генерации ошибки", "Можно использовать много источников значения", false,
                                true),
           {1, 2, 3});
}

TType* TInLimit_ChangePermission::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
      return TypeByIDOrNil(kIDTLogic);
    case 2:
      return StringType();
    default:
      RaiseCaseError("Param", param_index);
  }
}

// Decides how several sources of one parameter become one value: for the permission the last
// source counts, for the error text the sources are joined in the order they come, with no
// separator put between them.
void TInLimit_ChangePermission::AccumulateParam(TParamAccumRec& rec) {
  switch (rec.ParamIndex) {
    case 1:
      KeepLastParam(rec);
      return;
    case 2:
      // KeepLastParam handles the first source, so that the later ones have a value to append to;
      // a later source without a value adds nothing.
      if (rec.Accumulated == nullptr)
        KeepLastParam(rec);
      else if (rec.Current != nullptr)
        rec.Accumulated->SetText(rec.Accumulated->GetText() + rec.Current->GetText());
      return;
    default:
      RaiseCaseError("Rec.Param");
  }
}

bool TInLimit_ChangePermission::CheckValue(TLimitValParams& p) {
  // Permission is the default: a parameter without a value reads as true.
  if (ValLogic(ReadParamLimitVal(p, 1).get(), true)) return true;
  if (p.Modifier != nullptr) {
    // Writing the same atom again is let through even without permission. The classes are compared
    // before the contents, so an equal looking atom of another class counts as a change, and so
    // does a value with no atom on either side.
    const TAtomValue* now = ValAtom(p.Modifier->NewValue());
    const TAtomValue* before = ValAtom(p.Modifier->OldValue());
    // Nothing really changes.
    if (now != nullptr && before != nullptr && now->ClassType() == before->ClassType() &&
        TAtomValue::Equals(now, before))
      return true;
  }
  // The text is read on refusal alone, so accepted values never cost a walk over its sources.
  p.ErrorText = ValText(ReadParamLimitVal(p, 2).get());
  return false;
}

// --- TInLimit_RelativeControl ---

void TInLimit_RelativeControl::FillDecl(TInFuncDecl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInLimit_RelativeControl::StaticClass(), "контроль относительно другого значения",
             "контроль относительно другого значения", "", kIDTAny, 188);
  decl.Description =
      "Поддерживаемые операции: =, >, >=, <, <=. Атрибут, на который устанавливается функционал - A, Второе "
      "значение - В. Тогда выражение задается: А операция B. Ошибка генерируется, если результат false.";
  WithOpts(decl.Params.AddParam("Операция сравнения", ""), {1, 2, 3});
  WithOpts(decl.Params.AddParam("Второе значение", "Значение В"), {1, 3});
}

// The own parameters start at 2, as index 1 goes to the base class, whose FillDecl runs before the
// AddParam calls above. The numbers here, the order of those calls and the indexes read in the two
// checks must change together.
TType* TInLimit_RelativeControl::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 2:
      return TypeByIDOrNil(kIDTOperation);
    case 3:
      return AType();
    default:
      return TStdLimitIncomingFunc::ParamType(param_index);
  }
}

bool TInLimit_RelativeControl::DoCheckValue(TLimitValParams& p) {
  return Compares(p.Modifier == nullptr ? nullptr : p.Modifier->NewValue(), ReadParamLimitVal(p, 2).get(),
                  ReadParamLimitVal(p, 3).get());
}

bool TInLimit_RelativeControl::DoCheckCondition(TLimitCondParams& p) {
  // Without an object or an attribute A stays nil, and Compares then passes.
  std::unique_ptr<TCustomVal> a = p.Obj == nullptr || p.Attr == nullptr ? nullptr : p.Obj->ReadAttr(p.Attr->IDA, p.Bit);
  return Compares(a.get(), ReadParamLimitCond(p, 2).get(), ReadParamLimitCond(p, 3).get());
}

// --- TInLimit_ListCount ---

void TInLimit_ListCount::FillDecl(TInFuncDecl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInLimit_ListCount::StaticClass(), "Ограничение на количество элементов в списке",
             "Ограничение на количество элементов в списке", "", kIDTAny, 156);
  WithOpts(decl.Params.AddParam("Активность ограничения", ""), {1, 2, 3});
  WithOpts(decl.Params.AddParam("Максимальное количество элементов", ""), {1, 2, 3});
}

TType* TInLimit_ListCount::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 2:
      return TypeByIDOrNil(kIDTLogic);
    case 3:
      return TypeByIDOrNil(kIDTNumeric);
    default:
      return TStdLimitIncomingFunc::ParamType(param_index);
  }
}

// The flag and the maximum are parameters 2 and 3; index 1 belongs to the base class, as in
// TInLimit_RelativeControl.
bool TInLimit_ListCount::DoCheckValue(TLimitValParams& p) {
  return ListWithinCount(p.Modifier == nullptr ? nullptr : p.Modifier->NewValue(), ReadParamLimitVal(p, 2).get(),
                         ReadParamLimitVal(p, 3).get());
}

bool TInLimit_ListCount::DoCheckCondition(TLimitCondParams& p) {
  std::unique_ptr<TCustomVal> list =
      p.Obj == nullptr || p.Attr == nullptr ? nullptr : p.Obj->ReadAttr(p.Attr->IDA, p.Bit);
  // The answer is settled before the list is released below, because the helper counts the
  // elements of that same list.
  const bool within = ListWithinCount(list.get(), ReadParamLimitCond(p, 2).get(), ReadParamLimitCond(p, 3).get());
  if (auto* held = dynamic_cast<TListVal*>(list.get())) held->Release();
  return within;
}

// --- TInLimit_FixObjectModify ---

void TInLimit_FixObjectModify::FillDecl(TInFuncDecl& decl) const {
  TStdLimitIncomingFunc::FillDecl(decl);
  FillInDecl(decl, TInLimit_FixObjectModify::StaticClass(), "Запрет модификации объекта", "Запрет модификации объекта",
             "", kIDTAny, kShapesSingleSimple);
  decl.Description =
      "Запрещает редакцию/модификацию атрибутов объекта по условию. Значение атрибута true - редакция разпрещена.";
  WithOpts(decl.Params.AddParam("Активен ли контроль (false)", "", false, true), {1, 2, 3});
}

TType* TInLimit_FixObjectModify::ParamType(int32_t param_index) const {
  if (param_index == 2) return TypeByIDOrNil(kIDTLogic);
  return TStdLimitIncomingFunc::ParamType(param_index);
}

void TInLimit_FixObjectModify::AccumulateParam(TParamAccumRec& rec) {
  if (rec.ParamIndex != 2) {
    TStdLimitIncomingFunc::AccumulateParam(rec);
    return;
  }
  // A source without a value counts as false, which turns the joined answer off once an earlier
  // source has been kept.
  const bool current = ValLogic(rec.Current, false);
  if (rec.Accumulated == nullptr) {
    rec.Accumulated = TCustomVal::Clone(rec.Current);
    if (rec.Accumulated == nullptr) return;
  }
  // The first source is joined with its own copy, which leaves its truth as it was; after that one
  // false decides, so true, false, true gives false.
  SetValLogic(rec.Accumulated.get(), ValLogic(rec.Accumulated.get(), false) && current);
}

// A plain return from any of the tests lets the change go on; the throw at the end is the one
// refusal. The tests on the attribute itself come first, so that parameters and the lock are read
// for changes that can be refused.
void TInLimit_FixObjectModify::DoBeforeModify(TEventAttrBeforModifyParams& params) {
  TStructVal* obj = params.Obj;
  TAttr* owner = params.Attr;
  const TAttr* modified = params.ModifiedAttr;
  if (obj == nullptr || owner == nullptr || modified == nullptr) return;
  if (modified->IsTypeAttr() || modified->IsObjectAttr()) return;
  // An embedded structure is not locked itself: its own attributes raise their own events.
  const TType* declared = modified->AType;
  if (!modified->IsOutside() && declared != nullptr && declared->IsStructured()) return;
  // The control is off unless parameter 2 gives true, unlike the activity flag of
  // TInLimit_ListCount.
  if (!ValLogic(ReadParam(obj, owner, 2, nullptr, 0).get(), false)) return;
  std::unique_ptr<TCustomVal> configured = ReadParam(obj, owner, 1, nullptr, 0);
  // The standard text stands in for a missing parameter value; a value that is present is used
  // even if its text is empty.
  const std::string text = configured != nullptr ? ValText(configured.get()) : std::string("Модификация запрещена");
  // The lock is the owner attribute's own stored value, read from the object at the moment of the
  // change; no value means unlocked.
  std::unique_ptr<TCustomVal> locked = obj->ReadAttr(owner->IDA, 0);
  if (!ValLogic(locked.get(), false)) return;
  // During a replay the change is let through and just logged, since a throw here would interrupt
  // the replay.
  if (QXGlobalInfo().Replaying.load() != 0) {
    InFuncSimplestLog().Write("Ограничение обнаружено, но проигнорировано: " + text);
    return;
  }
  throw ETransactError(text, true, 0, owner, AddressOf(*obj));
}

}  // namespace qx
