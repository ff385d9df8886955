// The constant and route source dialogs over the designer's model: the script mode of a parameter
// captioned like a script, the constant written back, the near and far rows an output function
// declares, and a route chosen in the route tree dialog and applied in one model change.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/text_container.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/small_widgets.h"
#include "engine/functionals/incoming_base.h"
#include "engine/functionals/outgoing_base.h"
#include "forms/fields/script_editor.h"
#include "metaedit/alteration/decl_props.h"
#include "metaedit/constructor/attr_editing.h"
#include "model/atoms/atoms.h"
#include "model/om/om_global.h"
#include "modeldesigner/dialogs/model_change.h"
#include "modeldesigner/dialogs/route_tree_dialog.h"
#include "modeldesigner/dialogs/source_dialogs.h"
#include "modeldesigner/dialogs/value_sources.h"
#include "modeldesigner/tests/source_dialogs_support.h"

namespace qx::test {
namespace {

// Each test works on a value source for Фирма.Оборот that exists only in memory until a dialog's
// Apply puts it into the model. SetUp prepares the attribute, NewConstant builds such a source,
// and TParamCaption changes how the constant dialog sees its parameter.
class SourceDialogsTest : public SourceDialogFixture {
protected:
  // The base SetUp starts the model and has to run first, because IDT and IDA look their names up
  // in it. The edit is declared after the change scope, so it is destroyed before the scope
  // closes.
  void SetUp() override {
    SourceDialogFixture::SetUp();
    TModelChangeScope change;
    std::unique_ptr<TVAttr> edit =
        TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(IDT("Фирма"), model_.IDA("Фирма", "Оборот")), true);
    edit->Props().SetFuncIndex(2, FuncManager().StdIncomingIndex(false));
    edit->Apply();
  }
  std::unique_ptr<TElemAddr> Turnover() const { return TElemAddr::Create(IDT("Фирма"), model_.IDA("Фирма", "Оборот"), 0); }
  // The order matters: CreateStd ties the source to the attribute, SetFuncIndex picks the constant
  // functional, and only then are there properties whose value 1 can take the text. The source is
  // returned unapplied, so IsNew still holds and the caller owns it.
  std::unique_ptr<TVSourceFunc> NewConstant(const std::string& text) {
    auto source = std::make_unique<TVSourceFunc>();
    source->CreateStd(*Turnover(), 1, 2);
    source->SetFuncIndex(FuncManager().IndexOfClassName("TAtomConstSourceFunc", fkSource));
    source->FuncProps().Values(1)->SetText(text);
    return source;
  }
  // The first parameter's caption of the standard functional, for the time of a test.
  class TParamCaption {
  public:
    // The new name is written into the declaration that FuncManager holds, not into a copy, so
    // whoever reads that declaration sees it until the destructor runs. Create the object before
    // the dialog's BeforeShow.
    explicit TParamCaption(const std::string& caption) {
      auto* decl = dynamic_cast<TInFuncDecl*>(FuncManager().IncomingDecls().GetItem(FuncManager().StdIncomingIndex(false)));
      param_ = decl->Params.GetItem(1);
      saved_ = param_->Name;
      param_->Name = caption;
    }
    // Restoring in the destructor also covers a failed ASSERT, which returns from the test early.
    // Otherwise the changed caption could reach later tests.
    ~TParamCaption() { param_->Name = saved_; }

