/*
 * Builds the entities a report layout is made of, their on-screen items, and the two property
 * pages that edit a page and a table. An entity creates its item in CreateVisual, links it through
 * AttachReportVisual and lets it go through ReleaseReportVisual, so either side may be destroyed
 * first. New children go through PlaceChildEntity, which fixes the order of type, parent, session
 * and visual. The page's property panel edits a sample page and copies it to the real one only in
 * ApplyChanges. The current print manager is a single pointer shared by the whole unit and not
 * owned by it.
 */
#include "reports/graphic/report_entities.h"

#include <cmath>

#include "controls/dialogs/layout_builder.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/entity_captions.h"
#include "reports/controls/report_item.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"
#include "reports/graphic/report_form_entity.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

// Not owned. The manager's destructor and ReportEntitiesFinalize reset it, so it does not outlive
// the object it points to.
TReportPrintManager* g_print_manager = nullptr;

// Left and top of a new page control, far outside the visible area until something places it.
constexpr int32_t kOffScreen = -10000;
constexpr int32_t kPanelHeight = 50;

// Page units shown as centimetres, and back.
double ToCm(int32_t units) { return units / 100.0; }
// Rounds instead of cutting off: 0.29 * 100 is 28.999999999999996 in floating point, which a plain
// cast would turn into 28 units instead of 29.
int32_t ToUnits(double cm) { return static_cast<int32_t>(std::lround(cm * 100.0)); }

// What SetUpVisual does to a panel's item for one panel type. A false set_ flag leaves the item's
// present sides, alignment or height alone, whatever value stands beside it; multi_print has no
// such flag and is assigned in both cases.
struct TPanelSetUp {
  bool set_sides;
  uint8_t sides;
  bool set_align;
  uint8_t align;
  bool set_height;
  bool multi_print;
};

// By TReportPanelType.
constexpr TPanelSetUp kPanelSetUps[] = {
    {false, 0, false, 0, false, false},                      // rptNone
    {true, 8, false, 0, false, true},                        // rptTopRunTitle
    {true, 2, false, 0, false, true},                        // rptBottomRunTitle
    {true, 8, true, kAlignTop, true, false},                 // rptHeader
    {true, 8, false, 0, false, false},                       // rptMain
    {true, 2, true, kAlignBottom, true, false},              // rptFooter
    {true, 0, true, kAlignClient, true, false},              // rptLine
    {true, 8, false, 0, false, false},                       // rptFirstFooter
};

}  // namespace

// Value packs the portrait size in page units as height * 10000 + width: 29802100 is 2980 high and
// 2100 wide, that is 29.8 x 21 cm. Entry 0 has no size and stands for one typed by hand. The
// position in this table is also the item index in the paper box, so both must keep the same
// order.
const TPaperSize kPaperSizes[6] = {
    {"Другой", 0},
    {"A3 (29,8 x 42 см)", 42002980},
    {"A4 (21 x 29,8 см)", 29802100},
    {"A5 (14,9 x 21 см)", 21001490},
    {"Конверт E65,DL (11 x 22 см)", 22001100},
    {"Конверт C5 (16,2 x 22,9 см)", 22901620},
};

// --- TReportPage ---

TReportPage::TReportPage(TComponent* owner) : TScenarioEntity(owner) { SetState(State() | StFormShown | StForm); }

// A bound page belongs to someone else, so it is forgotten first and its selection handler stays
// as it is.
TReportPage::~TReportPage() {
  if (bound_) page_ = nullptr;
  Destroying();
  // The page control goes with the components, after this entity: its last selection reports
  // find nobody.
  if (page_ != nullptr) page_->OnSelectionChange = nullptr;
}

void TReportPage::CreateVisual() {
  TScenarioEntity::CreateVisual();
  page_ = new TQXReportPage(this);
  // Moved away before it gets a parent, so that it does not show up at its default position.
  page_->SetBounds(kOffScreen, kOffScreen, page_->Width(), page_->Height());
  page_->SetParent(GetParentContainer());
  // The handler captures this entity, so it has to be cleared before the entity goes while the
  // control lives on; DestroyVisual and the destructor both do so.
  page_->OnSelectionChange = [this](TQXReportPageCustom*, TQXReportItem* item, bool added) {
    ItemSelected(item, added);
  };
  SetVisual(page_);
}

