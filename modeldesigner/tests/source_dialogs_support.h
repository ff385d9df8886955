// The designer's model for the tests of the value-source dialogs and the functional page: a few
// extra attributes of Фирма (Latin and Cyrillic names for the filters, a number fed by a standard
// functional, an array of two elements; Сотрудник.Город by the direct functional), dialogs made as their openers make them, and a runner
// that stands for the designer in the dialogs the code under test opens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "modeldesigner/dialogs/dialog_support.h"
#include "modeldesigner/tests/scanner_support.h"

namespace qx::test {

inline TModelTables SourceDialogTables() {
  TModelTables t = DesignerModelTables();
  t.Attrs.push_back({"Фирма", "abcКод", "строка"});
  t.Attrs.push_back({"Фирма", "ABCномер", "строка"});
  t.Attrs.push_back({"Фирма", "xabc", "строка"});
  t.Attrs.push_back({"Фирма", "Абвгд", "строка"});
  t.Attrs.push_back({"Фирма", "абв", "строка"});
  t.Attrs.push_back({"Фирма", "Оборот", "Число"});
  t.Attrs.push_back({"Фирма", "Пара", "Число", PhysicFlagged, 2, {"Левый", "Правый"}});
  t.Relations.push_back({"Сотрудник", "Город", "Город", "Жители"});
  t.Directs.push_back({"Сотрудник", "Город", {"Фирма", "Город"}});
  return t;
}

class SourceDialogFixture : public DesignerModelFixture {
protected:
  void SetUp() override {
    DesignerModelFixture::SetUp();
    StartModel(Tables());
  }
  virtual TModelTables Tables() const { return SourceDialogTables(); }
  void TearDown() override {
    SetDesignerDialogRunner(nullptr);
    DesignerModelFixture::TearDown();
  }
  template <class D>
  std::unique_ptr<D> NewDialog() {
    std::unique_ptr<D> dialog;
    {
      TLayoutScope scope;
      dialog.reset(new D(nullptr));
    }
    dialog->SetParent(app_->GetMainPanel());
    return dialog;
  }
  // The dialogs the code opens: BeforeShow, the step standing for the designer, then Apply unless
  // the step answers false (the designer cancelled).
  void Answer(std::function<bool(TQXCustomDialog&)> step) {
    SetDesignerDialogRunner([step](TQXCustomDialog& dialog) {
      dialog.BeforeShow();
      if (!step(dialog)) return false;
      return dialog.Apply();
    });
  }
  static std::string Caption(TQXCustomTreeItem* item) {
    auto* tree_item = dynamic_cast<TQXTreeItem*>(item);
    return tree_item != nullptr ? tree_item->Caption() : std::string();
  }
  // Every item as its caption, indented two blanks per level.
  static std::vector<std::string> Rows(TQXTree& tree) {
    std::vector<std::string> rows;
    for (TQXCustomTreeItem* item : tree.AllItems())
      rows.push_back(std::string(static_cast<size_t>(item->GetLevel()) * 2, ' ') + Caption(item));
    return rows;
  }
  static TQXCustomTreeItem* FindItem(TQXTree& tree, const std::string& caption) {
    for (TQXCustomTreeItem* item : tree.AllItems())
      if (Caption(item) == caption) return item;
    return nullptr;
  }
  static bool HasRow(TQXTree& tree, const std::string& caption) { return FindItem(tree, caption) != nullptr; }
};

}  // namespace qx::test
