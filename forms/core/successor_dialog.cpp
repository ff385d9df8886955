/*
 * Lets the user pick one of the childless classes below a base class, and skips the question when
 * the descendants leave no choice. ChooseSuccessor counts the candidates and runs the dialog,
 * whose BeforeShow fills the tree through Fill and AddLeaves. Tree items and addresses_ run in
 * parallel: item i stands for addresses_[i], and Selected and LoadState rely on that. The base
 * class and the exclusions have to be set before the dialog is shown.
 */
#include "forms/core/successor_dialog.h"

#include <algorithm>
#include <cmath>

#include "controls/core/image_container.h"
#include "controls/core/text_container.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "foundation/registry/app_config.h"
#include "metaedit/persist/entity_captions.h"
#include "model/atoms/value_cells.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_app.h"

namespace qx {

namespace {

const char kStoredClass[] = "ClassAddr";

// Classes are compared by IDT. Nil entries are passed over, and a nil list excludes nothing.
bool IsExcluded(const TOMType* type, const std::vector<const TOMTypeAddr*>* excluded) {
  if (excluded == nullptr) return false;
  return std::any_of(excluded->begin(), excluded->end(),
                     [&](const TOMTypeAddr* addr) { return addr != nullptr && addr->IDT == type->Decl->IDT; });
}

// Every descendant of the type, depth first: each direct descendant followed by its own.
void CollectDescendants(TOMType* type, std::vector<TOMType*>& out) {
  TOMType* child = nullptr;
  while (type->NextChildType(child)) {
    out.push_back(child);
    CollectDescendants(child, out);
  }
}

}  // namespace

TQuerySuccessorDialog::TQuerySuccessorDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("");
  WhatsThisButton()->SetVisible(false);
  ToolBar()->SetVisible(false);
  SetButtons(0);
  StoreState = true;
  OkAction()->SetCaption("Выбрать");
  OkAction()->SetShortCut(ShortCut(VK_RETURN, {}));
  Tree()->DblClickAction = OkAction();
  Tree()->EnterAction = OkAction();
  Tree()->SetListStyle();
  Tree()->OnSelectionChanged = [this](TObject*) { UpdateOk(); };
  // The tree's menu holds the one command, on the right button.
  menu_ = new TQXPopupMenu(this);
  TQXMenuItem::CreateForAction(menu_, OkAction());
  Tree()->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int, int) {
    if (button != mbRight) return;
    TPoint at{};
    GetCursorPos(at);
    menu_->Popup(at.X, at.Y);
  };
  SetBounds(Left(), Top(), 300, 200);
  FocusControl(Tree());
}

// Saved in this destructor because addresses_ still exists and the virtual SaveState still reaches
// this class; in the base destructor neither holds.
TQuerySuccessorDialog::~TQuerySuccessorDialog() { SaveStateOnce(); }

// Only classes without children become items. Exclusions are tested on these leaves alone, so
// excluding a class that has children does not hide the classes below it.
void TQuerySuccessorDialog::AddLeaves(TOMType* type) {
  if (type->HasChildTypes()) {
    TOMType* child = nullptr;
    while (type->NextChildType(child)) AddLeaves(child);
    return;
  }
  if (IsExcluded(type, ExcludedClasses)) return;
  auto* item = new TQXTreeItem(Tree(), "", "");
  SetControlEntity(item, type, kEntityIcon | kEntityCaption);
  // Each new item is followed by its address, which keeps both lists in the same order.
  addresses_.push_back(std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(type->Address()->Clone().release())));
}

void TQuerySuccessorDialog::Fill() {
  Tree()->BeginUpdate();
  while (Tree()->Items()->Count() > 0) delete Tree()->Items()->GetItem(Tree()->Items()->Count() - 1);
  // Emptied together with the tree, or the old addresses would shift every index.
  addresses_.clear();
  TOMType* base = BaseClassAddr != nullptr && OMGlobal() != nullptr ? OMGlobal()->TypeByAddr(*BaseClassAddr) : nullptr;
  if (base != nullptr) AddLeaves(base);
  if (Tree()->GetSelected() == nullptr && Tree()->Items()->Count() > 0) Tree()->SetSelected(Tree()->Items()->GetItem(0));
  Tree()->EndUpdate();
}

const TOMTypeAddr* TQuerySuccessorDialog::Selected() const {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  if (item == nullptr) return nullptr;
  const int32_t index = Tree()->Items()->IndexOf(item);
  // The range check covers the moment in AddLeaves when an item exists but its address has not
  // been added yet.
  return index >= 0 && index < static_cast<int32_t>(addresses_.size()) ? addresses_[static_cast<size_t>(index)].get()
                                                                        : nullptr;
}