void TReportPage::DestroyVisual() {
  // Kept in a local because page_ is already null while the base class tears down its side. For a
  // bound page the local is null and nothing is deleted.
  TQXReportPageCustom* page = bound_ ? nullptr : page_;
  page_ = nullptr;
  TScenarioEntity::DestroyVisual();
  // Cleared before the delete, so that selection changes reported during destruction do not reach
  // this entity.
  if (page != nullptr) page->OnSelectionChange = nullptr;
  delete page;
}

void TReportPage::ItemSelected(TQXReportItem* item, bool added) { SelectItemEntity(GetSession(), item, added); }

// Keeps the session's selection in step with the items selected on the page. An item that has no
// scenario entity, or a page without a session, changes nothing.
void SelectItemEntity(TClientSession* session, TObject* item, bool added) {
  auto* entity = dynamic_cast<TScenarioEntity*>(TCustomScenarioEntity::FindEntityByComponent(item));
  if (session == nullptr || entity == nullptr) return;
  if (added) {
    session->Selection()->Add(entity);
  } else {
    session->Selection()->Remove(entity);
  }
}

void TReportPage::DeclareProperties(TPropertyDeclarer<TReportPage>& d) {
  d.Boolean("PrintDate", &TReportPage::PrintDate, &TReportPage::SetPrintDate, true);
}

// --- TReportItem ---

TReportItem::TReportItem(TComponent* owner) : TScenarioEntity(owner) {}

TReportItem::~TReportItem() {
  Destroying();
  // The entities inside go first, while this one is whole, then the item with its remaining
  // children.
  FreeOwnedEntities(*this);
  ReleaseItem();
}

// Links an item to its entity: destruction handler, parent visual, then the entity's visual. The
// handler holds a reference to the entity, so an entity that goes first must call
// ReleaseReportVisual, which removes it. The forget callback clears the caller's own pointer to
// the item.
void AttachReportVisual(TCustomScenarioEntity& entity, TQXReportItem* item, std::function<void()> forget) {
  // A parent visual that goes first frees its child items: the entity then forgets this one (the
  // item is half destroyed by then, so only the pointers are dropped).
  item->Properties()->OnDestroy = [&entity, forget = std::move(forget)](TObject*) {
    forget();
    if (entity.Control() != nullptr) entity.Control()->SetObject(nullptr);
  };
  if (entity.Parent() != nullptr) {
    // Only another report item or a report page can hold the item; under any other parent visual
    // it gets no parent here.
    TObject* parent_visual = entity.Parent()->GetVisual();
    if (dynamic_cast<TQXReportItem*>(parent_visual) != nullptr || dynamic_cast<TQXReportPageCustom*>(parent_visual) != nullptr)
      item->Properties()->SetParent(parent_visual);
  }
  entity.SetVisual(item);
}

void ReleaseReportVisual(TCustomScenarioEntity& entity, TQXReportItem* item) {
  if (item == nullptr) return;
  // Removed first, since the delete below would otherwise run the handler and call back into an
  // entity that may be in its own destructor.
  item->Properties()->OnDestroy = nullptr;
  // The control may already show another object or none; only a link that still leads to this item
  // is cut, on both sides.
  if (entity.Control() != nullptr && entity.Control()->Object() == item) {
    TControlInterface(item).SetEntity(nullptr);
    entity.Control()->SetObject(nullptr);
  }
  delete item;
}

void TReportItem::AttachItem(TQXReportItem* item) {
  // Set before the linking, so that the forget callback clears a pointer that is already in place.
  item_ = item;
  AttachReportVisual(*this, item, [this] { item_ = nullptr; });
}

