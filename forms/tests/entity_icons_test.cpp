// Icons of addresses, model entities and data sources, put with their captions on image panels and
// tree items, their addresses bound there and found again in a tree; and a picture of a tree that
// lists one of each kind. The pictures come from a store 2 held in memory. The model is built by
// hand:
//   Строка (atomic)
//   Фирма    Название, Сотрудники (relation, the backward end, value type Персона)
//   Персона  Работодатель (relation, the direct end, value type Фирма), Имя (a main socket, a
//            constant socket and a parameter socket)
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "controls/controls_units.h"
#include "controls/core/image_panel.h"
#include "controls/core/internal_form.h"
#include "controls/images/image_manager.h"
#include "controls/tests/memory_image_store.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/components/class_list.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/tests/hand_built_model.h"
#include "metaedit/tests/relation_sockets.h"
#include "model/om/om_forms.h"
#include "model/om/om_startup.h"
#include "model/om/om_vars.h"
#include "forms/core/entity_icons.h"
#include "platform/ui/forms.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {
namespace {


// Type ids follow the order in which SetUp declares the types: the string, the root class, "Фирма"
// as 3 and "Персона" as 4. Another type declared before them would shift these numbers.
enum : int32_t { kString = 1, kRoot, kFirm, kPerson };
// Attribute ids start again at 4 in each class, so kFirmName equals kEmployer and kStaff equals
// kPersonName. An attribute id means something only together with its class.
enum : int32_t { kFirmName = 4, kStaff, kEmployer = 4, kPersonName };

// Store 2: a 16 x 16 picture for each stock name, told apart by colour and shape.
std::unique_ptr<TImageCustomStore> EntityPictures() {
  auto store = std::make_unique<testing::TMemoryImageStore>();
  // A filled square with a black border of one pixel, transparent outside it. An inset of 3 covers
  // the pixels 3 to 12 in both directions, and an inset of 0 fills the whole picture.
  auto square = [&](const char* name, uint32_t colour, int inset) {
    store->Put(name, 16, 16, 1, [=](int, int x, int y) {
      const bool edge = x == inset || y == inset || x == 15 - inset || y == 15 - inset;
      const bool inside = x >= inset && y >= inset && x <= 15 - inset && y <= 15 - inset;
      return !inside ? 0u : edge ? 0xFF000000u : colour;
    });
  };
  auto disc = [&](const char* name, uint32_t colour) {
    store->Put(name, 16, 16, 1, [=](int, int x, int y) {
      // The squared distance from the point (8, 8): up to 19 is colour, 20 to 30 a black ring,
      // more is transparent. Along the row y = 8, x = 12 gives 16 and is coloured, x = 13 gives 25
      // and is black, x = 14 gives 36 and is empty.
      const int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
      return d <= 30 ? (d >= 20 ? 0xFF000000u : colour) : 0u;
    });
  };
  square("classes", 0xFF3060D0u, 1);
  square("unit", 0xFF30A030u, 3);
  square("form", 0xFFE0E0E0u, 0);
  square("list", 0xFFF0E060u, 0);
  square("desktop", 0xFF208080u, 0);
  square("folder", 0xFFE0A040u, 1);
  disc("object", 0xFFD03030u);
  disc("list2", 0xFF8030C0u);
  disc("scroll", 0xFFF08000u);
  disc("ref16", 0xFF00A0F0u);
  disc("move_left", 0xFF606060u);
  disc("const", 0xFFC0C000u);
  disc("globalvar", 0xFF00C080u);
  disc("localvar", 0xFF80C000u);
  disc("refvar", 0xFFC00080u);
  square("ds", 0xFF9090F0u, 2);
  return store;
}

// The parts of an image: "store>name" or "cell", with a rectangle other than the whole.
std::string Parts(const TQXImage* image) {
  if (image == nullptr) return "nil";
  std::string text;
  // Cast because the parts are reached through a non-const image; nothing is changed here.
  auto* own = const_cast<TQXImage*>(image);
  for (int32_t i = 0; i < own->PartCount(); ++i) {
    TImagePart& part = own->Parts(i);
    if (!text.empty()) text += " ";
    const TQXImageSource& source = part.Source.Source;
    // A cell holds a picture stored in place and has no store and name to print, so it is asked
    // for first.
    text += source.Cell != nullptr ? std::string("cell")
                                   : std::to_string(source.Address.Store) + ">" + source.Address.Name;
    const TImageRect& r = part.Rect;
    // Rectangles are in thousandths of the image, and the whole one is left out to keep the
    // expected texts short. "[400,400,1000,1000]" is thus a mark in the lower right corner, 60 %
    // of the width and height.
    if (r.Left != 0 || r.Top != 0 || r.Right != 1000 || r.Bottom != 1000)
      text += "[" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
              std::to_string(r.Bottom) + "]";
  }
  return text;
}

// A model entity of a kind the icons do not know, without an address. It leads GetEntityIcon to
// its error for unknown entities, which differs from the one for objects that are no model
// entities.
class TOtherEntity : public TOMEntity {
public:
  TCustomValue* GetAddr() override { return nullptr; }
};

// Builds the model by hand, puts the facade over it, and only then declares the forms and the
// variable. The controls and the image manager are started for each test, with the drawn pictures
// registered as store 2, so an expected "2>name" names a picture of EntityPictures. Tests compare
// images as the text that Parts makes of them, and put controls on host_, a borderless window that
// owns them.
class EntityIconsTest : public testing::HandBuiltModelTest {
protected:
  static void SetUpTestSuite() { StartUIForTests(); }
  void SetUp() override {
    HandBuiltModelTest::SetUp();
    TType* root = StringAndRootClass();
    TType* firm = Type("Фирма", tkcClass, root);
    TType* person = Type("Персона", tkcClass, root);
    Attr(firm, "Название", T(kString), PhysicSingle);
    // The two ends of one relation: the descriptors differ just in their third argument, 1 for
    // this backward end and 0 for the direct end "Работодатель" below.
    Attr(firm, "Сотрудники", person, PhysicMulti2Outside, RelationDescriptor(1, rkSingle, 1, 1));
    Attr(person, "Работодатель", firm, PhysicOutside, RelationDescriptor(1, rkSingle, 0, 1));
    TAttr* name = Attr(person, "Имя", T(kString), PhysicSingle);
    // All three sockets belong to "Имя", which is what lets SocketWrapper find any of them by its
    // id through that one attribute.
    main_socket_ = testing::AddTestSocket(name, skMain, svIn);
    constant_socket_ = testing::AddTestSocket(name, skConstant, svIn);
    param_socket_ = testing::AddTestSocket(name, skParam, svIn);
    StartFacade();
    // The forms pair types with purposes so that each takes another path to its icon; the class
    // form with fkNone is the one expected to have none. Those with an empty name are used in the
    // tree picture, where a caption is asked for too.
    object_form_ = DeclareForm(kFirm, 1, "Карточка", ftClass, fkObject, 1);
    report_ = DeclareForm(kFirm, 2, "", ftReport, fkList, 2);
    desktop_ = DeclareForm(kFirm, 3, "Стол", ftDesktop, fkNone, 3);
    folder_ = DeclareForm(kFirm, 4, "", ftFolder, fkObject, 4);
    no_purpose_ = DeclareForm(kFirm, 5, "Без назначения", ftClass, fkNone, 5);
    auto var = std::make_unique<TOMGlobalVar>();
    var->SetName("Итог");
    // The first variable added, which is why the icon test can reach it with the address of number
    // 1.
    OMGlobal()->AddVar(std::move(var));

    // A session of an earlier test may have left the program's class registry behind.
    if (GlobalClassList() == nullptr) {
      CreateGlobalClassList();
      DataSourceClassesInitialize();
      // Remembered so that TearDown frees the registry just when this fixture created it; one left
      // by an earlier session stays in place.
      owns_class_list_ = true;
    }
    // The image manager has to exist before a store can be registered with it, and TearDown shuts
    // it down after the controls.
    ImageManInitialize();
    ControlsInitialize();
    ImageMan()->RegisterStore(EntityPictures(), 2);
    SetScreenMetrics({0, 0, 1024, 768}, {0, 0, 1024, 740});
    host_.reset(new TForm(nullptr));
    host_->SetBounds(0, 0, 420, 340);
    host_->SetBorderStyle(bsNone);
    host_->Show();
    source_ = std::make_unique<TClDataSource>(nullptr);
    source_->SetClassAddr(TOMTypeAddr::CreateFor(kPerson));
    // A list source gets the "scroll" mark in its icon; the icon test makes its own source without
    // this call to see the "object" mark instead.
    source_->SetIsList(true);
    source_->SetName("Сотрудники фирмы");
  }
  void TearDown() override {
    // The source and the window with its controls go first, and pending messages are processed
    // while the controls and the image manager are still up. The class registry is freed after
    // both of them.
    source_.reset();
    host_.reset();
    Application->ProcessMessages();
    ResetScreenMetrics();
    ControlsFinalize();
    ImageManFinalize();
    if (owns_class_list_) FreeGlobalClassList();
    HandBuiltModelTest::TearDown();
  }

