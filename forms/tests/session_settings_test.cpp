// The two halves of a selection setting over the regions, cities and streets of geo_model.h, joined
// in memory as a wire joins them: the choice of an order's street by searching and by walking the
// levels, the forms the client half opens for the levels and where, which of them are shown, what
// the server half lists in each, cancelling, freeing, and what the server half refuses from a peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "forms/tests/selector_support.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "model/atoms/atom_registry.h"
#include "model/om/om_global.h"
#include "platform/guid.h"
#include "platform/tests/test_support.h"
#include "runtime/client/session_settings.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/srv_data_source.h"
#include "runtime/dataread/seance.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/tests/memory_transport.h"

namespace qx::test {
namespace {

// A level's form: an entity with a directory of one client source of the form's class.
class TLevelForm : public TCustomScenarioEntity {
  QX_CLASS(TLevelForm, TCustomScenarioEntity)

public:
  explicit TLevelForm(TComponent* owner) : TCustomScenarioEntity(owner) {}
};

// What the client half's signals said.
struct TSettingLog : TObject {
  void Finished(TObject*, intptr_t param) {
    ++FinishedCount;
    const auto* result = reinterpret_cast<const TSettingResult*>(param);
    Chosen = result != nullptr ? result->Object->HeldDataAddr()->ObjectID() : 0;
    Ref = result != nullptr && result->RefAttr != nullptr ? result->RefAttr->IDA : 0;
  }
  void Entity(TObject*, intptr_t param) {
    const auto* event = reinterpret_cast<const TSettingEntityEvent*>(param);
    Events.push_back({event->State, event->Entity});
  }
  int FinishedCount = 0;
  TIDO Chosen = 0;
  int32_t Ref = 0;
  std::vector<TSettingEntityEvent> Events;
};

class SessionSettingsTest : public SelectorTest {
protected:
  void SetUp() override {
    SelectorTest::SetUp();
    // A city's streets sorted by name, so that a search finds the nearest name too.
    TModelTables tables = GeoTables();
    tables.Sortings.push_back({"Город", "УлицыПоНазванию", "Улицы", "Название"});
    Build(tables, GeoObjects());
    RefValChoiceInitialize();
    TMemoryTransport::Join(client_t_, server_t_);
    client_group_.Slots().SetOwnsSources(false);
    client_group_.SetTransport(&client_t_);
    server_group_.SetTransport(&server_t_);
    server_group_.Seance = &seance_;
    seance_.User = 77;
    order_.reset(client_group_.AddSource());
    order_->SetClassAddr(TOMTypeAddr::CreateFor(M().Type("Заказ")->IDT));
    Pump();
  }
  void TearDown() override {
    client_.reset();
    Pump();
    forms_.clear();
    level_sources_.clear();
    order_.reset();
    Pump();
    RefValChoiceFinalize();
    SelectorTest::TearDown();
  }

  void Pump() {
    while (client_t_.ProcessMessages() + server_t_.ProcessMessages() > 0) {
    }
    EXPECT_TRUE(client_t_.LoopErrors.empty()) << client_t_.LoopErrors.front();
    EXPECT_TRUE(server_t_.LoopErrors.empty()) << server_t_.LoopErrors.front();
    client_t_.LoopErrors.clear();
    server_t_.LoopErrors.clear();
  }
  TSrvDataSource* ServerHalf(const TCustomDataSource* client) const {
    return dynamic_cast<TSrvDataSource*>(server_group_.Source(client->SlotIndex()));
  }
  std::unique_ptr<TOMTypeAddr> Class(const std::string& name) {
    return TOMTypeAddr::CreateFor(M().Type(name)->IDT);
  }
  std::unique_ptr<TOMAttrAddr> Attr(const std::string& type, const std::string& name) {
    return TOMAttrAddr::CreateFor(M().Type(type)->IDT, M().IDA(type, name), 0);
  }
  // The street's route: streets through the order's street, cities through the street's city,
  // regions through the city's region, each with a form of its own class.
  std::unique_ptr<TSettingOptions> StreetRoute() {
    auto options = std::make_unique<TSettingOptions>();
    const std::vector<std::vector<std::string>> steps{{"Улица", "Заказ", "Улица"}, {"Город", "Улица", "Город"},
                                                      {"Регион", "Город", "Регион"}};
    for (const auto& step : steps) {
      auto option = std::make_unique<TSettingOption>();
      option->SetClassAddr(Class(step[0]));
      option->SetAttrAddr(Attr(step[1], step[2]));
      auto form = std::make_unique<TSettingForm>();
      form->SetClassAddr(Class(step[0]));
      form->SetFormAddr(TOMFormAddr::CreateFor(M().Type(step[0])->IDT, NewGUID()));
      option->AddForm(std::move(form));
      options->AddOption(std::move(option));
    }
    return options;
  }

