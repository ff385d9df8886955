// The modal form caller in a local designer session over a personal store: a list form of goods
// calls object forms to create, modify and view goods; the errors, the class chosen without a
// question, the open form brought to the front, the disabled caller and the cancelled result.
#include <gtest/gtest.h>

#include <string>

#include "controls/core/internal_form.h"
#include "forms/design/design_forms.h"
#include "forms/design/modal_form_caller.h"
#include "forms/tests/form_session.h"
#include "metaedit/persist/form_load_options.h"
#include "model/om/om_entities.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {
namespace {

// Товар has one descendant, Хлеб; Камень has none; a Заказ refers to a Товар (o1 to the bread b1).
// Хлеб has an object form; Камень none.
class ModalFormCallerTest : public FormSessionFixture {
protected:
  void RegisterPlugins() override {
    DesignFormsInitialize();
    RegisterPluginClass<TConstructDesktopStandIn>();
  }
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    TModelTables tables;
    tables.Classes = {{"Товар"}, {"Хлеб", "Товар"}, {"Камень"}, {"Заказ"}};
    tables.Relations = {{"Заказ", "Что", "Товар"}};
    model_.Build(tables, {{"b1", "Хлеб"}, {"o1", "Заказ", {{"Что", "@b1"}}}});
    bread_form_ = NewClassForm("Хлеб", fkObject, "Карточка хлеба");
  }
  TOMType* Type(const std::string& name) { return OMGlobal()->TypeByID(model_.Type(name)->IDT); }
  std::unique_ptr<TOMFormAddr> NewClassForm(const std::string& cls, uint8_t purpose, const std::string& name) {
    return NewFormOf(model_.Type(cls)->IDT, name, ftClass, purpose);
  }
  // The calling list form of the class, and a caller on its source.
  TDesignForm* CallingForm(const std::string& cls) {
    std::unique_ptr<TOMFormAddr> addr = NewClassForm(cls, fkList, "Список " + cls);
    TFormLoadParams params;
    params.SetObjectAddr(addr->Clone());
    Session()->LoadForm(params);
    auto* form = dynamic_cast<TDesignForm*>(params.Entity);
    caller_ = new TSCModalFormCaller(form);
    caller_->Entity = form;
    caller_->Source = dynamic_cast<TClDataSource*>(form->DataSource());
    caller_->OnResult = [this](TSCModalFormCaller*, bool applied) { results_ += applied ? "applied " : "cancelled "; };
    return form;
  }
  std::string OpenedForm() const {
    auto* form = dynamic_cast<TCustomFormEntity*>(caller_->FormEntity());
    return form != nullptr && form->FormAddr() != nullptr ? OMGlobal()->FormByAddr(*form->FormAddr())->Decl()->Name
                                                          : "<none>";
  }
  static std::string Raised(const std::function<void()>& call) {
    try {
      call();
    } catch (const EAbort&) {
      return "<abort>";
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }

  TModelFixture model_;
  std::unique_ptr<TOMFormAddr> bread_form_;
  TSCModalFormCaller* caller_ = nullptr;  // owned by the calling form
  std::string results_;
};

TEST_F(ModalFormCallerTest, ErrorsOfTheCall) {
  Session()->SetDesignMode(false);
  CallingForm("Камень");
  struct Case {
    const char* what;
    uint8_t mode;
    bool path;
    const char* error;
  } cases[] = {
      {"creating by a path", 0, true, "Недопустимо создание по пути"},
      {"a class with no form in run mode", 0, false, "Форма не назначена и не найдено ни одной доступной у класса"},
      {"viewing without options", 2, false, "Форма не назначена и не найдено ни одной доступной у класса"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caller_->Mode = c.mode;
    std::unique_ptr<TOMAttrAddr> path;
    if (c.path) {
      path = std::make_unique<TOMAttrAddr>();
      path->IDT = model_.Type("Камень")->IDT;
      path->IDA = 1;
    }
    caller_->SetObjPath(std::move(path));
    EXPECT_EQ(Raised([&] { caller_->Execute(); }), c.error);
    EXPECT_EQ(caller_->FormEntity(), nullptr);
  }
}

TEST_F(ModalFormCallerTest, CreatingForAClassOfOneDescendantOpensItsFormModallyAndACancelIsReported) {
  Session()->SetDesignMode(false);
  TDesignForm* calling = CallingForm("Товар");
  caller_->Mode = 0;
  caller_->Modal = true;
  caller_->Execute();
  EXPECT_EQ(OpenedForm(), "Карточка хлеба") << "the one descendant's form, without a question";
  auto* opened = dynamic_cast<TDesignForm*>(caller_->FormEntity());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->Owner(), caller_) << "the caller owns the form it opened";
  auto* source = dynamic_cast<TClDataSource*>(opened->DataSource());
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->IsModifying()) << "a new object's modification begun";
  EXPECT_EQ(source->SelectionVersion, 1) << "one page: the form's start of data asks none while it is bound";
  EXPECT_EQ(source->HoldCount, 0);
  EXPECT_FALSE(calling->Window()->Enabled()) << "the calling form waits";
  // Cancel: the opened form closes, the caller comes back, OnResult hears false after the loop.
  source->EndModify(false, false);
  opened->Close();
  EXPECT_TRUE(calling->Window()->Enabled());
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  EXPECT_EQ(caller_->FormEntity(), nullptr);
  EXPECT_EQ(results_, "cancelled ");
  EXPECT_FALSE(caller_->Applied());
}

