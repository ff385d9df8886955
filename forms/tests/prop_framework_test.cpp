// The property framework: which adapter's property a component's list keeps, who frees whom when
// lists, adapters and properties go (also from inside a running Changed signal), how a change made
// through the first list of a selection reaches the others and in which order, and the editors'
// binding to their property.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/design/prop_framework.h"
#include "forms/design/std_props.h"
#include "foundation/cells/errors.h"
#include "platform/ui/controls.h"

namespace qx {
namespace {

const char* const kWidthId = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";
const char* const kColorId = "11111111111111111111111111111111";
const char* const kTextId = "22222222222222222222222222222222";

// A component of the tests: kind 0 has no adapter, 1 the plain one, 2 also the text one, which
// offers the width again.
class TTestComponent : public TObject {
public:
  explicit TTestComponent(int32_t kind, std::vector<std::string>* log = nullptr) : Kind(kind), Log(log) {}
  int32_t Kind;
  std::vector<std::string>* Log;
  std::string Name;
  int32_t Width = 0;
  TColor Color = 0;
  std::string Text;
  // Runs inside the adapter's write, after the value went in.
  std::function<void()> OnWrite;
};

TTestComponent* Comp(TObject* o) { return static_cast<TTestComponent*>(o); }

void Logged(TObject* component, const std::string& what) {
  TTestComponent* c = Comp(component);
  if (c->Log != nullptr) c->Log->push_back(c->Name + ":" + what);
  if (c->OnWrite) c->OnWrite();
}

// Width and colour of every component of kind 1 or more.
class TTestPlainAdapter : public TComPropAdapter {
  QX_CLASS(TTestPlainAdapter, TComPropAdapter)

public:
  TTestPlainAdapter() {
    AddProps({TComPropCustom::CreateNamed<TCPropInteger>(kWidthId, "%01 Ширина", "", "Визуальные\\Размер"),
              TComPropCustom::CreateNamed<TCPropColor>(kColorId, "Цвет", "", "Визуальные")});
  }
  static bool Supports(TObject* c) { return Comp(c)->Kind >= 1; }
  void ReadProp(TComPropCustom* prop) override {
    if (prop->Id == kWidthId) static_cast<TCPropInteger*>(prop)->SetValue(Comp(Component())->Width);
    if (prop->Id == kColorId) static_cast<TCPropColor*>(prop)->SetValue(Comp(Component())->Color);
  }
  void WriteProp(TComPropCustom* prop) override {
    TObject* component = Component();
    if (prop->Id == kWidthId) Comp(component)->Width = static_cast<TCPropInteger*>(prop)->Value;
    if (prop->Id == kColorId) Comp(component)->Color = static_cast<TCPropColor*>(prop)->Value;
    Logged(component, "plain " + prop->Id.substr(0, 2));
  }
};

// Text and width of kind 2; its width replaces the plain adapter's ("TTestText" sorts later).
class TTestTextAdapter : public TComPropAdapter {
  QX_CLASS(TTestTextAdapter, TComPropAdapter)

public:
  TTestTextAdapter() {
    AddProps({TComPropCustom::CreateNamed<TCPropString>(kTextId, "Текст", "", "Текст"),
              TComPropCustom::CreateNamed<TCPropInteger>(kWidthId, "Ширина", "", "Визуальные\\Размер")});
  }
  static bool Supports(TObject* c) { return Comp(c)->Kind >= 2; }
  void WriteProp(TComPropCustom* prop) override {
    TObject* component = Comp(Component());
    if (prop->Id == kTextId) Comp(component)->Text = static_cast<TCPropString*>(prop)->Value;
    if (prop->Id == kWidthId) Comp(component)->Width = 1000 + static_cast<TCPropInteger*>(prop)->Value;
    Logged(component, "text " + prop->Id.substr(0, 2));
  }
};

// Kind 3: only the width, which the text adapter replaces: it must free itself.
class TTestAWidthOnlyAdapter : public TComPropAdapter {
  QX_CLASS(TTestAWidthOnlyAdapter, TComPropAdapter)

public:
  TTestAWidthOnlyAdapter() { AddProp(TComPropCustom::CreateNamed<TCPropInteger>(kWidthId, "Ширина", "", "")); }
  static bool Supports(TObject* c) { return Comp(c)->Kind == 3; }
};

// Kind 4: its constructor raises after it made a property; kind 5: setting the component raises.
class TTestRaisingAdapter : public TComPropAdapter {
  QX_CLASS(TTestRaisingAdapter, TComPropAdapter)

public:
  TTestRaisingAdapter() {
    AddProp(TComPropCustom::CreateNamed<TCPropString>("33333333333333333333333333333333", "X", "", ""));
    if (g_raise_in_constructor) RaiseError("Адаптер не создан");
  }
  static bool Supports(TObject* c) { return Comp(c)->Kind >= 4; }
  void ComponentSet() override {
    if (Comp(Component())->Kind == 5) RaiseError("Компонент не подходит");
  }
  static inline bool g_raise_in_constructor = false;
};

class PropFrameworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    man.RegisterAdapters<TTestTextAdapter, TTestRaisingAdapter, TTestPlainAdapter, TTestAWidthOnlyAdapter>();
  }
  void TearDown() override { TTestRaisingAdapter::g_raise_in_constructor = false; }

