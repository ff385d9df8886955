#include "foundation/components/component_saver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/tests/test_support.h"

namespace qx {
namespace {

// A stand-in for the object model's value objects: an integer in a value cell (type 10, code 99).
class TTestValue : public TObject {
  QX_CLASS(TTestValue, TObject)

public:
  TTestValue() = default;
  explicit TTestValue(int32_t v) : value(v) {}
  int32_t value = 0;
};

// Stored in the first data byte, so that loading can refuse a cell holding some other kind of
// value object.
constexpr uint8_t kTestValueCode = 99;

void InstallTestValueHooks() {
  TValueObjectHooks hooks;
  hooks.ValueClass = TTestValue::StaticClass();
  hooks.ToCell = [](const TObject& o) {
    uint8_t data[5] = {kTestValueCode};
    PutLE32(data + 1, static_cast<uint32_t>(static_cast<const TTestValue&>(o).value));
    return TCellHolder(CellCreate(10, data, 5));
  };
  hooks.LoadFromCell = [](TObject& o, const PCell cell) {
    if (CellType(cell) != 10 || CellDataSize(cell) != 5 || CellData(cell)[0] != kTestValueCode)
      RaiseError("Несовпадение типов");
    static_cast<TTestValue&>(o).value = static_cast<int32_t>(GetLE32(CellData(cell) + 1));
  };
  hooks.IsEmpty = [](const TObject& o) { return static_cast<const TTestValue&>(o).value == 0; };
  SetValueObjectHooks(std::move(hooks));
}

enum TGadgetKind : uint8_t { gkNone, gkBox, gkRound };
enum TGadgetOption : uint8_t { goA, goB, goC, goD };
using TGadgetOptions = TSet<TGadgetOption>;

// A nested object that has a nested font of its own, so saving a TGadget has to go two levels
// deep.
class TInner : public TPersistent {
  QX_CLASS(TInner, TPersistent)

public:
  int32_t Level() const { return level_; }
  void SetLevel(int32_t v) { level_ = v; }
  std::string Label() const { return label_; }
  void SetLabel(const std::string& v) { label_ = v; }
  TFont* Font() const { return font_.get(); }
  // Copies the content into the font already owned here. The argument stays with the caller, and
  // pointers obtained from Font() stay valid.
  void SetFont(TFont* v) { font_->Assign(v); }
  void Assign(const TPersistent* source) override {
    auto* s = dynamic_cast<const TInner*>(source);
    // A null source fails the cast just as an object of another class does, and both are left to
    // the base class.
    if (s == nullptr) return TPersistent::Assign(source);
    level_ = s->level_;
    label_ = s->label_;
    font_->Assign(s->font_.get());
  }

  static void DeclareProperties(TPropertyDeclarer<TInner>& d) {
    // The declared default must equal the initial value of level_. A level of 1 is left out when
    // saving, so a loaded object gets it only because a new TInner already holds 1.
    d.Integer("Level", &TInner::Level, &TInner::SetLevel, 1);
    d.String("Label", &TInner::Label, &TInner::SetLabel);
    d.Class("Font", &TInner::Font, &TInner::SetFont);
  }

private:
  int32_t level_ = 1;
  std::string label_;
  std::unique_ptr<TFont> font_ = std::make_unique<TFont>();
};

// Twenty published properties: Name and Tag, and eighteen of its own covering every kind.
class TGadget : public TComponent {
  QX_CLASS(TGadget, TComponent)

public:
  explicit TGadget(TComponent* owner) : TComponent(owner) {}

