// The entity clipboard of a local designer session: what a selection copies, the record's round
// trip through the system clipboard into another form (layout, data sources and addresses), a
// whole form replaced in place, records that are refused before anything is made, the design
// kinds that take a paste, plain text as a label, and when the mapper offers the two commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/tests/designer_session.h"
#include "controls/core/image_panel.h"
#include "runtime/records/object_xml.h"

namespace qx::test {
namespace {

// A form of a design kind chosen by the test (1 class constructor, 3 report page, ...).
class TKindTestForm : public TCoreTestForm {
  // Provides the class object that StaticClass returns and that the tests hand to CreateEntity.
  QX_CLASS(TKindTestForm, TCoreTestForm)

public:
  explicit TKindTestForm(TComponent* owner) : TCoreTestForm(owner) {}
  // May be changed after creation. Tests that need another kind set it before giving the form its
  // session and activating it; the default serves the test of mixed kinds.
  int Kind = 1;
  int GetDesignKind() const override { return Kind; }
};

// Tests select entities, execute the plug-in's Copy and Paste actions and compare the resulting
// children, bounds and data sources, or the error text. Records come from a real copy, from a copy
// edited afterwards, or from RecordText when a damaged or mixed one is needed. The base fixture
// empties the clipboard before and after each test, so no text leaks between them.
class EntityClipboardTest : public DesignerToolsFixture {
protected:
  void SetUp() override {
    DesignerToolsFixture::SetUp();
    form_ = Open(*NewCard("Карточка"));
    ASSERT_NE(form_, nullptr);
  }
  // What the mapper shows now, by action name.
  std::string Offered() {
    // Visibility is recomputed on each call, because the tests change the clipboard text or the
    // design mode between calls without touching the selection.
    Session()->UpdateContextActions();
    std::string names;
    for (TDesignAction* action : {Clip()->CopyAction(), Clip()->PasteAction()})
      if (action->Visible()) names += (names.empty() ? "" : " ") + action->Name();
    return names;
  }
  // Paste under the entity at the placing point; the error text, empty when none.
  std::string PasteOnto(TScenarioEntity* target, TPoint placing = {0, 0}) {
    // Selecting the target also stores the placing point in the selection, which is how it reaches
    // the paste action.
    Select({target}, placing);
    try {
      Clip()->PasteAction()->Execute();
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }
  // The clipboard is not cleared beforehand, so after a refused copy a test can check that the
  // earlier text is still there.
  std::string Copy(std::initializer_list<TScenarioEntity*> entities) {
    Select(entities);
    try {
      Clip()->CopyAction()->Execute();
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }
  // A clipboard record of the layout the plug-in writes, with items of the kinds given, each a
  // label record unless the item is to be damaged.
  static std::string RecordText(bool form_mode, const std::vector<int32_t>& kinds, const std::string& damage = "") {
    // The record holds the scenario's UID at 1, the form mode at 2 and the list of items at 3.
    // Each item has its design kind at 1 and its entity tree at 2, and the tree starts with the
    // class name.
    TObjMaker maker = TObjMaker::CreateNew();
    maker.PutStr(1, MDecl()->TaskUID);
    maker.PutBool(2, form_mode);
    if (damage == "items not a list") {
      maker.PutStr(3, "x");
    } else {
      // Levels are local objects nested by scope: each tree closes before its item, each item
      // before the next, and the list before the record is extracted. Moving a declaration out of
      // its block would change the nesting.
      TMakerLevel items(maker, 3);
      for (size_t i = 0; i < kinds.size(); ++i) {
        TMakerLevel item(maker, static_cast<int32_t>(i + 1));
        maker.PutInt(1, kinds[i]);
        // Leaves an item that has a kind but no entity tree.
        if (damage == "no tree") continue;
        TMakerLevel tree(maker, 2);
        // The damaged class name wins over the mode. Otherwise a form record names the class of
        // the object form and a component record that of a label.
        maker.PutStr(1, damage == "another form class" ? "TDesignListForm" : form_mode ? "TDesignObjectForm" : "TDecorLabel");
      }
    }
    TObjHolder record(maker.ExtractObj(true));
    return ObjectToXML(record.get());
  }
  // Works only for a field whose data part is a TDPAttr, since the cast result is used unchecked.
  const TOMAttrAddr* AttrOf(TDEditField* field) { return dynamic_cast<TDPAttr*>(field->DataPart())->AttrAddr(); }

  TDesignForm* form_ = nullptr;
};

// Calls the filtering function directly, without the clipboard. The survivors keep the order of
// selection, so price, name, price gives price, name, while a field is dropped whether its panel
// was selected before or after it.
TEST_F(EntityClipboardTest, TheSelectionLosesRepeatsAndWhatTravelsWithASelectedAncestor) {
  auto* panel = AddDecoration<TDecorPanel>(form_, {10, 10, 210, 110});
  TDEditField* inner = AddField(panel, "Имя", {5, 5, 105, 27});
  TDEditField* name = AddField(form_, "Имя", {10, 150, 190, 172});
  TDEditField* price = AddField(form_, "Цена", {10, 180, 190, 202});
  struct Case {
    const char* what;
    std::vector<TScenarioEntity*> selected;
    std::vector<TScenarioEntity*> copied;
  } cases[] = {
      {"a panel and a field inside it", {panel, inner}, {panel}},
      {"the field first", {inner, panel}, {panel}},
      {"one entity twice", {name, name}, {name}},
      {"a repeat after another", {price, name, price}, {price, name}},
      {"two siblings", {name, price}, {name, price}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (!Session()->Selection()->Items().empty()) Session()->Selection()->Remove(Session()->Selection()->Items().back());
    for (TScenarioEntity* entity : c.selected) Session()->Selection()->Add(entity);
    EXPECT_EQ(CopyableSelection(*Session()->Selection()), c.copied);
  }
}

// The group moves as a whole. The first field's corner goes from (10, 150) to (100, 50), a shift
// of +90 and -100, and the same shift takes the second from (40, 190) to (130, 90).
TEST_F(EntityClipboardTest, FieldsPastedIntoAnotherFormKeepTheirLayoutSourceAndAddresses) {
  TDEditField* name = AddField(form_, "Имя", {10, 150, 190, 172});
  TDEditField* price = AddField(form_, "Цена", {40, 190, 220, 212});
  ASSERT_EQ(Copy({name, price}), "");
  const std::string text = Clipboard().AsText();
  EXPECT_TRUE(IsObjectXML(text)) << text;

  TDesignForm* other = Open(*NewCard("Другая"));
  ASSERT_EQ(PasteOnto(other, {100, 50}), "");
  const std::vector<TDEditField*> pasted = ChildrenOf<TDEditField>(other);
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_EQ(Bounds(pasted[0]), (TRect{100, 50, 280, 72})) << "the corner on the placing point";
  EXPECT_EQ(Bounds(pasted[1]), (TRect{130, 90, 310, 112})) << "the layout among them kept";
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pasted[i]->DataSource(), other->DataSource()) << "the other form's source of that class";
    ASSERT_NE(AttrOf(pasted[i]), nullptr);
    EXPECT_FALSE(AttrOf(pasted[i])->IsText) << "resolved again in the same scenario";
    EXPECT_TRUE(AttrOf(pasted[i])->Equals(*Attr(i == 0 ? "Имя" : "Цена")));
  }
  EXPECT_EQ(ChildrenOf<TDEditField>(form_).size(), 2u) << "the copied ones stay";
  // Pending messages are handled before the focus is checked.
  Application->ProcessMessages();
  EXPECT_TRUE(dynamic_cast<TQXCustomPanel*>(pasted[0]->GetVisual())->Focused()) << "the first new one has the focus";
}

// Panel and field are both selected, yet the field must arrive once, inside the panel. The shift
// of -45 and -35 applies to the panel alone, as the field's bounds are relative to its parent.
TEST_F(EntityClipboardTest, APanelTravelsWithTheFieldInsideIt) {
  auto* panel = AddDecoration<TDecorPanel>(form_, {60, 60, 260, 160});
  AddField(panel, "Цена", {10, 10, 190, 32});
  ASSERT_EQ(Copy({panel, ChildrenOf<TDEditField>(panel)[0]}), "");
  TDesignForm* other = Open(*NewCard("Другая"));
  ASSERT_EQ(PasteOnto(other, {15, 25}), "");
  const std::vector<TDecorPanel*> panels = ChildrenOf<TDecorPanel>(other);
  ASSERT_EQ(panels.size(), 1u) << "the field came inside the panel, not beside it";
  EXPECT_EQ(Bounds(panels[0]), (TRect{15, 25, 215, 125}));
  const std::vector<TDEditField*> inside = ChildrenOf<TDEditField>(panels[0]);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(Bounds(inside[0]), (TRect{10, 10, 190, 32})) << "inside the panel nothing moves";
  EXPECT_EQ(inside[0]->DataSource(), other->DataSource()) << "the source found through the panel's form";
  EXPECT_TRUE(AttrOf(inside[0])->Equals(*Attr("Цена")));
}

TEST_F(EntityClipboardTest, AddressesFromAnotherScenarioStayPortable) {
  TDEditField* name = AddField(form_, "Имя", {10, 150, 190, 172});
  ASSERT_EQ(Copy({name}), "");
  // The same record as another scenario's designer would have copied it.
  TObjHolder record(XMLToObject(Clipboard().AsText()));
  {
    // The maker edits the existing record in place, and its block ends before the record is turned
    // back into text. Only the scenario's UID at 1 is replaced, so the differing address below can
    // come only from that.
    TObjMaker maker(record.get(), false);
    maker.PutStr(1, "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  }
  Clipboard().SetAsText(ObjectToXML(record.get()));
  ASSERT_EQ(PasteOnto(form_, {200, 20}), "");
  const std::vector<TDEditField*> fields = ChildrenOf<TDEditField>(form_);
  // The paste goes into the form that was copied from, so the original is at index 0 and the new
  // field at 1.
  ASSERT_EQ(fields.size(), 2u);
  ASSERT_NE(AttrOf(fields[1]), nullptr);
  EXPECT_TRUE(AttrOf(fields[1])->IsText) << "a portable address";
  EXPECT_FALSE(AttrOf(fields[0])->IsText);
}

TEST_F(EntityClipboardTest, AFormCopiesAloneAndReplacesTheContentOfTheFormItIsPastedOn) {
  AddField(form_, "Имя", {10, 10, 190, 32});
  AddDecoration<TDecorLabel>(form_, {10, 40, 110, 60})->SetText("Метка");
  TDesignForm* other = Open(*NewCard("Другая"));
  TDEditField* elsewhere = AddField(other, "Цена", {50, 50, 230, 72});
  // A marker text, to tell a refused copy from one that wrote something before failing.
  Clipboard().SetAsText("прежний текст");
  // The other field lies in a different form, so it does not travel with the selected one and the
  // mix is refused. Selecting a form with its own field is accepted below.
  EXPECT_EQ(Copy({form_, elsewhere}), "Невозможно скопировать форму и выделенные другие компоненты одновременно");
  EXPECT_EQ(Clipboard().AsText(), "прежний текст") << "nothing put on the clipboard";
  EXPECT_EQ(Copy({ChildrenOf<TDEditField>(form_)[0], form_}), "") << "a field inside the form goes with it";

  ASSERT_EQ(Copy({form_}), "");
  ASSERT_EQ(PasteOnto(other), "");
  // The children are read again after the paste, because the field placed there earlier belonged
  // to the replaced content.
  const std::vector<TDEditField*> fields = ChildrenOf<TDEditField>(other);
  ASSERT_EQ(fields.size(), 1u) << "the old content gone";
  EXPECT_TRUE(AttrOf(fields[0])->Equals(*Attr("Имя")));
  EXPECT_EQ(Bounds(fields[0]), (TRect{10, 10, 190, 32})) << "a whole form is not moved";
  auto labels = [](TCustomScenarioEntity* form) {
    // Brackets around each text make the search below match a whole label, not part of a caption.
    std::string texts;
    for (TDecorLabel* label : ChildrenOf<TDecorLabel>(form)) texts += "[" + label->Panel()->Text()->Text() + "]";
    return texts;
  };
  // Only the count and the presence of the text are checked, so the order of the two labels does
  // not matter.
  EXPECT_EQ(ChildrenOf<TDecorLabel>(other).size(), 2u) << "the field's caption label and the label";
  EXPECT_NE(labels(other).find("[Метка]"), std::string::npos);
  ASSERT_NE(other->Window(), nullptr);
  EXPECT_TRUE(other->Window()->Visible()) << "the form stays on the screen";
}

TEST_F(EntityClipboardTest, ARecordThatCannotBePastedThereCreatesNothing) {
  TDEditField* field = AddField(form_, "Имя", {10, 10, 190, 32});
  // Counted after the field is added, so its caption label is included; that label is a child of
  // the form, which is why the field itself is expected to have no children.
  const int32_t children = form_->GetChildCount();
  struct Case {
    const char* what;
    std::string text;
    TScenarioEntity* target;
    std::string error;
  } cases[] = {
      {"a form onto a field", RecordText(true, {2}), field, "Режим вставки формы. Необходимо указать форму."},
      {"a form record of two items", RecordText(true, {2, 2}), form_, "Ошибка в содержимом буфера обмена"},
      {"a form of another class", RecordText(true, {2}, "another form class"), form_,
       "Не совпадают классы загружаемой сущности с существующей"},
      {"items that are no list", RecordText(false, {2}, "items not a list"), form_,
       "Ошибка в содержимом буфера обмена"},
      {"an item without its entity", RecordText(false, {2, 2}, "no tree"), form_,
       "Ошибка в содержимом буфера обмена"},
      {"a newer version", "<?xml version=\"1.0\"?><QXObject Version=\"1.1\"/>", form_, "Неверная версия"},
  };
  // All cases share one form and one field. A case that created something would therefore also
  // fail the counts of those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clipboard().SetAsText(c.text);
    EXPECT_EQ(PasteOnto(c.target), c.error);
    EXPECT_EQ(form_->GetChildCount(), children);
    EXPECT_EQ(field->GetChildCount(), 0);
  }
}

TEST_F(EntityClipboardTest, OnlyATargetOfTheRecordsDesignKindTakesIt) {
  auto* kind_one = static_cast<TKindTestForm*>(TCustomScenarioEntity::CreateEntity(TKindTestForm::StaticClass(), Session()));
  kind_one->SetSession(Session());
  kind_one->Activate();
  kind_one->ShowVisual();
  TDEditField* field = AddField(form_, "Имя", {10, 10, 190, 32});
  ASSERT_EQ(Copy({field}), "");
  // A foreign kind is no error: its items are passed over silently, so the empty text alone proves
  // nothing and the child count is what matters.
  EXPECT_EQ(PasteOnto(kind_one), "");
  EXPECT_EQ(kind_one->GetChildCount(), 0) << "form-designer entities stay out of the class constructor";
  // Of the kinds 1, 2, 1 the target of kind 1 takes the first and third items, giving two labels.
  // One record can thus be pasted in part.
  Clipboard().SetAsText(RecordText(false, {1, 2, 1}));
  EXPECT_EQ(PasteOnto(kind_one, {20, 20}), "");
  EXPECT_EQ(ChildrenOf<TDecorLabel>(kind_one).size(), 2u) << "its own kind's items only";
  // The selection is emptied before the form is freed, so that it does not keep a pointer to it.
  Select({});
  TCustomScenarioEntity::FreeEntity(kind_one);
}

// Kind 2 is tested on the fixture's own design form and the others on a test form. Kinds 3 and 4
// get no label and report no error either.
TEST_F(EntityClipboardTest, PlainTextBecomesALabelAtThePlacingPointOfAFormEntity) {
  struct Case {
    int kind;
    size_t labels;
  } cases[] = {{2, 1}, {1, 1}, {3, 0}, {4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TScenarioEntity* target = form_;
    TKindTestForm* kind_form = nullptr;
    if (c.kind != 2) {
      kind_form = static_cast<TKindTestForm*>(TCustomScenarioEntity::CreateEntity(TKindTestForm::StaticClass(), Session()));
      // Set before the session and activation, so the form never takes part in the session under
      // its default kind.
      kind_form->Kind = c.kind;
      kind_form->SetSession(Session());
      kind_form->Activate();
      kind_form->ShowVisual();
      target = kind_form;
    }
    Clipboard().SetAsText("Итого:");
    EXPECT_EQ(PasteOnto(target, {40, 60}), "");
    const std::vector<TDecorLabel*> labels = ChildrenOf<TDecorLabel>(target);
    ASSERT_EQ(labels.size(), c.labels);
    if (!labels.empty()) {
      EXPECT_EQ(labels[0]->Panel()->Text()->Text(), "Итого:");
      // Only the corner is compared, as the label's size is not part of what the test fixes.
      EXPECT_EQ(Bounds(labels[0]).Left, 40);
      EXPECT_EQ(Bounds(labels[0]).Top, 60);
      EXPECT_TRUE(labels[0]->Panel()->Visible());
      Select({});
      TCustomScenarioEntity::FreeEntity(labels[0]);
    }
    // Also needed when no label was made, since the target is still selected and is about to be
    // freed.
    Select({});
    if (kind_form != nullptr) TCustomScenarioEntity::FreeEntity(kind_form);
  }
}

// The steps build on each other: Copy appears with the selection, Paste once there is text as
// well. Leaving design mode then hides both, although the selection and the text are unchanged.
TEST_F(EntityClipboardTest, TheMapperOffersCopyForASelectionAndPasteOnlyWithTextOnTheClipboard) {
  TDEditField* field = AddField(form_, "Имя", {10, 10, 190, 32});
  Select({});
  EXPECT_EQ(Offered(), "");
  Select({field});
  EXPECT_EQ(Offered(), "Copy");
  Clipboard().SetAsText("текст");
  EXPECT_EQ(Offered(), "Copy Paste");
  Session()->SetDesignMode(false);
  EXPECT_EQ(Offered(), "") << "nothing in run mode";
}

}  // namespace
}  // namespace qx::test