// Clears item_ before the item is destroyed, so code running meanwhile finds no item. A second
// call does nothing, which lets both DestroyVisual and the destructor call it.
void TReportItem::ReleaseItem() {
  TQXReportItem* item = item_;
  item_ = nullptr;
  ReleaseReportVisual(*this, item);
}

TQXReportPanel* TReportItem::Panel() const { return dynamic_cast<TQXReportPanel*>(item_); }

void TReportItem::DestroyVisual() {
  // The base class goes first, while the item still exists; the item is deleted after it.
  TScenarioEntity::DestroyVisual();
  ReleaseItem();
}

// --- TReportPanel ---

std::string TReportPanel::TypeCaption(TReportPanelType type) {
  switch (type) {
    case rptNone: return "";
    case rptTopRunTitle: return "Верхний колонтитул";
    case rptBottomRunTitle: return "Нижний колонтитул";
    case rptHeader: return "Заголовок";
    case rptMain: return "Основная панель";
    case rptFooter: return "Подвал";
    case rptLine: return "Строка данных";
    case rptFirstFooter: return "Подвал на первой странице";
  }
  return "";
}

// The range check comes before the value is stored because SetUpVisual uses it as an unchecked
// index into kPanelSetUps. Without an item the type is only remembered, and CreateVisual applies
// it later. A new panel type needs a row in kPanelSetUps, a caption, a name in DeclareProperties
// and, if it is the last one, a new limit here.
void TReportPanel::SetPanelType(TReportPanelType value) {
  if (value > rptFirstFooter) RaiseCaseError("TReportPanelType", value);
  panel_type_ = value;
  if (Item() != nullptr) SetUpVisual();
}

void TReportPanel::CreateVisual() {
  TReportItem::CreateVisual();
  AttachItem(new TQXReportPanel());
  SetUpVisual();
}

// Needs an existing item: SetPanelType checks for one and CreateVisual attaches it just before the
// call.
void TReportPanel::SetUpVisual() {
  TQXReportPanel* item = Panel();
  item->SetPanelType(panel_type_);
  const TPanelSetUp& set_up = kPanelSetUps[panel_type_];
  if (set_up.set_sides) item->SetHandleSides(set_up.sides);
  if (set_up.set_align) item->SetAlign(set_up.align);
  // The standard height is for a panel newly placed or changed in type; during loading the bounds
  // stay untouched. Only the bottom edge moves: with Top 120 it becomes 170, whatever the height
  // was.
  if (set_up.set_height && !IsLoading()) {
    const TRect bounds = item->BoundsRect();
    item->SetBoundsRect({bounds.Left, bounds.Top, bounds.Right, bounds.Top + kPanelHeight});
  }
  item->MultiPrint = set_up.multi_print;
  item->TypeCaption = TypeCaption(panel_type_);
  item->Caption = item->TypeCaption;
}

// A data line is a container kind of its own, 3. Another panel takes the first kind other than 0
// found going up its parents, so a header in a table answers with what surrounds the table; 0
// means nobody gave one.
int TReportPanel::GetContainerKind() const {
  if (panel_type_ == rptLine) return 3;
  for (const TCustomScenarioEntity* up = Parent(); up != nullptr; up = up->Parent()) {
    if (const int kind = up->GetContainerKind(); kind != 0) return kind;
  }
  return 0;
}

void TReportPanel::DeclareProperties(TPropertyDeclarer<TReportPanel>& d) {
  // The names follow the order of the enumeration's values, the same order as the rows of
  // kPanelSetUps.
  d.Enumeration("PanelType", &TReportPanel::PanelType, &TReportPanel::SetPanelType,
                {"rptNone", "rptTopRunTitle", "rptBottomRunTitle", "rptHeader", "rptMain", "rptFooter", "rptLine",
                 "rptFirstFooter"},
                rptNone);
}

// --- TReportDecor ---

TQXReportLabel* TReportDecor::Label() const { return static_cast<TQXReportLabel*>(Item()); }

