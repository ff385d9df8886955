#include "forms/fields/formula_text_panel.h"

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/tree_managers.h"
#include "forms/fields/attr_func_dialog.h"
#include "foundation/cells/errors.h"
#include "model/om/om_vars.h"
#include "runtime/client/client_app.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/dataread/data_formula.h"
#include "runtime/records/var_list.h"

namespace qx {

namespace {

bool ChooseAttrInDialog(TFormulaTextPanel& panel, const TOMTypeAddr& class_addr, std::unique_ptr<TOMAttrAddr>& attr,
                        int32_t& out_func) {
  std::unique_ptr<TSelectAttrAndFuncDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TSelectAttrAndFuncDialog(nullptr));
  }
  TClientApplication* app = ClientApplication();
  dialog->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow());
  TQXAction* action = panel.InsertAttrAction();
  dialog->SetTarget(action->Target() != nullptr ? static_cast<TObject*>(action) : &panel);
  dialog->TreeManager()->SetRootAddr(class_addr.Clone());
  if (!dialog->Execute()) return false;
  // The tree item owns the address: the panel gets its own copy.
  const TOMAttrAddr* chosen = dialog->GetSelectedAttr();
  attr = chosen != nullptr ? chosen->Clone() : nullptr;
  out_func = dialog->GetSelectedFunc();
  return true;
}

TOMCustomVar* ChooseVarInSelectDialog(TFormulaTextPanel& panel, const std::vector<TOMCustomVar*>& vars) {
  std::vector<TOMEntity*> entities(vars.begin(), vars.end());
  std::unique_ptr<TOMSelectDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMSelectDialog(nullptr));
  }
  dialog->GetCaptionContainer()->SetText("Выбор переменной");
  TClientApplication* app = ClientApplication();
  dialog->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow());
  dialog->SetTarget(&panel);
  dialog->Items = &entities;
  if (!dialog->Execute()) return nullptr;
  return SCVarOf(dynamic_cast<const TOMVarAddr*>(dialog->GetSelectedValue()));
}

}  // namespace

TFormulaTextPanel::TFormulaTextPanel(TComponent* owner) : TQXCustomPanel(owner) {
  insert_attr_action_ = TQXAction::CreateCategorized(this, "", "Вставить атрибут", "", "attribute::::add",
                                                     [this](TObject*) { InsertAttr(); });
  insert_var_action_ = TQXAction::CreateCategorized(this, "", "Вставить переменную", "", "localvar::::add",
                                                    [this](TObject*) { InsertVar(); });
  ChooseAttr = ChooseAttrInDialog;
  ChooseVar = ChooseVarInSelectDialog;
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, 5);
  text_edit_ = CreateMemo(true, "", 4);
  TQXToolBar* bar = CreateToolBar(1, 2, 0);
  bar->AddAction(insert_attr_action_);
  bar->AddAction(insert_var_action_);
}

std::string TFormulaTextPanel::GetText() const { return text_edit_->Text()->Text(); }

void TFormulaTextPanel::SetText(const std::string& text) { text_edit_->SetTextSilently(text); }

void TFormulaTextPanel::AppendMarker(const TOMAddr* addr, int32_t out_func) {
  const std::string marker = OperandText(addr, out_func);
  if (!marker.empty()) SetText(GetText() + marker);
}

void TFormulaTextPanel::InsertAttr() {
  const TOMTypeAddr* class_addr = DataSource != nullptr ? DataSource->ClassAddr() : nullptr;
  if (class_addr == nullptr || !class_addr->IsValid()) RaiseError("В источнике данных не указан класс");
  std::unique_ptr<TOMTypeAddr> root = class_addr->Clone();
  std::unique_ptr<TOMAttrAddr> attr;
  int32_t out_func = 0;
  if (!ChooseAttr(*this, *root, attr, out_func)) return;
  AppendMarker(attr.get(), out_func);
}

void TFormulaTextPanel::InsertVar() {
  std::vector<TOMCustomVar*> vars;
  if (TSCVarList* list = DataSource != nullptr ? DataSource->Vars() : nullptr)
    for (int32_t slot = 0; slot < list->Count(); ++slot)
      if (TOMCustomVar* var = SCVarOf(list->AddrAt(slot))) vars.push_back(var);
  TOMCustomVar* chosen = ChooseVar(*this, vars);
  if (chosen == nullptr) return;
  // The marker names the variable as the formula reads it back: its name, escaped.
  for (int32_t slot = 0; slot < DataSource->Vars()->Count(); ++slot)
    if (TOMVarAddr* addr = DataSource->Vars()->AddrAt(slot); addr != nullptr && SCVarOf(addr) == chosen) {
      AppendMarker(addr, 0);
      return;
    }
}

}  // namespace qx
