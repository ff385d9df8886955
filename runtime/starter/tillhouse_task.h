// The data-version task of the solution "{2FE918CC-6466-4435-A0F5-A45F4434E49C}": 41 steps that fill
// fixed lists, prepare the users and recalculate attributes of that solution's model, whose types and
// attributes the steps name by number. Each kind of work is a method of its own, so that the order
// and the conditions of the steps can be followed without the solution's model.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "runtime/starter/dv_tasks.h"

namespace qx {

struct TNumberedName {
  int32_t Number;
  const char* Name;
};

class TTillhouseTaskDVAlt : public TTaskDVAlt {
public:
  TTillhouseTaskDVAlt();
  std::string GetTaskUID() const override { return "{2FE918CC-6466-4435-A0F5-A45F4434E49C}"; }

  // Inside the step's modify block: for each (number, name), the first object of the type whose
  // number attribute holds the number, created with it when there is none, gets the name in its
  // name attribute (5 in the solution's lists) when that differs. A type or attribute missing from
  // the model raises.
  virtual void FillNumberedList(int32_t idt, int32_t number_attr, int32_t name_attr,
                                std::span<const TNumberedName> names);
  // Inside the step's modify block: "designer" and "admin" get the configured password (when they
  // have none) and the solution's first user flag; every other user the first and second flags; a
  // user "administrator" is made with the second and third flags; its password is
  // users\administratorpassword (empty by default, which the log warns of). One that exists is taken
  // for the one an earlier run made: it only gets those two flags. Flags the model lacks are left
  // out, and a flag already set is not written again, so a second run writes nothing. An action the
  // engine refuses fails the step.
  virtual void PrepareUsers();
  // Inside the step's modify block: element 38 of the root's settings object refers to the list
  // object numbered 38, and the one numbered 13 gets its flag. Either object missing, or an action
  // refused, fails the step (its block rolled back).
  virtual void LinkPointer38();
  // Recalculates (list_attr, attr) pairs with a flag of one attribute in the declaration set for the
  // duration (restored also on failure).
  virtual void RecalcWithFlag(int32_t flag_idt, int32_t flag_ida, std::span<const std::pair<int32_t, int32_t>> pairs);
};

// The unit "TillhouseTaskDVAlt": its log channel and the task.
void TillhouseTaskDVAltInitialize();
void TillhouseTaskDVAltFinalize();

}  // namespace qx
