/*
 * Edits the route by which a reference is chosen, as a tree of classes with ticks. FillTree builds
 * branches from the reference's attribute and from the attributes that feed it, and each tree item
 * owns its own TSettingOption. ChooseRoute moves the ticks and FormChosen puts a form into the
 * selected step; both change only the items' steps. ApplyChanges collects the ticked steps into a
 * new options_, while a refill of the tree starts again from the options_ last set or applied.
 */
#include "forms/fields/setting_page.h"

#include <utility>
#include <vector>

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_icons.h"
#include "forms/selector/ref_val_selector.h"
#include "metaedit/persist/entity_captions.h"
#include "model/declared/declaration.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"

namespace qx {

namespace {

const char kTickedImage[] = "checkbox#1";
const char kUntickedImage[] = "res>ctl_checkbox#0";

// The static is made on first use, so a maker can be installed whatever the order in which global
// objects are built.
TSettingFormChoiceMaker& FormChoiceMaker() {
  static TSettingFormChoiceMaker maker;
  return maker;
}

TOMAttr* OMAttrOf(const TOMAttrAddr* addr) {
  return IsValidAddr(addr) && OMGlobal() != nullptr ? OMGlobal()->AttrByAddr(*addr) : nullptr;
}

}  // namespace

// Reaches only pages built afterwards, since a page asks the maker once, in its constructor.
void SetSettingFormChoiceMaker(TSettingFormChoiceMaker maker) { FormChoiceMaker() = std::move(maker); }

TSettingPropPanel::TSettingPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Сценарий выбора ссылки";
  ImageName = "ref16::::configure";
  options_ = std::make_unique<TSettingOptions>();
  route_action_ = TQXAction::CreateCategorized(this, "", "Выбор маршрута", "", "checkbox#1", [this](TObject*) { ChooseRoute(); });
  TLayoutScope scope;
  OpenLayout(this, lkRow, 0, -1);
  TQXLayout* row = CurrentLayout();
  OpenSubLayout(lkColumn, 0, -1);
  tree_ = CreateTree(false, "Шаги выбора ссылки", 1);
  depth_edit_ = CreateSpinEdit("Глубина обхода", 0);
  depth_edit_->MaxValue = 10;
  // The starting depth is set silently and before the handler is attached, so no tree is filled
  // during construction.
  depth_edit_->SetValueSilently(3);
  depth_edit_->OnChange = [this](TObject*) { FillTree(); };
  // Back to the outer row, so that the spacer and the second column stand beside the tree and not
  // below it.
  SetCurrentLayout(row);
  CreateSpacer(1);
  OpenSubLayout(lkColumn, 0, -1);
  // Without a maker, or when it returns null, the page works with no form choice; that is why
  // later uses test form_choice_ first.
  if (FormChoiceMaker()) {
    form_choice_ = FormChoiceMaker()("Форма");
    if (form_choice_ != nullptr) form_choice_->OnChange = [this] { FormChosen(); };
  }
  TQXButton* route_button = CreateButton(5, "", "", nullptr, "", 4);
  route_button->SetAction(route_action_);
  // The button, a double click, Enter and the menu share one action, so UpdateRouteAction switches
  // them all together.
  tree_->DblClickAction = route_action_;
  tree_->EnterAction = route_action_;
  auto* menu = new TQXPopupMenu(this);
  TQXMenuItem::CreateForAction(menu, route_action_);
  if (form_choice_ != nullptr && form_choice_->ViewAction() != nullptr)
    TQXMenuItem::CreateForAction(menu, form_choice_->ViewAction());
  tree_->Properties()->OnClick = [menu](TObject*, const TClickInfo& info) {
    if (info.Button == mbRight) menu->Popup(info.ScreenPoint.X, info.ScreenPoint.Y);
  };
  tree_->OnSelectionChanged = [this](TObject*) {
    ShowSelectedForm();
    UpdateRouteAction();
  };
  UpdateRouteAction();
}

TSettingPropPanel::~TSettingPropPanel() {
  // The combo's panel goes with this page's controls; its handler must not reach a half-gone page.
  if (form_choice_ != nullptr) form_choice_->OnChange = nullptr;
}

void TSettingPropPanel::SetOptions(std::unique_ptr<TSettingOptions> options) {
  // Null becomes an empty route, because AddBranch uses options_ without a test.
  options_ = options != nullptr ? std::move(options) : std::make_unique<TSettingOptions>();
}

