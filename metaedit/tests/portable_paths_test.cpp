// Attribute addresses as formula texts and as portable addresses: the texts written, read back and
// refused; portable copies and their way back into the model; the addresses of whole blobs
// converted field by field. The model is small and built by hand:
//   Firm     Name, "a.b", Colors (elements named "", "", "Red"; physic flag), Plain (no flag),
//            Offices (no relation, value type Address; elements "Main", "Spare"; physic flag)
//   Person   Company (relation, value type Firm), Nick, Home (no relation, value type Address)
//   Address  City, Phones (elements "Work", "Home"; physic flag), Holder (relation, value type Firm)
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/tests/test_support.h"
#include "metaedit/persist/addr_convert.h"
#include "metaedit/persist/attr_paths.h"
#include "metaedit/persist/form_load_options.h"
#include "metaedit/tests/hand_built_model.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_startup.h"
#include "platform/files.h"

namespace qx {
namespace {


// Types are numbered from 1 in creation order, so this list must match the order of the Type()
// calls in SetUp: Строка is 1, Класс 2, Firm 3, Person 4, Address 5.
enum : int32_t { kString = 1, kRoot, kFirm, kPerson, kAddress };
// Attribute numbers restart in each class. The root class declares three attributes of its own, so
// those of Firm, Person and Address begin at 4. kName, kCompany and kCity therefore share the
// value 4, and a constant means something only together with the class it belongs to.
enum : int32_t {
  kName = 4, kDotted, kColors, kPlain, kOffices,  // Firm
  kCompany = 4, kNick, kHome,                     // Person
  kCity = 4, kPhones, kHolder                     // Address
};

// Colors and Phones carry this extra bit over PhysicSingle. Offices is stored with PhysicOutside,
// so SetUp adds the same 0x80 to that instead.
constexpr uint8_t kFlagged = PhysicSingle | 0x80;

// The parameters follow the reading order of a path (class, steps, attribute, element), while
// CreateFor takes the attribute and element before any step is added. An element of 0 means that
// none is given, as in "Firm(Company).Name".
std::unique_ptr<TOMAttrAddr> Addr(int32_t idt, std::vector<TOMPathStep> steps, int32_t ida, int32_t elem) {
  auto addr = TOMAttrAddr::CreateFor(idt, ida, elem);
  for (const TOMPathStep& step : steps) addr->AddStep(step.IDA, step.Elem);
  return addr;
}

// Without a final attribute the address stands for the type that the steps lead to: Person through
// Company is Firm.
std::unique_ptr<TOMTypeAddr> TypeAddr(int32_t idt, std::vector<TOMPathStep> steps) {
  auto addr = TOMTypeAddr::CreateFor(idt);
  for (const TOMPathStep& step : steps) addr->AddStep(step.IDA, step.Elem);
  return addr;
}

class PortablePathsTest : public testing::HandBuiltModelTest {
protected:
  // The order of declarations is part of the fixture, because types and attributes get their
  // numbers from it and the enums above repeat those numbers. A new type or attribute belongs
  // after the existing ones of its kind, or the constants must move with it. StartFacade comes
  // last, once the model is complete.
  void SetUp() override {
    HandBuiltModelTest::SetUp();
    Type("Строка", tkcAtomic);
    TType* root = Type("Класс", tkcClass);
    Attr(root, "Тип", T(kString), PhysicSingle);
    Attr(root, "Удален", T(kString), PhysicSingle);
    Attr(root, "Объект", root, PhysicOutside);
    TType* firm = Type("Firm", tkcClass, root);
    TType* person = Type("Person", tkcClass, root);
    TType* address = Type("Address", tkcClass, root);
    // Only Company and Holder receive this descriptor. They are the attributes written with their
    // value type in front, as "Firm(Company)"; Home and Offices lack it and are written by their
    // own names, though their values are objects as well.
    const int64_t relation = RelationDescriptor(1, rkSingle, 0, 1);

    Attr(firm, "Name", T(kString), PhysicSingle);
    Attr(firm, "a.b", T(kString), PhysicSingle);
    // Elements count from 1, so "Red" is element 3, and elements 1 and 2 have empty names. The
    // tests use element 2 to see how an unnamed element is written.
    Named(Attr(firm, "Colors", T(kString), kFlagged), {"", "", "Red"});
    Attr(firm, "Plain", T(kString), PhysicSingle);
    Named(Attr(firm, "Offices", address, PhysicOutside | 0x80), {"Main", "Spare"});

    Attr(person, "Company", firm, PhysicOutside, relation);
    Attr(person, "Nick", T(kString), PhysicSingle);
    Attr(person, "Home", address, PhysicOutside);

    Attr(address, "City", T(kString), PhysicSingle);
    Named(Attr(address, "Phones", T(kString), kFlagged), {"Work", "Home"});
    Attr(address, "Holder", firm, PhysicOutside, relation);
    StartFacade();
  }
  // Sets the count from the same list as the names, so the two cannot disagree.
  static void Named(TAttr* attr, std::vector<std::string> names) {
    attr->ElementCount = static_cast<int32_t>(names.size());
    for (const std::string& name : names) attr->ElementNames.Add(name);
  }
  // Portable addresses hold UIDs where ordinary ones hold model numbers. The cast brings a UID to
  // the int32_t that the address builders take.
  int32_t UID(int32_t idt) { return static_cast<int32_t>(T(idt)->UID); }
  int32_t UID(int32_t idt, int32_t ida) { return static_cast<int32_t>(A(idt, ida)->UID); }