  private:
    // Borrowed from the registry, so the declaration must outlive this object.
    TInParam* param_;
    std::string saved_;
  };
};

TEST_F(SourceDialogsTest, AParameterIsAScriptWhenItsCaptionSaysSoInAnyCase) {
  // The cases pin a substring match in both alphabets: "post-script текст" matches in the middle,
  // "scrip" is one letter short, and an empty caption is no script.
  struct Case {
    const char* caption;
    bool script;
  } cases[] = {{"Script", true},     {"SCRIPT", true},   {"post-script текст", true}, {"скрипт", true},
               {"Скрипт расчёта", true}, {"СКРИПТ", true}, {"Значение", false},          {"scrip", false},
               {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsScriptParamCaption(c.caption), c.script) << c.caption;
}

TEST_F(SourceDialogsTest, AScriptParameterIsEditedAsTheMainScriptAndWrittenBack) {
  // Declared first and so destroyed last: the caption stays changed for the whole life of the
  // source and the dialog.
  TParamCaption caption("Script");
  std::unique_ptr<TVSourceFunc> source = NewConstant("Результат := 1;");
  auto dialog = NewDialog<TOMConstSourceDialog>();
  // The dialog gets a bare pointer while the test keeps ownership. The source is declared before
  // the dialog and therefore outlives it.
  dialog->Source = source.get();
  dialog->BeforeShow();
  ASSERT_TRUE(dialog->ScriptMode());
  TScriptEditor* editor = dialog->ScriptEditor();
  ASSERT_EQ(editor->OpenCount(), 1);
  EXPECT_EQ(editor->OpenPath(0), "local:\\main.qxl");
  ASSERT_NE(editor->CurrentPage(), nullptr);
  EXPECT_EQ(editor->CurrentPage()->Text()->Text(), "Результат := 1;");
  EXPECT_FALSE(dialog->ValueMemo()->Visible());
  EXPECT_TRUE(editor->Visible());
  editor->CurrentPage()->Text()->SetText("Результат := 2;");
  ASSERT_TRUE(dialog->Apply());
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  // The source is in the model with the edited script.
  ASSERT_NE(source->SocketAddr(), nullptr);
  // A second source is built from the socket in the model, so the check reads what was stored and
  // not the value still held by the edited object.
  TVSourceFunc stored;
  stored.CreateFromSocket(*source->SocketAddr());
  EXPECT_EQ(stored.FuncProps().Values(1)->GetText(), "Результат := 2;");
}

TEST_F(SourceDialogsTest, APlainConstantIsEditedInTheMemoWithTheShapesTheParameterTakes) {
  std::unique_ptr<TVSourceFunc> source = NewConstant("15");
  auto dialog = NewDialog<TOMConstSourceDialog>();
  dialog->Source = source.get();
  dialog->BeforeShow();
  EXPECT_FALSE(dialog->ScriptMode());
  EXPECT_FALSE(dialog->ScriptEditor()->Visible());
  EXPECT_EQ(dialog->ValueMemo()->Text()->Text(), "15");
  // The shapes are a bit mask, and each bit tested adds one row: 32 and 16 to the element combo, 8
  // and 4 to the complex combo. A mask of 52 (32 + 16 + 4) would give two rows and one row.
  const uint8_t shapes = source->InFunc()->ParamShapes(1);
  EXPECT_EQ(dialog->ElementCombo()->GetItems()->Count(), ((shapes & 32) != 0) + ((shapes & 16) != 0));
  EXPECT_EQ(dialog->ComplexCombo()->GetItems()->Count(), ((shapes & 8) != 0) + ((shapes & 4) != 0));
  dialog->ValueMemo()->Text()->SetText("16");
  ASSERT_TRUE(dialog->Apply());
  TVSourceFunc stored;
  stored.CreateFromSocket(*source->SocketAddr());
  EXPECT_EQ(stored.FuncProps().Values(1)->GetText(), "16");
}

TEST_F(SourceDialogsTest, ARefusedApplyLeavesTheModelAsItWasAndNoChangeOpen) {
  struct Case {
    const char* name;
    std::function<void(TVSourceFunc&)> spoil;
  } cases[] = {
      // A source functional without properties holds no constant to write.
      {"no constant", [](TVSourceFunc& source) { source.SetFuncIndex(0); }},
      // The constructor refuses a source for a parameter the functional does not have.
      {"no such parameter", [](TVSourceFunc& source) { source.StdEntity().ParamNo = 99; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TVSourceFunc> source = NewConstant("15");
    auto dialog = NewDialog<TOMConstSourceDialog>();
    dialog->Source = source.get();
    dialog->BeforeShow();
    // Spoiled only after BeforeShow, so the dialog loads a good source and Apply alone meets the
    // bad one. The model text is taken after this step, which leaves the refused Apply as the only
    // thing compared.
    c.spoil(*source);
    const std::string before = ModelText();
    EXPECT_ANY_THROW(dialog->Apply());
    EXPECT_EQ(ModelText(), before);
    EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
    // Still new: pressing OK again builds it anew.
    EXPECT_TRUE(source->IsNew());
  }
}

TEST_F(SourceDialogsTest, TheParameterRowsFollowTheOutputFunctionAtTheRouteEnd) {
  // The first output functions of the registry with a near parameter and with a far one.
  int32_t with_near = 0, with_far = 0;
  // Registry indexes start at 1, which leaves 0 to mean that no such function was found; the
  // assertions after the loop rely on this.
  for (int32_t i = 1; i <= FuncManager().Count(fkOutgoing); ++i) {
    const auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(i));
    if (decl == nullptr) continue;
    // The near case must have no far parameter, so that its far row is expected to be hidden. The
    // far case accepts functions with or without a near parameter, and its expected near row is
    // therefore read from the declaration in the table below.
    if (with_near == 0 && decl->NearParam != 0 && decl->FarParam == 0) with_near = i;
    if (with_far == 0 && decl->FarParam != 0) with_far = i;
  }
  ASSERT_NE(with_near, 0);
  ASSERT_NE(with_far, 0);
  struct Case {
    const char* name;
    int32_t out_func;
    bool near, far;
  } cases[] = {{"equality", AtomEqual(), false, false},
               {"near", with_near, true, false},
               {"far", with_far,
                dynamic_cast<const TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(with_far))->NearParam != 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_unique<TVSourceRoute>();
    source->CreateStd(*Turnover(), 1, 2);
    // The route has to be set before BeforeShow, which fills the source field and decides from the
    // route's output function which parameter rows are visible.
    source->SetRoute(kRouteMain, TMetaRoute::CreateTo(model_.IDA("Фирма", "Название"), false, c.out_func, 0));
    auto dialog = NewDialog<TOMRouteSourceDialog>();
    dialog->Source = source.get();
    dialog->BeforeShow();
    EXPECT_NE(dialog->SourceField()->Text()->Text(), "[nil]");
    EXPECT_EQ(dialog->NearField()->Visible(), c.near);
    EXPECT_EQ(dialog->FarField()->Visible(), c.far);
    const auto* decl = dynamic_cast<const TOutFuncDecl*>(FuncManager().OutgoingDecls().GetItem(c.out_func));
    if (c.near) {
      EXPECT_EQ(GetControlLabel(dialog->NearField())->Text()->Text(), decl->NearCaption);
    }
    if (c.far) {
      EXPECT_EQ(GetControlLabel(dialog->FarField())->Text()->Text(), decl->FarCaption);
    }
  }
}

TEST_F(SourceDialogsTest, ARouteChosenInTheTreeIsAppliedInOneModelChange) {
  auto source = std::make_unique<TVSourceRoute>();
  source->CreateStd(*Turnover(), 1, 2);
  auto dialog = NewDialog<TOMRouteSourceDialog>();
  dialog->Source = source.get();
  dialog->BeforeShow();
  EXPECT_EQ(dialog->SourceField()->Text()->Text(), "[nil]");
  EXPECT_FALSE(dialog->NearField()->Visible());
  // Cancelled: nothing chosen.
  Answer([](TQXCustomDialog&) { return false; });
  dialog->ChooseRoute(kRouteMain);
  EXPECT_EQ(source->MainRoute(), nullptr);
  // The first route end with an output function.
  std::string caption, rows;
  // The captured strings are filled while the tree dialog is open and read after ChooseRoute
  // returns; rows serves only as the failure message. A dialog of another type is answered as
  // cancelled.
  Answer([&caption, &rows](TQXCustomDialog& shown) {
    auto* tree = dynamic_cast<TOMRouteTreeDialog*>(&shown);
    if (tree == nullptr) return false;
    caption = shown.GetCaptionContainer()->Text();
    // The view stored by default shows nothing: the designer asks for every variant.
    tree->ViewClick(tree->AllAction());
    for (const std::string& row : Rows(*tree->SourceTree())) rows += row + "\n";
    // Takes the first row in tree order that ends a route at a real attribute and that the dialog
    // accepts. Inner steps and ends with attribute 0 are skipped, and the OK action is asked only
    // after the selection, on which it depends. Returning true lets the runner call Apply; if no
    // row fits, the dialog counts as cancelled and the route stays null.
    for (TQXCustomTreeItem* item : tree->SourceTree()->AllItems()) {
      TMetaRouteTree* node = TOMRouteTreeDialog::ItemNode(item);
      const auto* end = node != nullptr ? dynamic_cast<const TLastMetaRouteUnit*>(node->Unit()) : nullptr;
      if (end == nullptr || end->IDA == 0) continue;
      tree->SourceTree()->SetSelected(item);
      if (tree->OkAction()->Enabled()) return true;
    }
    return false;
  });
  dialog->ChooseRoute(kRouteMain);
  EXPECT_EQ(caption, "Выбор источника значения");
  ASSERT_NE(source->MainRoute(), nullptr) << rows;
  EXPECT_NE(dialog->SourceField()->Text()->Text(), "[nil]");
  dialog->ActivityCombo()->SetItemIndex(2);
  // Taken after the route and the activity are chosen, so the difference checked below comes from
  // Apply alone.
  const std::string before = ModelText();
  ASSERT_TRUE(dialog->Apply());
  EXPECT_NE(ModelText(), before);
  EXPECT_EQ(OMGlobal()->ChangeDepth(), 0);
  ASSERT_NE(source->SocketAddr(), nullptr);
  TVSourceRoute stored;
  stored.CreateFromSocket(*source->SocketAddr());
  EXPECT_EQ(stored.GetActivity(), 2);
  ASSERT_NE(stored.MainRoute(), nullptr);
  // Only the attribute at the route's end is compared, between the route read back from the model
  // and the one chosen in the tree.
  EXPECT_EQ(stored.MainRoute()->Last.IDA, source->MainRoute()->Last.IDA);
}

}  // namespace
}  // namespace qx::test
