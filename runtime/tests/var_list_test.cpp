// Scenario variables: slots, flushing, receiving with the after-batch announcement, the saved form,
// lookups, a client and a server list on the in-process core transport, and damaged batches.
#include "runtime/records/var_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/test_support.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "platform/byte_order.h"
#include "runtime/tests/app_routing.h"
#include "runtime/tests/memory_transport.h"
#include "runtime/tests/records_support.h"

namespace qx {
namespace {

// The addresses a list announced, as VarIDs.
class TAnnouncements : public TObject {
public:
  // Copies the number out at once and keeps no pointer, so later checks don't depend on how long
  // the announced address lives after the signal. The vector grows in signal order, which lets a
  // test compare the order of announcements as well as their content.
  void Heard(TObject*, intptr_t param) { VarIDs.push_back(reinterpret_cast<TOMVarAddr*>(param)->VarID); }
  void Listen(TSCVarList& list) { list.OnChanged().Connect(SignalMethod<&TAnnouncements::Heard>(this)); }
  std::vector<int32_t> VarIDs;
};

// Reads the cell's data as consecutive little-endian 32-bit numbers, the same layout that field 1
// of a batch uses for its slot list. The bytes 01 00 00 00 03 00 00 00 give {1, 3}. A tail shorter
// than four bytes is ignored: 10 bytes also give two numbers.
std::vector<int32_t> Int32s(const PCell cell) {
  std::vector<int32_t> values;
  for (int32_t at = 0; at + 4 <= CellDataSize(cell); at += 4)
    values.push_back(static_cast<int32_t>(GetLE32(CellData(cell) + at)));
  return values;
}

// A model with variables, and a client and a server list joined in memory as "ClGlobalVars" and
// "SrvGlobalVars".
class VarListTest : public ::testing::Test {
protected:
  void SetUp() override {
    OMGlobalInitialize();
    TMemoryTransport::Join(client_transport_, server_transport_);
    // The names are crossed: what one list calls its own name is the other's remote name. A batch
    // flushed by one side is therefore addressed to the handler of the other, and a mismatch here
    // would leave it without a receiver.
    Bind(client_, client_transport_, "ClGlobalVars", "SrvGlobalVars");
    Bind(server_, server_transport_, "SrvGlobalVars", "ClGlobalVars");
  }
  // GoogleTest calls this before it destroys the fixture's members, so the lists and transports
  // below still exist while the global model is finalized and are destroyed after it.
  void TearDown() override { OMGlobalFinalize(); }

  static void Bind(TSCVarList& list, TCustomTransport& transport, const char* own, const char* remote) {
    list.Maker().SetTransport(&transport);
    list.Maker().SetOwnName(own);
    list.Maker().RemoteName = remote;
  }
  // A committed variable of the model; its VarID is its place in the facade's table.
  template <class T>
  T* Var(const std::string& name, int32_t type_id = test::kNumberType, uint8_t physics = PhysicSingle) {
    // Name, type and physics are set before Commit, and callers read Key only from the committed
    // variable, because AddrOf builds the address from it.
    auto* var = new T;
    var->SetName(name);
    var->SetVarType(OMGlobal()->TypeByID(type_id));
    var->SetValPhys(physics);
    var->Commit();
    return var;
  }
  // Makes a new address object on each call. Lookups in these tests pass such fresh objects and
  // still find the slot, so a list has to match by the variable and not by pointer.
  static std::unique_ptr<TOMVarAddr> AddrOf(TOMCustomVar* var) { return TOMVarAddr::CreateFor(var->Key); }
  // Adds a variable of each name to the client's list; their slots are 0, 1, ...
  std::vector<TOMGlobalVar*> AddGlobals(std::initializer_list<const char*> names) {
    std::vector<TOMGlobalVar*> vars;
    for (const char* name : names) {
      vars.push_back(Var<TOMGlobalVar>(name));
      // Slots follow the order of the names only because the list starts empty; with a freed slot
      // in it, the first name would land in the gap. Tests that check what a later change sends
      // flush once after this, so that the additions themselves are no longer pending.
      client_.Add(AddrOf(vars.back()));
    }
    return vars;
  }
  // A flush only posts its batch. Nothing changes on the server list until this runs its message
  // loop, so it belongs between a client flush and any check of the server. Errors raised while a
  // batch is handled end up in the transport's LoopErrors and don't reach the caller.
  void ToServer() { server_transport_.ProcessMessages(); }

