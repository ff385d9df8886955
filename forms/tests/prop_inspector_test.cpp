// The property inspector: what its header says for each kind of selection, where rows and nested
// categories go and in which order, that the two columns stay aligned and collapse together, that
// rows are reused across selections, the row of a kind without inspector editor, and the simple
// panel that edits one object through adapters of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/images/image_manager.h"
#include "controls/tests/dialog_fixture.h"
#include "controls/widgets/spin_edit.h"
#include "forms/design/prop_editors.h"
#include "forms/design/prop_inspector.h"
#include "forms/design/std_props.h"
#include "foundation/cells/errors.h"
#include "runtime/client/placed_entity.h"

namespace qx {
namespace {

// A component of the tests: Kind says which adapters apply.
class TInspected : public TObject {
public:
  explicit TInspected(int32_t kind) : Kind(kind) {}
  int32_t Kind;
  int32_t Left = 0;
  int32_t Width = 0;
  TColor Color = 0;
};

// A scenario entity whose kind caption is the inspector's header for it.
class TInspectedEntity : public TScenarioEntity {
  QX_CLASS(TInspectedEntity, TScenarioEntity)

public:
  explicit TInspectedEntity(TComponent* owner) : TScenarioEntity(owner) {}
  void GetKindCaption(std::string& text) override { text = "Текстовое поле"; }
};

int32_t KindOf(TObject* c) {
  auto* inspected = dynamic_cast<TInspected*>(c);
  return inspected != nullptr ? inspected->Kind : 1;
}

// Ids in the opposite order of the captions' order keys.
const char* const kLeftId = "F0000000000000000000000000000001";
const char* const kTopId = "E0000000000000000000000000000002";
const char* const kWidthId = "D0000000000000000000000000000003";
const char* const kColorId = "C0000000000000000000000000000004";
const char* const kFrameId = "B0000000000000000000000000000005";
const char* const kBlankId = "A0000000000000000000000000000006";

// Kind 1 and more: the three size rows, the colour directly in "Визуальные" and a frame width.
class TInspectedAdapter : public TComPropAdapter {
  QX_CLASS(TInspectedAdapter, TComPropAdapter)

public:
  TInspectedAdapter() {
    AddProps({TComPropCustom::CreateNamed<TCPropInteger>(kLeftId, "%01 Слева", "", "Визуальные\\Размер"),
              TComPropCustom::CreateNamed<TCPropInteger>(kTopId, "%02 Сверху", "", "Визуальные\\Размер"),
              TComPropCustom::CreateNamed<TCPropInteger>(kWidthId, "%03 Ширина", "", "Визуальные\\Размер"),
              TComPropCustom::CreateNamed<TCPropColor>(kColorId, "Цвет", "", "Визуальные"),
              TComPropCustom::CreateNamed<TCPropInteger>(kFrameId, "Толщина", "", "Визуальные\\Рамка")});
  }
  static bool Supports(TObject* c) { return KindOf(c) >= 1; }
  void ReadProp(TComPropCustom* prop) override {
    auto* c = dynamic_cast<TInspected*>(Component());
    if (c == nullptr) return;
    if (prop->Id == kLeftId) static_cast<TCPropInteger*>(prop)->SetValue(c->Left);
    if (prop->Id == kWidthId) static_cast<TCPropInteger*>(prop)->SetValue(c->Width);
    if (prop->Id == kColorId) static_cast<TCPropColor*>(prop)->SetValue(c->Color);
  }
  void WriteProp(TComPropCustom* prop) override {
    auto* c = dynamic_cast<TInspected*>(Component());
    if (c == nullptr) return;
    if (prop->Id == kLeftId) c->Left = static_cast<TCPropInteger*>(prop)->Value;
    if (prop->Id == kWidthId) c->Width = static_cast<TCPropInteger*>(prop)->Value;
    if (prop->Id == kColorId) c->Color = static_cast<TCPropColor*>(prop)->Value;
  }
};

// A kind whose properties have no inspector editor.
class TCPropBlank : public TCPropString {
  QX_CLASS(TCPropBlank, TCPropString)

public:
  TListPropEditor* CreateListEditor() override { return nullptr; }
};

// Kind 2 only: one row without editor in a category of its own.
class TBlankAdapter : public TComPropAdapter {
  QX_CLASS(TBlankAdapter, TComPropAdapter)

public:
  TBlankAdapter() { AddProp(TComPropCustom::CreateNamed<TCPropBlank>(kBlankId, "Заметка", "", "Прочее")); }
  static bool Supports(TObject* c) { return KindOf(c) == 2; }
};

class PropInspectorTest : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterRegistryImageStores();
    man_.RegisterAdapters<TInspectedAdapter, TBlankAdapter>();
    panel_ = new TPropEditorPanel(host.get());
    panel_->SetBounds(0, 0, 360, 400);
    panel_->SetParent(desktop);
    panel_->Show();
  }
  void TearDown() override {
    delete panel_;
    selection_.reset();
    DialogFixture::TearDown();
  }
  void Select(const std::vector<TObject*>& components) {
    selection_ = man_.SelectionProps(components);
    panel_->SetSelection(selection_.get());
    Application->ProcessMessages();
  }
  // The captions of the caption cells and categories directly in the layout, in layout order;
  // categories as "[caption]", hidden elements left out.
  std::vector<std::string> Elements(TQXLayout* layout) const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < layout->Count(); ++i) {
      auto* panel = dynamic_cast<TQXCustomPanel*>(layout->GetItem(i).Item);
      if (panel == nullptr || !panel->Visible()) continue;
      if (auto* category = dynamic_cast<TCategoryCtl*>(panel))
        out.push_back("[" + category->Caption() + "]");
      else if (auto* cell = dynamic_cast<TQXImagePanel*>(panel))
        out.push_back(cell->Text()->Text());
    }
    return out;
  }
  TCategoryCtl* CategoryIn(TQXLayout* layout, const std::string& caption) const {
    for (int32_t i = 0; i < layout->Count(); ++i)
      if (auto* category = dynamic_cast<TCategoryCtl*>(layout->GetItem(i).Item); category && category->Caption() == caption)
        return category;
    return nullptr;
  }
  int32_t VisibleRows() const {
    int32_t n = 0;
    for (const auto& row : panel_->Rows()) n += row->CaptionCell->Visible() && row->EditorCell->Visible() ? 1 : 0;
    return n;
  }

  TPropMan man_;
  std::unique_ptr<TSelectionProps> selection_;
  TPropEditorPanel* panel_ = nullptr;
};