void TReportDecor::CreateVisual() {
  // Raised before anything is created, so no half-built item is left behind for these two types.
  if (decor_type_ == dtLine || decor_type_ == dtImage) RaiseError("Нельзя пока");
  TReportItem::CreateVisual();
  auto* label = new TQXReportLabel();
  AttachItem(label);
  // The defaults below are only for a newly placed decoration; applied during loading they could
  // replace stored settings.
  if (IsLoading()) return;
  // A copy: the changes made to it take effect only through SetTextStyle below.
  TTextStyle style = label->Text()->TextStyle();
  if (decor_type_ == dtFrame) {
    label->SetBoundsRect({0, 0, 200, 200});
    label->SetTransparent(false);
    label->SetFrameWidth(2);
    style.Include(tsHorizAlignLeft);
  } else {
    label->Text()->SetText("Метка");
    style.Include(tsVertAlignTop);
  }
  label->Text()->SetTextStyle(style);
  // Marked as set, so that the label stores the text and the style with the entity.
  const uint8_t marks = decor_type_ == dtText ? kTextModifyText | kTextModifyStyle : kTextModifyStyle;
  label->Text()->SetModifyFlags(static_cast<uint8_t>(label->Text()->ModifyFlags() | marks));
}

int TReportDecor::GetContainerKind() const { return Parent() != nullptr ? Parent()->GetContainerKind() : 0; }

void TReportDecor::DeclareProperties(TPropertyDeclarer<TReportDecor>& d) {
  d.Enumeration("DecorType", &TReportDecor::DecorType, &TReportDecor::SetDecorType,
                {"dtLine", "dtFrame", "dtImage", "dtText"});
}

// --- TReportTable ---

void TReportTable::CreateVisual() {
  TReportItem::CreateVisual();
  auto* item = new TQXReportPanel();
  AttachItem(item);
  if (!IsLoading()) item->SetBoundsRect({0, 0, 500, 300});
  // Set during loading too, unlike the bounds above.
  item->SetDesignSides(kDesignLeft | kDesignTop | kDesignRight | kDesignBottom);
  // The one place that marks growing content: a run derives every other growing item from it.
  item->HasGrowingContent = true;
  UpdateCaption();
}

void TReportTable::AfterLoad() {
  TReportItem::AfterLoad();
  UpdateCaption();
}

void TReportTable::DataSourceChanged(TCustomDataSource* old_source) {
  TReportItem::DataSourceChanged(old_source);
  UpdateCaption();
}

void TReportTable::ListPropPanels(std::vector<TClass>& panels) {
  TReportItem::ListPropPanels(panels);
  panels.push_back(TRepTablePropPanel::StaticClass());
}

int TReportTable::GetContainerKind() const { return Parent() != nullptr ? Parent()->GetContainerKind() : 0; }

// Does nothing while there is no panel, so a data source change may come before the visual exists;
// CreateVisual calls this again.
void TReportTable::UpdateCaption() {
  TQXReportPanel* panel = Panel();
  if (panel == nullptr) return;
  panel->Caption =
      DataSource() != nullptr ? "Таблица \"" + GetEntityCaption(DataSource()) + "\"" : std::string("Таблица");
  panel->TypeCaption = panel->Caption;
}

// Looks at direct children only and returns the first match, or null. The table's property page
// takes null to mean that the part is switched off.
TReportPanel* TReportTable::FindPanel(TReportPanelType type) const {
  for (int i = 0; i < GetChildCount(); ++i) {
    auto* panel = dynamic_cast<TReportPanel*>(GetChild(i));
    if (panel != nullptr && panel->PanelType() == type) return panel;
  }
  return nullptr;
}

// The type is set before the panel has a parent or is shown, so its visual is built for the right
// type from the start. Existing panels are not checked: a second call with the same type adds a
// second panel, so callers ask FindPanel first.
TReportPanel* TReportTable::AddPanel(TReportPanelType type) {
  return static_cast<TReportPanel*>(PlaceChildEntity(TReportPanel::StaticClass(), this, [type](TCustomScenarioEntity* e) {
    static_cast<TReportPanel*>(e)->SetPanelType(type);
  }));
}

