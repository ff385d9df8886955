// The date loop: one object per step from a first date to a last date, rebuilt on every run.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/incoming/in_func_common.h"
#include "engine/incoming/time_in_funcs.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/atoms/atoms_time.h"
#include "model/atoms/time_engine.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/transactions/actions.h"
#include "model/transactions/data_engine_intf.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"

namespace qx {

namespace te = time_engine;

namespace {

constexpr int32_t kStepCount = 6;  // years, months, days, hours, minutes, seconds: parameters 3 to 8

const char* const kNotList = "TInFunc_DateLoop.Calc_Again: необходим списковый атрибут, функционал не отрабатывает";
const char* const kNotClass = "TInFunc_DateLoop.Calc_Again: ожидался список класса";
const char* const kLoopType = "TInFunc_DateLoop.Calc_Again: атрибут цикла несоответствующего типа";
const char* const kZeroStep = "TInFunc_DateLoop.Calc_Again: шаг цикла = 0, поэтому функционал не отрабатывает";
const char* const kBackStep = "TInFunc_DateLoop.Calc_Again: шаг цикла < 0, поэтому функционал не отрабатывает";

// The day number of a date (the date of an event); 0 when absent.
uint32_t DayOf(const TAtomValue* atom) {
  if (atom == nullptr) return 0;
  if (const auto* event = dynamic_cast<const TAtomEvent*>(atom)) return te::EventSecondsToDayNumber(event->Value());
  return static_cast<uint32_t>(std::trunc(atom->AsFloat()));
}

int32_t WholeOf(const TAtomValue* atom) {
  if (atom == nullptr) return 0;
  const Extended x = std::trunc(atom->AsFloat());
  return std::isfinite(x) && std::fabs(x) < 2147483648.0L ? static_cast<int32_t>(x) : 0;
}

// The attribute with the UID in the global declaration; nil for 0 or none.
TAttr* AttrOfUID(int32_t uid) {
  TDeclaration* decl = MDecl();
  return decl == nullptr || uid <= 0 ? nullptr : decl->UIDs->AttrAt(static_cast<uint32_t>(uid));
}

void RunAction(TCustomTransactionAction& action) { DataEngine().ExecuteAction(action, kExecCollect); }

// The addresses of the objects the list attribute of the object refers to, first to last.
std::vector<std::unique_ptr<TAtomDataAddr>> ListedObjects(TStructVal& obj, const TAttr& list_attr) {
  std::vector<std::unique_ptr<TAtomDataAddr>> listed;
  std::unique_ptr<TCustomVal> value = obj.ReadAttr(list_attr.IDA, 0);
  auto* list = dynamic_cast<TListVal*>(value.get());
  if (list == nullptr) return listed;
  for (int32_t i = 0; i < list->Count(); ++i) {
    list->SetPosition(i);
    if (const auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue()))
      listed.push_back(CloneDataAddr(address));
  }
  list->Release();
  return listed;
}

// One step's object: made, referred to the owner through the back reference and given its loop
// date, with the session's transaction object (which the creation replaces) put back afterwards.
void MakeStepObject(TSessionContext& session, const TType& element_class, const TAttr& back, int32_t relation,
                    const TAtomDataAddr& owner, const TAttr* loop_attr, int32_t loop_element, uint32_t day) {
  std::unique_ptr<TStructVal> saved = session.ExtractTransactObject();
  // A current object held elsewhere stays where it is: keep a copy to put back.
  if (saved == nullptr && session.TransactObject() != nullptr) saved = session.TransactObject()->Copy();
  try {
    TActionCreateNewObject create;
    create.SetTypeID(element_class.IDT);
    RunAction(create);
    TActionSetAtomValue link;
    link.SetValue(OneStep(back.IDA, relation));
    link.SetData(owner.RawData(), owner.RawSize());
    RunAction(link);
    if (loop_attr != nullptr) {
      TActionSetAtomValue date;
      date.SetValue(OneStep(loop_attr->IDA, loop_element));
      const std::unique_ptr<TAtomDate> atom = TAtomDate::CreateFrom(day);
      date.SetData(atom->RawData(), atom->RawSize());
      RunAction(date);
    }
  } catch (...) {
    session.SetTransactObject(std::move(saved));
    throw;
  }
  session.SetTransactObject(std::move(saved));
}

}  // namespace

