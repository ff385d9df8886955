// A local designer session in design mode for the tests of entity placing: clients with a name, a
// birth date, a sum, three phones (an array) and a firm (a reference to a class with the
// descendant "Банк"), firms with the list of their clients, orders of a client by number; the placing plug-in, the fields,
// grids, decorations, report entities and the entities' property pages; an object form of each class opened in the designer and
// a runner that answers the placing wizard.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/placing/entity_placing.h"
#include "formdesigner/placing/entity_prop_dialog.h"
#include "formdesigner/placing/place_wizard.h"
#include "forms/core/entity_icons.h"
#include "forms/core/tree_managers.h"
#include "forms/design/decorations.h"
#include "forms/design/grid.h"
#include "forms/tests/designer_fixture.h"
#include "model/atoms/value_physic.h"
#include "platform/ui/test_support.h"
#include "reports/controls/report_adapter.h"
#include "reports/graphic/report_entities.h"
#include "reports/text/text_list.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx::test {

// A text report's page as far as placing sees it: design kind 4, place kind 2, no visual.
class TTextPageStandIn : public TScenarioEntity {
  QX_CLASS(TTextPageStandIn, TScenarioEntity)

public:
  explicit TTextPageStandIn(TComponent* owner) : TScenarioEntity(owner) {}
  ~TTextPageStandIn() override { Destroying(); }
  int GetDesignKind() const override { return 4; }
  int GetContainerKind() const override { return 2; }
};

class PlaceFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    GridInitialize();
    DecorationsInitialize();
    ReportControlsInitialize();
    ReportEntitiesInitialize();
    RepTextListInitialize();
    DesignerPagesInitialize();
    EntityPlacingInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables t;
    t.Classes = {{"Фирма"}, {"Банк", "Фирма"}, {"Клиент"}, {"Заказ"}};
    t.Attrs = {{"Клиент", "Имя", "строка"},
               {"Клиент", "Родился", "Дата"},
               {"Клиент", "Сумма", "Число"},
               {"Клиент", "Телефон", "строка", PhysicFlagged, 3},
               {"Фирма", "Название", "строка"},
               {"Заказ", "Номер", "Число"}};
    t.Relations = {{"Клиент", "Фирма", "Фирма", "Клиенты"}, {"Заказ", "Клиент", "Клиент", "Заказы"}};
    StartWithModel(t, objects_);
    Session()->SetDesignMode(true);
    std::filesystem::create_directories(TestOutputDir());
    client_form_addr_ = NewFormOf(model_.Type("Клиент")->IDT, "Карточка клиента", ftClass, fkObject);
    firm_form_addr_ = NewFormOf(model_.Type("Фирма")->IDT, "Карточка фирмы", ftClass, fkObject);
    plugin_ = TDesignOMEntityPlugin::Current();
    ASSERT_NE(plugin_, nullptr);
    plugin_->RunWizard = [this](TOMDesignPlaceEntityDialog& wizard) {
      ++wizards_run_;
      wizard.BeforeShow();
      if (!answer_) return false;
      if (!answer_(wizard) || !wizard.OkAction()->Enabled()) return false;
      return wizard.Apply();
    };
  }
  void TearDown() override {
    DesignerPagesFinalize();
    ReportEntitiesFinalize();
    ReportControlsFinalize();
    DecorationsFinalize();
    DesignerFieldsFixture::TearDown();
  }

  TDesignForm* OpenForm(const TOMFormAddr& addr) {
    auto* form = Load<TDesignForm>(addr);
    EXPECT_NE(form, nullptr);
    if (form != nullptr) form->Window()->SetBounds(10, 10, 700, 500);
    Application->ProcessMessages();
    return form;
  }
  TOMAttr* Attr(const std::string& cls, const std::string& name) {
    return OMGlobal()->AttrByAddr(*AttrAddr(cls, name));
  }
  std::unique_ptr<TOMAttrAddr> AttrAddr(const std::string& cls, const std::string& name, int32_t elem = 0) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, name), elem);
  }
  TOMType* Class(const std::string& name) { return OMGlobal()->TypeByID(model_.Type(name)->IDT); }

  // The captions of the views ApplicableViews gives, in order.
  static std::vector<std::string> Captions(const std::vector<TPlaceAttrView*>& views) {
    std::vector<std::string> out;
    for (TPlaceAttrView* view : views) {
      std::string caption;
      view->GetCaption(caption);
      out.push_back(caption);
    }
    return out;
  }
  // The item of the entity tree showing the address; an element item is found below its
  // attribute, which is expanded for it.
  static TQXCustomTreeItem* ItemOf(TQXTree* tree, const TOMAttrAddr& addr) {
    for (int pass = 0; pass < 2; ++pass)
      for (TQXCustomTreeItem* item : tree->AllItems()) {
        const auto* shown = dynamic_cast<const TOMAttrAddr*>(GetControlEntity(item));
        if (shown == nullptr || shown->IDT != addr.IDT || shown->IDA != addr.IDA) continue;
        if (shown->Elem == addr.Elem) return item;
        if (shown->Elem == 0 && pass == 0) item->SetExpanded(true);
      }
    return nullptr;
  }
  // Selects the items of the addresses (the first alone, the others added).
  static void Select(TOMDesignPlaceEntityDialog& wizard, const std::vector<const TOMAttrAddr*>& addrs) {
    for (size_t i = 0; i < addrs.size(); ++i) {
      TQXCustomTreeItem* item = ItemOf(wizard.EntityTree(), *addrs[i]);
      ASSERT_NE(item, nullptr) << "no item for attribute " << addrs[i]->IDA << " element " << addrs[i]->Elem;
      if (i == 0)
        wizard.EntityTree()->SetSelected(item);
      else
        item->SetItemSelected(true);
    }
  }
  static std::vector<std::string> ListCaptions(TQXTree* tree) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < tree->Items()->Count(); ++i)
      if (auto* item = dynamic_cast<TQXTreeItem*>(tree->Items()->GetItem(i))) out.push_back(item->Caption());
    return out;
  }
  // The placing command on the entity, clicked at the point inside it.
  std::vector<TScenarioEntity*> PlaceOn(TScenarioEntity* target, TPoint inner = {20, 20}) {
    Session()->Selection()->SetCurrent(target);
    Session()->Selection()->ClickPosition1 = {200, 150};
    Session()->Selection()->ClickPosition2 = inner;
    return plugin_->PlaceExecute();
  }
  // The window's picture in the test output folder.
  static void Picture(TWinControl* window, const std::string& file) {
    Application->ProcessMessages();
    TBitmap picture;
    ASSERT_TRUE(GrabWindowPixels(window, picture));
    ASSERT_TRUE(picture.SaveToPngFile((std::filesystem::path(TestOutputDir()) / file).string()));
  }

  std::vector<TObjectRow> objects_;
  std::unique_ptr<TOMFormAddr> client_form_addr_;
  std::unique_ptr<TOMFormAddr> firm_form_addr_;
  TDesignOMEntityPlugin* plugin_ = nullptr;
  // The wizard's answer: the choice made on the shown wizard; false cancels.
  std::function<bool(TOMDesignPlaceEntityDialog&)> answer_;
  int wizards_run_ = 0;
};

}  // namespace qx::test