  TOMType* Wrapper(int32_t idt) { return OMGlobal()->TypeByID(idt); }
  TOMAttr* AttrWrapper(int32_t idt, int32_t ida) { return Wrapper(idt)->AttrByID(ida); }
  // Works for sockets of "Имя" of "Персона" only, since the id is looked up within that attribute.
  TOMSocket* SocketWrapper(const TSocket* socket) { return AttrWrapper(kPerson, kPersonName)->SocketByID(socket->IDS); }
  std::unique_ptr<TOMFormAddr> FormAddr(const TGUID& guid) { return TOMFormAddr::CreateFor(kFirm, guid); }
  static std::string Icon(const TObject* entity) {
    // GetEntityIcon hands over a new image; the holder frees it once its parts are written out, so
    // callers deal with plain text.
    std::unique_ptr<TQXImage> icon = GetEntityIcon(entity);
    return Parts(icon.get());
  }
  template <class C>
  C* Put(TRect r) {
    // Owned by the window, so the pointer is good until TearDown resets host_. The rectangle is
    // given by its edges: {0, 30, 200, 200} makes a control 200 wide and 170 high.
    auto* control = new C(host_.get());
    control->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    control->SetParent(host_.get());
    control->TQXCustomPanel::SetVisible(true);
    return control;
  }

