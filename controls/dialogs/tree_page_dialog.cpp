/*
 * Keeps a tree and a stack of page panels in step: the tree's first selected item decides which
 * child of the pages panel shows and what the banner says. Item and page find each other through
 * the item's entity and the page's Tag, so a page has to pass through AddItem before a call that
 * maps it to its item. Pages are created hidden and wait for ShowCurrentPage. The dialog works on
 * the property pages among them, loading values in BeforeShow and running their actions in Apply,
 * and leaves out those whose tree item is hidden.
 */
#include "controls/dialogs/tree_page_dialog.h"

#include "foundation/cells/errors.h"

namespace qx {
namespace {

// Text style 138: centred vertically, left-aligned, cut with an ellipsis.
constexpr uint32_t kBannerTextStyle = 138;
constexpr TColor kBannerColor = static_cast<TColor>(14737632);

}  // namespace

// --- TQXTreePageControl ---

TQXTreePageControl::TQXTreePageControl(TComponent* owner) : TQXCustomPanel(owner) {
  TLayoutGuard guard;
  OpenLayout(this, lkRow, 0, 0);
  tree_ = CreateTree(true, "", 0);
  tree_->SetItemWidth(100);
  // Both calls read the selection from the tree themselves, so the sender is not needed.
  tree_->OnSelectionChanged = [this](TObject*) {
    ShowCurrentPage();
    UpdateBanner();
  };
  splitter_ = CreateSpacer(1);
  OpenSubLayout(lkColumn, 0, -1);

  banner_ = CreateLabel("", "", TTextStyle::FromBits(kBannerTextStyle));
  banner_->SetTransparent(false);
  banner_->SetDoubleBuffered(true);
  banner_->SetVertSizeMode(1);
  banner_->Constraints()->SetMinHeight(36);
  banner_->SetSkinKind(2);
  banner_->SetSides(TSkinBoxSides{fsBottom});
  banner_->SetColor(kBannerColor);
  banner_->Font()->SetSize(12);
  banner_->Font()->SetStyle(TFontStyles{fsBold});
  banner_->Image()->SetMargin(2);
  banner_->Text()->SetBorders({10, 0, 10, 0});

  pages_panel_ = CreateInLayout<TQXPanel>();
  pages_panel_->SetItemWidth(200);
  // Kept in a field because pages are added later, when another layout may be current; AddPage and
  // AddPageOfClass name it explicitly.
  pages_layout_ = OpenLayout(pages_panel_, lkColumn, 0, 0);
  UpdateBanner();
}

// A null parent_item puts the item directly under the tree.
TQXCustomTreeItem* TQXTreePageControl::AddItem(TQXCustomPanel* page, const std::string& caption,
                                               const std::string& image_address, TQXCustomTreeItem* parent_item) {
  TObject* parent = parent_item != nullptr ? static_cast<TObject*>(parent_item) : tree_;
  auto* item = new TQXTreeItem(parent, caption, image_address);
  item->SetEntity(page);
  // The Tag holds the raw item pointer that PageItem casts back, so a page must not use its Tag
  // for anything else.
  page->SetTag(reinterpret_cast<intptr_t>(item));
  return item;
}

TQXPanel* TQXTreePageControl::AddPage(const std::string& caption, const std::string& image_address,
                                      TQXCustomTreeItem* parent_item) {
  auto* page = new TQXPanel(this);
  // Hidden before it gets a parent, so that it does not appear beside the current page.
  page->SetVisible(false);
  page->SetFrameWidth(0);
  page->SetParent(pages_panel_);
  page->SetLayout(pages_layout_);
  AddItem(page, caption, image_address, parent_item);
  // Settles visibility over all pages again: the new page stays hidden unless its item is the
  // selected one.
  ShowCurrentPage();
  return page;
}

TQXPropPanelCustom* TQXTreePageControl::AddPageOfClass(TClass page_class, TQXCustomTreeItem* parent_item,
                                                       const std::string& caption) {
  // This check is what makes the static_cast after Create valid; a null class is refused here too.
  if (page_class == nullptr || !page_class->InheritsFrom(TQXPropPanelCustom::StaticClass()))
    RaiseAlgorithmError("AddPageOfClass: класс " + ClassNameOf(page_class) + " не является страницей свойств");
  TQXPropPanelCustom* page = nullptr;
  {
    // A page's constructor builds into layouts of its own.
    TLayoutGuard guard;
    page = static_cast<TQXPropPanelCustom*>(page_class->Create(this));
  }
  page->SetVisible(false);
  page->SetParent(pages_panel_);
  page->SetLayout(pages_layout_);
  page->SetFrameWidth(0);
  // Must come before AddItem, which is given page->Caption; an empty caption keeps the one the
  // page's constructor set.
  if (!caption.empty()) page->Caption = caption;
  AddItem(page, page->Caption, page->ImageName, parent_item);
  ShowCurrentPage();
  return page;
}

TQXCustomPanel* TQXTreePageControl::GetCurrentPage() const {
  TQXCustomTreeItem* item = tree_->FirstSelected();
  return item != nullptr ? ItemPage(item) : nullptr;
}

TQXCustomTreeItem* TQXTreePageControl::PageItem(TQXCustomPanel* page) {
  return reinterpret_cast<TQXCustomTreeItem*>(page->Tag());
}

// Gives null for an item without an entity or with one that is not a panel, so callers test the
// result.
TQXCustomPanel* TQXTreePageControl::ItemPage(TQXCustomTreeItem* item) {
  return dynamic_cast<TQXCustomPanel*>(item->Entity());
}

// Tells whether the page's tree item is visible, that is whether the page takes part, not whether
// it is the page now on screen.
bool TQXTreePageControl::IsPageVisible(TQXCustomPanel* page) const { return PageItem(page)->GetVisible(); }

void TQXTreePageControl::SetPageVisible(TQXCustomPanel* page, bool value) { PageItem(page)->SetVisible(value); }

// First means first among the pages panel's children, not first in the tree; without pages the
// selection is left alone.
void TQXTreePageControl::SelectFirstPage() {
  if (pages_panel_->ControlCount() == 0) return;
  if (auto* first = dynamic_cast<TQXCustomPanel*>(pages_panel_->Controls(0))) tree_->SetSelected(PageItem(first));
}

// Shows the selected item's page and hides the other children; with nothing selected current is
// null and all of them are hidden.
void TQXTreePageControl::ShowCurrentPage() {
  TAlignSuspended suspended(pages_panel_, pages_layout_);
  TQXCustomPanel* current = GetCurrentPage();
  // Shown before the loop hides the former page, so the panel is not left without a page in
  // between.
  if (current != nullptr) current->SetVisible(true);
  for (int i = 0; i < pages_panel_->ControlCount(); ++i) {
    TControl* child = pages_panel_->Controls(i);
    const bool shown = child == current;
    if (auto* panel = dynamic_cast<TQXCustomPanel*>(child))
      panel->SetVisible(shown);
    else
      child->SetVisible(shown);
  }
}

void TQXTreePageControl::UpdateBanner() {
  if (!banner_->Visible()) return;
  TQXCustomTreeItem* item = tree_->FirstSelected();
  auto* tree_item = dynamic_cast<TQXTreeItem*>(item);
  if (tree_item != nullptr && ItemPage(item) != nullptr) {
    // The copy stands alone: no address of a former picture stays to be loaded again.
    banner_->Image()->SetImageName("");
    banner_->Image()->AssignImage(tree_item->GetImageContainer());
    banner_->Text()->SetText(tree_item->Caption());
  } else {
    // Cleared with its address, so that the address below loads anew.
    banner_->Image()->SetImageName("");
    banner_->Image()->SetImageName("res>info");
    banner_->Text()->SetText("Страница не выбрана");
  }
}

// --- TQXTreePageDialog ---

TQXTreePageDialog::TQXTreePageDialog(TComponent* owner) : TQXPropDialog(owner) {
  OpenLayout(PagePanel(), lkColumn, -1, -1);
  page_control_ = CreateInLayout<TQXTreePageControl>();
  StoredControls().push_back(page_control_->Splitter());
  // OpenLayout above moved the current layout into the page panel; this moves it on, so that
  // controls a descendant creates next do not land beside the page control.
  SetCurrentLayout(ClientLayout());
  // Pages added by a descendant's constructor come later: BeforeShow selects again.
  page_control_->SelectFirstPage();
}

void TQXTreePageDialog::BeforeShow() {
  TQXPropDialog::BeforeShow();
  TQXTree* tree = page_control_->Tree();
  bool nested = false;
  // Walks a copy of the item list, so that the loop's iterators stay valid if LoadValues changes
  // the tree's items.
  for (TQXCustomTreeItem* item : std::vector<TQXCustomTreeItem*>(tree->AllItems())) {
    if (item->GetLevel() > 0) nested = true;
    auto* page = dynamic_cast<TQXPropPanelCustom*>(TQXTreePageControl::ItemPage(item));
    if (page != nullptr && page_control_->IsPageVisible(page)) page->LoadValues();
  }
  page_control_->SelectFirstPage();
  for (TQXCustomTreeItem* item : std::vector<TQXCustomTreeItem*>(tree->AllItems()))
    if (item->GetChildCount() > 0) item->SetExpanded(true);
  if (nested) {
    tree->SetRowSelect(false);
    tree->SetShowLines(true);
    tree->SetShowButtons(true);
    tree->SetIndent(tree->ImageSize());
  }
}

// Works in two passes, checking first and executing after. With three pages of which the third is
// disabled, RaiseError leaves during the first pass, before the actions of the first two have run.
bool TQXTreePageDialog::Apply() {
  TQXPropDialog::Apply();
  std::vector<TQXPropPanelCustom*> pages;
  for (TQXCustomTreeItem* item : std::vector<TQXCustomTreeItem*>(page_control_->Tree()->AllItems())) {
    auto* page = dynamic_cast<TQXPropPanelCustom*>(TQXTreePageControl::ItemPage(item));
    if (page == nullptr || !page_control_->IsPageVisible(page)) continue;
    if (!page->ApplyAction()->Enabled() || !page->ApplyAction()->Visible()) RaiseError("Применение пока запрещено");
    pages.push_back(page);
  }
  for (TQXPropPanelCustom* page : pages) page->ApplyAction()->Execute();
  return true;
}

}  // namespace qx
