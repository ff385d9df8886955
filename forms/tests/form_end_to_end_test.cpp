// A form from end to end in a local designer session over a personal store: a form with a list
// source of its own and two edit fields, each over one column of that source, is laid out in
// design mode and saved with its close; opened again it shows the stored values of the source's
// current object; Enter in the first field moves to the last, and a text typed there and ended with
// Enter is applied through the source to the store; after a restart of the session the form shows
// it, and the form changed in design mode, saved when the session returns to execution mode, loads
// back as the same tree. The form is pictured (test-output/form_end_to_end.png).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/edit.h"
#include "forms/fields/data_field.h"
#include "forms/fields/data_part.h"
#include "forms/tests/form_session.h"
#include "model/atoms/atom_registry.h"
#include "model/om/om_addresses.h"
#include "model/values/values.h"
#include "runtime/datasource/ds_columns.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// A value source over one column of its data source: the attribute named Column of the source's
// class, read from the source's current row and written back through the source. It follows the
// source's pages as an attribute's value source does.
class TColumnTestPart : public TDPCustomText {
  QX_CLASS(TColumnTestPart, TDPCustomText)

public:
  explicit TColumnTestPart(TComponent* owner) : TDPCustomText(owner) {}

  // Published: the attribute's name.
  const std::string& Column() const { return column_; }
  void SetColumn(const std::string& value) {
    column_ = value;
    context_.reset();
  }

  bool CanModify() override { return DataSource() != nullptr && DataSource()->CanModify(); }
  bool AllowsTextInput() override { return true; }
  std::unique_ptr<TAtomVal> CreateValue() override {
    return std::make_unique<TAtomVal>(std::make_unique<TAtomString>());
  }
  void RefreshValue() override {
    if (TAttrSelectionContext* column = Context()) DataSource()->ReadColumnValue(*column, *Value());
  }
  void ApplyValue() override {
    TDPCustomText::ApplyValue();
    TAttrSelectionContext* column = Context();
    if (column == nullptr) RaiseErrorFmt("Нет колонки \"%s\"", column_);
    DataSource()->SetColumnValue(*column, TCellHolder(AtomValueToCell(Value()->Atom())), false, false);
  }
  void GetAddressText(std::string& text) override { text = column_; }
  void DataSourceChanged(TClDataSource* old_source) override {
    TDPCustomText::DataSourceChanged(old_source);
    context_.reset();
    if (TSignalConnections* connections = GetConnections()) {
      connections->DisconnectMethod(SignalMethod<&TColumnTestPart::HandlePage>(this));
      if (DataSource() != nullptr)
        connections->Connect(&DataSource()->OnSelectionChanged(), SignalMethod<&TColumnTestPart::HandlePage>(this));
    }
    // The source asks for the column with its next page.
    if (!Loading) Context();
  }
  void Initialize() override { Context(); }

  static void DeclareProperties(TPropertyDeclarer<TColumnTestPart>& d) {
    d.String("Column", &TColumnTestPart::Column, &TColumnTestPart::SetColumn);
  }

protected:
  void Notification(TComponent* component, TComponentOperation operation) override {
    if (operation == opRemove && component == DataSource()) context_.reset();
    TDPCustomText::Notification(component, operation);
  }

private:
  void HandlePage(TObject*, intptr_t) { DoChanged(); }
  // The column in the source's list, made on first use; nil without a source or such an attribute.
  TAttrSelectionContext* Context() {
    if (context_ != nullptr || DataSource() == nullptr) return context_.get();
    const TOMTypeAddr* class_addr = DataSource()->ClassAddr();
    TType* type = class_addr != nullptr && class_addr->IsValid() ? MDecl()->TypeByID(class_addr->IDT) : nullptr;
    TAttr* attr = type != nullptr ? type->FindAttrByName(column_) : nullptr;
    if (attr == nullptr) return nullptr;
    context_ = std::make_unique<TAttrSelectionContext>(DataSource(),
                                                       TOMAttrAddr::CreateFor(class_addr->IDT, attr->IDA, 0));
    return context_.get();
  }

  std::string column_;
  std::unique_ptr<TAttrSelectionContext> context_;
};

// The edit of the test fields: Enter ends a changed edit as accepted and then always reports itself
// through OnEnterKey (the edit alone keeps a key that changes nothing for its parent).
class TFieldTestEdit : public TQXEdit {
  QX_CLASS(TFieldTestEdit, TQXEdit)

public:
  explicit TFieldTestEdit(TComponent* owner) : TQXEdit(owner) {}
  TNotifyEvent OnEnterKey;

protected:
  void KeyDown(uint16_t& key, TShiftState shift) override {
    if (key != VK_RETURN || shift.Contains(ssShift) || shift.Contains(ssCtrl) || shift.Contains(ssAlt)) {
      TQXEdit::KeyDown(key, shift);
      return;
    }
    key = 0;
    if (Text()->IsEditing() && Text()->EditChanged()) Text()->AcceptEdit();
    if (OnEnterKey) OnEnterKey(this);
  }
};