// --- TReportPrintManager ---

TReportPrintManager::TReportPrintManager() : page_start_signal_(std::make_unique<TSignal>(nullptr)) {}
TReportPrintManager::~TReportPrintManager() {
  // Only the current manager clears the pointer; one destroyed after another has taken its place
  // leaves the newer one registered.
  if (g_print_manager == this) g_print_manager = nullptr;
}

// Page sums with ClearOnPageChange listen to this signal to drop the sum they hold.
void TReportPrintManager::PageStarted(int32_t page_number) { page_start_signal_->Emit(page_number); }

TReportPrintManager* ReportPrintManager() { return g_print_manager; }
// Takes no ownership and does not delete the manager it replaces; null means there is none.
void SetReportPrintManager(TReportPrintManager* manager) { g_print_manager = manager; }

// --- TReportPagePropPanel ---

TReportPagePropPanel::TReportPagePropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Свойства страницы";
  ImageName = "list::::view";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, -1, -1);
  CreateGroupBox("Ориентация", 8 | 1);
  portrait_ = CreateRadioButton("Вертикальная (портрет)", nullptr);
  landscape_ = CreateRadioButton("Горизонтальная (альбом)", nullptr);
  PopLayout();
  CreateGroupBox("Размер", 8 | 1);
  paper_ = CreateComboBox("", 4, nullptr);
  // Added in table order, so the item index can be used directly as an index into kPaperSizes.
  for (const TPaperSize& paper : kPaperSizes) paper_->AddItem(paper.Caption, "", paper.Value);
  // Opens a row inside the group so that both sizes stand side by side; the first PopLayout below
  // closes the row, the second the group.
  PushLayout();
  OpenSubLayout(lkRow, 0, -1);
  width_ = CreateSpinEdit("Ширина", 1);
  height_ = CreateSpinEdit("Высота", 1);
  PopLayout();
  PopLayout();
  CreateGroupBox("Отступы (см)", 8 | 1);
  // Index order in margins_ is top, left, right, bottom; LoadValues and ApplyEdits rely on it.
  margins_[0] = CreateSpinEdit("Верхний", 4);
  PushLayout();
  OpenSubLayout(lkRow, 0, -1);
  margins_[1] = CreateSpinEdit("Левый", 4);
  margins_[2] = CreateSpinEdit("Правый", 4);
  PopLayout();
  margins_[3] = CreateSpinEdit("Нижний", 4);
  PopLayout();
  print_date_ = CreateCheckBox("Печатать дату отчёта на полях", nullptr);
  // The sample takes the room that is left.
  TQXGroupBox* sample_box = CreateGroupBox("Пример страницы", 8 | 1);
  sample_box->SetVertSizeMode(0);
  CurrentLayout()->SetVertSizeMode(0);
  sample_ = CreateInLayout<TQXReportPage>();
  sample_->SetBounds(0, 0, 200, 200);
  sample_->SetHorzSizeMode(0);
  sample_->SetVertSizeMode(0);
  sample_->SetFrame(fsSunken);
  sample_->SetFrameWidth(1);
  sample_->SetOptions(static_cast<uint8_t>(sample_->Options() & ~kPageGrid));
  sample_->SetZoomMode(1);
  PopLayout();
  // Values are centimetres; two decimals match the page unit of a hundredth of a centimetre.
  for (TQXSpinEdit* edit : {width_, height_, margins_[0], margins_[1], margins_[2], margins_[3]}) {
    edit->MinValue = 0;
    edit->MaxValue = 1000;
    edit->Increment = 0.5;
    edit->SetDecimals(2);
  }
}

