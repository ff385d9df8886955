// The document value source on an attribute of the type "Документ" of a local designer start's
// object, over the real data source halves and the document store: which actions it offers by mode
// and holder, putting a document into the attribute while an edit is open, and the edit of the
// document itself.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "admin/tests/blob_session.h"
#include "admin/tools/blob_dialogs.h"
#include "admin/tools/blob_source.h"
#include "controls/widgets/tree.h"
#include "formdesigner/placing/entity_placing.h"
#include "forms/design/design_forms.h"
#include "forms/fields/data_fields.h"
#include "controls/widgets/tree_items.h"
#include "model/atoms/atom_registry.h"
#include "model/om/om_global.h"
#include "model/session/transaction_engine.h"
#include "model/values/blob_refs.h"
#include "model/values/values.h"
#include "runtime/client/client_session.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx {
namespace {

using test::BlobSessionFixture;

class BlobSourceLocal : public BlobSessionFixture {
protected:
  void SetUp() override {
    BlobSessionFixture::SetUp();
    test::TModelTables tables;
    tables.Classes = {{"Дело"}};
    // "Приложения": an array of documents, its array bit set as the designer's dialog sets it.
    tables.Attrs = {{"Дело", "Имя", "строка"}, {"Дело", "Файл", "Документ"},
                    {"Дело", "Приложения", "Документ", PhysicFlagged, 3}};
    model_.Build(tables, {{"d1", "Дело", {{"Имя", "первое"}}}});
    Session()->SetDesignMode(false);
    source_.reset(Session()->GetDSGroup()->AddSource());
    source_->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Дело")->IDT));
    source_->SetIsList(true);
    source_->SetPageSize(20);
    Pump();
    source_->SetCurrent(TOMDObjAddr::CreateForObject(model_.Object("d1")).get());
    Pump();
    ASSERT_TRUE(source_->HasObjects());
    part_ = std::make_unique<TDPBlob>(nullptr);
    part_->Session = Session();
    part_->SetAttrAddr(Attr("Файл"));
    part_->SetDataSource(source_.get());
    part_->Activate();
    Answers().clear();
    TDPBlob::Ask = [](const std::string& caption, const std::string& text) {
      Answers().push_back(caption + ": " + text);
      return true;
    };
  }
  void TearDown() override {
    TDPBlob::Ask = nullptr;
    RunDocumentWindow = nullptr;
    part_.reset();
    source_.reset();
    BlobSessionFixture::TearDown();
  }
  static std::vector<std::string>& Answers() {
    static std::vector<std::string> answers;
    return answers;
  }
  static void Pump() { Application->ProcessMessages(); }
  std::unique_ptr<TOMAttrAddr> Attr(const std::string& name) {
    return TOMAttrAddr::CreateFor(model_.Type("Дело")->IDT, model_.IDA("Дело", name), 0);
  }
  // The marks of the seven actions in their order: "+" enabled, "-" disabled.
  std::string Marks() {
    part_->DoChanged();
    part_->UpdateActions();
    std::string marks;
    for (TDPAction* action : {part_->NewBlobAction(), part_->OpenViewAction(), part_->OpenModifyAction(),
                              part_->ApplyModifyAction(), part_->CancelModifyAction(), part_->SelectExistBlobAction(),
                              part_->DialogAction()})
      marks += action->Enabled() ? '+' : '-';
    return marks;
  }
  // What the store holds for the object.
  int32_t StoredBlob() {
    TReadBlock read(*TransactionEngine());
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(model_.Object("d1"));
    std::unique_ptr<TCustomVal> value = object->ReadAttr(model_.IDA("Дело", "Файл"), 0);
    return BlobIDFromValue(value.get());
  }
  std::string StoredName() {
    TReadBlock read(*TransactionEngine());
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(model_.Object("d1"));
    std::unique_ptr<TCustomVal> value = object->ReadAttr(model_.IDA("Дело", "Имя"), 0);
    return ValText(value.get());
  }
  // The catalogue's picker answering the row of the document.
  static void PickInCatalogue(int32_t blob) {
    static int32_t wanted;
    wanted = blob;
    RunDocumentWindow = [](TQXCustomDialog& window) -> int32_t {
      auto& picker = dynamic_cast<TBlobListDialog&>(window);
      picker.BeforeShow();
      for (int32_t i = 0; i < picker.List()->Items()->Count(); ++i)
        if (RowIdentifier(picker.List()->Items()->GetItem(i)) == wanted) picker.List()->SetSelected(picker.List()->Items()->GetItem(i));
      return mrOk;
    };
  }