  int32_t Count() const { return count_; }
  void SetCount(int32_t v) { count_ = v; }
  int32_t Width() const { return width_; }
  void SetWidth(int32_t v) { width_ = v; }
  uint32_t Limit() const { return limit_; }
  void SetLimit(uint32_t v) { limit_ = v; }
  uint8_t Small() const { return small_; }
  void SetSmall(uint8_t v) { small_ = v; }
  int16_t Delta() const { return delta_; }
  void SetDelta(int16_t v) { delta_ = v; }
  TGadgetKind Kind() const { return kind_; }
  void SetKind(TGadgetKind v) { kind_ = v; }
  TGadgetKind Mode() const { return mode_; }
  void SetMode(TGadgetKind v) { mode_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  TGadgetOptions Options() const { return options_; }
  void SetOptions(TGadgetOptions v) { options_ = v; }
  TGadgetOptions Flags() const { return flags_; }
  void SetFlags(TGadgetOptions v) { flags_ = v; }
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  std::string Hint() const { return hint_; }
  void SetHint(const std::string& v) { hint_ = v; }
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* v) { font_->Assign(v); }
  TInner* Inner() const { return inner_.get(); }
  void SetInner(TInner* v) { inner_->Assign(v); }
  // Value properties keep the object they are given.
  TTestValue* Value() const { return value_.get(); }
  // Takes ownership: the argument must come from new and belong to nobody else. Null leaves the
  // property without an object.
  void SetValue(TTestValue* v) { value_.reset(v); }
  TTestValue* Extra() const { return extra_.get(); }
  void SetExtra(TTestValue* v) { extra_.reset(v); }
  double Ratio() const { return ratio_; }
  void SetRatio(double v) { ratio_ = v; }
  std::function<void()> OnChange() const { return on_change_; }
  void SetOnChange(std::function<void()> v) { on_change_ = std::move(v); }

  static void DeclareProperties(TPropertyDeclarer<TGadget>& d) {
    // The last argument, where present, is the default that is not written. Count, Width, Kind and
    // Visible have one, equal to the field's initial value. Limit, Small, Delta and Mode have
    // none, so they are written even at zero.
    d.Integer("Count", &TGadget::Count, &TGadget::SetCount, 0);
    d.Integer("Width", &TGadget::Width, &TGadget::SetWidth, 100);
    d.Integer("Limit", &TGadget::Limit, &TGadget::SetLimit);
    d.Integer("Small", &TGadget::Small, &TGadget::SetSmall);
    d.Integer("Delta", &TGadget::Delta, &TGadget::SetDelta);
    // The names stand in enumerator order, so the position is the value: gkRound is 2 and is the
    // third name. A stored number past the last name is refused on loading.
    d.Enumeration("Kind", &TGadget::Kind, &TGadget::SetKind, {"gkNone", "gkBox", "gkRound"}, gkNone);
    d.Enumeration("Mode", &TGadget::Mode, &TGadget::SetMode, {"gkNone", "gkBox", "gkRound"});
    d.Boolean("Visible", &TGadget::Visible, &TGadget::SetVisible, true);
    d.Set("Options", &TGadget::Options, &TGadget::SetOptions, {"goA", "goB", "goC", "goD"});
    d.Set("Flags", &TGadget::Flags, &TGadget::SetFlags, {"goA", "goB", "goC", "goD"});
    d.String("Caption", &TGadget::Caption, &TGadget::SetCaption);
    d.String("Hint", &TGadget::Hint, &TGadget::SetHint);
    d.Class("Font", &TGadget::Font, &TGadget::SetFont);
    d.Class("Inner", &TGadget::Inner, &TGadget::SetInner);
    d.Class("Value", &TGadget::Value, &TGadget::SetValue);
    d.Class("Extra", &TGadget::Extra, &TGadget::SetExtra);
    d.Float("Ratio", &TGadget::Ratio, &TGadget::SetRatio);
    d.Method("OnChange", &TGadget::OnChange, &TGadget::SetOnChange);
  }

private:
  int32_t count_ = 0;
  int32_t width_ = 100;
  uint32_t limit_ = 0;
  uint8_t small_ = 0;
  int16_t delta_ = 0;
  TGadgetKind kind_ = gkNone;
  TGadgetKind mode_ = gkNone;
  bool visible_ = true;
  TGadgetOptions options_;
  TGadgetOptions flags_;
  std::string caption_;
  std::string hint_;
  std::unique_ptr<TFont> font_ = std::make_unique<TFont>();
  std::unique_ptr<TInner> inner_ = std::make_unique<TInner>();
  std::unique_ptr<TTestValue> value_ = std::make_unique<TTestValue>();
  // Starts as null, unlike value_. Loading therefore has to cover both cases: filling an object
  // that exists and making a new one.
  std::unique_ptr<TTestValue> extra_;
  double ratio_ = 0;
  std::function<void()> on_change_;
};

// A value property whose setter keeps a copy: the loader's own object must not leak.
class TCopyingHolder : public TPersistent {
  QX_CLASS(TCopyingHolder, TPersistent)

public:
  TTestValue* Value() const { return value_.get(); }
  // The argument stays with the caller, who must still free it. Null clears the property.
  void SetValue(TTestValue* v) { value_ = v ? std::make_unique<TTestValue>(v->value) : nullptr; }
  static void DeclareProperties(TPropertyDeclarer<TCopyingHolder>& d) {
    d.Class("Value", &TCopyingHolder::Value, &TCopyingHolder::SetValue);
  }

private:
  std::unique_ptr<TTestValue> value_;
};

// The saver raises an error on a float or method property, so a TGadget can be saved only when
// both of these names are excluded.
const char kNoFloatOrMethod[] = "Ratio, OnChange";

// The bag's fields: "" for an empty slot, else the entry's name.
std::vector<std::string> Fields(TObjMaker& bag) {
  std::vector<std::string> names;
  for (int32_t i = 1; i <= bag.Count(0); ++i) {
    if (bag.GetCell(i) == nullptr) {
      names.push_back("");
      continue;
    }
    // Moves the bag into slot i until the end of this pass, so that slot 1 below is the entry's
    // name and not the first slot of the bag. Empty slots are handled above because they hold no
    // record to enter.
    TMakerLevel level(bag, i);
    names.push_back(bag.GetStr(1));
  }
  return names;
}

// The message of the Exception that f raises, or "no error".

class ComponentSaverTest : public ::testing::Test {
protected:
  void SetUp() override { InstallTestValueHooks(); }
  void TearDown() override { SetValueObjectHooks({}); }