// A field kind with a one-line edit: it shows its value source's text, hands an accepted changed
// text to the value source (between the notifier's two messages), and goes on along the edit chain
// on Enter.
class TEditTestField : public TEditableDataFieldCustom {
  QX_CLASS(TEditTestField, TEditableDataFieldCustom)

public:
  explicit TEditTestField(TComponent* owner) : TEditableDataFieldCustom(owner) { SetEditStop(true); }
  TFieldTestEdit* Edit() const { return dynamic_cast<TFieldTestEdit*>(GetVisual()); }
  TColumnTestPart* Part() const { return dynamic_cast<TColumnTestPart*>(DataPart()); }

  void CreateVisual() override {
    TEditableDataFieldCustom::CreateVisual();
    auto* edit = new TFieldTestEdit(this);
    // The shown value is the value source's, not the form's.
    edit->PersistedParts = 0;
    edit->SetParent(GetParentContainer());
    edit->SetBounds(0, 0, 180, 23);
    edit->OnEditDone = [this](TObject*, uint8_t& flags) { EditEnded(flags); };
    edit->OnEnterKey = [this](TObject*) { EditNext(); };
    SetVisual(edit);
  }
  void ShowValue() override {
    if (Edit() == nullptr || DataPart() == nullptr) return;
    std::string text;
    DataPart()->GetText(text);
    Edit()->SetTextSilently(text);
  }
  void BeginEdit() override {
    if (Edit() != nullptr) Edit()->SetFocus();
  }

  static bool AcceptsValue(TClass, const TFieldValueInfo& info) { return info.AtomClass == TAtomString::Class(); }
  static bool CanPlaceIn(TClass, TCustomScenarioEntity*) { return true; }

private:
  // Bit 1 of flags: the edit was accepted with another text than it began with.
  void EditEnded(uint8_t flags) {
    if ((flags & 2) == 0 || DataPart() == nullptr) return;
    if (!Notifier().NotifyBefore()) return;
    DataPart()->SetText(Edit()->Text()->Text());
    Notifier().NotifyAfter();
  }
};

// A data form: the test form kind with a directory for its own sources, which apply their
// modifications automatically and ask for their pages once the form is loaded.
class TDataTestForm : public TCoreTestForm {
  QX_CLASS(TDataTestForm, TCoreTestForm)

public:
  static constexpr int32_t kPageSize = 20;
  explicit TDataTestForm(TComponent* owner) : TCoreTestForm(owner) { SetDirectory(std::make_unique<TDSDirectory>()); }

  // The form's first own source; nil when it has none.
  TClDataSource* Source() const {
    return TDSList::CountOf(OwnDataSources()) > 0 ? dynamic_cast<TClDataSource*>(OwnDataSources()->GetSource(0))
                                                  : nullptr;
  }
  // A list source of the class, in the next slot of the directory.
  TClDataSource* AddListSource(std::unique_ptr<TOMTypeAddr> class_addr) {
    auto* source = dynamic_cast<TClDataSource*>(AddDataSource(true));
    if (source == nullptr) RaiseError("Источник данных не создан");
    source->SetClassAddr(std::move(class_addr));
    source->SetIsList(true);
    return source;
  }
  // The sources apply their modifications automatically and read pages of kPageSize rows (the
  // page size is the viewer's, not stored with the source); their first pages are asked for.
  void OpenSources() {
    if (TDSList::CountOf(OwnDataSources()) == 0 || GetSession() == nullptr) return;
    for (int i = 0; i < OwnDataSources()->Count(); ++i) {
      auto* source = dynamic_cast<TClDataSource*>(OwnDataSources()->GetSource(i));
      if (source == nullptr) continue;
      source->AutoApplyMode = aamApply;
      source->SetPageSize(kPageSize);
    }
    GetSession()->GetDSGroup()->RefreshSources(OwnDataSources(), true);
  }
  void AfterLoad() override {
    TCoreTestForm::AfterLoad();
    OpenSources();
  }
};

// Blank forms are data forms, owned by the session.
class TDataTestFormPlugin : public TCustomFormPlugin {
  QX_CLASS(TDataTestFormPlugin, TCustomFormPlugin)

public:
  explicit TDataTestFormPlugin(TCustomApplication* app) : TCustomFormPlugin(app) {}
  TCustomFormEntity* CreateFormEntity() override {
    return static_cast<TCustomFormEntity*>(
        TCustomScenarioEntity::CreateEntity(TDataTestForm::StaticClass(), ClientSession()));
  }
};