void TQuerySuccessorDialog::UpdateOk() { OkAction()->SetEnabled(Selected() != nullptr); }

void TQuerySuccessorDialog::BeforeShow() {
  if (GetCaptionContainer()->Text().empty() && BaseClassAddr != nullptr)
    GetCaptionContainer()->SetText(GetEntityCaption(BaseClassAddr.get()));
  // The base class's icon marked as a new one.
  if (BaseClassAddr != nullptr) {
    try {
      if (std::unique_ptr<TQXImage> icon = GetEntityIcon(BaseClassAddr.get())) {
        try {
          icon->AddPartsFromAddress("::::new", 2);
        } catch (const std::exception&) {
          // The class's own icon without the mark.
        }
        GetIconContainer()->SetImage(std::move(icon));
      }
    } catch (const std::exception&) {
      // A class without an icon of its own shows none.
    }
  }
  // LoadState looks the stored class up in addresses_, so it can find one only after this call.
  Fill();
  UpdateOk();
  TQXCustomListDialog::BeforeShow();
  // The height wanted is the content plus what surrounds the tree. With content 400, dialog 200
  // and tree 150 it is 400 + 200 - 150 + 3 = 453. A work area 1000 high allows 800, so 453 is
  // used; content of 900 would want 953 and get 800.
  const int32_t wanted = Tree()->ContentSize().cy + Height() - Tree()->Height() + 3;
  const TRect work = Screen().WorkAreaRect();
  const auto limit = static_cast<int32_t>(std::lround(0.8 * std::max(0, work.Bottom - work.Top)));
  SetBounds(Left(), Top(), Width(), std::min(wanted, limit));
  if (TQXCustomTreeItem* item = Tree()->GetSelected()) item->ExpandParents();
}

void TQuerySuccessorDialog::SaveState(TConfigStore& store) {
  TQXCustomListDialog::SaveState(store);
  if (const TOMTypeAddr* selected = Selected()) store.WriteValue(kStoredClass, selected->ToCell().release());
}

void TQuerySuccessorDialog::LoadState(TConfigStore& store) {
  TQXCustomListDialog::LoadState(store);
  PCell cell = store.ReadValue(kStoredClass);
  if (cell == nullptr) return;
  std::unique_ptr<TCustomValue> stored = CreateValueFromCell(cell);
  // A stored class that is no longer listed matches nothing, and the present selection stays.
  for (size_t i = 0; stored != nullptr && i < addresses_.size(); ++i)
    if (addresses_[i]->Equals(*stored)) Tree()->SetSelected(Tree()->Items()->GetItem(static_cast<int32_t>(i)));
}

bool TQuerySuccessorDialog::Apply() {
  if (!TQXCustomListDialog::Apply()) return false;
  // Points into addresses_, so it is valid only until the dialog is refilled or freed;
  // ChooseSuccessor resolves it before that.
  ChosenClassAddr = Selected();
  return true;
}

TOMType* ChooseSuccessor(TComponent* place, TOMType* type, const std::vector<const TOMTypeAddr*>* excluded) {
  // A class without children is its own answer, and the exclusions are not consulted for it.
  if (type == nullptr || !type->HasChildTypes()) return type;
  std::vector<TOMType*> descendants;
  CollectDescendants(type, descendants);
  int count = 0;
  TOMType* last = nullptr;
  for (TOMType* descendant : descendants)
    if (!IsExcluded(descendant, excluded)) {
      ++count;
      last = descendant;
    }
  // With every descendant excluded the class itself is the answer. Nil is left for a nil type, a
  // dialog closed without a choice, or an address the model does not resolve.
  if (count == 0) return type;
  if (count == 1) return last;
  TLayoutScope scope;
  std::unique_ptr<TQuerySuccessorDialog> dialog(new TQuerySuccessorDialog(nullptr));
  TClientApplication* app = ClientApplication();
  dialog->SetParent(app != nullptr ? app->GetMainPanel() : nullptr);
  dialog->SetTarget(place);
  dialog->BaseClassAddr.reset(static_cast<TOMTypeAddr*>(type->Address()->Clone().release()));
  dialog->ExcludedClasses = excluded;
  if (dialog->ShowModal() != 1 || dialog->ChosenClassAddr == nullptr) return nullptr;
  return OMGlobal()->TypeByAddr(*dialog->ChosenClassAddr);
}

}  // namespace qx