  // Saves into the fixture's bag without clearing it first, so a second call in the same test
  // works on the entries left by the first. The object and the exclusions must be set before
  // SaveProperties runs.
  void Save(TPersistent& object, const std::string& exclusions = kNoFloatOrMethod) {
    TComponentSaver saver(bag);
    saver.Persistent = &object;
    saver.Exclusions = exclusions;
    saver.SaveProperties();
  }

  TObjMaker bag = TObjMaker::CreateNew();
};

TEST_F(ComponentSaverTest, NamedValuesAreKeptSorted) {
  // Each write inserts at the sorted place: after B, A and C the bag holds the empty slot 1, then
  // A in 2, B in 3 and C in 4.
  for (const char* name : {"B", "A", "C"}) TComponentSaver::WriteNamedValue(bag, name, StrCell(name));
  EXPECT_EQ(Fields(bag), (std::vector<std::string>{"", "A", "B", "C"}));
  EXPECT_TRUE(TComponentSaver::IsSortedBag(bag));
  TComponentSaver::WriteNamedValue(bag, "B", IntCell(2));  // replaces only the value
  EXPECT_EQ(bag.Count(0), 4);
  EXPECT_EQ(CellToInt(TComponentSaver::ReadNamedValue(bag, "B")), 2);
  EXPECT_EQ(CellToStr(TComponentSaver::ReadNamedValue(bag, "C")), "C");
  // Names are matched with regard to case, and an absent one gives null instead of an error.
  EXPECT_EQ(TComponentSaver::ReadNamedValue(bag, "b"), nullptr);

  struct Case {
    const char* name;
    bool found;
    int32_t index;
  };
  // For an absent name the index is the slot where it would be inserted. The empty name sorts
  // before A but after the empty first slot, giving 2. "AA" falls between A in 2 and B in 3,
  // giving 3, and "D" goes one past the end, giving 5.
  const Case cases[] = {{"A", true, 2}, {"C", true, 4}, {"", false, 2}, {"AA", false, 3}, {"D", false, 5}};
  for (const Case& c : cases) {
    int32_t index = 0;
    EXPECT_EQ(TComponentSaver::FindNamedValue(bag, c.name, index), c.found) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
}

TEST_F(ComponentSaverTest, UnsortedBagsAreScanned) {
  int32_t i = 0;
  for (const char* name : {"C", "A", "B"}) {
    // Builds the bag by hand, without the empty first slot: C, A and B go into slots 1 to 3, each
    // with its slot number as the value.
    TMakerLevel level(bag, ++i);
    bag.PutStr(1, name);
    bag.PutInt(2, i);
  }
  EXPECT_FALSE(TComponentSaver::IsSortedBag(bag));
  EXPECT_EQ(CellToInt(TComponentSaver::ReadNamedValue(bag, "A")), 2);
  EXPECT_EQ(CellToInt(TComponentSaver::ReadNamedValue(bag, "C")), 1);
  // A write keeps the bag readable: the entry of the name, or a new one at the end.
  TComponentSaver::WriteNamedValue(bag, "A", IntCell(20));
  TComponentSaver::WriteNamedValue(bag, "D", IntCell(4));
  EXPECT_EQ(Fields(bag), (std::vector<std::string>{"C", "A", "B", "D"}));
  EXPECT_EQ(CellToInt(TComponentSaver::ReadNamedValue(bag, "A")), 20);
  // Removing an entry closes the gap instead of leaving an empty slot. A second removal of the
  // same name reports false and raises nothing.
  EXPECT_TRUE(TComponentSaver::RemoveNamedValue(bag, "C"));
  EXPECT_EQ(Fields(bag), (std::vector<std::string>{"A", "B", "D"}));
  EXPECT_FALSE(TComponentSaver::RemoveNamedValue(bag, "C"));
}

TEST_F(ComponentSaverTest, Exclusions) {
  TComponentSaver saver(bag);
  // Commas and spaces both separate names, alone or in runs. The nothing between two commas is not
  // a name, so the empty name is not excluded.
  saver.Exclusions = "Tag, Ratio  OnChange,,Hint";
  struct Case {
    const char* name;
    bool excluded;
  };
  // Only whole names in the same case match: "Rat" is the start of an excluded name and "tag"
  // differs in case, so neither is excluded.
  const Case cases[] = {{"Tag", true},  {"Ratio", true}, {"OnChange", true}, {"Hint", true},
                        {"tag", false}, {"Rat", false},  {"", false},        {"Caption", false}};
  for (const Case& c : cases) EXPECT_EQ(saver.IsExcluded(c.name), c.excluded) << c.name;
}

TEST_F(ComponentSaverTest, DefaultsAndEmptiesAreNotWritten) {
  TGadget gadget(nullptr);
  // Tag no longer has its initial value, so the exclusion is what must keep it out of the bag.
  gadget.SetTag(9);
  Save(gadget, "Tag Ratio,OnChange");
  // Sets are always written; integers without a declared default too.
  EXPECT_EQ(Fields(bag),
            (std::vector<std::string>{"", "Delta", "Flags", "Font", "Inner", "Limit", "Mode", "Options", "Small"}));
  // An empty set still has an entry, holding empty text. That differs from an empty string
  // property such as Caption, which has no entry at all.
  EXPECT_EQ(CellToStr(TComponentSaver::ReadNamedValue(bag, "Options")), "");
}

TEST_F(ComponentSaverTest, TwentyPropertiesRoundTrip) {
  TGadget source(nullptr);
  // The count includes Name and Tag from the base class. A property added to TGadget fails here
  // until the test is extended to cover it.
  ASSERT_EQ(TGadget::StaticClass()->Properties().size(), 20u);
  source.SetName("Gadget1");
  source.SetTag(-7);
  source.SetCount(3);
  source.SetWidth(250);
  // These three values show a wrong width or sign: 0xFFFFFFF0 is above the signed 32-bit range,
  // 200 is above the signed 8-bit range, and -300 does not fit in 8 bits at all.
  source.SetLimit(0xFFFFFFF0u);
  source.SetSmall(200);
  source.SetDelta(-300);
  source.SetKind(gkRound);
  source.SetMode(gkBox);
  source.SetVisible(false);
  source.SetOptions({goA, goD});
  source.SetFlags({goB});
  source.SetCaption("Заголовок");
  source.SetHint("подсказка");
  source.Font()->SetName("Tahoma");
  source.Font()->SetSize(12);
  source.Font()->SetStyle({fsBold, fsUnderline});
  source.Font()->SetPitch(fpFixed);
  source.Font()->SetColor(0x00FF00);
  source.Font()->SetCharset(204);
  source.Inner()->SetLevel(5);
  source.Inner()->SetLabel("inner");
  source.Inner()->Font()->SetName("Arial");
  source.Value()->value = 42;
  source.SetExtra(new TTestValue(-1));
  Save(source);

  // The record goes through its stored form.
  PObj stored = bag.ExtractObj(true);
  TObjMaker reloaded(stored, true);
  // A new object, so every value checked below that differs from an initial one must have come
  // from the bag.
  TGadget target(nullptr);
  TComponentSaver::LoadFrom(target, reloaded);

  EXPECT_EQ(target.Name(), "Gadget1");
  EXPECT_EQ(target.Tag(), -7);
  EXPECT_EQ(target.Count(), 3);
  EXPECT_EQ(target.Width(), 250);
  EXPECT_EQ(target.Limit(), 0xFFFFFFF0u);
  EXPECT_EQ(target.Small(), 200);
  EXPECT_EQ(target.Delta(), -300);
  EXPECT_EQ(target.Kind(), gkRound);
  EXPECT_EQ(target.Mode(), gkBox);
  EXPECT_FALSE(target.Visible());
  EXPECT_EQ(target.Options(), (TGadgetOptions{goA, goD}));
  EXPECT_EQ(target.Flags(), (TGadgetOptions{goB}));
  EXPECT_EQ(target.Caption(), "Заголовок");
  EXPECT_EQ(target.Hint(), "подсказка");
  EXPECT_EQ(target.Font()->Name(), "Tahoma");
  EXPECT_EQ(target.Font()->Size(), 12);
  // The height matches the size at 96 pixels per inch: 12 * 96 / 72 = 16, negative as usual for a
  // height that leaves out the internal leading.
  EXPECT_EQ(target.Font()->Height(), -16);
  EXPECT_EQ(target.Font()->Style(), (TFontStyles{fsBold, fsUnderline}));
  EXPECT_EQ(target.Font()->Pitch(), fpFixed);
  EXPECT_EQ(target.Font()->Color(), 0x00FF00);
  EXPECT_EQ(target.Font()->Charset(), 204);
  EXPECT_EQ(target.Inner()->Level(), 5);
  EXPECT_EQ(target.Inner()->Label(), "inner");
  EXPECT_EQ(target.Inner()->Font()->Name(), "Arial");
  EXPECT_EQ(target.Value()->value, 42);
  ASSERT_NE(target.Extra(), nullptr);  // made from the property's class
  EXPECT_EQ(target.Extra()->value, -1);
  EXPECT_EQ(target.Ratio(), 0);  // excluded kinds stay as they were
  EXPECT_FALSE(target.OnChange());
}

TEST_F(ComponentSaverTest, PropertiesSetBackToEmptyLoadAsEmpty) {
  TGadget gadget(nullptr);
  gadget.SetWidth(5);
  gadget.SetKind(gkBox);
  gadget.SetCaption("old");
  gadget.Value()->value = 8;
  gadget.SetExtra(new TTestValue(3));
  Save(gadget);
  // Each property returns to its default or to empty. The second save must remove the entries of
  // the first and not merely skip them, or loading would bring back the width 5 and the text
  // "old".
  gadget.SetWidth(100);
  gadget.SetKind(gkNone);
  gadget.SetCaption("");
  gadget.Value()->value = 0;
  gadget.SetExtra(nullptr);
  Save(gadget);  // into the same bag

  for (const char* name : {"Width", "Kind", "Caption", "Value", "Extra"})
    EXPECT_EQ(TComponentSaver::ReadNamedValue(bag, name), nullptr) << name;
  TGadget loaded(nullptr);
  TComponentSaver::LoadFrom(loaded, bag);
  EXPECT_EQ(loaded.Width(), 100);
  EXPECT_EQ(loaded.Kind(), gkNone);
  EXPECT_EQ(loaded.Caption(), "");
  EXPECT_EQ(loaded.Value()->value, 0);
  EXPECT_EQ(loaded.Extra(), nullptr);
}

TEST_F(ComponentSaverTest, UnsupportedAndDamagedEntries) {
  const std::string unsupported = "Неподдерживаемый тип свойства";
  struct Case {
    const char* what;
    std::function<void(TObjMaker&)> prepare;  // the bag to load
    std::string error;
  };
  // Each row starts from an empty bag, so the entry it writes is the only one loaded. The first
  // row shows that a property without an entry is no error, even when its kind cannot be loaded.
  const Case loads[] = {
      {"no float entry", [](TObjMaker&) {}, "no error"},
      {"a float entry", [](TObjMaker& b) { TComponentSaver::WriteNamedValue(b, "Ratio", IntCell(1)); }, unsupported},
      {"a method entry", [](TObjMaker& b) { TComponentSaver::WriteNamedValue(b, "OnChange", IntCell(1)); },
       unsupported},
      {"a text where an integer belongs", [](TObjMaker& b) { TComponentSaver::WriteNamedValue(b, "Width", StrCell("1")); },
       "Ячейка не является целым числом"},
      {"an enumeration beyond its names", [](TObjMaker& b) { TComponentSaver::WriteNamedValue(b, "Kind", IntCell(7)); },
       "Invalid property value"},
      {"an unknown set element", [](TObjMaker& b) { TComponentSaver::WriteNamedValue(b, "Flags", StrCell("goX")); },
       "Invalid property element: goX"},
      {"a value cell of another class",
       [](TObjMaker& b) {
         // Type and size are right but the first byte is 1 and not 99, so the code check in the
         // LoadFromCell hook is what raises the error.
         uint8_t data[5] = {1, 0, 0, 0, 0};
         TComponentSaver::WriteNamedValue(b, "Value", CellCreate(10, data, 5));
       },
       "Несовпадение типов"},
  };
  for (const Case& c : loads) {
    TObjMaker b = TObjMaker::CreateNew();
    c.prepare(b);
    TGadget gadget(nullptr);
    EXPECT_EQ(ErrorOf<Exception>([&] { TComponentSaver::LoadFrom(gadget, b); }), c.error) << c.what;
  }

  // A nested blob is checked before it is read.
  TObjMaker damaged = TObjMaker::CreateNew();
  TComponentSaver::WriteNamedValue(damaged, "Font", StrCell("not a blob"));
  TGadget gadget(nullptr);
  // Only a part of the message is looked for, so any further text around it does not matter.
  EXPECT_NE(ErrorOf<Exception>([&] { TComponentSaver::LoadFrom(gadget, damaged); }).find("Объект поврежден"), std::string::npos);

  struct SaveCase {
    const char* exclusions;
    std::string error;
  };
  // Excluding one of the two names leaves the other to raise the error, although Ratio is 0 and
  // OnChange is unset: the kind is refused whatever the value. Only excluding both lets the save
  // finish.
  const SaveCase saves[] = {{"Ratio", unsupported}, {"OnChange", unsupported}, {kNoFloatOrMethod, "no error"}};
  for (const SaveCase& c : saves) {
    TObjMaker b = TObjMaker::CreateNew();
    TComponentSaver saver(b);
    saver.Persistent = &gadget;
    saver.Exclusions = c.exclusions;
    EXPECT_EQ(ErrorOf<Exception>([&] { saver.SaveProperties(); }), c.error) << c.exclusions;
  }
}

TEST_F(ComponentSaverTest, CopyingSetterGetsItsOwnObject) {
  TComponentSaver::WriteNamedValue(bag, "Value", [] {
    TTestValue v(11);
    return ValueObjectHooks().ToCell(v).release();
  }());
  TCopyingHolder holder;
  TComponentSaver::LoadFrom(holder, bag);
  ASSERT_NE(holder.Value(), nullptr);
  EXPECT_EQ(holder.Value()->value, 11);
}

TEST_F(ComponentSaverTest, Fonts) {
  TFont font;
  font.SetName("Courier New");
  font.SetSize(10);
  font.SetStyle({fsItalic});
  PObj blob = TComponentSaver::SaveFont(font);
  TObjMaker view(blob, true);
  // Pitch was not set and gets no entry, while Charset and Color are written although they were
  // not set either.
  EXPECT_EQ(Fields(view), (std::vector<std::string>{"", "Charset", "Color", "Height", "Name", "Size", "Style"}));
  // A set is stored as the names of its elements, not as a number.
  EXPECT_EQ(CellToStr(TComponentSaver::ReadNamedValue(view, "Style")), "fsItalic");

  TFont loaded;
  TComponentSaver::LoadFont(loaded, blob);
  EXPECT_EQ(loaded.Name(), "Courier New");
  // 10 * 96 / 72 is 13.33, which becomes a whole 13, negative as above.
  EXPECT_EQ(loaded.Height(), -13);
  EXPECT_EQ(loaded.Style(), (TFontStyles{fsItalic}));
  EXPECT_EQ(loaded.Color(), clWindowText);
  TComponentSaver::LoadFont(loaded, nullptr);  // nothing changes
  EXPECT_EQ(loaded.Name(), "Courier New");
}

}  // namespace
}  // namespace qx
