#include "forms/core/entity_dialog.h"

#include "controls/dialogs/message_box.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "runtime/client/client_app.h"

namespace qx {

namespace {

const TOMAttr* AttrOf(const TOMAttrAddr& addr) {
  return OMGlobal() != nullptr ? OMGlobal()->AttrByAddr(addr) : nullptr;
}

}  // namespace

TOMSelectEntityDialog::TOMSelectEntityDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Выбор сущности");
  GetIconContainer()->SetImageName("view");
  ToolBar()->SetVisible(false);
  StoreState = true;
  Tree()->DblClickAction = OkAction();
  Tree()->EnterAction = OkAction();
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateOk(); };
  SetBounds(Left(), Top(), 300, 400);
  FocusControl(Tree());
}

TOMSelectEntityDialog::~TOMSelectEntityDialog() { SaveStateOnce(); }

bool TOMSelectEntityDialog::IsItemEnabled(const TOMAddr* addr) {
  if (dynamic_cast<const TOMTypeAddr*>(addr) != nullptr) return true;
  const auto* attr_addr = dynamic_cast<const TOMAttrAddr*>(addr);
  if (attr_addr == nullptr) return false;
  const TOMAttr* attr = AttrOf(*attr_addr);
  if (attr == nullptr) return false;
  return attr->Decl->ElementCount <= 0 || attr_addr->Elem > 0;
}

TQXCustomTreeItem* TOMSelectEntityDialog::AddItem(TObject* parent, const TCustomValue& addr) {
  auto* item = new TQXTreeItem(parent, "", "");
  SetControlEntity(item, &addr, kEntityIcon | kEntityCaption | kEntityBind);
  item->SetUnselectable(!IsItemEnabled(GetControlEntity(item)));
  return item;
}

void TOMSelectEntityDialog::Fill() {
  Tree()->BeginUpdate();
  while (Tree()->Items()->Count() > 0) delete Tree()->Items()->GetItem(Tree()->Items()->Count() - 1);
  TOMType* root = root_addr_ != nullptr && OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*root_addr_) : nullptr;
  if (root != nullptr) {
    TQXCustomTreeItem* class_item = AddItem(Tree(), *root->Address());
    for (TOMAttr* attr = nullptr; root->NextAttr(attr);) {
      if (attr->IsDeleted()) continue;
      const TOMAttrAddr* attr_addr = attr->Address();
      TQXCustomTreeItem* attr_item = AddItem(class_item, *attr_addr);
      for (int32_t elem = 1; elem <= attr->Decl->ElementCount; ++elem)
        AddItem(attr_item, *TOMAttrAddr::CreateFor(attr_addr->IDT, attr_addr->IDA, elem));
    }
    Tree()->FullExpand();
  }
  Tree()->EndUpdate();
}

const TOMAddr* TOMSelectEntityDialog::GetSelectedAddr() const {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  const TOMAddr* addr = item != nullptr ? GetControlEntity(item) : nullptr;
  return IsItemEnabled(addr) ? addr : nullptr;
}

void TOMSelectEntityDialog::UpdateOk() { OkAction()->SetEnabled(GetSelectedAddr() != nullptr); }

void TOMSelectEntityDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  Fill();
  if (Tree()->GetSelected() == nullptr && Tree()->Items()->Count() > 0) Tree()->SetSelected(Tree()->Items()->GetItem(0));
  UpdateOk();
  FocusControl(Tree());
}

std::unique_ptr<TOMAttrAddr> ChooseAttribute(TComponent* target, const TOMTypeAddr& class_addr, uint32_t flags) {
  std::unique_ptr<TOMSelectEntityDialog> dialog;
  {
    TLayoutScope scope;
    dialog.reset(new TOMSelectEntityDialog(nullptr));
  }
  TClientApplication* app = ClientApplication();
  dialog->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow());
  dialog->SetTarget(target);
  dialog->Flags = flags;
  dialog->SetRootAddr(std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(class_addr.Clone().release())));
  if (!dialog->Execute()) return nullptr;
  const auto* chosen = dynamic_cast<const TOMAttrAddr*>(dialog->GetSelectedAddr());
  return chosen != nullptr ? chosen->Clone() : nullptr;
}

}  // namespace qx