TSettingOption* TSettingPropPanel::StepOf(const TQXCustomTreeItem* item) {
  return item != nullptr ? dynamic_cast<TSettingOption*>(item->OwnedObject()) : nullptr;
}

bool TSettingPropPanel::LoadValues() {
  FillTree();
  ShowSelectedForm();
  UpdateRouteAction();
  return true;
}

void TSettingPropPanel::FillTree() {
  tree_->BeginUpdate();
  while (tree_->Items()->Count() > 0) delete tree_->Items()->GetItem(tree_->Items()->Count() - 1);
  // The item it pointed to has just been deleted with the old tree.
  last_ticked_ = nullptr;
  if (TOMAttr* attr = OMAttrOf(attr_addr_.get()); attr != nullptr) {
    if (attr->ValueType != nullptr) AddBranch(tree_, attr->ValueType, *attr_addr_, 0, 0);
    // The attributes whose values feed the reference, each a root of its own.
    const int32_t owner_idt = attr->OwnerType != nullptr ? attr->OwnerType->Decl->IDT : attr_addr_->IDT;
    for (const std::unique_ptr<TAtomPath>& path :
         TRefValSelector::DirectSources(owner_idt, attr->ID(), attr_addr_->Elem)) {
      if (path == nullptr || path->StepCount() == 0) continue;
      // Only the step numbered 1 counts: its attribute, taken on the owner's type, becomes the
      // root, and the rest of the path has no effect here.
      const TAtomStep step = path->Step(1);
      auto source_addr = TOMAttrAddr::CreateFor(owner_idt, static_cast<int32_t>(step.IDA), step.Element);
      TOMAttr* source = OMAttrOf(source_addr.get());
      if (source != nullptr && source->ValueType != nullptr) AddBranch(tree_, source->ValueType, *source_addr, 0, 0);
    }
  }
  // Parents are added before their children, so along one route this is the deepest ticked item,
  // and expanding its parents opens the route down to it.
  if (last_ticked_ != nullptr) last_ticked_->ExpandParents();
  if (tree_->GetSelected() == nullptr && tree_->Items()->Count() > 0) tree_->SetSelected(tree_->Items()->GetItem(0));
  tree_->EndUpdate();
}

// Adds an item for the type and then calls itself for the attributes that pass the filter. The
// depth limits the recursion, while the level is the index of the stored step to compare with;
// both start at 0 for a root.
void TSettingPropPanel::AddBranch(TObject* parent, TOMType* type, const TOMAttrAddr& reach, int32_t depth,
                                  int32_t level) {
  std::unique_ptr<TSettingOption> step;
  // The stored step of this level is kept (its tick and forms) only for the same class.
  if (level < options_->Count()) {
    const TSettingOption* stored = options_->GetOption(level);
    if (stored->ClassAddr() != nullptr && stored->ClassAddr()->IDT == type->Decl->IDT) step = TSettingOption::Clone(stored);
  }
  if (step == nullptr) {
    step = std::make_unique<TSettingOption>();
    step->SetClassAddr(TOMTypeAddr::CreateFor(type->Decl->IDT));
    step->SetAttrAddr(reach.Clone());
  }
  auto* item = new TQXTreeItem(parent, GetEntityCaption(type->Address()), "");
  item->GetFirstValue()->GetImageContainer(1)->SetImage(GetEntityIcon(type));
  // Read before release() below, which leaves step null as the item takes the object over.
  const bool ticked = step->Checked;
  item->SetOwnedObject(step.release());
  ShowCheck(item);
  if (ticked) last_ticked_ = item;
  // With the default 3 the limit is 1: items at depths 0 and 1 get children, those at depth 2 do
  // not, which makes three levels. Values 0 and 1 both leave the roots alone.
  if (depth > static_cast<int32_t>(depth_edit_->Value()) - 2) return;
  for (TOMAttr* attr = nullptr; type->NextAttr(attr);) {
    if (attr->IsDeleted() || !attr->IsDirect() || attr->IsInternalRelation() || attr->ValueType == nullptr ||
        attr->ValueType->Decl->IsSuperclass())
      continue;
    // Classes may refer to each other in a circle; the depth test above is what ends the
    // recursion.
    AddBranch(item, attr->ValueType, *attr->Address(), depth + 1, level + 1);
  }
}