bool TReportPagePropPanel::LoadValues() {
  if (page_ == nullptr || page_->PageControl() == nullptr) return true;
  // On a repeated load the handlers are already attached. The flag keeps them from writing to the
  // sample while only some of the fields hold new values.
  loading_ = true;
  TQXReportPageCustom* source = page_->PageControl();
  const bool landscape = source->Orientation() != 0;
  sample_->SetOrientation(source->Orientation());
  sample_->SetPageSize(source->PageSize().cx, source->PageSize().cy);
  sample_->SetPrintSpace(source->PrintSpace());
  portrait_->SetChecked(!landscape);
  landscape_->SetChecked(landscape);
  const TSize size = source->PageSize();
  // The size fields hold the portrait size in either orientation: a landscape page of 2980 x 2100
  // shows width 21.00 and height 29.80. ApplyEdits swaps them back.
  const int32_t portrait_width = landscape ? size.cy : size.cx;
  const int32_t portrait_height = landscape ? size.cx : size.cy;
  width_->SetValueSilently(ToCm(portrait_width));
  height_->SetValueSilently(ToCm(portrait_height));
  // Stays 0, the free size, unless the size matches exactly: 2100 + 2980 * 10000 = 29802100
  // selects entry 2. The loop starts at 1 because entry 0 has no size to compare.
  int32_t index = 0;
  for (int32_t i = 1; i < static_cast<int32_t>(std::size(kPaperSizes)); ++i) {
    if (kPaperSizes[i].Value == portrait_width + portrait_height * 10000) index = i;
  }
  paper_->SetItemIndex(index);
  // Called directly because on the first load no handler is attached yet; it enables or locks the
  // size fields to suit the paper.
  PaperChanged();
  const TRect& space = source->PrintSpace();
  margins_[0]->SetValueSilently(ToCm(space.Top));
  margins_[1]->SetValueSilently(ToCm(space.Left));
  // The print space stores edges, the fields show distances from the paper's edge: width 2100 with
  // Right 2000 gives 1.00 cm. The real page size counts here, not the portrait one.
  margins_[2]->SetValueSilently(ToCm(size.cx - space.Right));
  margins_[3]->SetValueSilently(ToCm(size.cy - space.Bottom));
  print_date_->SetChecked(page_->PrintDate());
  loading_ = false;
  portrait_->OnChange = [this](TObject*) { OrientationClicked(); };
  landscape_->OnChange = [this](TObject*) { OrientationClicked(); };
  paper_->OnChange = [this](TObject*) { PaperChanged(); };
  for (TQXSpinEdit* edit : {width_, height_, margins_[0], margins_[1], margins_[2], margins_[3]})
    edit->OnChange = [this](TObject*) { ApplyEdits(); };
  return true;
}

// Unpacks the chosen paper: 29802100 % 10000 = 2100 gives 21.00 cm, 29802100 / 10000 = 2980 gives
// 29.80 cm. Entry 0 or no selection leaves the numbers alone and opens the fields for typing.
void TReportPagePropPanel::PaperChanged() {
  const int32_t index = paper_->GetItemIndex();
  const int32_t value = index > 0 && index < static_cast<int32_t>(std::size(kPaperSizes)) ? kPaperSizes[index].Value : 0;
  if (value != 0) {
    // SetValue rather than SetValueSilently: this method does not touch the sample itself, so the
    // new size gets there through the edits' OnChange and ApplyEdits.
    width_->SetValue(ToCm(value % 10000));
    height_->SetValue(ToCm(value / 10000));
  }
  width_->SetEnabled(value == 0);
  height_->SetEnabled(value == 0);
}

// Serves both radio buttons and reads only the portrait one, so it does not matter which of them
// reports the switch. The size fields keep their portrait values.
void TReportPagePropPanel::OrientationClicked() {
  if (loading_) return;
  sample_->SetOrientation(portrait_->Checked() ? 0 : 1);
}

// Rebuilds the sample's size and print space from all six fields at once, whichever of them
// changed.
void TReportPagePropPanel::ApplyEdits() {
  if (loading_) return;
  const int32_t w = ToUnits(width_->Value()), h = ToUnits(height_->Value());
  const int32_t t = ToUnits(margins_[0]->Value()), l = ToUnits(margins_[1]->Value());
  const int32_t r = ToUnits(margins_[2]->Value()), b = ToUnits(margins_[3]->Value());
  if (sample_->Orientation() == 0) {
    sample_->SetPageSize(w, h);
  } else {
    sample_->SetPageSize(h, w);
  }
  // Read back after the swap so that the right and bottom margins count from the actual edges: A4
  // landscape with 1 cm margins gives {100, 100, 2880, 2000}.
  const TSize size = sample_->PageSize();
  sample_->SetPrintSpace({l, t, size.cx - r, size.cy - b});
}