  TSocket* main_socket_ = nullptr;
  TSocket* constant_socket_ = nullptr;
  TSocket* param_socket_ = nullptr;
  TGUID object_form_{}, report_{}, desktop_{}, folder_{}, no_purpose_{};
  std::unique_ptr<TForm> host_;
  std::unique_ptr<TClDataSource> source_;
  bool owns_class_list_ = false;
  testing::TAddressClassesScope classes_;
};

TEST_F(EntityIconsTest, IconsOfEachKind) {
  auto text_type = TOMTypeAddr::CreateFor(kFirm);
  text_type->IsText = true;
  auto text_attr = TOMAttrAddr::CreateFor(kFirm, kFirmName, 0);
  text_attr->IsText = true;
  auto text_form = FormAddr(object_form_);
  text_form->IsText = true;
  // IsList is never set on this source, which makes it the single-object case of the table.
  TClDataSource single(nullptr);
  single.SetClassAddr(TOMTypeAddr::CreateFor(kFirm));
  auto class_addr = TOMTypeAddr::CreateFor(kFirm);
  auto plain_attr = TOMAttrAddr::CreateFor(kPerson, kPersonName, 0);
  auto object_form = FormAddr(object_form_);
  auto no_purpose = FormAddr(no_purpose_);
  auto var_addr = TOMVarAddr::CreateFor(1);

  struct Case {
    const char* what;
    const TObject* entity;
    std::string parts;
  };
  // The table holds bare pointers; the addresses and the source behind them are the locals above,
  // which live until the end of the test.
  const Case cases[] = {
      {"nil", nullptr, "nil"},
      {"class address", class_addr.get(), "2>classes"},
      {"atomic type", Wrapper(kString), "2>unit"},
      {"direct relation end", AttrWrapper(kPerson, kEmployer), "2>classes 2>ref16[400,400,1000,1000]"},
      {"backward relation end", AttrWrapper(kFirm, kStaff), "2>classes 2>scroll[400,400,1000,1000]"},
      // The value type's icon at 60 % about the centre, behind "list".
      {"plain attribute", plain_attr.get(), "2>list 2>unit[200,200,800,800]"},
      {"object form", object_form.get(), "2>form 2>object[200,200,800,800]"},
      {"form without a purpose", no_purpose.get(), "nil"},
      {"main socket", SocketWrapper(main_socket_), "2>move_left"},
      {"constant socket", SocketWrapper(constant_socket_), "2>const"},
      {"parameter socket", SocketWrapper(param_socket_), "nil"},
      {"global variable", var_addr.get(), "2>globalvar"},
      {"text-only class", text_type.get(), "2>classes 1>help[200,200,800,800]"},
      {"text-only attribute", text_attr.get(), "2>list 1>help[200,200,800,800]"},
      // Form addresses carry class code 10, not the 4 the stock table gives "form:res>help".
      {"text-only form", text_form.get(), "1>help"},
      {"list source", source_.get(), "2>ds 2>scroll[400,400,1000,1000]"},
      {"single-object source", &single, "2>ds 2>object[400,400,1000,1000]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Icon(c.entity), c.parts) << c.what;

  TOtherEntity other;
  TObject plain;
  EXPECT_EQ(RaisedText([&] { GetEntityIcon(&other); }), "Недопустимый тип сущности");
  EXPECT_EQ(RaisedText([&] { GetEntityIcon(&plain); }), "Недопустимый тип сущности Ent");
  // Type 99 is not in the model, so the address has nothing to take an icon from. The temporary
  // address lives until the end of the full expression, which covers the call.
  EXPECT_EQ(RaisedText([&] { GetEntityIcon(TOMTypeAddr::CreateFor(99).get()); }), "Недопустимый тип сущности Ent");
}

TEST_F(EntityIconsTest, OwnImagesOfClassesAndTheirSources) {
  // A class with a picture of its own shows it, in its sources too.
  std::unique_ptr<TQXImage> own = CreateImageOrNil("refvar");
  // Set on the declared type, not on its wrapper, so the expectations below also show that the
  // wrapper reads the icon from there. A cell stores the picture itself, which is why "refvar" no
  // longer appears in the texts.
  T(kPerson)->SetIcon(own->SaveToCell());
  EXPECT_EQ(Parts(TypeIcon(*Wrapper(kPerson)).get()), "cell");
  EXPECT_EQ(Icon(source_.get()), "cell 2>scroll[400,400,1000,1000]");
  // The icon of a relation end starts from its value type, here "Персона", so the class's own
  // picture replaces "2>classes" and the mark of the backward end stays on top.
  EXPECT_EQ(Icon(AttrWrapper(kFirm, kStaff)), "cell 2>scroll[400,400,1000,1000]");
  EXPECT_EQ(Parts(TypeIcon(*Wrapper(kFirm)).get()), "2>classes");
}

TEST_F(EntityIconsTest, FormIconsByTypeAndPurpose) {
  struct Case {
    uint8_t type;
    std::string object, list, none;
  };
  // The second part of an image address lies in the middle of the first, as addresses place it.
  const Case cases[] = {
      {ftClass, "2>form 2>object[200,200,800,800]", "2>form 2>list2[200,200,800,800]", "nil"},
      {ftReport, "2>list 2>object[200,200,800,800]", "2>list 2>list2[200,200,800,800]", "nil"},
      {ftDesktop, "2>desktop", "2>desktop", "2>desktop"},
      {ftConstructDesktop, "2>desktop 2>classes[200,200,800,800]", "2>desktop 2>classes[200,200,800,800]", "2>desktop 2>classes[200,200,800,800]"},
      {ftConstruct, "2>form 2>classes[200,200,800,800]", "2>form 2>classes[200,200,800,800]", "2>form 2>classes[200,200,800,800]"},
      {ftFolder, "2>folder", "2>folder", "2>folder"},
      {ftNone, "nil", "nil", "nil"},
  };
  for (const Case& c : cases) {
    // A bare declaration that belongs to no model is enough, as the icon depends on the type and
    // the purpose. Desktops, constructors and folders ignore the purpose; class forms and reports
    // have no icon without one.
    TFormDecl decl;
    decl.FormType = c.type;
    decl.FormKind = fkObject;
    EXPECT_EQ(Parts(FormDeclIcon(decl).get()), c.object) << int(c.type);
    decl.FormKind = fkList;
    EXPECT_EQ(Parts(FormDeclIcon(decl).get()), c.list) << int(c.type);
    decl.FormKind = fkNone;
    EXPECT_EQ(Parts(FormDeclIcon(decl).get()), c.none) << int(c.type);
  }
}

TEST_F(EntityIconsTest, EntitiesPutOnPanelsAndTreeItems) {
  auto* panel = Put<TQXImagePanel>({0, 0, 200, 24});
  auto* tree = Put<TQXTree>({0, 30, 200, 200});
  auto* item = new TQXTreeItem(tree, "", "");
  auto attr = TOMAttrAddr::CreateFor(kPerson, kFirmName, 0);
  // The path starts at "Персона", steps through "Работодатель" to "Фирма" and ends at its
  // "Название". The caption puts the class reached first and the step in brackets.
  attr->AddStep(kEmployer, 0);

  SetControlEntity(panel, attr.get(), kEntityIcon | kEntityCaption | kEntityBind);
  EXPECT_EQ(Parts(panel->Image()->Image()), "2>list 2>unit[200,200,800,800]");
  EXPECT_EQ(panel->Text()->Text(), "Фирма(Работодатель).Название");
  // The panel owns a copy of the address.
  const TOMAddr* bound = GetControlEntity(panel);
  ASSERT_NE(bound, nullptr);
  EXPECT_NE(bound, attr.get());
  EXPECT_TRUE(CustomValuesEqual(bound, attr.get()));
  // The original is freed before the panel is asked again, so an answer that merely pointed at it
  // would show up under a memory checker.
  attr.reset();
  EXPECT_EQ(GetControlEntity(panel)->ClassCode(), TOMAttrAddr::ClassCode());

  // A model entity binds a copy of its own address; the flags go one by one.
  TOMType* firm = Wrapper(kFirm);
  // With the caption flag alone nothing is bound, so the item still has no entity after this call.
  SetControlEntity(item, firm, kEntityCaption);
  EXPECT_EQ(item->Caption(), "Фирма");
  EXPECT_EQ(GetControlEntity(item), nullptr);
  SetControlEntity(item, firm, kEntityIcon | kEntityBind);
  EXPECT_EQ(Parts(item->GetImageContainer()->Image()), "2>classes");
  ASSERT_NE(GetControlEntity(item), nullptr);
  // Another object with an equal value: the item does not share the address that the model entity
  // owns.
  EXPECT_NE(static_cast<const TCustomValue*>(GetControlEntity(item)), firm->GetAddr());
  EXPECT_TRUE(CustomValuesEqual(GetControlEntity(item), firm->GetAddr()));

  // A data source is kept by reference and owns nothing.
  SetControlEntity(panel, source_.get(), kEntityIcon | kEntityCaption | kEntityBind);
  // GetControlEntity answers addresses alone, so it is nil for a source. Binding the source also
  // let go of the address the panel owned before. The panel keeps the source's pointer in its Tag
  // and the tree item in its Entity, and neither keeps the source alive.
  EXPECT_EQ(GetControlEntity(panel), nullptr);
  EXPECT_EQ(panel->OwnedObject(), nullptr);
  EXPECT_EQ(panel->Tag(), reinterpret_cast<intptr_t>(static_cast<TObject*>(source_.get())));
  EXPECT_EQ(panel->Text()->Text(), "Сотрудники фирмы");
  SetControlEntity(item, source_.get(), kEntityBind);
  EXPECT_EQ(item->OwnedObject(), nullptr);
  EXPECT_EQ(item->Entity(), source_.get());

  // A control with no picture fails at the icon, before anything else changes.
  SetControlEntity(tree, firm, kEntityBind);
  ASSERT_NE(GetControlEntity(tree), nullptr);
  // The pointer is kept and not just the value, so the comparison after the error shows that the
  // bound copy was not even exchanged for another one.
  const TOMAddr* tree_bound = GetControlEntity(tree);
  EXPECT_EQ(RaisedText([&] { SetControlEntity(tree, TOMTypeAddr::CreateFor(kPerson).get(), 7); }),
            "Компонент не имеет иконки");
  EXPECT_EQ(GetControlEntity(tree), tree_bound);
  EXPECT_EQ(RaisedText([&] { SetControlEntity(tree, firm, kEntityCaption); }), "Компонент не имеет иконки");
  TObject plain;
  EXPECT_EQ(RaisedText([&] { SetControlEntity(&plain, firm, kEntityBind); }), "Компонент не имеет иконки");
  EXPECT_EQ(RaisedText([&] { SetControlEntity(panel, &plain, kEntityBind); }), "Недопустимый тип сущности Ent");
  EXPECT_EQ(GetControlEntity(&plain), nullptr);
}

TEST_F(EntityIconsTest, TreeItemsFoundByTheirEntities) {
  auto* tree = Put<TQXTree>({0, 0, 200, 200});
  // The first argument is the parent, a tree or another item. The items stay without captions
  // where the test finds them by their entities alone.
  auto* classes = new TQXTreeItem(tree, "Классы", "");
  auto* firm = new TQXTreeItem(classes, "", "");
  auto* attrs = new TQXTreeItem(firm, "Атрибуты", "");
  auto* name = new TQXTreeItem(attrs, "", "");
  auto* person = new TQXTreeItem(tree, "", "");
  // The same class is bound to a parent and its child, so the search has two matches and must
  // answer the parent, which it meets first.
  auto* person_again = new TQXTreeItem(person, "", "");
  SetControlEntity(firm, Wrapper(kFirm), kEntityBind);
  SetControlEntity(name, TOMAttrAddr::CreateFor(kFirm, kFirmName, 0).get(), kEntityBind);
  SetControlEntity(person, Wrapper(kPerson), kEntityBind);
  SetControlEntity(person_again, Wrapper(kPerson), kEntityBind);
  // Makes sure that "Название" lies under closed items, so that finding it proves the search is
  // not limited to the items shown.
  ASSERT_FALSE(classes->Expanded());
  ASSERT_FALSE(attrs->Expanded());

  struct Case {
    const char* what;
    const TObject* entity;
    TQXCustomTreeItem* item;
  };
  auto name_addr = TOMAttrAddr::CreateFor(kFirm, kFirmName, 0);
  auto firm_addr = TOMTypeAddr::CreateFor(kFirm);
  // Differs from the bound address in the element alone, 1 instead of 0, which must be enough for
  // no match.
  auto other_elem = TOMAttrAddr::CreateFor(kFirm, kFirmName, 1);
  const Case cases[] = {
      {"under collapsed parents", name_addr.get(), name},
      {"by the entity", AttrWrapper(kFirm, kFirmName), name},
      {"a class by its address", firm_addr.get(), firm},
      {"an item before its children", Wrapper(kPerson), person},
      {"another element", other_elem.get(), nullptr},
      {"not in the tree", Wrapper(kString), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(FindTreeItemOfEntity(*tree, c.entity), c.item) << c.what;
  // A source can be bound to an item but not searched for: it is refused with an error, not
  // answered with nil as an entity missing from the tree is.
  EXPECT_EQ(RaisedText([&] { FindTreeItemOfEntity(*tree, source_.get()); }), "Неизвестный тип сущности");
}

TEST_F(EntityIconsTest, ATreeOfEveryKindIsDrawn) {
  host_->SetBounds(0, 0, 300, 300);
  auto* tree = Put<TQXTree>({0, 0, 300, 300});
  // The parent is the tree for a top item or another item for a nested one; all three flags are
  // given, so each entity goes through icon, caption and binding at once.
  auto add = [&](TObject* parent, const TObject* entity) {
    auto* item = new TQXTreeItem(parent, "", "");
    SetControlEntity(item, entity, kEntityIcon | kEntityCaption | kEntityBind);
    return item;
  };
  TQXTreeItem* firm = add(tree, Wrapper(kFirm));
  add(firm, AttrWrapper(kFirm, kFirmName));
  add(firm, AttrWrapper(kFirm, kStaff));
  // Each form address is a temporary that is gone after its call; the item keeps the copy it
  // bound.
  for (const TGUID& guid : {object_form_, report_, desktop_, folder_}) add(firm, FormAddr(guid).get());
  add(tree, Wrapper(kString));
  TQXTreeItem* person = add(tree, Wrapper(kPerson));
  add(person, AttrWrapper(kPerson, kEmployer));
  add(person, SocketWrapper(main_socket_));
  add(tree, source_.get());
  // Opened before the messages are processed, since otherwise the picture would show the top items
  // alone. The saved file is for looking at; the test checks just that it was written.
  firm->SetExpanded(true);
  person->SetExpanded(true);
  Application->ProcessMessages();
  EXPECT_EQ(firm->Caption(), "Фирма");
  ASSERT_TRUE(SaveWindowScreenshot(host_.get(), TestOutputDir() + "/entity_icons.png"));
}

}  // namespace
}  // namespace qx