TEST_F(PropInspectorTest, TheHeaderSaysWhatIsSelected) {
  TInspected a(1), b(1), plain(1);
  TInspectedEntity entity(nullptr);
  struct TCase {
    const char* name;
    std::vector<TObject*> components;
    const char* header;
    bool rows;
  };
  const std::vector<TCase> cases = {
      {"nothing", {}, "Ничего не выделено", false},
      {"two components", {&a, &b}, "Выделено 2 объектов", true},
      {"one scenario entity", {&entity}, "Текстовое поле", true},
      {"one other object", {&plain}, "Выделен 1 объект", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.components);
    EXPECT_EQ(panel_->Header()->Text()->Text(), c.header);
    EXPECT_EQ(VisibleRows() > 0, c.rows);
  }
  // Back to nothing: every row made so far is hidden, and so is every category.
  Select({});
  EXPECT_EQ(VisibleRows(), 0);
  EXPECT_TRUE(Elements(panel_->CaptionColumn()).empty());
  EXPECT_TRUE(Elements(panel_->EditorColumn()).empty());
  // A selection the panel was never given reads as nothing.
  panel_->SetSelection(nullptr);
  EXPECT_EQ(panel_->Header()->Text()->Text(), "Ничего не выделено");
}

TEST_F(PropInspectorTest, NestedCategoriesComeAfterTheDirectRowsAndRowsFollowTheirOrderKeys) {
  TInspected a(1);
  Select({&a});
  EXPECT_EQ(Elements(panel_->CaptionColumn()), std::vector<std::string>({"[Визуальные]"}));
  TCategoryCtl* visual = CategoryIn(panel_->CaptionColumn(), "Визуальные");
  ASSERT_NE(visual, nullptr);
  EXPECT_EQ(Elements(visual->BodyLayout()), std::vector<std::string>({"Цвет", "[Размер]", "[Рамка]"}));
  TCategoryCtl* size = CategoryIn(visual->BodyLayout(), "Размер");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(Elements(size->BodyLayout()), std::vector<std::string>({"Слева", "Сверху", "Ширина"}));
  // The editor column: one twin per category, every element at its twin's position and tab order,
  // no header captions, and the same colour for the same name.
  ASSERT_NE(visual->Twin, nullptr);
  EXPECT_EQ(visual->Twin->Twin, visual);
  EXPECT_FALSE(visual->Twin->ShowHeader());
  EXPECT_EQ(visual->Twin->HeaderButton()->Text()->Text(), "");
  EXPECT_EQ(visual->HeaderButton()->Text()->Text(), "Визуальные");
  EXPECT_EQ(visual->CategoryColor(), CategoryColor("Визуальные"));
  EXPECT_EQ(visual->Twin->CategoryColor(), visual->CategoryColor());
  EXPECT_NE(CategoryColor("Размер"), CategoryColor("Рамка"));
  for (const auto& row : panel_->Rows()) {
    SCOPED_TRACE(row->Prop->Caption);
    EXPECT_EQ(row->CaptionCell->GetLayoutIndex(), row->EditorCell->GetLayoutIndex());
    EXPECT_EQ(row->CaptionCell->TabOrder(), row->EditorCell->TabOrder());
    EXPECT_EQ(row->CaptionCell->GetItemHeight(), row->EditorCell->GetItemHeight());
  }
  EXPECT_EQ(size->GetLayoutIndex(), size->Twin->GetLayoutIndex());
  EXPECT_EQ(size->Twin->Parent(), visual->Twin->Body());
}