class FormEndToEndTest : public FormSessionFixture {
protected:
  void SetUp() override {
    FormSessionFixture::SetUp();
    DataPartClassesInitialize();
    EditableFieldClassesInitialize();
    RegisterDataPartClass<TColumnTestPart>();
    RegisterEditableFieldClass<TEditTestField>();
    EntityClasses()->RegisterClasses({TDataTestForm::StaticClass(), TEditTestField::StaticClass()});
  }
  void TearDown() override {
    FormSessionFixture::TearDown();
    EditableFieldClassesFinalize();
    DataPartClassesFinalize();
  }
  void RegisterPlugins() override { RegisterPluginClass<TDataTestFormPlugin>(); }

  TDataTestForm* LoadDataForm(const TOMFormAddr& addr) { return dynamic_cast<TDataTestForm*>(Load(addr)); }
  // An edit field at (left, top) of the form over the column of the source.
  static TEditTestField* AddEditField(TDataTestForm* form, TClDataSource* source, const std::string& column,
                                      int32_t left, int32_t top) {
    auto* field =
        static_cast<TEditTestField*>(TCustomScenarioEntity::CreateEntity(TEditTestField::StaticClass(), form));
    field->SetParent(form);
    field->SetSession(form->GetSession());
    auto part = std::make_unique<TColumnTestPart>(nullptr);
    part->SetColumn(column);
    field->SetDataPart(std::move(part));
    field->SetDataSource(source);
    field->Activate();
    field->Edit()->SetBounds(left, top, 180, 23);
    return field;
  }
  static std::vector<TEditTestField*> Fields(TCustomScenarioEntity* form) {
    std::vector<TEditTestField*> fields;
    for (int i = 0; i < form->GetChildCount(); ++i)
      if (auto* field = dynamic_cast<TEditTestField*>(form->GetChild(i))) fields.push_back(field);
    return fields;
  }
  // What each field's edit shows, in child order.
  static std::vector<std::string> Shown(TCustomScenarioEntity* form) {
    std::vector<std::string> texts;
    for (TEditTestField* field : Fields(form)) texts.push_back(field->Edit()->Text()->Text());
    return texts;
  }
  // The live tree: each entity's class, its value source's class and column, its source's slot and
  // its bounds.
  static std::string TreeShape(TCustomScenarioEntity* form) {
    std::string shape = form->ClassName();
    if (auto* data_form = dynamic_cast<TDataTestForm*>(form); data_form != nullptr && data_form->Source() != nullptr)
      shape += Format(" [источник %d]", data_form->Source()->DirectoryIndex());
    for (TEditTestField* field : Fields(form)) {
      const TRect r = field->Control()->GetBoundsRect();
      shape += Format("; %s %s(%s) DS%d %d,%d,%d,%d", {std::string(field->ClassName()),
                                                       std::string(field->DataPart()->ClassName()),
                                                       field->Part()->Column(), field->DSIndex(), r.Left, r.Top,
                                                       r.Right, r.Bottom});
    }
    return shape;
  }
  static std::string StoredValue(TIDO ido, int32_t ida) {
    TReadBlock read;
    std::unique_ptr<TCustomVal> value = TStructVal::CreateByID(ido)->ReadAttr(ida, 0);
    return value != nullptr ? value->GetText() : "<none>";
  }
  static void Type(const std::string& text) {
    for (char c : text) SendKey(static_cast<uint16_t>(c - 'a' + 'A'), {}, std::string(1, c));
    Application->ProcessMessages();
  }
  static void PressEnter() {
    SendKey(VK_RETURN, {}, "\r");
    Application->ProcessMessages();
  }
  // The current object's key among the rows.
  static std::string CurrentKey(const TModelFixture& model, TClDataSource* source) {
    if (source == nullptr || source->GetCurrentObject() == nullptr) return "<none>";
    std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CreateFor(
        static_cast<TIDO>(source->GetCurrentObject()->HeldDataAddr()->ObjectID()));
    return model.KeyOf(addr.get());
  }
};

