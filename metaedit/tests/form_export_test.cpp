// Forms exported to ".qxf" files and imported again: the fields of the file, the addresses of the
// resource made portable and restored (or kept portable for another declaration), new forms and
// existing ones, the question before a resource of another kind replaces a form's, resource files
// beside the program, and files that are damaged. The model is built by hand:
//   Фирма    Название
//   Персона  Работодатель (relation, value type Фирма), Имя
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "foundation/tests/test_support.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_export.h"
#include "metaedit/persist/form_res_files.h"
#include "metaedit/tests/hand_built_model.h"
#include "model/editing/alteration_intf.h"
#include "model/om/om_forms.h"
#include "model/om/om_startup.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/ui_hooks.h"

namespace qx {
namespace {


// The type keys 1 to 4 follow the order in which SetUp creates the types, so a type added there
// has to be added here at the same place.
enum : int32_t { kString = 1, kRoot, kFirm, kPerson };
// Attribute keys are separate for each class, which is why the firm's name and the person's
// employer are both 4. The person's name follows as 5.
enum : int32_t { kFirmName = 4, kEmployer = 4, kPersonName };

// Counts the model changes: opened, committed, rolled back.
class TCountingAlteration : public IMetaAlteration {
public:
  int begun = 0, saved = 0, cancelled = 0;
  int depth = 0;

