#include "reports/map/map_dialogs.h"

#include <cmath>
#include <memory>

#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/tree_items.h"
#include "reports/map/map_kinds.h"
#include "reports/map/object_map.h"
#include "runtime/client/client_app.h"

namespace qx {

TWinControl* MapDialogParent() {
  TClientApplication* app = ClientApplication();
  return app != nullptr && app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel())
                                                          : static_cast<TWinControl*>(MainWindow());
}

// --- the kind tree ---

void TDMapElemTree::Fill(const TDMapProps& props) {
  int32_t selected_index = -1;
  for (size_t i = 0; i < kinds_.size(); ++i)
    if (kinds_[i].first == GetSelected()) selected_index = static_cast<int32_t>(i);
  BeginUpdate();
  ClearSelection();
  kinds_.clear();
  while (Items()->Count() > 0) delete Items()->GetItem(Items()->Count() - 1);
  for (TCustomDMapAttr* kind : props.Kinds())
    kinds_.emplace_back(new TQXTreeItem(this, kind->GetDisplayName(), kind->GetIconName()), kind);
  FullExpand();
  EndUpdate();
  if (kinds_.empty()) return;
  if (selected_index < 0 || selected_index >= static_cast<int32_t>(kinds_.size())) selected_index = 0;
  SetSelected(kinds_[static_cast<size_t>(selected_index)].first);
}

TCustomDMapAttr* TDMapElemTree::SelectedKind() const {
  for (const auto& [item, kind] : kinds_)
    if (item == GetSelected()) return kind;
  return nullptr;
}

// --- the kind dialog ---

TDMapSelectElemKindDialog::TDMapSelectElemKindDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Выбор элемента для размещения на схеме");
  SetButtons(kDialogOk | kDialogCancel);
  {
    TLayoutGuard guard;
    OpenSubLayout(lkColumn, 0, 5);
    tree_ = CreateInLayout<TDMapElemTree>();
    tree_->SetStriped(true);
    tree_->SetListStyle();
    CreateButton(1, "Параметры размещения", "configure", [this](TObject*) {
      if (Params == nullptr) return;
      std::unique_ptr<TPutElemOptionsDialog> options;
      {
        TLayoutScope scope;
        options.reset(new TPutElemOptionsDialog(nullptr));
      }
      options->SetParent(MapDialogParent());
      options->Params = Params;
      options->Execute();
    }, "", 0);
  }
  tree_->DblClickAction = OkAction();
  tree_->EnterAction = OkAction();
  tree_->OnSelectionChanged = [this](TObject*) { UpdateOk(); };
  SetBounds(Left(), Top(), 340, 360);
}

void TDMapSelectElemKindDialog::UpdateOk() { OkAction()->SetEnabled(tree_->SelectedKind() != nullptr); }

void TDMapSelectElemKindDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  UpdateOk();
}

TCustomPanelDMapAttr* ChooseElementKind(TDMap& map) {
  std::unique_ptr<TDMapSelectElemKindDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TDMapSelectElemKindDialog(nullptr));
  }
  dialog->SetParent(MapDialogParent());
  dialog->SetTarget(&map);
  dialog->Params = &map.PutParams();
  dialog->Tree()->Fill(map.Props());
  if (!dialog->Execute()) return nullptr;
  return dynamic_cast<TCustomPanelDMapAttr*>(dialog->Tree()->SelectedKind());
}

// --- the placement options ---

TPutElemOptionsDialog::TPutElemOptionsDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Настройка размещения элементов");
  GetIconContainer()->SetImageName("configure");
  TLayoutGuard guard;
  OpenLayout(PagePanel(), lkColumn, 5, 5);
  struct TGroup {
    const char* Caption;
    const char* First;
    const char* Second;
  };
  static const TGroup kGroups[3] = {{"Размер элемента", "Ширина", "Высота"},
                                    {"Расстояние между элементами по осям", "X", "Y"},
                                    {"Количество элементов по осям", "X", "Y"}};
  for (int g = 0; g < 3; ++g) {
    TLayoutGuard group_guard;
    CreateGroupBox(kGroups[g].Caption, 1);
    OpenSubLayout(lkRow, 0, 5);
    edits_[g * 2] = CreateSpinEdit(kGroups[g].First, 0);
    edits_[g * 2 + 1] = CreateSpinEdit(kGroups[g].Second, 0);
  }
  use_y_ = CreateCheckBox("Приоритет размещения по оси Y", nullptr);
}

void TPutElemOptionsDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  if (Params == nullptr) return;
  const int32_t values[6] = {Params->Width, Params->Height, Params->SpaceX, Params->SpaceY, Params->CountX, Params->CountY};
  for (int i = 0; i < 6; ++i) edits_[i]->SetValue(values[i]);
  use_y_->SetChecked(Params->UseY);
}

bool TPutElemOptionsDialog::Apply() {
  if (Params == nullptr) return true;
  int32_t* fields[6] = {&Params->Width, &Params->Height, &Params->SpaceX, &Params->SpaceY, &Params->CountX, &Params->CountY};
  for (int i = 0; i < 6; ++i) *fields[i] = static_cast<int32_t>(std::trunc(edits_[i]->Value()));
  Params->UseY = use_y_->Checked();
  return true;
}

}  // namespace qx