  // The pair of halves for the order being chosen for, the client half's signals logged.
  void Open(const std::string& order, std::unique_ptr<TSettingOptions> options) {
    ServerHalf(order_.get())->SetCurrentObject(TOMDObjAddr::CreateForObject(M().Object(order)));
    server_ = new TServerSetting(&server_owner_);
    server_->Group = &server_group_;
    server_->SetSettingId(1);
    server_->SetTransport(&server_t_);
    client_ = std::make_unique<TClientSetting>(nullptr);
    client_->Group = &client_group_;
    client_->SetSettingId(1);
    client_->SetTransport(&client_t_);
    client_->SetSource(order_.get());
    client_->SetRefAttr(Attr("Заказ", "Улица"));
    client_->SetOptions(std::move(options));
    client_->OnLoadForm = [this](TFormLoadParams& params) { LoadLevelForm(params); };
    client_->FinishedSignal().Connect(SignalMethod<&TSettingLog::Finished>(&log_));
    client_->EntitySignal().Connect(SignalMethod<&TSettingLog::Entity>(&log_));
  }
  void LoadLevelForm(TFormLoadParams& params) {
    const auto* form = dynamic_cast<const TOMFormAddr*>(params.ObjectAddr());
    ASSERT_NE(form, nullptr);
    auto entity = std::make_unique<TLevelForm>(nullptr);
    entity->SetDirectory(std::make_unique<TDSDirectory>());
    std::unique_ptr<TClDataSource> source(client_group_.AddSource());
    source->SetClassAddr(TOMTypeAddr::CreateFor(form->IDT));
    source->SetIsList(true);
    source->SetPageSize(20);
    source->SetDirectoryIndex(1);
    source->SetDirectory(entity->Directory());
    loads_.push_back({OMGlobal()->TypeByID(form->IDT)->Decl->Name, params.Left, params.Top, params.Setting});
    params.Entity = entity.get();
    level_sources_.push_back(std::move(source));
    forms_.push_back(std::move(entity));
  }
  // Starts the choice, with a search text for the street's name when given.
  void Start(const char* search = nullptr) {
    std::unique_ptr<TAtomValue> value;
    if (search != nullptr) value = TAtomString::CreateFrom(search);
    client_->Start(search != nullptr ? Attr("Улица", "Название").get() : nullptr, value.get());
    Pump();
  }
  // The level source the client half opened for the class, and the keys its page lists.
  TClDataSource* LevelSource(const std::string& cls) const {
    for (size_t i = 0; i < loads_.size(); ++i)
      if (loads_[i].Class == cls) return level_sources_[i].get();
    return nullptr;
  }
  // The object of the current row of the level's page.
  std::string PageCurrent(const std::string& cls) {
    TClDataSource* level = LevelSource(cls);
    if (level == nullptr) return "<no form>";
    const TOMDObjAddr* current = level->GetCurrentObject();
    return M().KeyOf(current != nullptr ? current->HeldDataAddr() : nullptr);
  }
  // The object the server half chose on the current level.
  std::string LevelChoice() {
    const TSettingExecRec* rec = server_->Current();
    return rec == nullptr ? "<no level>" : M().KeyOf(rec->Object() != nullptr ? rec->Object()->HeldDataAddr() : nullptr);
  }
  std::vector<std::string> Listed(const std::string& cls) {
    std::vector<std::string> keys;
    TClDataSource* level = LevelSource(cls);
    if (level == nullptr) return keys;
    for (int32_t i = 0; i < level->Selection().RowCount; ++i)
      keys.push_back(M().KeyOf(level->Selection().Row(i)->Main->Address->HeldDataAddr()));
    return keys;
  }
  // Puts the cursor of the level's server half on the object, as the user's move would.
  void Point(const std::string& cls, const std::string& key) {
    ServerHalf(LevelSource(cls))->SetCurrentObject(TOMDObjAddr::CreateForObject(M().Object(key)));
  }
  void Step(int32_t step) {
    client_->SendStep(step);
    Pump();
  }
  // The last state each form was given, in the order the forms were opened.
  std::vector<int32_t> LastStates() const {
    std::vector<int32_t> states;
    for (const auto& form : forms_) {
      int32_t state = -1;
      for (const TSettingEntityEvent& event : log_.Events)
        if (event.Entity == form.get()) state = event.State;
      states.push_back(state);
    }
    return states;
  }