void TInFunc_DateLoop::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillInDecl(decl, StaticClass(), "цикл по дате", "Date Loop ", "", 11, kShapesSingleSimple);
  auto add = [&](const char* name, const char* hint) { WithOpts(decl.Params.AddParam(name, hint), {1, 3}); };
  add("Первая Дата", "Первая Дата");
  add("Песледняя Дата", "Песледняя Дата");
  for (const char* step : {"шаг_лет", "шаг_месяцев", "шаг_дней", "шаг_часов", "шаг_минут", "шаг_секунд"})
    add(step, step);
  add("UID атрибута ссылки (список)",
      "уникальный идентификатор атрибута, который будет заполнятся значениями в соответствии с циклом");
  add("Номер реляции ссылки", "Если целевой атрибут не массив, то нет необходимости указывать");
  add("UID атрибута цикла",
      "уникальный идентификатор атрибута в подмножестве, который будет заполнен значением переменной цикла");
  add("Элемент атрибута цикла", "");
}

TType* TInFunc_DateLoop::ParamType(int32_t param_index) const {
  switch (param_index) {
    case 1:
    case 2:
      return AType();
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return TypeByIDOrNil(kIDTYears + param_index - 3);
    case 9:
    case 11:
      return TypeByIDOrNil(kIDTAttribute);
    case 10:
    case 12:
      return TypeByIDOrNil(kIDTNumber);
    default:
      RaiseCaseError("Param");
  }
}

void TInFunc_DateLoop::CalcFull(TFullInExec& exec) {
  // The loop computes no value of its own: the attribute keeps the one it has.
  KeepOldValue(exec);
  std::vector<std::unique_ptr<TCustomVal>> p(13);
  for (int32_t i = 1; i <= 12; ++i) p[static_cast<size_t>(i)] = ReadParamExec(exec, i);
  const TAtomValue* first = GivenAtom(p[1].get());
  const TAtomValue* last = GivenAtom(p[2].get());
  Extended steps[kStepCount];
  for (int32_t i = 0; i < kStepCount; ++i) {
    const TAtomValue* step = GivenAtom(p[static_cast<size_t>(i + 3)].get());
    steps[i] = step == nullptr ? 0 : step->AsFloat();
  }
  const int32_t relation = WholeOf(GivenAtom(p[10].get()));
  const int32_t loop_element = WholeOf(GivenAtom(p[12].get()));
  TAttr* list_attr = AttrOfUID(WholeOf(GivenAtom(p[9].get())));
  TAttr* loop_attr = AttrOfUID(WholeOf(GivenAtom(p[11].get())));

  const TSysLog& log = IncomingTimeFunctionalsLog();
  if (list_attr == nullptr || !list_attr->IsMulti()) return log.Write(kNotList);
  if (list_attr->AType == nullptr || !list_attr->AType->IsClass()) return log.Write(kNotClass);
  // A list without the reference back to its owner could take no object of the loop.
  if (list_attr->PairedAttr == nullptr) return log.Write(kNotList);
  if (loop_attr != nullptr && (loop_attr->AType == nullptr || !loop_attr->AType->ISA(AType())))
    return log.Write(kLoopType);
  // A replayed journal brings the objects itself.
  if (QXGlobalInfo().Replaying.load() != 0) return;
  TStructVal* obj = exec.Obj();
  if (obj == nullptr) return;

  for (const std::unique_ptr<TAtomDataAddr>& listed : ListedObjects(*obj, *list_attr)) {
    TActionDObjDelete deletion;
    deletion.SetAddress(CloneDataAddr(listed.get()));
    RunAction(deletion);
  }

  if (first == nullptr || last == nullptr) return;
  TType* element_class = list_attr->ValueType();
  if (element_class == nullptr) return;
  int64_t event = te::DayAndSecondsToEventSeconds(DayOf(first), 0);
  const int64_t end = te::DayAndSecondsToEventSeconds(DayOf(last), 0);
  if (event == 0 || end == 0) return;
  TSessionContext* session = ThreadContext();
  if (session == nullptr) RaiseError("not assigned(ThreadContext)");
  const std::unique_ptr<TAtomDataAddr> owner = AddressOf(*obj);
  while (event < end) {
    te::TEventRec next = te::SecondsToEvent(event);
    for (int32_t i = 0; i < kStepCount; ++i) {
      int status = 0;
      te::TEventRec moved;
      te::ShiftEventFrac(next, static_cast<te::Etn>(te::etnYear + i), false, moved, status, steps[i]);
      next = moved;
    }
    const int64_t following = te::EventToSeconds(next);
    if (following == event) return log.Write(kZeroStep);
    // A step back would walk away from the last date without end.
    if (following < event) return log.Write(kBackStep);
    MakeStepObject(*session, *element_class, *list_attr->PairedAttr, relation, *owner, loop_attr, loop_element,
                   te::EventSecondsToDayNumber(event));
    event = following;
  }
}

}  // namespace qx