void TSettingPropPanel::ShowCheck(TQXCustomTreeItem* item) {
  const TSettingOption* step = StepOf(item);
  auto* tree_item = dynamic_cast<TQXTreeItem*>(item);
  if (step == nullptr || tree_item == nullptr) return;
  // Container 0 holds the tick and container 1 the class icon, so a changed tick leaves the icon
  // as it is.
  tree_item->GetFirstValue()->GetImageContainer(0)->SetImageName(step->Checked ? kTickedImage : kUntickedImage);
  if (tree_ != nullptr) tree_->InvalidateItem(item);
}

// Clears the old ticks first, then climbs from the selected item to its root and ticks each step
// on the way. With A over B over C and B selected, A and B end up ticked and C does not. Collect
// needs this unbroken chain from the root.
void TSettingPropPanel::ChooseRoute() {
  TQXCustomTreeItem* selected = tree_->GetSelected();
  if (selected == nullptr) return;
  tree_->BeginUpdate();
  for (TQXCustomTreeItem* item = tree_->Items()->Count() > 0 ? tree_->Items()->GetItem(0) : nullptr; item != nullptr;
       item = item->GetNext()) {
    if (TSettingOption* step = StepOf(item)) step->Checked = false;
    ShowCheck(item);
  }
  for (TQXCustomTreeItem* item = selected; item != nullptr; item = item->GetParentItem()) {
    if (TSettingOption* step = StepOf(item)) step->Checked = true;
    ShowCheck(item);
  }
  tree_->EndUpdate();
}

void TSettingPropPanel::ShowSelectedForm() {
  if (form_choice_ == nullptr) return;
  // While the flag is set FormChosen returns at once, so a change reported by the calls below does
  // not write into the step. The restorer clears it on every way out, the early return and
  // exceptions included.
  showing_form_ = true;
  struct TRestore {
    bool& flag;
    ~TRestore() { flag = false; }
  } restore{showing_form_};
  TSettingOption* step = StepOf(tree_->GetSelected());
  form_choice_->Control()->SetEnabled(step != nullptr);
  if (step == nullptr) {
    form_choice_->SetClass(nullptr);
    return;
  }
  form_choice_->SetClass(step->ClassAddr() != nullptr ? step->ClassAddr()->Clone() : nullptr);
  form_choice_->SelectForm(step->FormCount() > 0 ? step->GetForm(0)->FormAddr() : nullptr);
}

void TSettingPropPanel::FormChosen() {
  if (showing_form_ || form_choice_ == nullptr) return;
  TSettingOption* step = StepOf(tree_->GetSelected());
  if (step == nullptr) return;
  // Makes sure that a form with index 0 exists for the line that sets the address; the page shows
  // and edits only that one.
  if (step->FormCount() == 0) {
    auto form = std::make_unique<TSettingForm>();
    form->SetClassAddr(step->ClassAddr() != nullptr ? step->ClassAddr()->Clone() : nullptr);
    step->AddForm(std::move(form));
  }
  const TOMFormAddr* chosen = form_choice_->GetSelectedForm();
  // With no form chosen the entry stays in the step and only its address becomes null.
  step->GetForm(0)->SetFormAddr(chosen != nullptr ? chosen->Clone() : nullptr);
}

void TSettingPropPanel::UpdateRouteAction() { route_action_->SetEnabled(tree_->GetSelected() != nullptr); }

// Adds a parent before its children and goes no deeper than the first step without a tick. For one
// route the option's index thus equals its tree level, which AddBranch relies on: A over B is
// stored as options 0 and 1.
void TSettingPropPanel::Collect(const TQXCustomTreeItem* item, TSettingOptions& route) const {
  const TSettingOption* step = StepOf(item);
  if (step == nullptr || !step->Checked) return;
  route.AddOption(TSettingOption::Clone(step));
  const TQXTreeItemList* children = item->Children();
  for (int32_t i = 0; children != nullptr && i < children->Count(); ++i) Collect(children->GetItem(i), route);
}

bool TSettingPropPanel::ApplyChanges() {
  if (!TQXPropPanelCustom::ApplyChanges()) return false;
  auto route = std::make_unique<TSettingOptions>();
  for (int32_t i = 0; i < tree_->Items()->Count(); ++i) Collect(tree_->Items()->GetItem(i), *route);
  // The new route replaces the old one only once it is complete; with nothing ticked it is empty.
  options_ = std::move(route);
  return true;
}

}  // namespace qx