  // As a member it is constructed before SetUp runs and destroyed after TearDown, so it spans the
  // whole test.
  testing::TAddressClassesScope classes_;
};

// --- formula texts ---

TEST_F(PortablePathsTest, PathTextsAreWrittenAndReadBack) {
  // path_text must survive the round trip. The caption is checked in one direction only, since it
  // leaves out what the parser needs: "a.b" is unescaped there, and "Colors:Red" has lost its
  // element number.
  struct Case {
    std::unique_ptr<TOMAttrAddr> addr;
    std::string path_text;
    std::string caption;
  };
  // A plain array, because the unique_ptr member makes Case impossible to copy out of a vector's
  // initializer list. In the path texts a dot separates items, so the dot inside "a.b" is written
  // as its hexadecimal code, \2e. For element 3 the name comes first and the number follows in
  // brackets: Red<3>.
  Case cases[] = {
      {Addr(kFirm, {}, kName, 0), "Name", "Name"},
      {Addr(kFirm, {}, kDotted, 0), "a\\2eb", "a.b"},
      {Addr(kFirm, {}, kColors, 3), "Colors:Red<3>", "Colors:Red"},
      // An unnamed element's text is its number in angle brackets, escaped like a name.
      {Addr(kFirm, {}, kColors, 2), "Colors:\\3c2\\3e<2>", "Colors:<2>"},
      {Addr(kFirm, {}, kPlain, 3), "Plain:3", "Plain:3"},
      {Addr(kPerson, {{kCompany, 0}}, kName, 0), "Firm(Company).Name", "Firm(Company).Name"},
      {Addr(kPerson, {{kCompany, 2}}, kName, 0), "Firm(Company):2.Name", "Firm(Company):2.Name"},
      {Addr(kPerson, {}, kCompany, 0), "Firm(Company)", "Firm(Company)"},
      // Two items with element texts, and a step through an attribute that is no relation.
      {Addr(kPerson, {{kCompany, 0}, {kOffices, 1}}, kPhones, 2), "Firm(Company).Offices:Main<1>.Phones:Home<2>",
       "Firm(Company).Offices:Main.Phones:Home"},
      {Addr(kPerson, {{kHome, 0}}, kHolder, 0), "Home.Firm(Holder)", "Home.Firm(Holder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path_text);
    EXPECT_EQ(AttrAddrToPathText(*c.addr), c.path_text);
    EXPECT_EQ(AttrAddrToText(*c.addr), c.caption);
    // A path text does not say which class it starts from, so the parser is given a bare address
    // of that class. "Name" alone could not be resolved without it.
    std::unique_ptr<TOMAttrAddr> back = PathTextToAttrAddr(c.path_text, *TOMTypeAddr::CreateFor(c.addr->IDT));
    EXPECT_TRUE(back->Equals(*c.addr)) << back->AsText();
  }
}

TEST_F(PortablePathsTest, PathTextsParsedAsUsersWriteThem) {
  // These texts are only read, not compared with what the writer gives. "Firm().Name", for
  // instance, would be written back as "Firm(Company).Name".
  struct Case {
    int32_t idt;
    std::string text;
    std::unique_ptr<TOMAttrAddr> addr;
  };
  Case cases[] = {
      // An empty attribute name: the first relation attribute whose value type has the name.
      {kPerson, "Firm().Name", Addr(kPerson, {{kCompany, 0}}, kName, 0)},
      {kPerson, "firm(COMPANY).name", Addr(kPerson, {{kCompany, 0}}, kName, 0)},
      // A step by the value type's name alone.
      {kPerson, "Firm.Name", Addr(kPerson, {{kCompany, 0}}, kName, 0)},
      {kFirm, "Colors:3", Addr(kFirm, {}, kColors, 3)},
      {kFirm, "Colors:Red<3>", Addr(kFirm, {}, kColors, 3)},
      // The class address's own steps are not taken.
      {kFirm, "Name", Addr(kFirm, {}, kName, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The class address is deliberately given a step through attribute 4. None of the expected
    // addresses contains it, which shows that the parser takes the starting class from the address
    // and nothing more.
    std::unique_ptr<TOMAttrAddr> addr = PathTextToAttrAddr(c.text, *TypeAddr(c.idt, {{kCompany, 0}}));
    EXPECT_TRUE(addr->Equals(*c.addr)) << addr->AsText();
  }
}

TEST_F(PortablePathsTest, PathTextsThatNameNoAttribute) {
  // Offices.Holder leads from Firm to Address and back: a path that runs on without end.
  std::string endless;
  // Each round adds two steps, one to Address and one back to Firm, so 200 rounds ask for 400
  // steps, more than the 255 reached at the end of this test.
  for (int i = 0; i < 200; ++i) endless += "Offices.Firm(Holder).";
  endless += "Name";
  struct Case {
    int32_t idt;
    std::string text;
    std::string error;
  };
  // The message names the class where the search failed, not the one where the path began:
  // "Firm(Company).Nope" on Person reports Firm. "Address()" fails although Home has that value
  // type, because Home is no relation. In "Colors:Red" there is no number in brackets, so the text
  // after the colon is itself read as a number.
  const Case cases[] = {
      {kFirm, "", "Ошибка в адресе атрибута"},
      {kFirm, "...", "Ошибка в адресе атрибута"},
      {kFirm, "Nope", "Атрибут \"Nope\" не найден в классе \"Firm\""},
      {kPerson, "Firm(Company).Nope", "Атрибут \"Nope\" не найден в классе \"Firm\""},
      {kPerson, "Address()", "Атрибут \"Address\" не найден в классе \"Person\""},
      {kFirm, "Colors:Red", "'Red' is not a valid integer value"},
      {kFirm, endless, "Ошибка в адресе атрибута"},
  };
  for (const Case& c : cases) {
    // The endless path is over 4000 characters long, so the trace shows just its beginning.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(RaisedText([&] { PathTextToAttrAddr(c.text, *TOMTypeAddr::CreateFor(c.idt)); }), c.error);
  }
  // 127 rounds are 254 steps and one more, which an address still holds.
  std::string longest;
  for (int i = 0; i < 127; ++i) longest += "Offices.Firm(Holder).";
  // The last Offices is the 255th step. City is the target attribute and is not counted as a step.
  EXPECT_EQ(PathTextToAttrAddr(longest + "Offices.City", *TOMTypeAddr::CreateFor(kFirm))->StepCount(), 255);
}

TEST_F(PortablePathsTest, TextsOfAddressesThatAreNotValid) {
  // The portable copy holds UIDs, so its path cannot be looked up in the model by number. The text
  // expected for it is the quoted one that the conversion stored.
  std::unique_ptr<TOMAddr> portable = TAddrConverter().ToPortable(*Addr(kPerson, {{kCompany, 0}}, kName, 0));
  auto* attr_portable = dynamic_cast<TOMAttrAddr*>(portable.get());
  ASSERT_NE(attr_portable, nullptr);
  EXPECT_EQ(AttrAddrToPathText(*attr_portable), "\"Person\"-\"Firm\".\"Name\"");
  // Attribute 0 names nothing, and the result is an empty text, not an error.
  EXPECT_EQ(AttrAddrToPathText(*Addr(kPerson, {}, 0, 0)), "");
}

TEST_F(PortablePathsTest, ElementsDroppedWhereTheAttributeHasNoNames) {
  std::unique_ptr<TOMAttrAddr> addr = Addr(kPerson, {{kCompany, 2}, {kOffices, 1}}, kPhones, 2);
  DropUnnamedElements(*addr);
  // Company has no element names, so its 2 becomes 0. Offices and Phones have names and keep 1 and
  // 2. The address is changed in place, steps as well as target.
  EXPECT_TRUE(addr->Equals(*Addr(kPerson, {{kCompany, 0}, {kOffices, 1}}, kPhones, 2))) << addr->AsText();
  addr = Addr(kFirm, {}, kPlain, 3);
  DropUnnamedElements(*addr);
  EXPECT_EQ(addr->Elem, 0);
}

TEST_F(PortablePathsTest, CaptionsOfAttributesAndTheirElements) {
  EXPECT_EQ(AttrCaption(*T(kFirm), *A(kFirm, kColors), 3), "Colors:Red");
  TOMType* firm = OMGlobal()->TypeByID(kFirm);
  TOMType* person = OMGlobal()->TypeByID(kPerson);
  EXPECT_EQ(AttrElementCaption(*firm->AttrByID(kColors), 0), "Colors");
  EXPECT_EQ(AttrElementCaption(*firm->AttrByID(kColors), 3), "Colors:Red");
  EXPECT_EQ(AttrElementCaption(*firm->AttrByID(kColors), 2), "Colors:<2>");
  // Through the facade the relation attribute is called "Firm_Company", unlike the "Firm(Company)"
  // of path texts, so the two forms cannot replace one another.
  EXPECT_EQ(AttrElementCaption(*person->AttrByID(kCompany), 2), "Firm_Company:<2>");
}

TEST_F(PortablePathsTest, EnteringTheRouteOfAnAddress) {
  TObjMaker maker = TObjMaker::CreateNew();
  std::unique_ptr<TOMAttrAddr> addr = Addr(kPerson, {{kCompany, 2}}, kName, 1);
  // The route goes eight indexes deep, yet it is entered as one level: a single LeaveLevel brings
  // the maker back to the root. Entering the same address again must reach the same place, which
  // the stored "x" proves.
  EnterAttrRoute(maker, *addr, 2);
  EXPECT_EQ(RouteToText(maker.CurrentRoute()), "4.2.3.1.4.1.2.3");
  maker.PutStr(0, "x");
  maker.LeaveLevel();
  EXPECT_EQ(RouteToText(maker.CurrentRoute()), "");
  EnterAttrRoute(maker, *addr, 2);
  EXPECT_EQ(maker.GetStr(0), "x");
  maker.LeaveLevel();
}

// --- portable addresses ---

TEST_F(PortablePathsTest, PortableCopiesAndTheirWayBack) {
  const TGUID unnamed = DeclareForm(kFirm, 0xA1B2C3D4, "", ftClass, fkObject);
  const TGUID named = DeclareForm(kFirm, 7, "Card", ftClass, fkList);
  struct Case {
    std::unique_ptr<TOMAddr> addr;
    std::string text;
  };
  // In these texts "-" leads to the class a relation step reaches, "." to the target attribute,
  // "@" marks a relation as the target and ":" precedes an element. Different addresses can share
  // one text: Person's Company and the Holder reached through Home both give "Person".@"Firm".
  // Each still comes back as itself, so the way back must rest on the identifiers and not on Text.
  Case cases[] = {
      {Addr(kPerson, {{kCompany, 2}}, kName, 0), "\"Person\"-\"Firm\":2.\"Name\""},
      {Addr(kPerson, {}, kCompany, 0), "\"Person\".@\"Firm\""},
      {Addr(kFirm, {}, kColors, 3), "\"Firm\".\"Colors\":3"},
      // A step through an attribute that is no relation adds nothing; the path goes on in its type.
      {Addr(kPerson, {{kHome, 0}}, kHolder, 0), "\"Person\".@\"Firm\""},
      {Addr(kPerson, {{kHome, 0}}, kCity, 0), "\"Person\".\"City\""},
      {TypeAddr(kPerson, {{kCompany, 0}}), "\"Person\"-\"Firm\""},
      {TypeAddr(kPerson, {{kHome, 0}, {kHolder, 3}}), "\"Person\"-\"Firm\":3"},
      {TOMFormAddr::CreateFor(kFirm, named), "Firm.\"Card\""},
      // An unnamed form: its GUID's hexadecimal digits, in the quotes a name would have.
      {TOMFormAddr::CreateFor(kFirm, unnamed), "Firm.\"" + GUIDToHex(unnamed) + "\""},
  };
  const TAddrConverter converter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TOMAddr> portable = converter.ToPortable(*c.addr);
    EXPECT_TRUE(portable->IsText);
    // With UIDs in place of model numbers the copy does not count as a valid address until it has
    // been converted back.
    EXPECT_FALSE(IsValidAddr(portable.get()));
    EXPECT_EQ(portable->Text, c.text);
    EXPECT_FALSE(c.addr->IsText);  // the input is unchanged
    std::unique_ptr<TOMAddr> back = converter.FromPortable(*portable);
    EXPECT_FALSE(back->IsText);
    EXPECT_EQ(back->Text, "");
    EXPECT_TRUE(CustomValuesEqual(back.get(), c.addr.get())) << back->AsText();
  }
  // The identifiers a portable address holds are the declaration's UIDs.
  std::unique_ptr<TOMAddr> portable = converter.ToPortable(*Addr(kPerson, {{kHome, 0}}, kHolder, 2));
  // The Home step is absent from the text but kept in the address, as its UID in step 1 (steps
  // count from 1). The element number 2 passes over unchanged.
  const auto& attr_portable = static_cast<const TOMAttrAddr&>(*portable);
  EXPECT_EQ(attr_portable.IDT, UID(kPerson));
  EXPECT_EQ(attr_portable.Step(1).IDA, UID(kPerson, kHome));
  EXPECT_EQ(attr_portable.IDA, UID(kAddress, kHolder));
  EXPECT_EQ(attr_portable.Elem, 2);
  std::unique_ptr<TOMAddr> form = converter.ToPortable(*TOMFormAddr::CreateFor(kFirm, named));
  EXPECT_EQ(static_cast<const TOMFormAddr&>(*form).IDT, UID(kFirm));
  // For a form only the class number is replaced by a UID; the form's GUID is already the same in
  // both kinds of address.
  EXPECT_EQ(static_cast<const TOMFormAddr&>(*form).FormGUID, named);
}

TEST_F(PortablePathsTest, PortableAddressesThatDoNotResolve) {
  // Marks a hand-built address as portable. The text is arbitrary, since the errors expected below
  // come from the identifiers.
  auto portable = [](std::unique_ptr<TOMAddr> addr) {
    addr->IsText = true;
    addr->Text = "\"x\"";
    return addr;
  };
  TGUID missing{};
  missing.D1 = 99;
  struct Case {
    const char* what;
    std::unique_ptr<TOMAddr> addr;
    std::string error;
  };
  // Two different failures are kept apart: 9999 belongs to no attribute, while Firm's Name does
  // exist but is not an attribute of Person. The last case has a class of address that the
  // converter does not handle at all.
  Case cases[] = {
      {"unknown class", portable(TypeAddr(9999, {})), "Не удалось найти тип по UID"},
      {"unknown attribute", portable(Addr(UID(kPerson), {}, 9999, 0)), "Не найден атрибут по UID"},
      {"unknown step", portable(Addr(UID(kPerson), {{9999, 0}}, UID(kFirm, kName), 0)), "Не найден атрибут по UID"},
      {"attribute of another class", portable(Addr(UID(kPerson), {}, UID(kFirm, kName), 0)),
       "Атрибут не найден в классе"},
      {"unknown form", portable(TOMFormAddr::CreateFor(UID(kFirm), missing)), "Не удалось найти форму по UID"},
      {"variable", portable(TOMVarAddr::CreateFor(1)), "Неподдерживаемый тип адреса"},
  };
  const TAddrConverter converter;
  for (const Case& c : cases) EXPECT_EQ(RaisedText([&] { converter.FromPortable(*c.addr); }), c.error) << c.what;
  // A class UID that names an attribute.
  EXPECT_THROW(converter.FromPortable(*portable(TypeAddr(UID(kFirm, kName), {}))), EInvalidCast);
  // The socket address names an existing class and attribute, so it is refused for its kind and
  // not for its content.
  EXPECT_EQ(RaisedText([&] { converter.ToPortable(*TOMSocketAddr::CreateFor(kFirm, kName, 1)); }),
            "Неподдерживаемый тип адреса");
}

// --- addresses in blobs ---

class BlobAddressesTest : public PortablePathsTest {
protected:
  // The log is restarted into a private directory before the model is built, so that a test can
  // count the lines its own conversions write.
  void SetUp() override {
    dir_ = MakePrivateTempDir("qxaddr") + "/";
    SysLogShutdown();
    SysLogInit(kSysLogToFile, dir_ + "test.log", "");
    PortablePathsTest::SetUp();
  }
  // The log is shut down before its directory is removed, because its file lies there.
  void TearDown() override {
    PortablePathsTest::TearDown();
    SysLogShutdown();
    std::filesystem::remove_all(dir_);
  }
  // The route is freed here, but the cell found is not the caller's to free: it is used as part of
  // the blob and must not outlive it.
  static PCell CellAt(const PObj blob, std::initializer_list<int32_t> indexes) {
    PRoute route = MakeRoute(indexes);
    const PCell cell = ObjGet(blob, route);
    RouteFree(route);
    return cell;
  }
  // Gives null where the blob has no cell, which is how the tests recognise an emptied field.
  static std::unique_ptr<TCustomValue> ValueAt(const PObj blob, std::initializer_list<int32_t> route) {
    const PCell cell = CellAt(blob, route);
    return cell == nullptr ? nullptr : CreateValueFromCell(cell);
  }
  // A portable address's text, "addr " and the text of any other address, or "nil".
  static std::string TextAt(const PObj blob, std::initializer_list<int32_t> route) {
    std::unique_ptr<TCustomValue> value = ValueAt(blob, route);
    if (value == nullptr) return "nil";
    const auto& addr = static_cast<const TOMAddr&>(*value);
    return addr.IsText ? addr.Text : "addr " + addr.AsText();
  }

  std::string dir_;
};

TEST_F(BlobAddressesTest, EveryAddressOfABlobConvertedAndBack) {
  std::unique_ptr<TOMAttrAddr> name = Addr(kPerson, {{kCompany, 2}}, kName, 0);
  std::unique_ptr<TOMAddr> already = TAddrConverter().ToPortable(*Addr(kFirm, {}, kPlain, 0));
  // A text that no conversion would produce. If an address that is already portable were converted
  // again, this text would be replaced.
  already->Text = "kept as it is";
  std::unique_ptr<TOMAddr> stranger = TAddrConverter().ToPortable(*TypeAddr(kAddress, {}));
  // The class UID is spoiled after the text has been made, giving a portable address that reads
  // well but does not resolve.
  static_cast<TOMTypeAddr&>(*stranger).IDT = 9999;

  TObjMaker nested = TObjMaker::CreateNew();
  // release() hands the cell to the maker, which takes it over; the same pattern is used wherever
  // a cell is put.
  nested.PutCell(1, Addr(kFirm, {}, kColors, 3)->ToCell().release());
  TObjHolder nested_blob(nested.ExtractObj(true));

  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutCell(1, TypeAddr(kPerson, {})->ToCell().release());
  maker.PutCell(2, name->ToCell().release());
  maker.PutCell(3, already->ToCell().release());
  maker.PutCell(4, TOMVarAddr::CreateFor(3)->ToCell().release());  // a class that has no portable form
  maker.PutCell(5, EmptyFormAddr().ToCell().release());  // the forbidden mark of form options
  maker.PutStr(6, "текст");
  {
    // The two levels are left in reverse order at the closing brace, so the address lands at {7,
    // 2, 1} and the next field is again put at the root.
    TMakerLevel level(maker, 7);
    TMakerLevel inner(maker, 2);
    maker.PutCell(1, Addr(kPerson, {}, kNick, 0)->ToCell().release());
  }
  // A copy goes in, because nested_blob still owns and frees its own cell.
  maker.PutCell(8, CellClone(nested_blob.get()));
  maker.PutCell(9, stranger->ToCell().release());
  TObjHolder blob(maker.ExtractObj(true));
  // Taken before the conversion, to show that the source blob is not altered.
  const std::vector<uint8_t> input = CellBytes(blob.get());

  TObjHolder portable(BlobAddressesToPortable(blob.get()));
  EXPECT_EQ(CellBytes(blob.get()), input);
  EXPECT_TRUE(ObjIsPacked(portable.get()));
  EXPECT_EQ(TextAt(portable.get(), {1}), "\"Person\"");
  EXPECT_EQ(TextAt(portable.get(), {2}), "\"Person\"-\"Firm\":2.\"Name\"");
  EXPECT_EQ(TextAt(portable.get(), {3}), "kept as it is");
  EXPECT_EQ(TextAt(portable.get(), {4}), "nil");
  // An empty form address is passed over: it neither becomes portable nor is cleared, and it adds
  // no line to the log.
  EXPECT_EQ(TextAt(portable.get(), {5}), "addr " + TOMFormAddr().AsText());
  EXPECT_EQ(TextAt(portable.get(), {7, 2, 1}), "\"Person\".\"Nick\"");
  const PCell converted_nested = CellAt(portable.get(), {8});
  // An assertion that stops the test, as the next line reads the cell as an object.
  ASSERT_EQ(CellType(converted_nested), ctObject);
  EXPECT_EQ(TextAt(converted_nested, {1}), "\"Firm\".\"Colors\":3");
  EXPECT_EQ(TextAt(portable.get(), {9}), stranger->Text);
  const std::vector<std::string> logged = SysLogChannelLines(dir_ + "test.log", "omAddrConverter");
  // Only field 4 is reported. The lines are read before the way back is tried, so the unresolvable
  // field 9 cannot affect this count.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Поле 4 очищено"), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("Неподдерживаемый тип адреса"), std::string::npos) << logged[0];

  TObjHolder back(ConvertBlobAddresses(portable.get(), bamFromPortable));
  EXPECT_TRUE(CustomValuesEqual(ValueAt(back.get(), {1}).get(), TypeAddr(kPerson, {}).get()));
  EXPECT_TRUE(CustomValuesEqual(ValueAt(back.get(), {2}).get(), name.get()));
  EXPECT_TRUE(CustomValuesEqual(ValueAt(back.get(), {7, 2, 1}).get(), Addr(kPerson, {}, kNick, 0).get()));
  EXPECT_TRUE(CustomValuesEqual(ValueAt(CellAt(back.get(), {8}), {1}).get(), Addr(kFirm, {}, kColors, 3).get()));
  EXPECT_EQ(TextAt(back.get(), {2}).rfind("addr ", 0), 0u);
  // What does not resolve stays portable, the text included.
  EXPECT_EQ(TextAt(back.get(), {9}), stranger->Text);
  // The address resolves by its identifiers despite the meaningless text put into it earlier.
  EXPECT_EQ(TextAt(back.get(), {3}), "addr " + Addr(kFirm, {}, kPlain, 0)->AsText());
  EXPECT_EQ(CellType(CellAt(back.get(), {6})), ctStr);
}

TEST_F(BlobAddressesTest, KeepingModeAndBlobsThatCannotBeWalked) {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutCell(1, Addr(kPerson, {}, kNick, 0)->ToCell().release());
  maker.PutCell(3, TAddrConverter().ToPortable(*Addr(kFirm, {}, kName, 0))->ToCell().release());
  // Left unpacked on purpose, with field 2 missing: even when no address is converted, the result
  // must come out packed.
  TObjHolder blob(maker.ExtractObj(false));
  ASSERT_FALSE(ObjIsPacked(blob.get()));
  TObjHolder kept(ConvertBlobAddresses(blob.get(), bamKeep));
  EXPECT_TRUE(ObjIsPacked(kept.get()));
  TObjHolder packed(ObjCopy(blob.get()));
  // Keeping mode amounts to a packed copy, byte for byte.
  EXPECT_EQ(CellBytes(kept.get()), CellBytes(packed.get()));

  // A field emptied and nothing else changed: the address is gone from the bytes too.
  TObjMaker stranger = TObjMaker::CreateNew();
  stranger.PutCell(1, TOMVarAddr::CreateFor(3)->ToCell().release());
  stranger.PutStr(2, "текст");
  TObjHolder stranger_blob(stranger.ExtractObj(true));
  TObjHolder emptied(BlobAddressesToPortable(stranger_blob.get()));
  EXPECT_EQ(ValueAt(emptied.get(), {1}), nullptr);
  TObjHolder compact(ObjCopy(emptied.get()));
  // Were the removed address still taking up room, a fresh copy would differ from the result.
  EXPECT_EQ(CellBytes(emptied.get()), CellBytes(compact.get()));

  // Nested blobs nested deeper than the bound, and a damaged one.
  TObjHolder deep(ObjCopy(kept.get()));
  // Wraps the blob once per round. The old blob is released into the outer one before reset()
  // stores the new, so it has a single owner throughout.
  for (int level = 0; level < kMaxNestedBlobDepth; ++level) {
    TObjMaker outer = TObjMaker::CreateNew();
    outer.PutCell(1, deep.release());
    deep.reset(outer.ExtractObj(true));
  }
  // The holder inside the lambda frees the result if, against expectation, nothing is raised.
  EXPECT_EQ(RaisedText([&] { TObjHolder held(ConvertBlobAddresses(deep.get(), bamToPortable)); }),
            "Слишком глубокая вложенность объектов");
  TObjHolder shallow(ObjCopy(deep.get()));
  // With one wrapper taken off, the same content is accepted, so the two checks together fix the
  // exact depth at which the bound applies.
  TObjHolder unwrapped(CellClone(ObjGetItem(shallow.get(), 1)));
  EXPECT_NO_THROW(TObjHolder held(ConvertBlobAddresses(unwrapped.get(), bamToPortable)));

  TObjMaker damaged = TObjMaker::CreateNew();
  // A cell that claims to be an object but was given only a size of 12 and no object content.
  TCellHolder broken(CellCreate(ctObject, nullptr, 12));
  damaged.PutCell(1, broken.release());
  TObjHolder with_damage(damaged.ExtractObj(true));
  // rfind with position 0 tests for a beginning, so whatever follows these words in the message is
  // left open.
  EXPECT_EQ(RaisedText([&] { TObjHolder held(ConvertBlobAddresses(with_damage.get(), bamToPortable)); })
                .rfind("Объект поврежден", 0),
            0u);
}

TEST_F(BlobAddressesTest, TheResourceWalkVisitsEveryAddressAtAnyDepthPackedOrNot) {
  TObjMaker inner = TObjMaker::CreateNew();
  inner.PutCell(2, Addr(kFirm, {}, kColors, 3)->ToCell().release());
  TObjHolder inner_blob(inner.ExtractObj(true));
  TObjMaker nested = TObjMaker::CreateNew();
  nested.PutStr(1, "текст");
  nested.PutCell(2, CellClone(inner_blob.get()));  // a blob inside a nested blob
  TObjHolder nested_blob(nested.ExtractObj(true));

  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutCell(1, TypeAddr(kPerson, {})->ToCell().release());
  maker.PutStr(2, "не адрес");
  {
    TMakerLevel level(maker, 3);
    TMakerLevel deeper(maker, 4);
    maker.PutCell(1, Addr(kPerson, {}, kNick, 0)->ToCell().release());
  }
  maker.PutCell(4, CellClone(nested_blob.get()));
  maker.PutCell(5, EmptyFormAddr().ToCell().release());  // not valid, still an address
  TObjHolder blob(maker.ExtractObj(true));
  const std::vector<uint8_t> input = CellBytes(blob.get());
  // The order matters: fields are visited by ascending index, and a level or nested blob is walked
  // to its end before the next field. The texts in fields 2 and {4, 1} are not reported.
  const std::vector<std::string> expected = {TypeAddr(kPerson, {})->AsText(), Addr(kPerson, {}, kNick, 0)->AsText(),
                                             Addr(kFirm, {}, kColors, 3)->AsText(), EmptyFormAddr().AsText()};
  // Here the whole blob is packed into a single cell, and the walk must give the same addresses in
  // the same order as for the plain one.
  TCellHolder packed(CellPack(blob.get(), ctPacked));
  const struct {
    const char* name;
    PCell resource;
  } cases[] = {{"plain", blob.get()}, {"packed", packed.get()}};
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    WalkResourceAddrs(c.resource, [&](const TOMAddr& addr) { seen.push_back(addr.AsText()); });
    EXPECT_EQ(seen, expected) << c.name;
  }
  EXPECT_EQ(CellBytes(blob.get()), input);
  int visits = 0;
  // A null resource is accepted and visits nothing.
  WalkResourceAddrs(nullptr, [&](const TOMAddr&) { ++visits; });
  EXPECT_EQ(visits, 0);

  TObjMaker damaged = TObjMaker::CreateNew();
  // A sound address stands before the broken cell, so the walk has something to visit and must
  // still raise the error instead of ending quietly.
  damaged.PutCell(1, TypeAddr(kPerson, {})->ToCell().release());
  TCellHolder broken(CellCreate(ctObject, nullptr, 12));
  damaged.PutCell(2, broken.release());
  TObjHolder with_damage(damaged.ExtractObj(true));
  EXPECT_EQ(RaisedText([&] { WalkResourceAddrs(with_damage.get(), [](const TOMAddr&) {}); }).rfind("Объект поврежден", 0),
            0u);
}

}  // namespace
}  // namespace qx
