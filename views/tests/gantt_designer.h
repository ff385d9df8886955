// The designer's side of the Gantt tree's end-to-end work in a local designer session over a
// personal store of three tasks with start, end and check dates ("Начало", "Конец", "Контроль", by
// the day): the Gantt tree placed on a form or desktop by "PlaceGantTreeAction" (offered on the
// entity, not on its grid), its Gantt list of the tasks with a band from start to end labelled with
// the task's name, its current date the check date, at weeks; and the store's check dates read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "forms/design/grid.h"
#include "forms/fields/attr_source.h"
#include "forms/tests/designer_fixture.h"
#include "model/editing/alteration_intf.h"
#include "runtime/datasource/cl_data_source.h"
#include "views/gantt/gantt_design.h"

namespace qx::test {

// The check dates of the tasks in the session's store, in the order of their names ("Проект
// 14.1.2008"), the class and attributes found by their names.
inline std::vector<std::string> StoredTaskChecks(TClientSession* session) {
  TType* type = MDecl()->Types->FindByName("Задача");
  if (type == nullptr) return {"<no class>"};
  auto attr = [type](const char* name) {
    TAttr* found = type->FindAttrByName(name);
    return TOMAttrAddr::CreateFor(type->IDT, found != nullptr ? found->IDA : 0, 0);
  };
  std::unique_ptr<TClDataSource> tasks(session->NewDataSource());
  tasks->SetClassAddr(TOMTypeAddr::CreateFor(type->IDT));
  tasks->SetIsList(true);
  tasks->SetPageSize(100);
  tasks->Refresh();
  std::vector<std::unique_ptr<TOMDObjAddr>> rows;
  for (int32_t row = 0; row < tasks->Selection().RowCount; ++row) rows.push_back(tasks->Selection().Row(row)->Main->Address->Clone());
  std::vector<std::string> checks;
  for (const auto& row : rows) {
    tasks->SetCurrent(row.get());
    std::unique_ptr<TOMValue> name = tasks->QueryValue(*attr("Имя"), 0, nullptr);
    std::unique_ptr<TOMValue> check = tasks->QueryValue(*attr("Контроль"), 0, nullptr);
    checks.push_back((name != nullptr && name->Value() != nullptr ? name->Value()->GetText() : "") + " " +
                     (check != nullptr && check->Value() != nullptr ? check->Value()->GetText() : ""));
  }
  std::sort(checks.begin(), checks.end());
  return checks;
}

class GanttDesignerFixture : public DesignerFieldsFixture {
protected:
  void RegisterPlugins() override {
    DesignerFieldsFixture::RegisterPlugins();
    if (GlobalClassList()->LookupClass("TDPTreeItemRoot", nullptr) == nullptr) TreeCustomInitialize();
    GridInitialize();
    DPTreeInitialize();
    DPGanttTreeInitialize();
  }
  void SetUp() override {
    DesignerFieldsFixture::SetUp();
    TModelTables tables;
    tables.Classes = {{"Задача"}};
    tables.Attrs = {{"Задача", "Имя", "строка"},
                    {"Задача", "Начало", "Дата"},
                    {"Задача", "Конец", "Дата"},
                    {"Задача", "Контроль", "Дата"}};
    StartWithModel(tables, {});
    // Dates by the day, before the tasks are written; changed as the designer does, inside an
    // alteration, so that the store's model keeps it (the program reads it from there).
    IMetaAlteration* alteration = MetaAlteration();
    alteration->BeginAlteration();
    for (const char* name : {"Начало", "Конец", "Контроль"}) model_.Attr("Задача", name)->Exactness = 3;
    alteration->EndAlteration(true);
    alteration->WaitSaveIdle();
    model_.Write({{"a", "Задача", {{"Имя", "Проект"}, {"Начало", "10.01.2008"}, {"Конец", "20.01.2008"}, {"Контроль", "14.01.2008"}}},
                  {"b", "Задача", {{"Имя", "Сборка"}, {"Начало", "15.01.2008"}, {"Конец", "05.02.2008"}, {"Контроль", "01.02.2008"}}},
                  {"c", "Задача", {{"Имя", "Сдача"}, {"Начало", "01.02.2008"}, {"Конец", "12.02.2008"}, {"Контроль", "10.02.2008"}}}});
  }
  std::unique_ptr<TOMAttrAddr> Attr(const char* name) {
    return TOMAttrAddr::CreateFor(model_.Type("Задача")->IDT, model_.IDA("Задача", name), 0);
  }
  // A new desktop of the Superclass with the caption, laid out in design mode: a list of the tasks
  // ("Задачи") and the Gantt tree over it (LayOutGanttTree); saved. Its address; nil after a failure.
  std::unique_ptr<TOMFormAddr> MakeTasksDesktop(const std::string& caption) {
    std::unique_ptr<TOMFormAddr> addr = NewFormOf(OMGlobal()->SuperclassType()->Decl->IDT, caption, ftDesktop, fkObject);
    Session()->SetDesignMode(true);
    auto* desktop = Load<TDesignDesktop>(*addr);
    EXPECT_NE(desktop, nullptr);
    if (desktop == nullptr) return nullptr;
    auto* tasks = dynamic_cast<TClDataSource*>(desktop->AddDataSource(true));
    EXPECT_NE(tasks, nullptr);
    TDPGanttTree* tree = nullptr;
    if (tasks != nullptr) {
      tasks->SetClassAddr(TOMTypeAddr::CreateFor(model_.Type("Задача")->IDT));
      tasks->SetIsList(true);
      tasks->SetName("Задачи");
      tree = LayOutGanttTree(desktop, tasks);
    }
    TCustomScenarioEntity::FreeEntity(desktop);
    Session()->SetDesignMode(false);
    return tree != nullptr ? std::move(addr) : nullptr;
  }
  // The designer's work on the entity in design mode: the Gantt tree placed by its action at
  // (10, 40) over the tasks of the source, with its content; nil after a failure.
  TDPGanttTree* LayOutGanttTree(TCustomScenarioEntity* container, TCustomDataSource* tasks_source) {
    TGanttTreePlugin* plugin = TGanttTreePlugin::Current();
    EXPECT_NE(plugin, nullptr);
    if (plugin == nullptr) return nullptr;
    if (TDGrid* grid = Child<TDGrid>(container)) {
      Session()->Selection()->SetCurrent(grid);
      Session()->UpdateContextActions();
      EXPECT_FALSE(plugin->PlaceGanttTreeAction()->Visible()) << "not on a grid";
    }
    Session()->Selection()->SetCurrent(static_cast<TScenarioEntity*>(container));
    Session()->Selection()->ClickPosition2 = {10, 40};
    Session()->UpdateContextActions();
    EXPECT_EQ(plugin->PlaceGanttTreeAction()->Name(), "PlaceGantTreeAction");
    EXPECT_TRUE(plugin->PlaceGanttTreeAction()->Visible()) << "offered on the entity";
    if (!plugin->PlaceGanttTreeAction()->Execute()) return nullptr;
    auto* tree = Child<TDPGanttTree>(container);
    EXPECT_NE(tree, nullptr) << "the action placed a Gantt tree";
    if (tree == nullptr) return nullptr;
    EXPECT_NE(dynamic_cast<TDPAttr*>(tree->CurrentDatePart()), nullptr) << "a new tree's current date is an attribute";
    // On a desktop the tree stands on the desktop's own source: the designer sets the tasks'.
    if (tree->DataSource() != tasks_source) tree->SetDataSource(tasks_source);

    auto root = std::make_unique<TDPTreeItemRoot>(nullptr);
    auto tasks = std::make_unique<TDPTreeItemGantt>(nullptr);
    tasks->SetDSIndex(tasks_source->DirectoryIndex());
    auto name = std::make_unique<TDPTextField>(nullptr);
    name->SetDataPart(TDPAttr::CreateFor(Attr("Имя")));
    tasks->AddField(std::move(name));
    auto band = std::make_unique<TGanttBand>();
    band->Name = "план";
    band->Color = 0x3080F0;
    band->SetStartPart(TDPAttr::CreateFor(Attr("Начало")));
    band->SetEndPart(TDPAttr::CreateFor(Attr("Конец")));
    band->SetLabelPart(TDPAttr::CreateFor(Attr("Имя")));
    tasks->AddBand(std::move(band));
    root->AddChild(std::move(tasks));
    tree->SetRootItem(std::move(root));
    tree->SetCurrentDatePart(TDPAttr::CreateFor(Attr("Контроль")));
    tree->SetScale(tsDays7);
    tree->GanttControl()->SetBounds(10, 40, 680, 280);
    return tree;
  }
};

}  // namespace qx::test
