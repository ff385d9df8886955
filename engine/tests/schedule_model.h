// A schedule for the date loop's tests and benchmark: a schedule object's first and last dates feed
// the loop of its attribute "Цикл", whose other parameters are constants the test sets; the loop
// makes day objects, each referring back to its schedule and holding its date. The schedule's list
// of days follows the days' references to it (a list of values fed over the reference's trigger),
// and a deleted day lets go of its schedule, so it leaves the list.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/functionals/source_funcs.h"
#include "engine/incoming/list_in_funcs.h"
#include "engine/incoming/time_in_funcs.h"
#include "engine/tests/engine_model.h"
#include "model/atoms/atoms_time.h"
#include "model/transactions/actions.h"

namespace qx::test {

class TScheduleModel {
public:
  static constexpr int16_t kDayExactness = 3;
  // Break the relation: a deleted day's reference to its schedule is cleared.
  static constexpr uint8_t kDelTriggerBreak = 4;

  // Adds the object attribute (IDA 3) to the root first when it has none, so that both classes
  // inherit it.
  explicit TScheduleModel(TEngineModel& model) : model_(model) {
    TType* root = model.Root();
    object_ = root->ObjectAttr();
    if (object_ == nullptr) object_ = TEngineModel::AddAttr(root, "Объект", root, PhysicOutside);
    Day = model.AddType("День графика", tkcClass, root);
    Schedule = model.AddType("График", tkcClass, root);
    DaySchedule = TEngineModel::AddAttr(Day, "График", Schedule, PhysicOutside);
    DaySchedule->DelTrigger = kDelTriggerBreak;
    DayDate = Registered(DateAttr(Day, "Дата"));
    DayNumber = Registered(TEngineModel::AddAttr(Day, "Номер", model.Std(kIDTNumber)));
    First = DateAttr(Schedule, "Начало");
    Last = DateAttr(Schedule, "Конец");
    Days = Registered(TEngineModel::AddAttr(Schedule, "Дни", Day, PhysicMulti2Outside));
    Days->PairedAttr = DaySchedule;
    DaySchedule->PairedAttr = Days;
    Loop = DateAttr(Schedule, "Цикл");
    Loop->SetCalcFunc(TFunctional::Create(TInFunc_DateLoop::StaticClass(), Loop, 2));
    FeedFromAttr(1, First);
    FeedFromAttr(2, Last);
    FollowReferences();
  }

  // Parameter param of the loop becomes the constant text (a new constant socket the first time).
  void SetConstant(int32_t param, const std::string& text) {
    TAtomConstSourceFunc*& constant = constants_[param];
    if (constant == nullptr) {
      TSocket* socket = TEngineModel::AddSocket(Loop, {.Kind = skConstant, .Vector = svIn});
      socket->Code1 = param;
      socket->Code2 = 2;
      std::unique_ptr<TFunctional> made = TFunctional::Create(TAtomConstSourceFunc::StaticClass(), Loop, 0);
      constant = static_cast<TAtomConstSourceFunc*>(made.get());
      socket->SetSrcFunc(std::move(made));
    }
    constant->GetProperty(1)->SetText(text);
  }
  // The text of a date as the atoms write it ("1.1.2006").
  static std::string DateText(const std::string& text) {
    auto date = TAtomDate::CreateFrom(0);
    date->SetText(text);
    return date->GetText();
  }
  // An action setting the date attribute of the object; "" clears it.
  static std::unique_ptr<TActionSetAtomValue2> SetDateAction(TIDO ido, const TAttr& attr, const std::string& text) {
    auto action = std::make_unique<TActionSetAtomValue2>();
    action->SetObject(TAtomDataAddr::CreateFor(ido));
    auto path = std::make_unique<TAtomPath>();
    path->AddStepOf(static_cast<uint32_t>(attr.IDA), 0);
    action->SetValue(std::move(path));
    if (!text.empty()) {
      auto date = TAtomDate::CreateFrom(0);
      date->SetText(text);
      action->SetData(date->DataPointer(), date->DataSize());
    }
    return action;
  }

  // The usual loop: a step of one day (no years, months, hours …), the days' list and their date.
  void DailyLoop() {
    for (int32_t param = 3; param <= 8; ++param) SetConstant(param, param == 5 ? "1" : "0");
    SetConstant(9, std::to_string(Days->UID));
    SetConstant(11, std::to_string(DayDate->UID));
  }

  TType* Day = nullptr;
  TType* Schedule = nullptr;
  TAttr* DaySchedule = nullptr;
  TAttr* DayDate = nullptr;
  TAttr* DayNumber = nullptr;
  TAttr* First = nullptr;
  TAttr* Last = nullptr;
  TAttr* Days = nullptr;
  TAttr* Loop = nullptr;

private:
  // A date attribute exact to the day, as the standard type "Дата" is.
  TAttr* DateAttr(TType* type, const std::string& name) {
    TAttr* attr = TEngineModel::AddAttr(type, name, model_.Std(kIDTDate));
    attr->Exactness = kDayExactness;
    return attr;
  }
  TAttr* Registered(TAttr* attr) {
    model_.Decl().RegisterEntity(attr);
    return attr;
  }
  // A change of the schedule's attribute reaches the loop's parameter.
  void FeedFromAttr(int32_t param, TAttr* source) {
    TSocket* in = TEngineModel::AddSocket(Loop, {.Kind = skMain, .Vector = svIn});
    in->Code1 = param;
    in->Code2 = 2;
    TSocket* out = TEngineModel::AddMain(source);
    out->SetS = in;
    out->SetA = Loop;
    in->GetS = out;
    in->GetA = source;
  }
  // The list of days holds the object attribute of every day that refers to the schedule: read
  // over the list itself, changed over each day's reference.
  void FollowReferences() {
    Days->SetCalcFunc(TFunctional::Create(TInFunc_ListOfValues::StaticClass(), Days, 2));
    TSocket* own = TEngineModel::AddMain(object_);
    TSocket* link = TEngineModel::AddSocket(Days, {.Kind = skTrpGet, .Vector = svIn});
    link->GetS = own;
    link->GetA = object_;
    TSocket* in = TEngineModel::AddSocket(Days, {.Kind = skMain, .Vector = svIn});
    in->Code1 = 1;
    in->Code2 = 2;
    in->GetS = link;
    in->GetA = Days;
    TSocket* trigger = TEngineModel::AddSocket(DaySchedule, {.Kind = skTrpSet, .OnUnset = true, .OnReset = true});
    trigger->SetS = in;
    trigger->SetA = Days;
    trigger->GetS = own;
    trigger->GetA = object_;
  }

  TEngineModel& model_;
  TAttr* object_ = nullptr;
  std::map<int32_t, TAtomConstSourceFunc*> constants_;
};

}  // namespace qx::test