  // The ends of the data source's modifications: 1 applied, 0 cancelled.
  struct TEndings : TObject {
    void Ended(TObject*, intptr_t param) { Seen.push_back(param); }
    std::vector<intptr_t> Seen;
  };
  TEndings endings_;
  std::unique_ptr<TClDataSource> source_;
  std::unique_ptr<TDPBlob> part_;
};

TEST_F(BlobSourceLocal, TheActionsFollowTheModeAndTheHolder) {
  std::string kind;
  part_->GetKindDescription(kind);
  EXPECT_EQ(kind, "Внешний документ");
  EXPECT_EQ(part_->NewBlobAction()->Caption(), "Поместить новый документ");
  EXPECT_EQ(part_->SelectExistBlobAction()->Caption(), "Выбрать существующий документ из каталога");
  // An empty attribute: a new document or one from the catalogue only in run mode, nothing in design.
  EXPECT_EQ(part_->GetBlobID(), 0);
  EXPECT_EQ(Marks(), "+----+-");
  Session()->SetDesignMode(true);
  EXPECT_EQ(Marks(), "-------");
  Session()->SetDesignMode(false);

  const int32_t id = Document("акт.txt", {"1"});
  part_->SetBlob(id);
  source_->EndModify(true, true);
  Pump();
  EXPECT_EQ(StoredBlob(), id);
  EXPECT_EQ(part_->GetBlobID(), id);
  struct Case {
    const char* name;
    int32_t holder;  // 0 free
    std::string marks;
  };
  const Case cases[] = {
      {"free", 0, "+++--++"},
      {"held by the current user", Designer, "+++++++"},
      {"held by another user", Clerk, "++---++"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.holder != 0) BlobStore()->GetBlob(id)->CheckOut(c.holder, 0);
    EXPECT_EQ(Marks(), c.marks);
    if (c.holder != 0) BlobStore()->GetBlob(id)->CheckCancel(c.holder);
  }
  // A server that fails leaves the two ways to put a document in.
  BlobStore()->StopWork();
  EXPECT_EQ(Marks(), "+----+-");
  BlobStore()->StartWork();
}

TEST_F(BlobSourceLocal, TheFieldShowsTheDocumentsNameOrNothing) {
  auto shown = [this] {
    part_->DoChanged();
    std::string text = "?";
    part_->GetText(text);
    return text;
  };
  EXPECT_EQ(shown(), "") << "an empty attribute names no document";
  const int32_t id = Document("устав.txt", {"1"});
  part_->SetBlob(id);
  source_->EndModify(true, true);
  Pump();
  EXPECT_EQ(shown(), "устав.txt");
  // A store that does not answer leaves the field empty rather than showing the atom's text.
  BlobStore()->StopWork();
  EXPECT_EQ(shown(), "");
  BlobStore()->StartWork();
}

// A field on each element of an array of documents: the document put in through one element's
// field is the one that field shows, read back element by element; the other elements keep theirs.
TEST_F(BlobSourceLocal, EachElementOfAnArrayOfDocumentsShowsItsOwnDocument) {
  struct Case {
    int32_t element;
    const char* name;
  };
  const Case cases[] = {{2, "акт.txt"}, {1, "опись.txt"}, {3, "счет.txt"}};
  std::vector<std::unique_ptr<TDPBlob>> parts;
  std::vector<int32_t> ids;
  for (const Case& c : cases) {
    parts.push_back(std::make_unique<TDPBlob>(nullptr));
    TDPBlob& part = *parts.back();
    part.Session = Session();
    part.SetAttrAddr(TOMAttrAddr::CreateFor(model_.Type("Дело")->IDT, model_.IDA("Дело", "Приложения"), c.element));
    part.SetDataSource(source_.get());
    part.Activate();
    ids.push_back(Document(c.name, {"1"}));
    part.SetBlob(ids.back());
    source_->EndModify(true, true);
    Pump();
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(cases[i].element);
    parts[i]->DoChanged();
    EXPECT_EQ(parts[i]->GetBlobID(), ids[i]);
    std::string text;
    parts[i]->GetText(text);
    EXPECT_EQ(text, cases[i].name);
  }
}

TEST_F(BlobSourceLocal, PickingADocumentAppliesTheOpenEditFirst) {
  const int32_t id = Document("договор.txt", {"1"});
  source_->OnModifyEnding().Connect(SignalMethod<&TEndings::Ended>(&endings_));
  source_->BeginModify(1, nullptr);
  std::unique_ptr<TAtomString> name = TAtomString::CreateFrom("второе");
  source_->SetValue(*Attr("Имя"), TCellHolder(AtomValueToCell(name.get())), false, 0);
  Pump();
  PickInCatalogue(id);
  part_->SelectExistBlobAction()->Execute();
  Pump();
  EXPECT_EQ(endings_.Seen, std::vector<intptr_t>{1}) << "the open edit was applied, not cancelled";
  EXPECT_TRUE(source_->IsModifying()) << "the new reference waits in a modification of its own";
  source_->EndModify(true, true);
  Pump();
  EXPECT_EQ(StoredName(), "второе");
  EXPECT_EQ(StoredBlob(), id);
  EXPECT_EQ(part_->GetBlobID(), id);
  // Without an open edit nothing is ended first; a picker closed without a row puts nothing in.
  endings_.Seen.clear();
  PickInCatalogue(0);
  part_->SelectExistBlobAction()->Execute();
  EXPECT_EQ(endings_.Seen, std::vector<intptr_t>{});
  EXPECT_FALSE(source_->IsModifying());
  // A new document from a file lands in the attribute the same way.
  static std::string path;
  path = IncludeTrailingPathDelimiter(StartupDir()) + "новый.txt";
  std::ofstream(path, std::ios::binary) << "новый";
  TBlobStorePlugin::ChooseFile = [] { return path; };
  part_->NewBlobAction()->Execute();
  TBlobStorePlugin::ChooseFile = nullptr;
  source_->EndModify(true, true);
  Pump();
  EXPECT_NE(StoredBlob(), id);
  EXPECT_EQ(test::BlobSessionFixture::Info(StoredBlob()).Name, "новый.txt");
}

TEST_F(BlobSourceLocal, EditingTheDocumentAsksAndChecksIn) {
  const int32_t id = Document("смета.txt", {"старое"});
  part_->SetBlob(id);
  source_->EndModify(true, true);
  Pump();
  part_->OpenModifyAction()->Execute();
  EXPECT_EQ(Answers(), std::vector<std::string>{"Редакция: Вы действительно желаете отредактировать документ ?"});
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Marks(), "+++++++");
  std::ofstream(Opened[0], std::ios::binary | std::ios::trunc) << "новое";
  part_->ApplyModifyAction()->Execute();
  EXPECT_EQ(Answers().back(), "Редакция: Применить редакцию ?");
  EXPECT_TRUE(LastVersionHolds(id, "новое"));
  EXPECT_EQ(Marks(), "+++--++");
  // A No does nothing; a cancelled edit stores nothing.
  TDPBlob::Ask = [](const std::string&, const std::string&) { return false; };
  part_->OpenModifyAction()->Execute();
  EXPECT_EQ(test::BlobSessionFixture::Info(id).CheckOutUser, 0);
  TDPBlob::Ask = [](const std::string&, const std::string&) { return true; };
  part_->OpenModifyAction()->Execute();
  part_->CancelModifyAction()->Execute();
  EXPECT_EQ(test::BlobSessionFixture::Info(id).CheckOutUser, 0);
  EXPECT_EQ(test::BlobSessionFixture::Info(id).VersionCount, 2);
  // Viewing opens the latest version read-only.
  part_->OpenViewAction()->Execute();
  EXPECT_TRUE(FileIsReadOnly(Opened.back()));
  EXPECT_EQ(test::ReadAll(Opened.back()), "новое");
}