// Copies the sample, not the fields; until this call the real page keeps its old settings.
bool TReportPagePropPanel::ApplyChanges() {
  if (page_ == nullptr || page_->PageControl() == nullptr) return true;
  TQXReportPageCustom* target = page_->PageControl();
  target->SetOrientation(sample_->Orientation());
  target->SetPageSize(sample_->PageSize().cx, sample_->PageSize().cy);
  target->SetPrintSpace(sample_->PrintSpace());
  page_->SetPrintDate(print_date_->Checked());
  return true;
}

// --- TRepTablePropPanel ---

TRepTablePropPanel::TRepTablePropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Свойства таблицы";
  ImageName = "grid";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, -1, -1);
  header_ = CreateCheckBox("Заголовок включен", nullptr);
  footer_ = CreateCheckBox("Подвал включен", nullptr);
}

TReportTable* TRepTablePropPanel::Table() const { return dynamic_cast<TReportTable*>(Entity()); }

bool TRepTablePropPanel::LoadValues() {
  TReportTable* table = Table();
  if (table == nullptr) return true;
  header_->SetChecked(table->FindPanel(rptHeader) != nullptr);
  footer_->SetChecked(table->FindPanel(rptFooter) != nullptr);
  return true;
}

// Acts only where a box and the table disagree, so applying twice changes nothing more. Clearing a
// box frees the panel together with the entities inside it; ticking it again later creates a new
// panel.
bool TRepTablePropPanel::ApplyChanges() {
  TReportTable* table = Table();
  if (table == nullptr) return true;
  const struct {
    TQXCheckBox* box;
    TReportPanelType type;
  } boxes[] = {{header_, rptHeader}, {footer_, rptFooter}};
  for (const auto& b : boxes) {
    TReportPanel* panel = table->FindPanel(b.type);
    if (b.box->Checked() && panel == nullptr) {
      table->AddPanel(b.type);
    } else if (!b.box->Checked() && panel != nullptr) {
      TCustomScenarioEntity::FreeEntity(panel);
    }
  }
  return true;
}

// --- the unit ---

TCustomScenarioEntity* PlaceChildEntity(TClass cls, TScenarioEntity* parent,
                                        const std::function<void(TCustomScenarioEntity*)>& prepare) {
  TCustomScenarioEntity* entity = TCustomScenarioEntity::CreateEntity(cls, parent);
  // Owns the entity until every step has succeeded: an error in between frees it instead of
  // leaving it half placed.
  TEntityHolder held(entity);
  // Runs before the entity has its parent and session, for properties that the visual is built
  // from, such as a panel's type.
  if (prepare) prepare(entity);
  entity->SetParent(parent);
  // The session is handed on before Activate and ShowVisual, so both can already use it. The
  // parent must not be null.
  if (auto* placed = dynamic_cast<TScenarioEntity*>(entity)) placed->SetSession(parent->GetSession());
  entity->Activate();
  entity->ShowVisual();
  held.release();
  return entity;
}

void ReportEntitiesInitialize() {
  for (TClass cls : {TReportForm::StaticClass(), TReportPage::StaticClass(), TReportPanel::StaticClass(), TReportDecor::StaticClass(),
                     TReportTable::StaticClass()}) {
    // Names already registered are skipped, so the function may be called more than once.
    if (EntityClasses()->LookupClass(cls->ClassName(), nullptr) == nullptr) EntityClasses()->RegisterClass(cls);
  }
}

// Only forgets the manager, without deleting it; the entity classes stay registered.
void ReportEntitiesFinalize() { SetReportPrintManager(nullptr); }

}  // namespace qx