  test::TValueClassesScope classes_;
  test::TStandardModelScope model_;
  // The transports are declared before the lists that point at them. Members are destroyed in
  // reverse order, so each list goes while its transport still exists; keep this order when adding
  // members.
  TMemoryTransport client_transport_{nullptr};
  TMemoryTransport server_transport_{nullptr};
  TSCVarList client_{nullptr};
  TSCVarList server_{nullptr};
};

TEST_F(VarListTest, AFreedSlotIsTakenByTheNextAdd) {
  std::vector<TOMGlobalVar*> vars = AddGlobals({"a", "b", "c"});
  client_.Remove(AddrOf(vars[1]).get());
  // Removal leaves a hole and doesn't shift the later slots, since a slot number is what both
  // sides use to name a variable. Count covers the hole too: a, b, c becomes a, empty, c with
  // Count 3, and adding d gives a, d, c, still 3.
  EXPECT_EQ(client_.AddrAt(1), nullptr);
  EXPECT_EQ(client_.Count(), 3);
  TOMGlobalVar* d = Var<TOMGlobalVar>("d");
  client_.Add(AddrOf(d));
  EXPECT_EQ(client_.IndexOf(AddrOf(d).get()), 1);
  EXPECT_EQ(client_.Count(), 3);
  EXPECT_EQ(client_.IndexOf(nullptr), -1);
  // Slot 1 is occupied again, but by d. An address of b must fail here and not reach the new
  // holder of its former slot.
  ExpectQX([&] { client_.Remove(AddrOf(vars[1]).get()); }, "Индекс выходит за пределы массива");
  ExpectQX([&] { client_.GetValue(AddrOf(vars[1]).get()); }, "Индекс выходит за пределы массива");
}

TEST_F(VarListTest, FlushSendsTheChangedSlotsInTheOrderOfTheirLatestChange) {
  std::vector<TOMGlobalVar*> vars = AddGlobals({"v0", "v1", "v2", "v3"});
  client_.Flush();
  ToServer();
  // Slot 3 is changed twice. The second change moves it behind slot 1 instead of listing it again,
  // so the marks 3, 1, 3 end as {1, 3}. Its value is 30, from slot * 10.
  for (int slot : {3, 1, 3}) {
    SetValFloat(client_.GetValue(client_.AddrAt(slot))->GetValue(), slot * 10);
    client_.SetChanged(client_.AddrAt(slot));
  }
  EXPECT_EQ(client_.ChangedSlots(), (std::vector<int32_t>{1, 3}));
  const int sent = client_transport_.SentCount;
  client_.Flush();
  EXPECT_EQ(client_transport_.SentCount, sent + 1);  // one batch
  ToServer();
  // Field 1 of the receiver's record holds the slot list of the batch just handled, in the
  // sender's order.
  EXPECT_EQ(Int32s(server_.Maker().GetCell(1)), (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(client_.ChangedSlots().empty());
  EXPECT_EQ(ValFloat(server_.GetValue(server_.AddrAt(3))->GetValue()), 30);

  // Nothing changed since: nothing is sent.
  client_.Flush();
  // A list that never had a change must not send an empty batch either. It shares the client's
  // transport, so one SentCount covers both flushes.
  TSCVarList quiet(nullptr);
  Bind(quiet, client_transport_, "Другой", "Пусто");
  quiet.Flush();
  EXPECT_EQ(client_transport_.SentCount, sent + 1);

  // A slot marked by number that was never filled is listed but carries no value.
  client_.MarkChanged(40);
  client_.Flush();
  ToServer();
  EXPECT_EQ(Int32s(server_.Maker().GetCell(1)), std::vector<int32_t>{40});
  EXPECT_TRUE(server_transport_.LoopErrors.empty());
}

TEST_F(VarListTest, OnlyTheSlotsOfFieldOneAreAnnouncedInTheirOrder) {
  std::vector<TOMGlobalVar*> vars = AddGlobals({"v0", "v1", "v2", "v3", "v4"});
  client_.Flush();
  ToServer();
  TAnnouncements heard;
  heard.Listen(server_);
  client_.Remove(AddrOf(vars[2]).get());
  SetValFloat(client_.GetValue(client_.AddrAt(4))->GetValue(), 4);
  client_.SetChanged(client_.AddrAt(4));
  client_.Flush();
  ToServer();
  // The batch carries two changes: slot 2 is freed and slot 4 gets a value. Field 1 names only
  // slot 4, so a listener hears about v4 alone and has to look at the slot itself to notice that
  // v2 is gone.
  EXPECT_EQ(heard.VarIDs, std::vector<int32_t>{vars[4]->Key});
  EXPECT_EQ(server_.AddrAt(2), nullptr);  // freed all the same
  EXPECT_EQ(ValFloat(server_.GetValue(server_.AddrAt(4))->GetValue()), 4);
}

// Both halves of a local start on the in-process core transport: a flush is posted to the
// application window and reaches the other list from the message loop.
TEST_F(VarListTest, ClientAndServerListsCarryValuesBothWaysOnTheInProcessTransport) {
  test::TLocalStart local;
  TClientCoreTransport& core = local.Core;
  TSCVarList client(nullptr), server(nullptr);
  // Both lists sit on one transport here, so the handler names alone decide which of them a batch
  // reaches.
  Bind(client, core, "ClGlobalVars", "SrvGlobalVars");
  Bind(server, core, "SrvGlobalVars", "ClGlobalVars");

  TOMGlobalVar* number = Var<TOMGlobalVar>("Сумма", test::kNumberType);
  TOMGlobalVar* text = Var<TOMGlobalVar>("Имя", test::kStringType, PhysicOutside);
  TOMGlobalVar* date = Var<TOMGlobalVar>("Дата", test::kDateType);
  for (TOMGlobalVar* var : {number, text, date}) client.Add(AddrOf(var));
  SetValFloat(client.GetValue(AddrOf(number).get())->GetValue(), 1234.5L);
  SetValString(client.GetValue(AddrOf(text).get())->GetValue(), "Иванов");
  SetValDate(client.GetValue(AddrOf(date).get())->GetValue(), 738000);
  for (TOMGlobalVar* var : {number, text, date}) client.SetChanged(AddrOf(var).get());
  TAnnouncements server_heard;
  server_heard.Listen(server);
  client.Flush();
  // Three changed variables travel as one posted message. No call is running, so the core
  // transport posts it to the application window and counts it; the count drops when the loop
  // takes the message.
  EXPECT_EQ(core.PostedCount(), 1);
  Application->ProcessMessages();
  EXPECT_EQ(core.PostedCount(), 0);  // delivered, and nothing posted back
  EXPECT_EQ(server_heard.VarIDs, (std::vector<int32_t>{number->Key, text->Key, date->Key}));
  EXPECT_EQ(ValFloat(server.GetValue(AddrOf(number).get())->GetValue()), 1234.5L);
  EXPECT_EQ(ValString(server.GetValue(AddrOf(text).get())->GetValue()), "Иванов");
  EXPECT_EQ(ValDate(server.GetValue(AddrOf(date).get())->GetValue()), 738000u);
  EXPECT_EQ(server.GetValue(AddrOf(text).get())->TypeId, test::kStringType);
  EXPECT_EQ(server.GetValue(AddrOf(text).get())->Physics, PhysicOutside);

  // A change made on the server comes back to the client.
  TAnnouncements client_heard;
  client_heard.Listen(client);
  SetValString(server.GetValue(AddrOf(text).get())->GetValue(), "Петров");
  server.SetChanged(AddrOf(text).get());
  server.Flush();
  Application->ProcessMessages();
  EXPECT_EQ(core.PostedCount(), 0);
  EXPECT_EQ(client_heard.VarIDs, std::vector<int32_t>{text->Key});
  EXPECT_EQ(ValString(client.GetValue(AddrOf(text).get())->GetValue()), "Петров");
  // Only the changed slot came back, so the client's other values must survive the server's batch.
  EXPECT_EQ(ValFloat(client.GetValue(AddrOf(number).get())->GetValue()), 1234.5L);
  EXPECT_TRUE(local.LoopErrors.empty());
}

TEST_F(VarListTest, TheSavedFormKeepsValuesOnlyForGlobalsThatSaveThem) {
  TOMGlobalVar* kept = Var<TOMGlobalVar>("Сохраняемая");
  kept->SetSaveValue(true);
  TOMGlobalVar* dropped = Var<TOMGlobalVar>("Несохраняемая");
  TOMLocalVar* local = Var<TOMLocalVar>("Местная");
  for (TOMCustomVar* var : std::initializer_list<TOMCustomVar*>{kept, dropped, local}) {
    client_.Add(AddrOf(var));
    // All three get the same non-empty value, so a value cell absent from the saved form can only
    // result from the kind of variable or its save setting.
    SetValFloat(client_.GetValue(AddrOf(var).get())->GetValue(), 7);
  }
  TObjHolder saved(ObjCreate(ctObject, 0));
  TObjMaker record(saved.get(), false);
  client_.SaveToRecord(record);
  // The saved form is numbered differently from a batch. Here slot n has its value in field 2n + 1
  // and its address in 2n + 2, so slots 0 to 2 use fields 1 to 6. In a batch field 1 is the slot
  // list, and the value moves to 2n + 3.
  EXPECT_NE(record.GetCell(1), nullptr);  // slot 0's value
  EXPECT_EQ(record.GetCell(3), nullptr);
  EXPECT_EQ(record.GetCell(5), nullptr);
  for (int32_t field : {2, 4, 6}) EXPECT_NE(record.GetCell(field), nullptr) << field;

  TSCVarList loaded(nullptr);
  loaded.LoadFromRecord(record);
  EXPECT_EQ(loaded.Count(), 3);
  // Loading marks each loaded slot as changed, the highest first, so the next flush would pass the
  // whole list to the other side. Variables saved without a value keep their slot and come back
  // empty.
  EXPECT_EQ(loaded.ChangedSlots(), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_TRUE(loaded.Dirty());
  EXPECT_EQ(ValFloat(loaded.GetValue(AddrOf(kept).get())->GetValue()), 7);
  EXPECT_TRUE(loaded.GetValue(AddrOf(dropped).get())->IsEmpty());
  EXPECT_TRUE(loaded.GetValue(AddrOf(local).get())->IsEmpty());
}

TEST_F(VarListTest, LookupsByNameAndByReference) {
  TOMGlobalVar* total = Var<TOMGlobalVar>("Итог");
  TOMGlobalVar* other = Var<TOMGlobalVar>("Прочее");
  TOMGlobalVar* foreign = Var<TOMGlobalVar>("Ärger Σύνολο");
  auto* ref = new TOMRefVar;
  ref->Commit();
  // The reference sits in slot 1 and its global in slot 2. A search by the global's name meets the
  // reference first, while FindRefTo takes the global's address and answers with the reference's.
  ref->GlobalVar = total;
  client_.Add(AddrOf(other));
  client_.Add(AddrOf(ref));
  client_.Add(AddrOf(total));
  client_.Add(AddrOf(foreign));
  EXPECT_EQ(client_.FindByName("иТоГ")->VarID, ref->Key);  // the reference answers with its global's name first
  EXPECT_EQ(client_.FindByName("ПРОЧЕЕ")->VarID, other->Key);
  ASSERT_NE(client_.FindByName("äRGER σΎΝΟΛΟ"), nullptr);  // letters beyond the Russian code page
  EXPECT_EQ(client_.FindByName("äRGER σΎΝΟΛΟ")->VarID, foreign->Key);
  EXPECT_EQ(client_.FindByName("Нет такой"), nullptr);
  EXPECT_EQ(client_.FindRefTo(AddrOf(total).get())->VarID, ref->Key);
  EXPECT_EQ(client_.FindRefTo(AddrOf(other).get()), nullptr);

  // The copies are independent of the list: removing slot 0 afterwards leaves all four addresses
  // in them, the removed one included.
  std::unique_ptr<TValueList> copies = client_.CopyAddrs();
  client_.Remove(AddrOf(other).get());
  ASSERT_EQ(copies->Count(), 4);
  EXPECT_EQ(static_cast<TOMVarAddr*>(copies->Items(0))->VarID, other->Key);
}

// Batches a damaged or hostile peer could send: each is refused whole with a clear error, and the
// list and its record stay as they were.
TEST_F(VarListTest, DamagedBatchesAreRefused) {
  TOMGlobalVar* var = Var<TOMGlobalVar>("Переменная");
  server_.Add(AddrOf(var));  // slot 0 on the receiving side
  const std::string prefix = "Повреждено сообщение записи SrvGlobalVars: ";
  auto raw = [](std::vector<int32_t> slots) {
    PCell cell = CellCreate(ctNone, nullptr, static_cast<int32_t>(slots.size() * 4));
    // Writes the slots as little-endian 32-bit numbers, the form Int32s reads back. A slot of -1
    // becomes four FF bytes, which the receiver has to recognize as negative.
    for (size_t i = 0; i < slots.size(); ++i) PutLE32(CellData(cell) + i * 4, static_cast<uint32_t>(slots[i]));
    return cell;
  };
  // A transfer value as the peer would send it, then damaged.
  TOMValue sent(test::kNumberType, PhysicSingle);
  SetValFloat(sent.GetValue(), 5);
  TCellHolder sent_cell(sent.ToCell());
  auto damaged_value = [&](const std::function<void(std::vector<uint8_t>&)>& damage) {
    // The damage is done to a copy of the bytes, so sent_cell stays intact for the following cases
    // and for the well-formed batch at the end.
    std::vector<uint8_t> bytes = CellBytes(sent_cell.get());
    damage(bytes);
    return CellCreate(ctValue, bytes.data(), static_cast<int32_t>(bytes.size()));
  };
  // In a batch slot n has its address in field 2n + 2 and its value in 2n + 3: slot 0 uses 2 and
  // 3, slot 1 uses 4 and 5.
  const int32_t beyond = 2 * (kMaxVarSlot + 1) + 2;  // the address field of the first slot too many
  struct Case {
    const char* what;
    std::vector<int32_t> route;
    std::function<PCell()> cell;
    std::string error;
  };
  const Case cases[] = {
      {"slot beyond the bound", {1}, [&] { return raw({0, kMaxVarSlot + 1}); },
       prefix + "недопустимый слот " + std::to_string(kMaxVarSlot + 1)},
      {"negative slot", {1}, [&] { return raw({-1}); }, prefix + "недопустимый слот -1"},
      {"slot list of odd size", {1}, [] { return CellCreate(ctNone, nullptr, 3); }, prefix + "список слотов поврежден"},
      {"slot list of another type", {1}, [] { return IntCell(0); }, prefix + "список слотов поврежден"},
      {"address of another class", {2}, [] { return TOMTypeAddr::CreateFor(3)->ToCell().release(); },
       prefix + "адрес переменной в поле 2: Несовпадение типов"},
      {"value of another class", {3}, [] { return TOMVarAddr::CreateFor(1)->ToCell().release(); },
       prefix + "значение переменной в поле 3 не того класса"},
      {"field inside a field", {2, 1}, [] { return IntCell(1); }, prefix + "поле переменных вне записи"},
      {"address beyond the last slot", {beyond}, [] { return TOMVarAddr::CreateFor(1)->ToCell().release(); },
       prefix + "поле " + std::to_string(beyond) + " за последним слотом"},
      {"cleared field beyond the last slot", {beyond}, [] { return CellCreate(ctMissing, nullptr, 0); },
       prefix + "поле " + std::to_string(beyond) + " за последним слотом"},
      {"value cut short", {3}, [&] { return damaged_value([](std::vector<uint8_t>& b) { b.resize(7); }); },
       prefix + "значение переменной в поле 3: Несовпадение размера данных"},
      {"value of a flagged physics", {3}, [&] { return damaged_value([](std::vector<uint8_t>& b) { b[5] |= 0x80; }); },
       prefix + "значение переменной в поле 3: Не поддерживаемая физика"},
      {"field beyond the bound", {kMaxReplicaIndex + 1}, [] { return IntCell(1); },
       prefix + "недопустимый маршрут " + RouteToStr(TRouteHolder(MakeRoute({kMaxReplicaIndex + 1})).get())},
  };
  for (const Case& c : cases) {
    server_transport_.LoopErrors.clear();
    TObjHolder batch(ObjCreate(ctObject, 0));
    // A well-formed field next to the damaged one: it must not be applied either.
    TRouteHolder first(MakeRoute({2}));
    // Field 2 is the address of slot 0, which already holds var. If a batch with damage in another
    // field were applied in part, slot 0 would answer 99 in place of var's key.
    ObjPut(batch.get(), first.get(), TOMVarAddr::CreateFor(99)->ToCell().release());
    TRouteHolder route(MakeRoute(c.route.data(), static_cast<int>(c.route.size())));
    // An index above kMaxReplicaIndex is sent as a single-field command, with the route and the
    // cell as its parameters. The batch built above is not posted in that case.
    if (c.route[0] <= kMaxReplicaIndex) {
      ObjPut(batch.get(), route.get(), c.cell());
      client_transport_.Post("SrvGlobalVars", kReplicaBatchCommand, {static_cast<PCell>(ObjCopy(batch.get()))});
    } else {
      client_transport_.Post("SrvGlobalVars", kReplicaFieldCommand, {RouteCell(route.get()), c.cell()});
    }
    ToServer();
    // Exactly one error: the first damage found ends the handling of the message. The list is
    // cleared at the start of each round, so an earlier case can't supply it.
    ASSERT_EQ(server_transport_.LoopErrors.size(), 1u) << c.what;
    EXPECT_EQ(server_transport_.LoopErrors[0], c.error) << c.what;
    ASSERT_EQ(server_.Count(), 1) << c.what;
    EXPECT_EQ(server_.AddrAt(0)->VarID, var->Key) << c.what;
  }

  // The last slot is still taken, with its value.
  TOMGlobalVar* last = Var<TOMGlobalVar>("Последняя");
  TObjHolder batch(ObjCreate(ctObject, 0));
  TRouteHolder last_addr(MakeRoute({2 * kMaxVarSlot + 2}));
  TRouteHolder last_value(MakeRoute({2 * kMaxVarSlot + 3}));
  ObjPut(batch.get(), last_addr.get(), AddrOf(last)->ToCell().release());
  ObjPut(batch.get(), last_value.get(), CellClone(sent_cell.get()));
  server_transport_.LoopErrors.clear();
  client_transport_.Post("SrvGlobalVars", kReplicaBatchCommand, {static_cast<PCell>(ObjCopy(batch.get()))});
  ToServer();
  EXPECT_TRUE(server_transport_.LoopErrors.empty());
  // Count goes from 1 to kMaxVarSlot + 1 although only two slots are filled, because the empty
  // ones between them count as well.
  ASSERT_EQ(server_.Count(), kMaxVarSlot + 1);
  EXPECT_EQ(server_.IndexOf(AddrOf(last).get()), kMaxVarSlot);
  EXPECT_EQ(ValFloat(server_.GetValue(AddrOf(last).get())->GetValue()), 5);
}

TEST_F(VarListTest, ASavedFormBeyondTheBoundIsRefused) {
  TOMGlobalVar* var = Var<TOMGlobalVar>("x");
  TObjHolder saved(ObjCreate(ctObject, 0));
  TObjMaker record(saved.get(), false);
  // Puts an address in the first slot past the bound, using the saved form's 2n + 2.
  // LoadFromRecord is called directly, so the refusal reaches the caller as an exception and not
  // through LoopErrors.
  record.PutCell(2 * (kMaxVarSlot + 1) + 2, AddrOf(var)->ToCell().release());
  ExpectQX([&] { client_.LoadFromRecord(record); }, "Слишком много переменных");
}

}  // namespace
}  // namespace qx
