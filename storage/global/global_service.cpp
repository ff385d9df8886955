/*
 * Creates and replaces the process's one object service, personal or enterprise, and shows its
 * live figures as a tree of named values under the global traced values. CreateObjectService
 * installs the service and then adds the traced group; FreeObjectService takes them away in the
 * opposite order. On each Refresh the group copies the session counts, discards the subtree of the
 * previous refresh and builds a new one from whichever engine is open. The statistics builders
 * only read engine state, taking a lock where they walk a list or chain that other threads change.
 */
#include "storage/global/global_service.h"

#include "foundation/files/file_utils.h"
#include "foundation/registry/global_info.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/personal/personal_service.h"

namespace qx {

namespace {

// The group this unit put into the global group; owned there.
TServiceTracedValues* g_traced = nullptr;

// Finds the group by pointer, not by name, and may be called when nothing was added.
void RemoveTraced() {
  if (g_traced == nullptr) return;
  TTracedValueGroup& root = GlobalTracedValues();
  for (int i = 1; i <= root.Count(); ++i)
    if (root.Item(i) == g_traced) {
      root.Remove(g_traced);
      break;
    }
  // Cleared even when the loop found no match, so a later call returns at once and no stale
  // pointer is compared.
  g_traced = nullptr;
}

int32_t Megabytes(const std::unique_ptr<TCounter>& counter) {
  // The unsigned cast keeps byte counts above 2 GiB positive: 3 GiB held in 32 signed bits is
  // -1073741824, which reads as 3221225472 and gives 3072.
  return counter == nullptr ? 0 : static_cast<int32_t>(static_cast<uint32_t>(counter->Value()) / 1048576u);
}

// A counter may not exist yet: the write manager, for one, makes its counters only in Start, so
// null shows as 0.
int32_t ValueOf(const std::unique_ptr<TCounter>& counter) { return counter == nullptr ? 0 : counter->Value(); }

// Divides in 64 bits before narrowing, so the result fits up to 2 TiB; a partial kilobyte is
// dropped, 1535 bytes giving 1.
int32_t Kilobytes(int64_t bytes) { return static_cast<int32_t>(bytes / 1024); }

// The caller takes over the returned group. Until the release at the end a unique_ptr holds it,
// and each subgroup is added to it before being filled, so an exception midway does not strand the
// tree.
TTracedValueGroup* PersonalStatistics(personal::TPersonalObjectService& service) {
  auto group = std::make_unique<TTracedValueGroup>("Personal Service");
  personal::TSimpleService& engine = service.Engine();
  if (personal::TDATAdvCache* cache = engine.Cache(); cache != nullptr) {
    auto* sub = new TTracedValueGroup("Cache");
    group->Add(sub);
    sub->AddInteger("Количество использований", cache->UseCounter);
    sub->AddInteger("Закешировано объектов", cache->Count());
    sub->AddInteger("Память под объекты (Кб)", Kilobytes(cache->Size()));
    sub->AddInteger("Память под DAT (Кб)", Kilobytes(cache->IndexMemory()));
  }
  if (personal::TCustomDataStore* store = engine.DataStore(); store != nullptr) {
    auto* sub = new TTracedValueGroup("Хранилище данных");
    group->Add(sub);
    sub->AddInteger("Записано объектов", store->WriteCount);
    sub->AddInteger("Записано (Кб)", Kilobytes(store->WrittenBytes));
    sub->AddInteger("NextObjIDO", static_cast<int32_t>(store->NextObjIDO));
    sub->AddInteger("NextListIDO", static_cast<int32_t>(store->NextListIDO));
    sub->AddInteger("DBState", static_cast<int32_t>(store->DBState));
  }
  if (personal::TUnitaryTransactStore* journal = engine.Journal(); journal != nullptr) {
    auto* sub = new TTracedValueGroup("Транзакции");
    group->Add(sub);
    sub->AddInteger("Записано штук", journal->WriteCount);
    sub->AddInteger("Записано (Кб)", Kilobytes(journal->WrittenBytes));
    sub->AddInteger("ID последней записи", journal->LastWrittenID);
  }
  // Held to the end of the function, because both the session list and the sessions' fields are
  // read below.
  TLockGuard guard(engine.StateLock());
  int index = 0;
  for (personal::TState* state : engine.States()) {
    // The index runs over all sessions, whatever their class, so two sessions of one class still
    // get different names.
    auto* sub = new TTracedValueGroup(std::string(state->ClassName()) + std::to_string(index++));
    group->Add(sub);
    sub->AddInteger("NextObjIDO", static_cast<int32_t>(state->NextObjIDO()));
    sub->AddInteger("State.NextListIDO", static_cast<int32_t>(state->NextListIDO()));
    sub->AddInteger("State.DBVersion", static_cast<int32_t>(state->DBVersion));
    sub->AddInteger("UseCount", state->UseCount);
  }
  return group.release();
}

}  // namespace

// Lists the SIDs from base to last in version order, going round the ring. With 4 slots, base 3
// and last 2 the result is 3, 4, 1, 2. last must lie in 1..slot_count, otherwise the loop never
// meets it.
std::vector<uint16_t> LiveStateSlots(uint16_t base, uint16_t last, uint16_t slot_count) {
  std::vector<uint16_t> sids{base};
  // Without this return the loop would go round the whole ring and list the base twice.
  if (base == last) return sids;
  for (uint16_t sid = base >= slot_count ? 1 : base + 1; sid != last; sid = sid >= slot_count ? 1 : sid + 1)
    sids.push_back(sid);
  sids.push_back(last);
  return sids;
}

// The version figures come from the caller's copy and agree with each other; cache, writer and
// cell figures are read live from control, whose parts must exist. The caller takes over the
// result.
TTracedValueGroup* EnterpriseStatistics(const enterprise::TStateTableStatistic& states,
                                        enterprise::TServiceControl& control) {
  auto group = std::make_unique<TTracedValueGroup>("Enterprise Service");
  group->AddInteger("Count", states.Count);
  group->AddInteger("Base", states.Base);
  group->AddInteger("Last", states.Last);
  group->AddInteger("Transact", states.Transact);
  group->AddInteger("TransactWaitedCnt", states.TransactWaitedCnt);
  group->AddInteger("AbsorpWaited", states.Absorbing ? 1 : 0);

  enterprise::TCache& cache = *control.Cache;
  auto* cache_group = new TTracedValueGroup("Cache");
  group->Add(cache_group);
  cache_group->AddInteger("Всего выделено памяти (Мб)", Megabytes(cache.TotalAllocated));
  cache_group->AddInteger("Свободная статическая память (Мб)", Megabytes(cache.StaticFree));
  cache_group->AddInteger("Занятая статическая память (Мб)", Megabytes(cache.StaticUsed));
  cache_group->AddInteger("Занятая динамическая память (Мб)", Megabytes(cache.DynamicUsed));
  cache_group->AddInteger("Количество отказов запросов стат памяти ", ValueOf(cache.Refusals));
  cache_group->AddInteger("Количество блоков свободной памяти", ValueOf(cache.FreeBlocks));
  cache_group->AddInteger("Количество блоков занятой памяти", ValueOf(cache.UsedBlocks));
  cache_group->AddInteger("Общее количество блоков", ValueOf(cache.TotalBlocks));

  enterprise::TWriteManager& writer = *control.WriteManager;
  auto* writer_group = new TTracedValueGroup("Write Manager");
  group->Add(writer_group);
  writer_group->AddInteger("Write Operation Count", ValueOf(writer.WriteCount));
  writer_group->AddInteger("Writed Total Size", ValueOf(writer.WritedSize));

  enterprise::TControlAccessTable& cells = *control.CellTable;
  auto* cell_group = new TTracedValueGroup("Таблица ячеек");
  group->Add(cell_group);
  cell_group->AddInteger("Общее количество", ValueOf(cells.HeapCells));
  {
    // The chains change under the cell-table lock on the writer thread too.
    enterprise::TRankedGuard cell_guard(cells.CellLock());
    cell_group->AddInteger("Статические Ячейки.Свободные", cells.FreeChain ? cells.FreeChain->Count : 0);
    cell_group->AddInteger("Статические Ячейки.Объекты на вытеснение",
                           cells.UnusedObjects ? cells.UnusedObjects->Count : 0);
    cell_group->AddInteger("Статические Ячейки.Ячейки на вытеснение", cells.UnusedCells ? cells.UnusedCells->Count : 0);
  }

  // Entry 0 is unused, so 5 entries mean 4 slots; the empty case is split off because size() - 1
  // would wrap.
  const uint16_t slot_count = static_cast<uint16_t>(states.Slots.empty() ? 0 : states.Slots.size() - 1);
  // Base and Last are 0 until the table has started, and a last of 0 would keep LiveStateSlots
  // looping forever.
  if (slot_count > 0 && states.Base >= 1 && states.Last >= 1)
    for (uint16_t sid : LiveStateSlots(states.Base, states.Last, slot_count)) {
      const enterprise::TStateRec& rec = states.Slots[sid];
      auto* slot = new TTracedValueGroup("State " + std::to_string(sid));
      group->Add(slot);
      slot->AddInteger("DBVer", static_cast<int32_t>(rec.DBVer));
      slot->AddInteger("First", static_cast<int32_t>(rec.First));
      slot->AddInteger("StCount", rec.StCount);
      slot->AddInteger("LastObjIDO", static_cast<int32_t>(rec.LastObjIDO));
      slot->AddInteger("LastListIDO", static_cast<int32_t>(rec.LastListIDO));
    }
  return group.release();
}

TServiceTracedValues::TServiceTracedValues() : TTracedValueGroup("Сервис данных") {
  Total = AddInteger("Всего открытых состояний", 0);
  Reads = AddInteger("Состояний чтения", 0);
  Writes = AddInteger("Состояний записи", 0);
  Temps = AddInteger("Состояний временных", 0);
  LiveAccesses = AddInteger("Ячеек доступа актуальных", 0);
  Accesses = AddInteger("Обращений к ячейкам", 0);
}

void TServiceTracedValues::Refresh() {
  TTracedValueGroup::Refresh();
  TCustomObjService* service = ObjService();
  if (service != nullptr) {
    Reads->Value = service->ReadCount.load();
    Writes->Value = service->WriteCount.load();
    Temps->Value = service->TempCount.load();
    // Summed from the values just stored instead of reading the atomics again, so the total
    // matches the rows shown even while sessions open and close.
    Total->Value = Reads->Value + Writes->Value + Temps->Value;
  }
  LiveAccesses->Value = LiveAccessCount();
  Accesses->Value = TotalAccessCount();
  // The old subtree must go first, or every refresh would add another; the null also stands when
  // no engine is open below.
  if (ServiceGroup != nullptr) {
    Remove(ServiceGroup);
    ServiceGroup = nullptr;
  }
  // dynamic_cast of a null service yields null, so without a service both branches are skipped.
  if (auto* enterprise_service = dynamic_cast<enterprise::TEnterpriseObjectService*>(service);
      enterprise_service != nullptr && enterprise_service->IsOpen()) {
    enterprise::TServiceControl& control = enterprise_service->Control();
    ServiceGroup = EnterpriseStatistics(control.StateTable->Statistic(), control);
  } else if (auto* personal_service = dynamic_cast<personal::TPersonalObjectService*>(service);
             personal_service != nullptr && personal_service->Engine().IsOpen()) {
    ServiceGroup = PersonalStatistics(*personal_service);
  }
  if (ServiceGroup != nullptr) Add(ServiceGroup);
}

// Frees the previous service first, so g_traced never loses track of a group still in the global
// one.
void CreateObjectService() {
  FreeObjectService();
  std::unique_ptr<TCustomObjService> service;
  if (QXGlobalInfo().Personal())
    service = std::make_unique<personal::TPersonalObjectService>();
  else
    service = std::make_unique<enterprise::TEnterpriseObjectService>();
  // Set before the service is published through SetObjService.
  service->BackUpPath = PathCombine(GetStartupDir(), "BackUp");
  SetObjService(std::move(service));
  g_traced = new TServiceTracedValues();
  GlobalTracedValues().Add(g_traced);
}

// The traced group leaves before the service, since its Refresh reads the engine. Calling this
// with no service installed is allowed, as CreateObjectService does on first use.
void FreeObjectService() {
  RemoveTraced();
  SetObjService(nullptr);
}

}  // namespace qx
