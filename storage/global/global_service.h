// The one object service of the process: which implementation it is (the personal one when
// object_service\Personal is set, else the enterprise one), and its statistics, the traced-value
// group "Сервис данных" in the global group, whose refresh rebuilds a detailed sub-tree of the
// service's engine.
//
// The data start calls CreateObjectService, then Open, re-executes the journal while IsReexecution
// holds (FinishReexecution, Close and Open after it) and switches the optimizer on; stopping the
// data layer calls Close and FreeObjectService.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/counters.h"
#include "storage/enterprise/state_table.h"
#include "storage/obj_service.h"

namespace qx {

// Frees the service held, makes the configured one (BackUpPath: the start-up folder's "BackUp") and
// puts its statistics group "Сервис данных" into the global group in place of an earlier one.
void CreateObjectService();
// Frees the service and takes its statistics group out of the global group.
void FreeObjectService();

class TServiceTracedValues : public TTracedValueGroup {
public:
  TServiceTracedValues();

  // The counts of the global service's sessions and accesses, and a new service sub-group in place
  // of the old one ("Enterprise Service" or "Personal Service"; none while the service is closed).
  void Refresh() override;

  TIntegerTracedValue* Total;
  TIntegerTracedValue* Reads;
  TIntegerTracedValue* Writes;
  TIntegerTracedValue* Temps;
  TIntegerTracedValue* LiveAccesses;
  TIntegerTracedValue* Accesses;
  TTracedValueGroup* ServiceGroup = nullptr;  // owned by this group
};

// The SIDs whose slots lie in the live window of the state table: Base and Last, and those between
// them in ring order (with a wrapped ring the slots above Base and those below Last).
std::vector<uint16_t> LiveStateSlots(uint16_t base, uint16_t last, uint16_t slot_count);

// The sub-group "Enterprise Service" of a statistics copy of the state table.
TTracedValueGroup* EnterpriseStatistics(const enterprise::TStateTableStatistic& states, enterprise::TServiceControl& control);

}  // namespace qx