  struct TLoad {
    std::string Class;
    int32_t Left = 0;
    int32_t Top = 0;
    TClientSetting* Setting = nullptr;
  };

  TMemoryTransport client_t_{nullptr};
  TMemoryTransport server_t_{nullptr};
  TDSClGroup client_group_{nullptr};
  TDSSrvGroup server_group_{nullptr};
  TSCSeance seance_;
  std::unique_ptr<TClDataSource> order_;
  TComponent server_owner_{nullptr};
  TServerSetting* server_ = nullptr;
  std::unique_ptr<TClientSetting> client_;
  TSettingLog log_;
  std::vector<TLoad> loads_;
  std::vector<std::unique_ptr<TLevelForm>> forms_;
  std::vector<std::unique_ptr<TClDataSource>> level_sources_;
};

// A search text: an exact name ends the choice at once, a near one shows the level positioned on
// what it found, a mask shows the level as it is.
TEST_F(SessionSettingsTest, ASearchEndsTheChoiceOrPositionsTheFirstLevel) {
  struct Case {
    const char* text;
    bool finished;
    std::string chosen;      // by the end of the choice
    std::string positioned;  // the streets' level: the object the search found
  };
  const std::vector<Case> cases = {
      {"Арбат", true, "Арбат", "Арбат"},
      {"Арб", false, "", "Арбат"},
      {"Невский", false, "", "Тверская"},  // another city's street: the nearest name that follows
      {"Яуза", false, "", ""},             // after every name: nothing
      {"А*", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Open("НаТверской", StreetRoute());
    Start(c.text);
    EXPECT_EQ(log_.FinishedCount, c.finished ? 1 : 0);
    EXPECT_EQ(log_.Chosen, c.finished ? M().Object(c.chosen) : 0u);
    if (c.finished) {
      EXPECT_EQ(log_.Ref, M().IDA("Заказ", "Улица"));
    }
    EXPECT_EQ(LevelChoice(), c.positioned);
    if (c.finished) {
      EXPECT_TRUE(loads_.empty());
    } else {
      EXPECT_EQ(Listed("Улица"), (std::vector<std::string>{"Тверская", "Арбат"}));
      // The page stands on what was found, else on the list's first row.
      EXPECT_EQ(PageCurrent("Улица"), c.positioned.empty() ? "Тверская" : c.positioned);
    }
    client_.reset();
    Pump();
    log_ = TSettingLog();
    loads_.clear();
    forms_.clear();
    level_sources_.clear();
  }
}

// A new order starts at the regions; each step down opens the next level's form 20 pixels further
// down and right, so the third level's form stands 40 up and left of the first's.
TEST_F(SessionSettingsTest, DeeperLevelsOpenFurtherUpAndLeftAndTheChoiceEndsAtTheStreets) {
  Open("Новый", StreetRoute());
  Start();
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(Listed("Регион"), (std::vector<std::string>{"Московская", "Ленинградская"}));
  EXPECT_TRUE(server_->Forward());

  Point("Регион", "Московская");
  EXPECT_TRUE(client_->GetFlag(3));  // down
  EXPECT_FALSE(client_->GetFlag(0));  // only the streets' level chooses
  Step(3);
  EXPECT_EQ(Listed("Город"), (std::vector<std::string>{"Москва", "Химки"}));
  Point("Город", "Москва");
  Step(1);  // down while possible
  EXPECT_EQ(Listed("Улица"), (std::vector<std::string>{"Тверская", "Арбат"}));

  ASSERT_EQ(loads_.size(), 3u);
  const std::vector<std::tuple<std::string, int32_t, int32_t>> where{
      {"Регион", -40, -40}, {"Город", -20, -20}, {"Улица", 0, 0}};
  for (size_t i = 0; i < loads_.size(); ++i) {
    SCOPED_TRACE(loads_[i].Class);
    EXPECT_EQ(std::make_tuple(loads_[i].Class, loads_[i].Left, loads_[i].Top), where[i]);
    EXPECT_EQ(loads_[i].Setting, client_.get());
  }
  // Going down from the top, the levels above stay shown but inactive.
  EXPECT_EQ(LastStates(), (std::vector<int32_t>{sesShown, sesShown, sesCurrent}));
  EXPECT_TRUE(client_->GetFlag(0));

  Point("Улица", "Арбат");
  Step(1);  // nothing below the streets: chosen
  EXPECT_EQ(log_.FinishedCount, 1);
  EXPECT_EQ(log_.Chosen, M().Object("Арбат"));
  EXPECT_EQ(log_.Ref, M().IDA("Заказ", "Улица"));
}

// Starting at the streets, back (step 2) on the first level shown cancels; up shows the cities
// with the streets' form hidden; back from there returns to the streets.
TEST_F(SessionSettingsTest, BackOnTheFirstShownLevelCancels) {
  Open("НаТверской", StreetRoute());
  Start();
  EXPECT_FALSE(server_->Forward());
  Point("Улица", "Тверская");
  Step(4);
  EXPECT_EQ(Listed("Город"), (std::vector<std::string>{"Москва", "Химки"}));
  EXPECT_EQ(LastStates(), (std::vector<int32_t>{sesShown, sesCurrent}));
  Step(2);
  EXPECT_EQ(LastStates(), (std::vector<int32_t>{sesCurrent, sesHidden}));
  EXPECT_EQ(log_.FinishedCount, 0);
  Step(2);
  EXPECT_EQ(log_.FinishedCount, 1);
  EXPECT_EQ(log_.Chosen, 0u);
  // Cancel (command 9) ends it the same way.
  client_->Cancel();
  Pump();
  EXPECT_EQ(log_.FinishedCount, 2);
  EXPECT_EQ(log_.Chosen, 0u);
}

TEST_F(SessionSettingsTest, FreeingTheClientHalfClosesItsFormsAndFreesTheServerHalf) {
  Open("Новый", StreetRoute());
  Start();
  Point("Регион", "Московская");
  Step(3);
  ASSERT_EQ(forms_.size(), 2u);
  ASSERT_EQ(server_owner_.ComponentCount(), 1);
  log_.Events.clear();
  client_.reset();
  EXPECT_EQ(LastStates(), (std::vector<int32_t>{sesClosed, sesClosed}));
  Pump();
  EXPECT_EQ(server_owner_.ComponentCount(), 0);
}

// The client half goes away before the server half has started: the farewell reaches the server
// half while its start waits for the client inside a call, and it goes once the start is over.
TEST_F(SessionSettingsTest, AFarewellInsideTheServerHalfsOwnCallFreesItAfterwards) {
  Open("Новый", StreetRoute());
  client_->Start(nullptr, nullptr);
  client_.reset();
  while (client_t_.ProcessMessages() + server_t_.ProcessMessages() > 0) {
  }
  EXPECT_EQ(server_owner_.ComponentCount(), 0);
  client_t_.LoopErrors.clear();
  server_t_.LoopErrors.clear();
}

// A start whose search value cannot become a cell sends nothing and keeps none of the cells made
// for the message before it (the route's blob, the reference's and the search's addresses).
TEST_F(SessionSettingsTest, AStartThatCannotPackItsSearchKeepsNoCell) {
  Open("Новый", StreetRoute());
  const std::unique_ptr<TAtomValue> too_long = TAtomString::CreateFrom(std::string(size_t{17} << 20, 'x'));
  const std::unique_ptr<TOMAttrAddr> name = Attr("Улица", "Название");
  const int64_t pooled_before = CellPoolBlocksInUse();
  EXPECT_EQ(ErrorText([&] { client_->Start(name.get(), too_long.get()); }), "Размер ячейки >16Mb");
  EXPECT_EQ(CellPoolBlocksInUse(), pooled_before);
}

// A route that cannot be run gives way to the reference's own: one step, its class's form.
TEST_F(SessionSettingsTest, AnUnusableRouteFallsBackToTheReferencesOwn) {
  std::unique_ptr<TSettingOptions> route = StreetRoute();
  route->GetOption(1)->SetClassAddr(nullptr);
  Open("Новый", std::move(route));
  client_->OnLoadForm = [this](TFormLoadParams& params) {
    // The default route has no form choices: the class's own list form is asked for.
    params.SetObjectAddr(TOMFormAddr::CreateFor(M().Type("Улица")->IDT, NewGUID()));
    LoadLevelForm(params);
  };
  Start();
  ASSERT_NE(server_->ExecRecs(), nullptr);
  EXPECT_EQ(server_->ExecRecs()->Count(), 1);
}

// What a peer names is checked before it is used.
TEST_F(SessionSettingsTest, TheServerHalfRefusesSlotsAndCellsItDoesNotHave) {
  Open("НаТверской", StreetRoute());
  struct Case {
    const char* name;
    int32_t slot;
    bool ref;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{{"slot 0", 0, true, "Источник данных 0 не найден"},
                                         {"a free slot", 77, true, "Источник данных 77 не найден"},
                                         {"a slot beyond every bound", 1 << 30, true, "Источник данных 1073741824 не найден"},
                                         {"no reference", 1, false, "Не задан атрибут ссылки"}}) {
    SCOPED_TRACE(c.name);
    log_ = TSettingLog();
    client_t_.Post("TServerSetting1", scStart, {c.slot, nullptr, c.ref ? TCustomValue::ToCell(Attr("Заказ", "Улица").get()).release() : nullptr});
    while (client_t_.ProcessMessages() + server_t_.ProcessMessages() > 0) {
    }
    ASSERT_EQ(server_t_.LoopErrors.size(), 1u);
    EXPECT_EQ(server_t_.LoopErrors[0], c.error);
    server_t_.LoopErrors.clear();
    // The choice ends for the client as failed.
    EXPECT_EQ(log_.FinishedCount, 1);
    EXPECT_EQ(log_.Chosen, 0u);
  }
  // A visibility array that is not whole records is refused by the client half.
  TCellHolder torn(CellCreate(ctNone, "abc", 3));
  EXPECT_THROW(VisibleArrayFromCell(torn.get()), EQXException);
  // A level beyond every route, from the server, is refused before a form is looked for.
  EXPECT_THROW(server_t_.Call("TClientSetting1", scOpenLevel, {TCustomValue::ToCell(Class("Улица").get()).release(), 100000}),
               EQXException);
  EXPECT_TRUE(loads_.empty());
  client_t_.LoopErrors.clear();
}

}  // namespace
}  // namespace qx::test