  TPropMan man;
};

TEST_F(PropFrameworkTest, TheRegistryKeepsAdapterClassesInNameOrderAndRefusesOthers) {
  ASSERT_EQ(man.AdapterClasses().Count(), 4);
  EXPECT_EQ(ClassNameOf(man.AdapterClasses().GetClass(0)), "TTestAWidthOnlyAdapter");
  EXPECT_EQ(ClassNameOf(man.AdapterClasses().GetClass(3)), "TTestTextAdapter");
  EXPECT_THROW(man.RegisterAdapter<TTestPlainAdapter>(), EQXException);
  TAdapterClasses classes;
  EXPECT_THROW(classes.Register(TCPropString::StaticClass(), nullptr), EQXException);
}

TEST_F(PropFrameworkTest, ALaterAdapterClassReplacesAnEarlierOnesPropertyOfTheSameId) {
  const struct {
    const char* name;
    int32_t kind;
    int32_t props;
    int32_t adapters;    // alive while the list is
    int32_t width_seen;  // what the component holds after writing 7 through the list's width
  } cases[] = {
      {"plain only", 1, 2, 1, 7},
      {"text replaces the plain width; plain keeps its colour", 2, 3, 2, 1007},
      {"the width-only adapter loses its one property and frees itself; plain and text stay", 3, 3, 2, 1007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestComponent component(c.kind);
    auto list = man.PropsForComponent(&component);
    EXPECT_EQ(list->Count(), c.props);
    EXPECT_EQ(static_cast<int32_t>(man.Adapters().size()), c.adapters);
    if (auto* width = dynamic_cast<TCPropInteger*>(list->FindProp(kWidthId))) {
      width->Value = 7;
      width->Changed();
    }
    EXPECT_EQ(component.Width, c.width_seen);
    list.reset();
    EXPECT_TRUE(man.Adapters().empty());
  }
}

TEST_F(PropFrameworkTest, AFailedBuildFreesThePartListAndPassesTheErrorOn) {
  const struct {
    const char* name;
    int32_t kind;
    bool in_constructor;
    const char* message;
  } cases[] = {
      {"the adapter's constructor raises", 4, true, "Адаптер не создан"},
      {"setting the component raises", 5, false, "Компонент не подходит"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestRaisingAdapter::g_raise_in_constructor = c.in_constructor;
    TTestComponent component(c.kind);
    try {
      man.PropsForComponent(&component);
      ADD_FAILURE() << "no error";
    } catch (const EQXException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_TRUE(man.Adapters().empty());
    TTestComponent other(c.kind);
    std::vector<TObject*> selection{&component, &other};
    EXPECT_THROW(man.SelectionProps(selection), EQXException);
    EXPECT_TRUE(man.Adapters().empty());
  }
}

TEST_F(PropFrameworkTest, AllPropsListsEveryAdaptersPropertiesWithoutAComponent) {
  auto list = man.AllProps();
  EXPECT_EQ(list->Count(), 4);
  for (TComPropAdapter* adapter : man.Adapters()) EXPECT_EQ(adapter->Component(), nullptr);
  list.reset();
  EXPECT_TRUE(man.Adapters().empty());
}

TEST_F(PropFrameworkTest, AChangeThroughTheFirstListReachesEveryOtherComponentBeforeTheFirst) {
  std::vector<std::string> log;
  TTestComponent first(1, &log), second(2, &log), third(1, &log);
  first.Name = "1";
  second.Name = "2";
  third.Name = "3";
  auto selection = man.SelectionProps({&first, &second, &third});
  ASSERT_EQ(selection->Components().size(), 3u);
  // The second component's list holds the text as well; the first keeps only what all share.
  EXPECT_EQ(selection->PropsOf(1)->Count(), 3);
  TPropList* props = selection->FirstProps();
  ASSERT_EQ(props->Count(), 2);
  auto* color = static_cast<TCPropColor*>(props->FindProp(kColorId));
  color->Value = 255;
  color->Changed();
  EXPECT_EQ(first.Color, 255);
  EXPECT_EQ(second.Color, 255);
  EXPECT_EQ(third.Color, 255);
  // Handlers run from the last connected: the selection's copy before the first one's own write.
  EXPECT_EQ(log, (std::vector<std::string>{"2:plain 11", "3:plain 11", "1:plain 11"}));
  auto* width = static_cast<TCPropInteger*>(props->FindProp(kWidthId));
  width->Value = 5;
  width->Changed();
  EXPECT_EQ(first.Width, 5);
  EXPECT_EQ(second.Width, 1005);  // the second's width is the text adapter's
  EXPECT_EQ(third.Width, 5);
  selection.reset();
  EXPECT_TRUE(man.Adapters().empty());
}

TEST_F(PropFrameworkTest, EmptySelectionsAndComponentsWithoutAdapters) {
  auto empty = man.SelectionProps({});
  EXPECT_EQ(empty->FirstProps(), nullptr);
  empty->ReadAll();
  TTestComponent bare(0), plain(1);
  auto selection = man.SelectionProps({&bare, &plain});
  ASSERT_NE(selection->FirstProps(), nullptr);
  EXPECT_EQ(selection->FirstProps()->Count(), 0);
  selection.reset();
  EXPECT_TRUE(man.Adapters().empty());
}

TEST_F(PropFrameworkTest, ReadAllFillsTheFirstListFromItsComponent) {
  TTestComponent component(1);
  component.Width = 42;
  component.Color = 0x00FF00;
  auto selection = man.SelectionPropsFor(&component);
  selection->ReadAll();
  EXPECT_EQ(static_cast<TCPropInteger*>(selection->FirstProps()->FindProp(kWidthId))->Value, 42);
  EXPECT_EQ(static_cast<TCPropColor*>(selection->FirstProps()->FindProp(kColorId))->Value, 0x00FF00);
}

// The selection freed from inside a write of its own change: the adapters, properties and the
// emitting signal must go without being touched afterwards (ASan watches).
TEST_F(PropFrameworkTest, ASelectionFreedWhileItsChangeRunsStopsCleanly) {
  const struct {
    const char* name;
    int32_t freeing;  // the component whose write frees the selection
    std::vector<std::string> log;
  } cases[] = {
      {"in the copy to the second", 1, {"2:plain 11"}},
      {"in the copy to the third", 2, {"2:plain 11", "3:plain 11"}},
      {"in the first one's own write", 0, {"2:plain 11", "3:plain 11", "1:plain 11"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    TTestComponent a(1, &log), b(1, &log), d(1, &log);
    a.Name = "1";
    b.Name = "2";
    d.Name = "3";
    TTestComponent* components[] = {&a, &b, &d};
    std::unique_ptr<TSelectionProps> selection = man.SelectionProps({&a, &b, &d});
    components[c.freeing]->OnWrite = [&selection] { selection.reset(); };
    auto* color = static_cast<TCPropColor*>(selection->FirstProps()->FindProp(kColorId));
    color->Value = 7;
    color->Changed();
    EXPECT_EQ(selection, nullptr);
    EXPECT_EQ(log, c.log);
    EXPECT_TRUE(man.Adapters().empty());
  }
}

TEST_F(PropFrameworkTest, AComponentsListFreedFromItsOwnAdaptersWriteGoesCleanly) {
  TTestComponent component(2);
  std::unique_ptr<TPropList> list = man.PropsForComponent(&component);
  component.OnWrite = [&list] { list.reset(); };
  auto* text = static_cast<TCPropString*>(list->FindProp(kTextId));
  text->Value = "новый";
  text->Changed();
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(component.Text, "новый");
  EXPECT_TRUE(man.Adapters().empty());
}

TEST(PropDisplayCaption, TheOrderKeyIsLeftOut) {
  const struct {
    const char* caption;
    const char* shown;
  } cases[] = {
      {"%03 Ширина", "Ширина"}, {"%03", ""}, {"Цвет", "Цвет"}, {"", ""}, {"%1  Слева  ", "Слева"}, {"50 %", "50 %"},
  };
  for (const auto& c : cases) {
    TCPropString prop;
    prop.Caption = c.caption;
    EXPECT_EQ(prop.GetDisplayCaption(), c.shown) << c.caption;
  }
}

// An editor of the tests that counts its refreshes.
class TCountingEditor : public TTBPropEditor {
public:
  int32_t refreshes = 0;
  int32_t enabled_updates = 0;
  void UpdateFromProp() override { ++refreshes; }
  void UpdateEnabled() override { ++enabled_updates; }
  TControl* GetControl() override { return nullptr; }
};

struct TChangeCounter : TObject {
  int32_t n = 0;
  void Tick(TObject*, intptr_t) { ++n; }
};

TEST(PropEditors, EnablingAgainRefreshesEveryBoundEditorAndAFreedPropertyUnbindsThem) {
  auto prop = std::make_unique<TCPropInteger>();
  TCountingEditor a, b;
  prop->BindEditor(&a);
  prop->BindEditor(&b);
  TChangeCounter counter;
  int32_t& changes = counter.n;
  prop->ChangedSignal()->Connect(SignalMethod<&TChangeCounter::Tick>(&counter));
  prop->SetEnabled(false);
  EXPECT_EQ(a.enabled_updates, 1);
  EXPECT_EQ(a.refreshes, 0);
  prop->SetEnabled(false);  // no change: nothing
  EXPECT_EQ(a.enabled_updates, 1);
  prop->SetEnabled(true);
  EXPECT_EQ(a.enabled_updates, 2);
  EXPECT_EQ(a.refreshes, 1);
  EXPECT_EQ(b.refreshes, 1);
  prop->SetValue(3);
  EXPECT_EQ(a.refreshes, 2);
  EXPECT_EQ(changes, 0);  // setters never fire Changed
  a.PropChanged();
  EXPECT_EQ(changes, 1);
  prop.reset();
  EXPECT_EQ(a.Prop(), nullptr);
  EXPECT_EQ(b.Prop(), nullptr);
  a.PropChanged();  // unbound: nothing
  EXPECT_FALSE(a.IsPropEnabled());
}

TEST(PropEditors, AFreedEditorLeavesItsProperty) {
  TCPropInteger prop;
  auto editor = std::make_unique<TCountingEditor>();
  prop.BindEditor(editor.get());
  ASSERT_EQ(prop.Editors().size(), 1u);
  editor.reset();
  EXPECT_TRUE(prop.Editors().empty());
  prop.SetValue(9);  // no freed editor is refreshed
}

}  // namespace
}  // namespace qx