// Placing through the form designer's views: a document attribute can be placed as a text field,
// and the field gets the document value source; the other attributes keep the attribute source.
class BlobFieldPlacing : public BlobSessionFixture {
protected:
  void SetUp() override {
    BlobSessionFixture::SetUp();
    test::TModelTables tables;
    tables.Classes = {{"Дело"}};
    tables.Attrs = {{"Дело", "Имя", "строка"}, {"Дело", "Срок", "Дата"}, {"Дело", "Файл", "Документ"}};
    model_.Build(tables, {});
    Session()->SetDesignMode(true);
    form_addr_ = NewFormOf(model_.Type("Дело")->IDT, "Карточка дела", ftClass, fkObject);
  }
  std::unique_ptr<TOMFormAddr> form_addr_;
};

TEST_F(BlobFieldPlacing, ADocumentAttributeIsPlacedAsATextFieldOverTheDocumentSource) {
  auto* form = Load<TDesignForm>(*form_addr_);
  ASSERT_NE(form, nullptr);
  TPlaceViews views = StandardPlaceViews();
  struct TCase {
    const char* attr;
    std::vector<std::string> views;
    const char* kind;  // the placed text field's value source
  };
  const TCase cases[] = {
      {"Имя", {"Текстовое поле", "Кнопка действия"}, "Ввод/вывод значения атрибута"},
      {"Срок", {"Текстовое поле", "Кнопка действия"}, "Ввод/вывод значения атрибута"},
      {"Файл", {"Текстовое поле", "Кнопка действия"}, "Внешний документ"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.attr);
    std::unique_ptr<TOMAttrAddr> addr = TOMAttrAddr::CreateFor(model_.Type("Дело")->IDT, model_.IDA("Дело", c.attr), 0);
    TOMAttr* attr = OMGlobal()->AttrByAddr(*addr);
    const std::vector<TPlaceAttrView*> offered = ApplicableViews(views, attr, 0, form, 0);
    std::vector<std::string> captions(offered.size());
    for (size_t i = 0; i < offered.size(); ++i) offered[i]->GetCaption(captions[i]);
    EXPECT_EQ(captions, c.views);
    ASSERT_FALSE(offered.empty());
    // The wizard's first offer, as Ok places it.
    TPlaceAttrParams params{form->DataSource(), form, addr.get()};
    auto* field = dynamic_cast<TDEditField*>(offered.front()->CreateEntity(params));
    ASSERT_NE(field, nullptr);
    auto* part = dynamic_cast<TDPAttr*>(field->DataPart());
    ASSERT_NE(part, nullptr);
    std::string kind;
    part->GetKindDescription(kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(part->AttrAddr()->IDA, addr->IDA);
  }
}

}  // namespace
}  // namespace qx