  void BeginAlteration() override {
    // Only the outermost call counts: two nested changes raise depth to 2 but begun by 1.
    if (depth++ == 0) ++begun;
  }
  // A saved change tells the model's listeners, as the structure alteration does: the facade then
  // drops its wrappers.
  void EndAlteration(bool save) override {
    // An inner end returns here and its save flag is ignored, so the flag of the outermost end
    // decides whether the whole change counts as saved or cancelled.
    if (--depth != 0) return;
    ++(save ? saved : cancelled);
    if (save) changed_.Emit(0);
  }
  bool InAlteration() const override { return depth > 0; }
  void CheckAlteration() const override {}
  void RestoreDeclaration(bool) override {}
  void LoadDeclaration(TCustomIndexKeeper&, bool) override {}
  void CreateEmptyDeclaration() override {}
  void EnsureDeclarationGUID(bool) override {}
  void RequestSave() override {}
  void WaitSaveIdle() override {}
  bool IsSaving() const override { return false; }
  // Loading and restoring share one signal that this class does not emit. A saved change has its
  // own, so its listeners are not mixed with theirs.
  TSignal& OnDeclarationLoaded() override { return signal_; }
  TSignal& OnDeclarationRestored() override { return signal_; }
  TSignal& OnDeclarationChanged() override { return changed_; }

private:
  TSignal signal_{nullptr};
  TSignal changed_{nullptr};
};

// Sets up the two-class model, one declared form to export and a private start-up folder. The
// model change handler is replaced by the counting one, so a test can tell whether an import
// opened a change and how it ended.
class FormExportTest : public testing::HandBuiltModelTest {
protected:
  void SetUp() override {
    HandBuiltModelTest::SetUp();
    TType* root = StringAndRootClass();
    TType* firm = Type("Фирма", tkcClass, root);
    TType* person = Type("Персона", tkcClass, root);
    Attr(firm, "Название", T(kString), PhysicSingle);
    Attr(person, "Работодатель", firm, PhysicOutside, RelationDescriptor(1, rkSingle, 0, 1));
    Attr(person, "Имя", T(kString), PhysicSingle);
    // An import compares this with the identifier in the file to decide whether addresses are
    // restored or stay portable. A test plays another declaration by changing it after the export.
    decl_.TaskUID = "{11111111-2222-3333-4444-555555555555}";
    StartFacade();
    SetMetaAlteration(&alteration_);
    dir_ = MakePrivateTempDir("qxfexport");
    // An export prefers a resource file below the start-up folder, so that folder is moved to an
    // empty private one. Otherwise files that happen to lie beside the program could alter the
    // results.
    startup_ = StartupDir();
    SetStartupDir(dir_);
    file_ = dir_ + "form.qxf";
    card_ = DeclareForm(kFirm, 1, "Карточка", ftClass, fkObject, 1);
  }
  void TearDown() override {
    SetStartupDir(startup_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
    // The global pointer refers to a member of this fixture, so it is cleared before the fixture
    // goes away.
    SetMetaAlteration(nullptr);
    HandBuiltModelTest::TearDown();
  }

  // Looks the form up afresh on each call. A saved change makes the facade drop its wrappers, so a
  // pointer obtained before an import must not be used after it.
  TOMForm* Form(int32_t idt, const TGUID& guid) { return OMGlobal()->FormByAddr(*TOMFormAddr::CreateFor(idt, guid)); }

  // A resource that holds an address of each kind, one of them in a nested record, and a text.
  TObjHolder Resource() {
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutCell(1, TOMTypeAddr::CreateFor(kPerson)->ToCell().release());
    // The address ends at the firm's name and gets there from the person through the employer
    // relation, which is the added step. Its portable text names the class the step leads to:
    // "Персона"-"Фирма"."Название".
    auto attr = TOMAttrAddr::CreateFor(kPerson, kFirmName, 0);
    attr->AddStep(kEmployer, 0);
    maker.PutCell(2, attr->ToCell().release());
    // The form address sits one level down, at route {3, 1}, so a conversion that walked just the
    // top level would miss it.
    maker.Enter(3);
    maker.PutCell(1, TOMFormAddr::CreateFor(kFirm, card_)->ToCell().release());
    maker.LeaveLevel();
    maker.PutStr(4, "заголовок");
    return TObjHolder(maker.ExtractObj(true));
  }
  // The stored resource of the form, uncompressed; nil when it has none.
  static TObjHolder StoredResource(TOMForm* form) {
    TCellHolder stored(form->ResourceStream());
    if (stored.get() == nullptr) return TObjHolder();
    // A non-fatal check, because the ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(CellType(stored.get()), ctPacked);
    return TObjHolder(CellUnpack(stored.get()));
  }
  // Follows a route of indexes: all but the last are entered as nested records, and the last is
  // read as a value. {3, 1} enters 3 and reads cell 1. The route needs at least one index, and a
  // value that is no address gives null.
  static std::unique_ptr<TOMAddr> AddressAt(const PObj blob, std::vector<int32_t> indexes) {
    TObjMaker maker = TObjMaker::CreateOn(blob, false);
    for (size_t i = 0; i + 1 < indexes.size(); ++i) maker.Enter(indexes[i]);
    std::unique_ptr<TCustomValue> value = CreateValueFromCell(maker.GetCell(indexes.back()));
    return std::unique_ptr<TOMAddr>(dynamic_cast<TOMAddr*>(value.release()));
  }
  // A file holding the cell's bytes (a packed blob or any other cell).
  void WriteFile(const PCell cell) {
    // Writes the cell's memory as it stands, CellSize bytes long, so a test can put any cell, even
    // a wrong one, where a form file is expected.
    WriteFileAtomic(file_, std::string_view(reinterpret_cast<const char*>(cell), CellSize(cell)));
  }

  // Counts over the whole test, so a test with several imports compares either running totals or
  // the difference from a value taken earlier.
  TCountingAlteration alteration_;
  testing::TAddressClassesScope classes_;
  std::string dir_, startup_, file_;
  TGUID card_{};
};

TEST_F(FormExportTest, TheFileCarriesTheFormWithPortableAddresses) {
  TObjHolder resource = Resource();
  // Stored compressed on purpose: the addresses inside can be converted only after unpacking, so
  // this takes the export through that step.
  Form(kFirm, card_)->SaveResource(CellPack(resource.get(), ctPacked));
  ExportForm(*TOMFormAddr::CreateFor(kFirm, card_), file_);

  TExportedForm file = ReadExportedForm(file_);
  EXPECT_EQ(file.Name, "Карточка");
  EXPECT_EQ(file.FormType, ftClass);
  EXPECT_EQ(file.Purpose, fkObject);
  EXPECT_EQ(file.TaskUID, decl_.TaskUID);
  // The compressed resource travels unpacked, every address in it portable.
  ASSERT_NE(file.Resource.get(), nullptr);
  EXPECT_EQ(CellType(file.Resource.get()), ctObject);
  struct Case {
    // The path that AddressAt follows to the address, the outermost index first.
    std::vector<int32_t> route;
    std::string text;
  };
  const Case cases[] = {
      {{1}, "\"Персона\""},
      {{2}, "\"Персона\"-\"Фирма\".\"Название\""},
      {{3, 1}, "Фирма.\"Карточка\""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TOMAddr> addr = AddressAt(file.Resource.get(), c.route);
    ASSERT_NE(addr, nullptr) << c.text;
    EXPECT_TRUE(addr->IsText) << c.text;
    EXPECT_EQ(addr->Text, c.text);
  }
  TCellHolder untouched(Form(kFirm, card_)->ResourceStream());
  EXPECT_EQ(CellType(untouched.get()), ctPacked);  // the form itself is untouched
  // An export only reads, so it must not open a model change.
  EXPECT_EQ(alteration_.begun, 0);
}

TEST_F(FormExportTest, ImportedIntoTheSameModelAndIntoAnother) {
  TObjHolder resource = Resource();
  Form(kFirm, card_)->SaveResource(CellPack(resource.get(), ctPacked));
  ExportForm(*TOMFormAddr::CreateFor(kFirm, card_), file_);
  // Taken before the import, so the check below does not depend on how many forms the model gives
  // the class.
  const int32_t forms = OMGlobal()->TypeByID(kPerson)->FormCount();

  // The same declaration: a new form of the class, every address as it was, stored compressed.
  TOMForm* same = ImportForm(*TOMTypeAddr::CreateFor(kPerson), file_, nullptr);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(OMGlobal()->TypeByID(kPerson)->FormCount(), forms + 1);
  EXPECT_EQ(same->OwnerType->Key, kPerson);
  EXPECT_EQ(same->Decl()->Name, "Карточка");
  EXPECT_EQ(same->Decl()->FormType, ftClass);
  EXPECT_EQ(same->Decl()->FormKind, fkObject);
  // The new form gets a GUID of its own, so it can exist beside the one it was exported from.
  EXPECT_NE(same->FormGUID, card_);
  TObjHolder restored = StoredResource(same);
  ASSERT_NE(restored.get(), nullptr);
  // Equal bytes mean that the portable texts were turned back into the same keys at all three
  // places and that the rest of the resource came through unchanged.
  EXPECT_EQ(CellBytes(restored.get()), CellBytes(resource.get()));
  EXPECT_EQ(alteration_.begun, 1);
  EXPECT_EQ(alteration_.saved, 1);

  // Another declaration: the addresses stay portable and show their texts.
  decl_.TaskUID = "{99999999-2222-3333-4444-555555555555}";
  TOMForm* other = ImportForm(*TOMTypeAddr::CreateFor(kFirm), file_, nullptr);
  TObjHolder kept = StoredResource(other);
  ASSERT_NE(kept.get(), nullptr);
  // The first route is written with its type so that the type of the list can be deduced; the bare
  // braces after it could not supply one.
  for (std::vector<int32_t> route : {std::vector<int32_t>{1}, {2}, {3, 1}}) {
    std::unique_ptr<TOMAddr> addr = AddressAt(kept.get(), route);
    ASSERT_NE(addr, nullptr);
    EXPECT_TRUE(addr->IsText);
    EXPECT_FALSE(addr->Text.empty());
    // A portable address shows its own text as its caption.
    EXPECT_EQ(GetEntityCaption(addr.get()), addr->Text);
  }
  EXPECT_EQ(GetEntityCaption(AddressAt(kept.get(), {2}).get()), "\"Персона\"-\"Фирма\".\"Название\"");
}

TEST_F(FormExportTest, ImportedIntoAnExistingForm) {
  TObjHolder resource = Resource();
  Form(kFirm, card_)->SaveResource(CellPack(resource.get(), ctPacked));
  ExportForm(*TOMFormAddr::CreateFor(kFirm, card_), file_);
  // The target starts with a resource of its own, so that a kept resource can be told from an
  // imported one.
  TObjMaker old_maker = TObjMaker::CreateNew();
  old_maker.PutStr(1, "старый");
  TObjHolder old_resource(old_maker.ExtractObj(true));

  struct Case {
    // The answer is what the message box returns, 6 for yes and 7 for no, and asked is how often
    // it should appear. The first case answers no but expects no question, so a needless one would
    // stop the import and fail the case.
    const char* what;
    uint8_t type, purpose;
    bool ui;
    int answer;
    int asked;
    bool replaced;
  };
  const Case cases[] = {
      {"same type and purpose", ftClass, fkObject, true, 7, 0, true},
      {"another type, yes", ftReport, fkObject, true, 6, 1, true},
      {"another purpose, no", ftClass, fkList, true, 7, 1, false},
      {"another type, no UI", ftFolder, fkObject, false, 0, 0, false},
  };
  uint32_t number = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new number for each case, 101 to 104, gives each its own target form, apart from the card
    // declared with 1.
    ++number;
    const TGUID target = DeclareForm(kFirm, number, "Цель", c.type, c.purpose, number);
    Form(kFirm, target)->SaveResource(CellPack(old_resource.get(), ctPacked));
    const int forms = OMGlobal()->TypeByID(kFirm)->FormCount();
    // The counter runs on through the loop, so a refused case is measured against its value at the
    // start of that case.
    const int cancelled = alteration_.cancelled;
    int asked = 0;
    std::string question, caption;
    TUIHooks hooks;
    // Without the hook there is nobody to ask, and the last case expects that to count as a
    // refusal and not as consent.
    if (c.ui)
      hooks.ShowMessageBox = [&](const std::string& text, const std::string& box_caption, uint32_t) {
        ++asked;
        question = text;
        caption = box_caption;
        return c.answer;
      };
    // Puts the hooks in place for this case alone; the scope ends with the loop body, before the
    // next case sets its own.
    TScopedUIHooks scope(std::move(hooks));
    auto target_addr = TOMFormAddr::CreateFor(kFirm, target);
    if (c.replaced) {
      EXPECT_EQ(ImportForm(*TOMTypeAddr::CreateFor(kFirm), file_, target_addr.get()), Form(kFirm, target));
    } else {
      // A refusal ends in EAbort with one more cancelled change, so the question is asked after
      // the change has been opened and a no has to roll it back.
      EXPECT_THROW(ImportForm(*TOMTypeAddr::CreateFor(kFirm), file_, target_addr.get()), EAbort);
      EXPECT_EQ(alteration_.cancelled, cancelled + 1);
    }
    EXPECT_EQ(asked, c.asked);
    if (asked > 0) {
      EXPECT_EQ(question, "Не совпадают типы импортируемой и существующей форм.\rПродолжить ?");
      EXPECT_EQ(caption, "Импорт ресурса");
    }
    EXPECT_EQ(OMGlobal()->TypeByID(kFirm)->FormCount(), forms);
    // The form keeps its declaration either way; its resource is the file's only when imported.
    EXPECT_EQ(Form(kFirm, target)->Decl()->FormType, c.type);
    TObjHolder stored = StoredResource(Form(kFirm, target));
    EXPECT_EQ(CellBytes(stored.get()), CellBytes(c.replaced ? resource.get() : old_resource.get()));
  }
}

TEST_F(FormExportTest, AResourceFileBesideTheProgramIsExported) {
  TObjHolder stored = Resource();
  // The form also has a stored resource, so the test shows that the file wins when both exist.
  Form(kFirm, card_)->SaveResource(CellPack(stored.get(), ctPacked));
  TObjMaker file_maker = TObjMaker::CreateNew();
  file_maker.PutStr(1, "из файла");
  file_maker.PutCell(2, TOMTypeAddr::CreateFor(kFirm)->ToCell().release());
  TObjHolder from_file(file_maker.ExtractObj(true));
  SaveFormResFile(card_, CellClone(from_file.get()));
  // Collects the notices, so that one notice can be told from none or several.
  std::vector<std::pair<std::string, std::string>> notes;
  TUIHooks hooks;
  hooks.NotifyInfo = [&](const std::string& text, const std::string& caption) { notes.emplace_back(text, caption); };
  TScopedUIHooks scope(std::move(hooks));

  ExportForm(*TOMFormAddr::CreateFor(kFirm, card_), file_);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, "Внимание! Ресурс формы экспортирован из файла");
  EXPECT_EQ(notes[0].second, "");
  TExportedForm file = ReadExportedForm(file_);
  TObjMaker reader = TObjMaker::CreateOn(file.Resource.get(), false);
  EXPECT_EQ(reader.GetStr(1), "из файла");
  // Addresses read from the resource file are made portable just like stored ones.
  EXPECT_EQ(AddressAt(file.Resource.get(), {2})->Text, "\"Фирма\"");