TEST_F(FormEndToEndTest, AFormShowsEditsAndKeepsItsValuesAndItsTreeAcrossARestart) {
  StartDesigner();
  ASSERT_TRUE(app_->SessionRunning());
  // The model and its objects, in the session's own store.
  TModelFixture model;
  TModelTables tables;
  tables.Classes = {{"Док"}};
  tables.Attrs = {{"Док", "Имя", "строка"}, {"Док", "Город", "строка"}};
  model.Build(tables, {{"a", "Док", {{"Имя", "Иван"}, {"Город", "Тверь"}}},
                       {"b", "Док", {{"Имя", "Пётр"}, {"Город", "Орёл"}}}});
  const std::map<std::string, std::vector<std::string>> stored = {{"a", {"Иван", "Тверь"}},
                                                                   {"b", {"Пётр", "Орёл"}}};
  const int32_t name_ida = model.IDA("Док", "Имя");
  const int32_t city_ida = model.IDA("Док", "Город");
  std::unique_ptr<TOMFormAddr> addr = NewForm("Карточка документа");

  // Laid out in design mode; the close saves it to the configuration.
  Session()->SetDesignMode(true);
  TDataTestForm* form = LoadDataForm(*addr);
  ASSERT_NE(form, nullptr);
  TClDataSource* source = form->AddListSource(TOMTypeAddr::CreateFor(model.Type("Док")->IDT));
  AddEditField(form, source, "Имя", 10, 10);
  AddEditField(form, source, "Город", 10, 40);
  const std::string designed = TreeShape(form);
  TCustomScenarioEntity::FreeEntity(form);
  {
    TCellHolder resource(ModelForm(*addr)->ResourceStream());
    ASSERT_NE(resource.get(), nullptr) << "the form closed in design mode was not saved";
  }
  Session()->SetDesignMode(false);

  // Opened from its resource: the stored values of the source's current object.
  form = LoadDataForm(*addr);
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->LoadErrors());
  EXPECT_EQ(TreeShape(form), designed);
  source = form->Source();
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->HasObjects());
  const std::string current = CurrentKey(model, source);
  ASSERT_EQ(stored.count(current), 1u) << current;
  EXPECT_EQ(Shown(form), stored.at(current));
  std::vector<TEditTestField*> fields = Fields(form);
  ASSERT_EQ(fields.size(), 2u);
  ASSERT_TRUE(fields[0]->IsFieldEditable());

  // The user starts in the first field, leaves it unchanged with Enter, types into the last and
  // ends with Enter: the edit chain reaches the end and the modification is applied.
  fields[0]->Edit()->SetFocus();
  Application->ProcessMessages();
  ASSERT_TRUE(fields[0]->Edit()->Text()->IsEditing());
  PressEnter();
  ASSERT_TRUE(fields[1]->Edit()->Focused()) << "Enter did not move to the next field";
  EXPECT_EQ(fields[1]->EditReason, 2);
  EXPECT_EQ(source->ModifyMode, 1) << "reaching an editable field opens a modification";
  Type("kaluga");
  PressEnter();
  EXPECT_EQ(source->ModifyMode, 0) << "the last field's Enter applies the modification";
  EXPECT_FALSE(source->Modified);
  const std::vector<std::string> changed = {stored.at(current)[0], "kaluga"};
  EXPECT_EQ(Shown(form), changed);
  EXPECT_EQ(CurrentKey(model, source), current);
  EXPECT_EQ(StoredValue(model.Object(current), city_ida), "kaluga");
  EXPECT_EQ(StoredValue(model.Object(current), name_ida), stored.at(current)[0]);
  const std::string other = current == "a" ? "b" : "a";
  EXPECT_EQ(StoredValue(model.Object(other), city_ida), stored.at(other)[1]);

  // Closed in run mode (not saved), the session ended and started again over the same folder.
  TCustomScenarioEntity::FreeEntity(form);
  app_->EndSession();
  StartDesigner();
  ASSERT_TRUE(app_->SessionRunning());
  form = LoadDataForm(*addr);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(TreeShape(form), designed);
  ASSERT_NE(form->Source(), nullptr);
  EXPECT_EQ(CurrentKey(model, form->Source()), current);
  EXPECT_EQ(Shown(form), changed);
  Application->ProcessMessages();
  std::filesystem::create_directories(TestOutputDir());
  EXPECT_TRUE(
      SaveWindowScreenshot(form->Window(), (std::filesystem::path(TestOutputDir()) / "form_end_to_end.png").string()));

  // In design mode the designer moves the first field; the return to execution mode saves the
  // form, which loads back as the same tree, cell for cell.
  Session()->SetDesignMode(true);
  Fields(form)[0]->Edit()->SetBounds(10, 80, 180, 23);
  const std::string moved = TreeShape(form);
  EXPECT_NE(moved, designed);
  Session()->SetDesignMode(false);
  TCellHolder saved(ModelForm(*addr)->ResourceStream());
  ASSERT_NE(saved.get(), nullptr);
  TCustomScenarioEntity::FreeEntity(form);
  form = LoadDataForm(*addr);
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->LoadErrors());
  EXPECT_EQ(TreeShape(form), moved);
  EXPECT_EQ(Shown(form), changed);
  TCellHolder rebuilt(form->BuildResource());
  TCellHolder saved_tree(CellUnpack(saved.get()));
  TCellHolder rebuilt_tree(CellUnpack(rebuilt.get()));
  EXPECT_TRUE(CellEqual(saved_tree.get(), rebuilt_tree.get()));
  TCustomScenarioEntity::FreeEntity(form);
  app_->EndSession();
}

}  // namespace
}  // namespace qx::test
