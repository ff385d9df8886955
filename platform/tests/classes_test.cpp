/*
 * Exercises run-time class descriptions, property access by name, component ownership and fonts,
 * using small classes defined here. QX_CLASS gives a class its meta-class, reached through
 * StaticClass(), and DeclareProperties fills that meta-class with the typed getters and setters
 * that GetOrdProp-style free functions later call. The tests reach an object's properties through
 * ClassTypeOf and FindProperty, then compare the result with the object's own accessors. The
 * shapes share one destruction counter, so a test that reads it sets it to zero first. Components
 * made with an owner are freed by that owner, which is why many raw pointers below have no
 * matching delete.
 */
#include "platform/classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/font.h"

namespace qx {
namespace {

// The values run from 0 without gaps, so the name lists given to d.Enumeration and d.Set must
// stand in this same order: a value is the index of its name.
enum TShade : uint8_t { shLight, shMedium, shDark };
enum TMark : uint8_t { mkOne, mkTwo, mkThree };
using TMarks = TSet<TMark>;

// Counts finished TShape parts. A TSquare adds one as well, because its destruction runs ~TShape.
int g_destroyed = 0;

class TShape : public TComponent {
  QX_CLASS(TShape, TComponent)

public:
  explicit TShape(TComponent* owner) : TComponent(owner) {}
  ~TShape() override { ++g_destroyed; }

  int32_t Width() const { return width_; }
  void SetWidth(int32_t v) { width_ = v; }
  TShade Shade() const { return shade_; }
  void SetShade(TShade v) { shade_ = v; }
  TMarks Marks() const { return marks_; }
  void SetMarks(TMarks v) { marks_ = v; }
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  double Ratio() const { return ratio_; }
  void SetRatio(double v) { ratio_ = v; }
  TFont* Font() const { return font_.get(); }
  // Copies the contents of v into the shape's own font. The pointer passed in is not kept, so the
  // caller still owns it, and Font() goes on answering the same object after a write.
  void SetFont(TFont* v) { font_->Assign(v); }
  std::function<void()> OnTick() const { return on_tick_; }
  void SetOnTick(std::function<void()> v) { on_tick_ = std::move(v); }
  int32_t Area() const { return width_ * 2; }

  // The order of these calls is the order in which Properties() lists the names, and the tests
  // compare that list whole. A new property here also changes the list expected for TSquare.
  static void DeclareProperties(TPropertyDeclarer<TShape>& d) {
    // The last argument is the declared default; it repeats the initial value of width_, so change
    // the two together.
    d.Integer("Width", &TShape::Width, &TShape::SetWidth, 10);
    d.Enumeration("Shade", &TShape::Shade, &TShape::SetShade, {"shLight", "shMedium", "shDark"}, shMedium);
    d.Set("Marks", &TShape::Marks, &TShape::SetMarks, {"mkOne", "mkTwo", "mkThree"});
    d.String("Caption", &TShape::Caption, &TShape::SetCaption);
    d.Float("Ratio", &TShape::Ratio, &TShape::SetRatio);
    d.Class("Font", &TShape::Font, &TShape::SetFont);
    d.Method("OnTick", &TShape::OnTick, &TShape::SetOnTick);
    // No setter is given, which makes the property read-only: IsReadOnly() answers true and a
    // write by name is refused.
    d.Integer("Area", &TShape::Area, nullptr);
  }

private:
  int32_t width_ = 10;
  TShade shade_ = shMedium;
  TMarks marks_;
  std::string caption_;
  double ratio_ = 0;
  // Created with the shape and not replaced afterwards, so SetFont and Font can use it without a
  // null check.
  std::unique_ptr<TFont> font_ = std::make_unique<TFont>();
  std::function<void()> on_tick_;
};

// Redeclares Width with another default and adds one property of its own.
class TSquare : public TShape {
  QX_CLASS(TSquare, TShape)

public:
  using TShape::TShape;
  bool Filled() const { return filled_; }
  void SetFilled(bool v) { filled_ = v; }