  // A resource file that holds no object blob is refused, and no file is written.
  SaveFormResFile(card_, StrCell("не объект"));
  const std::string other = dir_ + "other.qxf";
  // The lambda delays the call so that RaisedText can catch the exception and hand back its text.
  EXPECT_EQ(RaisedText([&] { ExportForm(*TOMFormAddr::CreateFor(kFirm, card_), other); }),
            "Ресурс формы не является объектом");
  EXPECT_FALSE(FileExists(other));
}

TEST_F(FormExportTest, AFormWithoutResourceAndAFileReplaced) {
  // A longer file in the way is replaced whole, and nothing is left beside it.
  WriteFileAtomic(file_, std::string(5000, 'x'));
  ExportForm(*TOMFormAddr::CreateFor(kFirm, card_), file_);
  // The first listing counts the form files and the second everything in the folder, so a leftover
  // under any other extension would make the second fail.
  EXPECT_EQ(ListDirectory(dir_, "*.qxf").size(), 1u);
  EXPECT_EQ(ListDirectory(dir_).size(), 1u);
  TExportedForm file = ReadExportedForm(file_);
  EXPECT_EQ(file.Resource.get(), nullptr);  // an empty blob in the file
  // Reads the record without ReadExportedForm, which reports null here. The file itself has an
  // empty object in field 4, so the field is present even when the form has no resource.
  TObjHolder raw(ObjLoadFromFile(file_));
  const PCell field = ObjGetItem(raw.get(), 4);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(CellType(field), ctObject);

  TOMForm* imported = ImportForm(*TOMTypeAddr::CreateFor(kPerson), file_, nullptr);
  ASSERT_NE(imported, nullptr);
  TCellHolder nothing(imported->ResourceStream());
  // The empty object from the file is not stored: the new form has no resource, just like the
  // exported one.
  EXPECT_EQ(nothing.get(), nullptr);
  EXPECT_EQ(RaisedText([&] { ExportForm(*TOMFormAddr::CreateFor(kFirm, TGUID{}), file_); }), "Форма не найдена");
}

TEST_F(FormExportTest, DamagedFilesChangeNothing) {
  TObjHolder resource = Resource();
  Form(kFirm, card_)->SaveResource(CellPack(resource.get(), ctPacked));
  ExportForm(*TOMFormAddr::CreateFor(kFirm, card_), file_);
  // Kept in memory because the cases overwrite the file. The damaged versions are all built from
  // this one.
  TObjHolder good(ObjLoadFromFile(file_));

  // The good file with one field replaced.
  auto with_field = [&](int32_t index, PCell cell) {
    // Works on a copy, so one case's wrong field does not carry over into the next. The fields are
    // 1 name, 2 type, 3 purpose and 4 resource.
    TObjMaker maker = TObjMaker::CreateOn(ObjCopy(good.get()), true);
    maker.PutCell(index, cell);
    TObjHolder record(maker.ExtractObj(true));
    WriteFile(record.get());
  };
  TCellHolder damaged_blob(CellClone(ObjGetItem(good.get(), 4)));
  // Four bytes of 0x7F read as 2139062143 in either byte order, a positive offset far beyond so
  // small a blob. The cell still has the type of an object, so a check of the type alone would let
  // it through.
  std::memset(reinterpret_cast<uint8_t*>(damaged_blob.get()) + 4, 0x7F, 4);  // the root beyond the block

  struct Case {
    const char* what;
    std::function<void()> write;
  };
  // The cases go from files that are no record at all to good records with one wrong field. The
  // numbers matter: cut down to a byte without a check, 300 would pass as 44 and -1 as 255.
  const Case cases[] = {
      {"empty file", [&] { WriteFileAtomic(file_, ""); }},
      {"text", [&] { WriteFileAtomic(file_, "not a form at all"); }},
      {"cut short",
       [&] {
         WriteFileAtomic(file_, std::string_view(reinterpret_cast<const char*>(good.get()), CellSize(good.get()) / 2));
       }},
      {"a string cell", [&] { TCellHolder cell(StrCell("форма")); WriteFile(cell.get()); }},
      {"no record", [&] { TObjHolder empty(ObjNew(0)); WriteFile(empty.get()); }},
      {"type as text", [&] { with_field(2, StrCell("1")); }},
      {"type beyond a byte", [&] { with_field(2, IntCell(300)); }},
      {"negative purpose", [&] { with_field(3, IntCell(-1)); }},
      {"name as a number", [&] { with_field(1, IntCell(5)); }},
      {"resource as text", [&] { with_field(4, StrCell("ресурс")); }},
      {"resource damaged", [&] { with_field(4, CellClone(damaged_blob.get())); }},
  };
  const int forms = OMGlobal()->TypeByID(kFirm)->FormCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.write();
    // Each damaged file is tried both as a new form and over an existing one, since both ways have
    // to refuse it before anything changes.
    EXPECT_ANY_THROW(ImportForm(*TOMTypeAddr::CreateFor(kFirm), file_, nullptr));
    EXPECT_ANY_THROW(ImportForm(*TOMTypeAddr::CreateFor(kFirm), file_, TOMFormAddr::CreateFor(kFirm, card_).get()));
  }
  EXPECT_EQ(OMGlobal()->TypeByID(kFirm)->FormCount(), forms);
  EXPECT_EQ(alteration_.begun, 0);  // the file is checked before the model is touched
  TObjHolder kept = StoredResource(Form(kFirm, card_));
  EXPECT_EQ(CellBytes(kept.get()), CellBytes(resource.get()));

  // A class the model lacks: the change opened is rolled back.
  WriteFile(good.get());
  EXPECT_ANY_THROW(ImportForm(*TOMTypeAddr::CreateFor(99), file_, nullptr));
  EXPECT_EQ(alteration_.cancelled, 1);
  EXPECT_EQ(alteration_.saved, 0);

  // A resource that cannot be written: the form made for it leaves the configuration again.
  const size_t entries = testing::g_configurations->entries.size();
  testing::g_configurations->FailResourceWrites = true;
  EXPECT_ANY_THROW(ImportForm(*TOMTypeAddr::CreateFor(kFirm), file_, nullptr));
  // The flag sits in a shared object, so it is reset right after the one import it is meant for.
  testing::g_configurations->FailResourceWrites = false;
  // A running total: one cancelled change from the unknown class and one from the failed write.
  EXPECT_EQ(alteration_.cancelled, 2);
  EXPECT_EQ(testing::g_configurations->entries.size(), entries);
  EXPECT_EQ(OMGlobal()->TypeByID(kFirm)->FormCount(), forms);
}

}  // namespace
}  // namespace qx