// A form the caller opened in design mode saves itself when the caller goes first (with the
// calling form): the caller frees the forms it owns as entities.
TEST_F(ModalFormCallerTest, AFormOpenedInDesignModeIsSavedWhenItsCallerGoesFirst) {
  Session()->SetDesignMode(true);
  TDesignForm* calling = CallingForm("Хлеб");
  {
    TCellHolder before(OMGlobal()->FormByAddr(*bread_form_)->ResourceStream());
    ASSERT_EQ(before.get(), nullptr) << "a new form has no resource yet";
  }
  caller_->Mode = 1;
  caller_->Execute();
  ASSERT_EQ(OpenedForm(), "Карточка хлеба");
  TCustomScenarioEntity::FreeEntity(calling);
  caller_ = nullptr;
  TCellHolder saved(OMGlobal()->FormByAddr(*bread_form_)->ResourceStream());
  EXPECT_NE(saved.get(), nullptr) << "the opened form stored its resource";
}

// Design mode is every mode but run mode: the class constructor's desktop counts as well.
TEST_F(ModalFormCallerTest, InDesignModeAnOpenFormComesToTheFrontAndViewingMakesANewForm) {
  struct TCase {
    const char* name;
    bool design_mode, design_desktop;
  };
  for (const TCase& c : {TCase{"the designer's mode", true, false}, TCase{"the class constructor's desktop", false, true}}) {
    SCOPED_TRACE(c.name);
    Session()->SetDesignMode(c.design_mode);
    Session()->SetDesignDesktop(c.design_desktop);
    TDesignForm* calling = CallingForm("Хлеб");
    caller_->Mode = 1;
    caller_->Execute();
    ASSERT_EQ(OpenedForm(), "Карточка хлеба");
    TScenarioEntity* first = caller_->FormEntity();
    const int32_t forms = Session()->FormCount();
    caller_->Execute();
    EXPECT_EQ(caller_->FormEntity(), first);
    EXPECT_EQ(Session()->FormCount(), forms) << "nothing opened a second time";
    // Viewing has no default form: in design mode a new object form of the class is made.
    caller_->Mode = 2;
    caller_->Execute();
    ASSERT_NE(caller_->FormEntity(), nullptr);
    EXPECT_NE(caller_->FormEntity(), first);
    auto* made = dynamic_cast<TCustomFormEntity*>(caller_->FormEntity());
    EXPECT_EQ(OMGlobal()->FormByAddr(*made->FormAddr())->Decl()->FormKind, fkObject);
    TCustomScenarioEntity::FreeEntity(calling);  // with the caller and the forms it opened
    caller_ = nullptr;
    Session()->SetDesignDesktop(false);
  }
}

TEST_F(ModalFormCallerTest, ModifyingByAPathOpensTheFormOfTheActualClassAtItsEnd) {
  Session()->SetDesignMode(false);
  TDesignForm* orders = CallingForm("Заказ");
  caller_->Source->SetPageSize(20);  // the viewer's, which a list form without a grid lacks
  orders->StartData();
  ASSERT_TRUE(caller_->Source->HasObjects());
  auto path = std::make_unique<TOMAttrAddr>();
  path->IDT = model_.Type("Заказ")->IDT;
  path->IDA = model_.IDA("Заказ", "Что");
  caller_->SetObjPath(std::move(path));
  caller_->Mode = 1;
  caller_->Execute();
  EXPECT_EQ(OpenedForm(), "Карточка хлеба") << "the reference's class is Товар, the object a Хлеб";
}

TEST_F(ModalFormCallerTest, TheFormTheOptionsGiveIsOpened) {
  Session()->SetDesignMode(false);
  std::unique_ptr<TOMFormAddr> other = NewClassForm("Хлеб", fkObject, "Другая карточка");
  CallingForm("Хлеб");
  std::unique_ptr<TFormLoadOptions> options = TFormLoadOptions::CreateForClass(*Type("Хлеб")->Address());
  options->RoleForms().SetForm(1, other->Clone());
  caller_->Options = options.get();
  caller_->Mode = 1;
  caller_->Execute();
  EXPECT_EQ(OpenedForm(), "Другая карточка");
  caller_->Options = nullptr;
}

}  // namespace
}  // namespace qx::test