TEST_F(PropInspectorTest, CollapsingACaptionCategoryCollapsesItsTwinAndEmptyCategoriesHide) {
  TInspected a(2);
  Select({&a});
  TCategoryCtl* visual = CategoryIn(panel_->CaptionColumn(), "Визуальные");
  ASSERT_NE(visual, nullptr);
  TCategoryCtl* size = CategoryIn(visual->BodyLayout(), "Размер");
  ASSERT_TRUE(size->IsExpanded() && size->Twin->IsExpanded());
  // A click on the caption header collapses both; one on the editor twin's blank header does not.
  size->HeaderButton()->OnClick(size->HeaderButton());
  EXPECT_FALSE(size->IsExpanded());
  EXPECT_FALSE(size->Twin->IsExpanded());
  EXPECT_EQ(size->HeaderButton()->Image()->FrameIndex(), 0);
  size->Twin->HeaderButton()->OnClick(size->Twin->HeaderButton());
  EXPECT_FALSE(size->Twin->IsExpanded());
  size->SetExpanded(true);
  EXPECT_TRUE(size->Twin->IsExpanded());
  EXPECT_EQ(size->HeaderButton()->Image()->FrameIndex(), 1);

  // The category "Прочее" holds only the blank row of kind 2: a component of kind 1 hides it in
  // both columns, and kind 2 shows it again.
  TCategoryCtl* other = CategoryIn(panel_->CaptionColumn(), "Прочее");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->Visible());
  TInspected b(1);
  Select({&b});
  EXPECT_FALSE(other->Visible());
  EXPECT_FALSE(other->Twin->Visible());
  EXPECT_TRUE(visual->Visible());
  Select({&a});
  EXPECT_TRUE(other->Visible() && other->Twin->Visible());
}