  // Filled is new and goes to the end of the list. Width is already known from TShape, so its
  // second declaration keeps the old position and changes only what TSquare's own meta-class says;
  // TShape still reports 10.
  static void DeclareProperties(TPropertyDeclarer<TSquare>& d) {
    d.Boolean("Filled", &TSquare::Filled, &TSquare::SetFilled, false);
    d.Integer("Width", &TSquare::Width, &TSquare::SetWidth, 20);
  }

private:
  bool filled_ = false;
};

// No meta-class of its own: it answers TSquare's.
class TTinySquare : public TSquare {
public:
  using TSquare::TSquare;
};

// Has a meta-class although it cannot be instantiated: Corners is pure virtual, so Create on it
// must raise.
class TAbstractShape : public TComponent {
  QX_CLASS(TAbstractShape, TComponent)

public:
  using TComponent::TComponent;
  virtual int Corners() const = 0;
};

// A persistent class with no properties that is not a TFont. It serves as the wrong kind of source
// where a font is expected.
class TPlain : public TPersistent {
  QX_CLASS(TPlain, TPersistent)
};

// Records the notifications it hears.
class TListener : public TComponent {
  QX_CLASS(TListener, TComponent)

public:
  using TComponent::TComponent;
  // Holds plain pointers to components that may be gone by the time a test looks, so compare them
  // but do not dereference them.
  std::vector<std::pair<TComponent*, TComponentOperation>> heard;

protected:
  void Notification(TComponent* component, TComponentOperation operation) override {
    heard.emplace_back(component, operation);
    // The inherited handler still has to run after the recording, otherwise the base class would
    // miss the notification.
    TComponent::Notification(component, operation);
  }
};

// Keeps the order of Properties(), so a comparison with the result checks order as well as
// content.
std::vector<std::string> Names(TClass cls) {
  std::vector<std::string> names;
  for (const TPropInfo* p : cls->Properties()) names.push_back(p->Name);
  return names;
}

TEST(ClassesMeta, NamesParentsAndInheritance) {
  EXPECT_EQ(TSquare::StaticClass()->ClassName(), "TSquare");
  EXPECT_EQ(TSquare::StaticClass()->ClassParent(), TShape::StaticClass());
  EXPECT_EQ(TPersistent::StaticClass()->ClassParent(), TObjectClass());
  EXPECT_EQ(TObjectClass()->ClassParent(), nullptr);

  struct Case {
    TClass cls;
    TClass ancestor;
    bool inherits;
  };
  // A class counts as inheriting from itself, the relation does not hold downwards, and a null
  // ancestor answers false. TFont descends from TPersistent but not from TComponent, so it has no
  // owner.
  const Case cases[] = {
      {TSquare::StaticClass(), TSquare::StaticClass(), true},
      {TSquare::StaticClass(), TShape::StaticClass(), true},
      {TSquare::StaticClass(), TComponent::StaticClass(), true},
      {TSquare::StaticClass(), TObjectClass(), true},
      {TShape::StaticClass(), TSquare::StaticClass(), false},
      {TFont::StaticClass(), TComponent::StaticClass(), false},
      {TFont::StaticClass(), TPersistent::StaticClass(), true},
      {TShape::StaticClass(), nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.cls->InheritsFrom(c.ancestor), c.inherits)
        << c.cls->ClassName() << " / " << ClassNameOf(c.ancestor);
}

// TTinySquare has no QX_CLASS line, so its objects report the meta-class inherited from TSquare.
// Code that compares ClassTypeOf results cannot tell the two apart.
TEST(ClassesMeta, ClassTypeOfObjects) {
  TShape shape(nullptr);
  TTinySquare tiny(nullptr);
  TFont font;
  TObject plain;
  EXPECT_EQ(ClassTypeOf(shape), TShape::StaticClass());
  EXPECT_EQ(ClassTypeOf(tiny), TSquare::StaticClass());  // nearest declared ancestor
  EXPECT_EQ(ClassTypeOf(font), TFont::StaticClass());
  EXPECT_EQ(ClassTypeOf(plain), TObjectClass());
  EXPECT_EQ(ClassTypeOf(nullptr), nullptr);
  EXPECT_TRUE(tiny.InheritsFrom(TShape::StaticClass()));
  EXPECT_FALSE(shape.InheritsFrom(TSquare::StaticClass()));
  EXPECT_FALSE(ObjectInheritsFrom(&font, TComponent::StaticClass()));
}

TEST(ClassesMeta, VirtualConstructorTakesTheOwner) {
  g_destroyed = 0;
  TClass classes[] = {TShape::StaticClass(), TSquare::StaticClass()};  // class references as values
  {
    // The inner block ends the owner's life before the counter is read. Both objects were created
    // through a class reference with this owner, so leaving the block must destroy two shapes.
    TComponent owner(nullptr);
    for (TClass cls : classes) {
      TObject* made = cls->Create(&owner);
      EXPECT_EQ(ClassTypeOf(made), cls);
      EXPECT_EQ(static_cast<TComponent*>(dynamic_cast<TShape*>(made))->Owner(), &owner);
    }
    EXPECT_EQ(owner.ComponentCount(), 2);
  }
  EXPECT_EQ(g_destroyed, 2);  // freed by the owner

  // A font has no owner to free it, so the unique_ptr takes the created object.
  std::unique_ptr<TObject> font(TFont::StaticClass()->Create(nullptr));
  EXPECT_NE(dynamic_cast<TFont*>(font.get()), nullptr);
  EXPECT_TRUE(TAbstractShape::StaticClass()->IsAbstract());
  EXPECT_THROW(TAbstractShape::StaticClass()->Create(nullptr), EAbstractError);
}

TEST(ClassesProps, AncestorsFirstAndRedeclarationsInPlace) {
  EXPECT_EQ(Names(TComponent::StaticClass()), (std::vector<std::string>{"Name", "Tag"}));
  // Two names come from TComponent, eight from TShape and one from TSquare, eleven together. Width
  // stays third in spite of being declared again after Filled.
  EXPECT_EQ(Names(TSquare::StaticClass()),
            (std::vector<std::string>{"Name", "Tag", "Width", "Shade", "Marks", "Caption", "Ratio", "Font",
                                      "OnTick", "Area", "Filled"}));
  // Lower case on purpose: the lookup ignores case. The pair of checks also shows that redeclaring
  // in TSquare left the ancestor's entry alone.
  EXPECT_EQ(TShape::StaticClass()->FindProperty("width")->Default, 10);
  EXPECT_EQ(TSquare::StaticClass()->FindProperty("Width")->Default, 20);
  EXPECT_EQ(TPlain::StaticClass()->Properties().size(), 0u);
  EXPECT_EQ(TShape::StaticClass()->FindProperty("Missing"), nullptr);

  struct Case {
    const char* name;
    TTypeKind kind;
  };
  const Case kinds[] = {{"Width", tkInteger}, {"Shade", tkEnumeration}, {"Marks", tkSet},
                        {"Caption", tkString}, {"Ratio", tkFloat},       {"Font", tkClass},
                        {"OnTick", tkMethod},  {"Filled", tkEnumeration}};
  for (const Case& c : kinds) EXPECT_EQ(TSquare::StaticClass()->FindProperty(c.name)->Kind, c.kind) << c.name;
  EXPECT_EQ(TSquare::StaticClass()->FindProperty("Font")->PropClass, TFont::StaticClass());
  // A Boolean property is an enumeration with the names False and True, which is why Filled has
  // the kind tkEnumeration above and can be written below with the ordinal 1.
  EXPECT_EQ(TSquare::StaticClass()->FindProperty("Filled")->ElementNames,
            (std::vector<std::string>{"False", "True"}));
  EXPECT_TRUE(TSquare::StaticClass()->FindProperty("Area")->IsReadOnly());
  // Default is optional: a property without one is different from a property whose default is 0.
  EXPECT_FALSE(TComponent::StaticClass()->FindProperty("Name")->Default.has_value());
}

TEST(ClassesProps, ReadAndWriteEveryKind) {
  TSquare sq(nullptr);
  TClass cls = ClassTypeOf(sq);
  // Dereferences the result of FindProperty, which is null for an unknown name, so pass only names
  // that the class declares.
  auto prop = [&](const char* name) -> const TPropInfo& { return *cls->FindProperty(name); };

  SetOrdProp(sq, prop("Width"), 33);
  EXPECT_EQ(sq.Width(), 33);
  SetEnumProp(sq, prop("Shade"), "shDark");
  EXPECT_EQ(sq.Shade(), shDark);
  EXPECT_EQ(GetEnumProp(sq, prop("Shade")), "shDark");
  // Elements map to bits by their ordinal: mkOne is bit 0 and mkThree is bit 2, so this text
  // stands for the value 1 + 4 = 5.
  SetSetProp(sq, prop("Marks"), "mkOne,mkThree");
  EXPECT_EQ(sq.Marks(), (TMarks{mkOne, mkThree}));
  EXPECT_EQ(GetSetProp(sq, prop("Marks")), "mkOne,mkThree");
  SetStrProp(sq, prop("Caption"), "Квадрат");
  EXPECT_EQ(GetStrProp(sq, prop("Caption")), "Квадрат");
  SetFloatProp(sq, prop("Ratio"), 0.25L);
  EXPECT_EQ(sq.Ratio(), 0.25);
  SetOrdProp(sq, prop("Filled"), 1);
  EXPECT_TRUE(sq.Filled());
  SetOrdProp(sq, prop("Tag"), -5);
  EXPECT_EQ(sq.Tag(), -5);

  TFont other;
  other.SetHeight(-20);
  SetObjectProp(sq, prop("Font"), &other);  // the setter copies
  EXPECT_EQ(sq.Font()->Height(), -20);
  EXPECT_EQ(GetObjectProp(sq, prop("Font")), sq.Font());
  TPlain plain;
  // The property's class is TFont and a TPlain does not descend from it, so the write must fail
  // with a conversion error.
  EXPECT_THROW(SetObjectProp(sq, prop("Font"), &plain), EPropertyConvertError);

  int ticks = 0;
  SetMethodProp(sq, prop("OnTick"), std::function<void()>([&] { ++ticks; }));
  // The getter hands back a std::any, and any_cast matches the exact stored type. Another callable
  // type here would throw std::bad_any_cast.
  std::any_cast<std::function<void()>>(GetMethodProp(sq, prop("OnTick")))();
  EXPECT_EQ(ticks, 1);
}

TEST(ClassesProps, RefusedWrites) {
  TSquare sq(nullptr);
  TClass cls = ClassTypeOf(sq);
  auto prop = [&](const char* name) -> const TPropInfo& { return *cls->FindProperty(name); };
  struct Case {
    const char* what;
    // Each write is kept as a lambda and runs later, inside the try block of the loop. The lambdas
    // hold references to sq and prop, so the table must not outlive them.
    std::function<void()> write;
    const char* message;
  };
  // Shade has the ordinals 0 to 2, so 3 is the first value too high. Marks has three elements,
  // whose bits add up to at most 7, so 8 is the first bit that belongs to no element.
  const Case cases[] = {
      {"enumeration beyond its names", [&] { SetOrdProp(sq, prop("Shade"), 3); }, "Invalid property value"},
      {"negative enumeration", [&] { SetOrdProp(sq, prop("Shade"), -1); }, "Invalid property value"},
      {"set bit beyond its elements", [&] { SetOrdProp(sq, prop("Marks"), 8); }, "Invalid property value"},
      {"unknown set element", [&] { SetSetProp(sq, prop("Marks"), "mkOne,mkFour"); },
       "Invalid property element: mkFour"},
      {"unknown enumeration name", [&] { SetEnumProp(sq, prop("Shade"), "shNone"); },
       "Invalid property element: shNone"},
      {"read-only property", [&] { SetOrdProp(sq, prop("Area"), 1); }, "Property is read-only"},
      {"wrong kind", [&] { SetStrProp(sq, prop("Width"), "1"); }, "Invalid property type: Width"},
  };
  for (const Case& c : cases) {
    // The rows are told apart by message and caught through the common base Exception, so the
    // exact exception type is not checked here.
    try {
      c.write();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  // A refused write must leave the old value. For "mkOne,mkFour" this means that mkOne, though
  // valid, is not set on its own.
  EXPECT_EQ(sq.Shade(), shMedium);
  EXPECT_TRUE(sq.Marks().Empty());
}

TEST(ClassesProps, SetTexts) {
  const TPropInfo& marks = *TShape::StaticClass()->FindProperty("Marks");
  struct Case {
    const char* text;
    TMarks set;
  };
  // Brackets, blanks after a comma, letter case and the order of the names make no difference when
  // reading. "[mkThree, mkOne]" gives the same bits as "mkOne,mkThree".
  const Case cases[] = {
      {"", {}},
      {"mkTwo", {mkTwo}},
      {"mkOne,mkTwo,mkThree", {mkOne, mkTwo, mkThree}},
      {"[mkThree, mkOne]", {mkOne, mkThree}},
      {"MKTWO", {mkTwo}},
  };
  for (const Case& c : cases) EXPECT_EQ(StringToSet(marks, c.text), c.set.Bits()) << c.text;
  // Writing is stricter than reading: names come out in element order whatever order built the
  // set, and brackets appear only when the third argument asks for them.
  EXPECT_EQ(SetToString(marks, TMarks{mkThree, mkOne}.Bits()), "mkOne,mkThree");
  EXPECT_EQ(SetToString(marks, TMarks{mkTwo}.Bits(), true), "[mkTwo]");
  EXPECT_EQ(SetToString(marks, 0), "");
}

TEST(ClassesComponent, OwnerFreesItsComponents) {
  g_destroyed = 0;
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* a = new TShape(owner.get());
  auto* b = new TShape(a);  // a grandchild
  new TShape(owner.get());
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(b->Owner(), a);
  // Indexes start at 0, so with two components 1 is the last one and 2 must raise.
  EXPECT_EQ(owner->Components(1)->ComponentIndex(), 1);
  EXPECT_THROW(owner->Components(2), EListError);

  delete a;  // freed early: leaves its owner, takes its own components with it
  // The count goes up by two, for a and its component b; the third shape stays with the owner.
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_EQ(owner->ComponentCount(), 1);

  auto* moved = new TShape(owner.get());
  TComponent other(nullptr);
  other.InsertComponent(moved);  // one owner at a time
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(moved->Owner(), &other);
  // Frees the one shape still owned, which takes the counter from 2 to 3. The moved shape now
  // belongs to the other owner and must survive.
  owner.reset();
  EXPECT_EQ(g_destroyed, 3);
  // Removing gives up ownership without freeing, so from here the test has to delete the shape
  // itself.
  other.RemoveComponent(moved);
  EXPECT_EQ(moved->Owner(), nullptr);
  delete moved;
}

TEST(ClassesComponent, Names) {
  struct Case {
    const char* name;
    bool valid;
  };
  // A first digit, a blank, a hyphen and Cyrillic letters are refused. The empty name is accepted
  // and means that the component has no name.
  const Case cases[] = {{"Button1", true}, {"_x", true}, {"", true},        {"1abc", false},
                        {"a b", false},    {"a-b", false}, {"Кнопка", false}};
  for (const Case& c : cases) {
    TComponent comp(nullptr);
    if (c.valid) {
      EXPECT_NO_THROW(comp.SetName(c.name)) << c.name;
    } else {
      try {
        comp.SetName(c.name);
        ADD_FAILURE() << c.name;
      } catch (const EComponentError& e) {
        EXPECT_EQ(e.Message(), "'" + std::string(c.name) + "' is not a valid component name");
      }
    }
  }

  TComponent owner(nullptr);
  auto* first = new TComponent(&owner);
  auto* second = new TComponent(&owner);
  first->SetName("Open");
  // Names are unique within one owner without regard to case, so OPEN collides with Open. The
  // message quotes the name as it was asked for.
  try {
    second->SetName("OPEN");
    ADD_FAILURE();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named OPEN already exists");
  }
  EXPECT_EQ(second->Name(), "");
  // The search for duplicates must not count the component itself, or it could not be renamed to
  // another spelling of its own name.
  first->SetName("open");  // only its case changes
  EXPECT_EQ(owner.FindComponent("OPEN"), first);
  // The second component is unnamed, but an empty search text must not find it.
  EXPECT_EQ(owner.FindComponent(""), nullptr);
}

TEST(ClassesComponent, FreeNotificationReachesEitherSide) {
  TComponent owner1(nullptr), owner2(nullptr);
  // The two components have different owners, so the listener hears of the removal because of the
  // registration and not through a shared owner.
  auto* listener = new TListener(&owner1);
  auto* watched = new TComponent(&owner2);
  watched->FreeNotification(listener);
  delete watched;
  ASSERT_EQ(listener->heard.size(), 1u);
  EXPECT_EQ(listener->heard[0].second, opRemove);

  // After RemoveFreeNotification nothing is heard.
  auto* quiet = new TComponent(&owner2);
  quiet->FreeNotification(listener);
  quiet->RemoveFreeNotification(listener);
  listener->heard.clear();
  delete quiet;
  EXPECT_TRUE(listener->heard.empty());

  // Going away first, the listener leaves no pointer behind in the watched component.
  auto* watched2 = new TComponent(&owner2);
  watched2->FreeNotification(listener);
  // If the watched component still held this pointer, the next delete would call into freed
  // memory.
  delete listener;
  delete watched2;
}

TEST(ClassesComponent, SameOwnerHearsThroughTheOwner) {
  TListener owner(nullptr);
  auto* listener = new TListener(&owner);
  auto* watched = new TComponent(&owner);
  watched->FreeNotification(listener);
  // Drops what was heard while the components were being set up, so that the count below covers
  // the deletion alone.
  listener->heard.clear();
  delete watched;
  // The listener is registered and also shares the owner, two ways to hear of the same removal; it
  // must still arrive once.
  ASSERT_EQ(listener->heard.size(), 1u);
  EXPECT_EQ(listener->heard[0], std::make_pair(watched, opRemove));
  // The owner hears of insertions too.
  owner.heard.clear();
  auto* added = new TComponent(&owner);
  ASSERT_EQ(owner.heard.size(), 1u);
  EXPECT_EQ(owner.heard[0], std::make_pair(added, opInsert));
}

TEST(ClassesFont, DefaultsAndSizes) {
  TFont font;
  EXPECT_EQ(font.Name(), "MS Sans Serif");
  EXPECT_EQ(font.Size(), 8);
  EXPECT_EQ(font.Height(), -11);
  EXPECT_EQ(font.Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(font.Color(), clWindowText);
  EXPECT_EQ(font.Pitch(), fpDefault);
  EXPECT_TRUE(font.Style().Empty());

  struct Case {
    int32_t size;
    int32_t height;
  };
  // The heights fit size * 96 / 72 rounded to the nearest whole number, with a minus sign. Size 8
  // gives 10.67, so -11; size 7 gives 9.33, so -9. Going back, 11 * 72 / 96 = 8.25 gives 8 again,
  // so rounding must not shift the size.
  const Case cases[] = {{8, -11}, {7, -9}, {10, -13}, {12, -16}, {9, -12}};
  for (const Case& c : cases) {
    font.SetSize(c.size);
    EXPECT_EQ(font.Height(), c.height) << c.size;
    EXPECT_EQ(font.Size(), c.size) << c.size;
  }
  EXPECT_EQ(Names(TFont::StaticClass()),
            (std::vector<std::string>{"Charset", "Color", "Height", "Name", "Pitch", "Size", "Style"}));
}

TEST(ClassesFont, ChangesAndAssign) {
  TFont font;
  int changes = 0;
  font.OnChange = [&](TFont*) { ++changes; };
  font.SetStyle({fsBold, fsItalic});
  font.SetStyle({fsBold, fsItalic});  // unchanged: no event
  font.SetName("");                   // refused: a font keeps its family name
  // Of the three calls only the first changes the font. A handler may therefore rely on a real
  // change when it is called.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(GetSetProp(font, *TFont::StaticClass()->FindProperty("Style")), "fsBold,fsItalic");

  TFont copy;
  copy.Assign(&font);
  EXPECT_EQ(copy.Style(), font.Style());
  TPlain plain;
  try {
    // The source class is named first and the target second, and both names come from the objects
    // at run time.
    copy.Assign(&plain);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TPlain to a TFont");
  }
}

}  // namespace
}  // namespace qx