TEST_F(PropInspectorTest, SelectingAnotherComponentAndBackReusesTheRows) {
  TInspected a(2), b(1);
  Select({&a});
  const int32_t made = panel_->EditorsMade();
  const size_t rows = panel_->Rows().size();
  TPropRecord* blank = panel_->RowOf(kBlankId);
  ASSERT_NE(blank, nullptr);
  // The kind without an inspector editor: the placeholder row.
  EXPECT_EQ(blank->Editor, nullptr);
  auto* placeholder = dynamic_cast<TQXImagePanel*>(blank->EditorCell);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Text()->Text(), "Нет редактора");
  EXPECT_EQ(placeholder->GetItemHeight(), 20);
  EXPECT_EQ(made, 5);

  Select({&b});
  EXPECT_FALSE(blank->CaptionCell->Visible());
  Select({&a});
  EXPECT_EQ(panel_->EditorsMade(), made);
  EXPECT_EQ(panel_->Rows().size(), rows);
  EXPECT_EQ(panel_->RowOf(kBlankId), blank);
  EXPECT_TRUE(blank->CaptionCell->Visible());
}

TEST_F(PropInspectorTest, AnEditReachesTheOwnerThroughTheDisplayCopyOnly) {
  TInspected a(1);
  a.Width = 40;
  Select({&a});
  TPropRecord* width = panel_->RowOf(kWidthId);
  ASSERT_NE(width, nullptr);
  // The display copy shows the value read, but belongs to the panel.
  EXPECT_NE(width->Prop, selection_->FirstProps()->FindProp(kWidthId));
  EXPECT_EQ(static_cast<TCPropInteger*>(width->Prop)->Value, 40);
  struct TSeen : TObject {
    std::vector<TComPropCustom*> props;
    void Changed(TObject*, intptr_t param) { props.push_back(reinterpret_cast<TComPropCustom*>(param)); }
  } seen;
  panel_->PropertyChangedSignal()->Connect(SignalMethod<&TSeen::Changed>(&seen));
  auto* editor = static_cast<TSpinListEditor*>(width->Editor.get());
  static_cast<TCPropInteger*>(width->Prop)->Value = 55;
  editor->PropChanged();
  ASSERT_EQ(seen.props.size(), 1u);
  EXPECT_EQ(seen.props[0], width->Prop);
  // The plain panel hands the change on and writes nothing itself.
  EXPECT_EQ(a.Width, 40);
  // A refresh from the selection is no change.
  panel_->SyncDisplayProps();
  EXPECT_EQ(seen.props.size(), 1u);
  panel_->PropertyChangedSignal()->DisconnectObject(&seen);
}

class PropSimplePanelTest : public DialogFixture {};

TEST_F(PropSimplePanelTest, EditsItsObjectThroughItsOwnAdapters) {
  auto* panel = new TPropEditorSimplePanel(host.get());
  panel->SetBounds(0, 0, 300, 300);
  panel->SetParent(desktop);
  TInspected a(1);
  EXPECT_THROW(panel->EditObject(&a), EQXException);
  panel->RegisterAdapter<TInspectedAdapter>();
  a.Color = 0x00FF00;
  panel->EditObject(&a);
  TPropRecord* color = panel->RowOf(kColorId);
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(static_cast<TCPropColor*>(color->Prop)->Value, 0x00FF00);
  EXPECT_EQ(panel->RowOf(kBlankId), nullptr);
  static_cast<TCPropColor*>(color->Prop)->Value = 0x0000FF;
  color->Editor->PropChanged();
  EXPECT_EQ(a.Color, 0x0000FF);
  // Another object: the first selection goes with the panel's own.
  TInspected b(1);
  b.Color = 0x123456;
  panel->EditObject(&b);
  EXPECT_EQ(static_cast<TCPropColor*>(color->Prop)->Value, 0x123456);
  panel->SetHeaderVisible(false);
  EXPECT_FALSE(panel->Header()->Visible());
  delete panel;
}

}  // namespace
}  // namespace qx
