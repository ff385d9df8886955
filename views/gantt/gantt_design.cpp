/*
 * Lets a form designer place a Gantt tree and edit the tree, its Gantt lists and their bands.
 * DPGanttTreeInitialize registers the plug-in, which holds the place action, and the mapper, which
 * finds that plug-in through a module-wide pointer and offers the action. Property pages fill
 * their controls from the edited object in LoadValues and write back in ApplyChanges. The bands
 * page instead changes its item at once, and hands the band dialog either a new band or a copy, so
 * that cancelling costs nothing. Item and Band are borrowed pointers, set before a page loads or a
 * dialog runs.
 */
#include "views/gantt/gantt_design.h"

#include <algorithm>
#include <cmath>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/combo_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/spin_edit.h"
#include "controls/widgets/tool_bar.h"
#include "forms/design/prop_inspector.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_part_pages.h"
#include "platform/format.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "views/gantt/gantt_props.h"

namespace qx {

namespace {

// Set by the plug-in's constructor and cleared by its destructor, so it is null outside the
// plug-in's life. The mapper reaches the place action through it.
TGanttTreePlugin* g_gantt_plugin = nullptr;

// Design kind 2 (the form designer).
constexpr uint8_t kFormDesignerKinds = 1u << 2;

// Indexed by scale preset: a caption's position becomes the combo item's data and, on apply, the
// argument of SetScale. "Дни" at position 3 therefore stands for scale 3, and reordering the
// captions would change what each one selects.
const char* const kScaleCaptions[ScalePresetCount] = {"Минуты", "Часы точно", "Часы",   "Дни",       "По два дня",
                                                       "Недели", "Месяцы и кварталы", "Месяцы и полугодия", "Кварталы",
                                                       "Полугодия"};

template <class T>
std::unique_ptr<T> MakeDialog() {
  // Declared before the dialog is constructed, so the scope covers the controls its constructor
  // creates and ends before the dialog is run. The dialog gets a null owner, which leaves the
  // unique_ptr as the one that deletes it.
  TLayoutScope scope;
  return std::unique_ptr<T>(new T(nullptr));
}

// A band with new attribute value sources for start and end, bound through its item.
std::unique_ptr<TGanttBand> NewBandOf(TDPTreeItemGantt* item) {
  auto band = std::make_unique<TGanttBand>();
  // The item is set before the two parts because they are bound through it. This only points the
  // band at the item; the band joins the item's list later, in AddBand.
  band->Item = item;
  band->SetStartPart(std::make_unique<TDPAttr>(nullptr));
  band->SetEndPart(std::make_unique<TDPAttr>(nullptr));
  return band;
}

std::string AddressOf(TCustomDataPart* part) {
  std::string text;
  if (part != nullptr) part->GetAddressText(text);
  return text;
}

}  // namespace

// --- what the definition opens (declared with it) ---

bool TDPTreeItemGantt::EditProperties(TControl* anchor) {
  // The dialog lives only for this call. Bands changed on its bands page are already in the item
  // by the time the result comes back, whatever that result is.
  std::unique_ptr<TDPGanttItemPropDialog> dialog = MakeDialog<TDPGanttItemPropDialog>();
  dialog->SetItem(this);
  return RunDesignDialog(*dialog, anchor);
}

void TDPGanttTree::ListPropPanels(std::vector<TClass>& panels) {
  TDPTreeCustom::ListPropPanels(panels);
  panels.push_back(TGanttTreePropPanel::StaticClass());
  panels.push_back(TGanttTreeCurDatePropPanel::StaticClass());
}

// --- TGanttTreePlugin ---

TGanttTreePlugin::TGanttTreePlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Дерево Гантта");
  Category = "Дизайн";
  ImageName = "tree";
  // The handler captures this, so the action must not be triggered once the plug-in is gone.
  place_action_ = TDesignAction::CreateAction(
      this, 0, [this](TObject*) { PlaceGanttTree(); }, "tree", "", "Разместить диаграмму Ганнта", "PlaceGantTreeAction",
      kFormDesignerKinds);
  g_gantt_plugin = this;
}

TGanttTreePlugin::~TGanttTreePlugin() {
  Destroying();
  // The comparison keeps the destruction of an older plug-in from clearing the pointer to a newer
  // one.
  if (g_gantt_plugin == this) g_gantt_plugin = nullptr;
}

TGanttTreePlugin* TGanttTreePlugin::Current() { return g_gantt_plugin; }

void TGanttTreePlugin::SessionStarted() {
  // The cast gives null for a missing session as well as for one of another kind; the action is
  // then not added.
  if (auto* session = dynamic_cast<TClientSession*>(Application()->Session())) session->AddAction(place_action_);
}

TDPGanttTree* TGanttTreePlugin::PlaceGanttTree() {
  // The static_cast relies on PlaceTreeEntity creating an object of the class passed to it; a null
  // result stays null through the cast.
  return static_cast<TDPGanttTree*>(
      PlaceTreeEntity(dynamic_cast<TClientSession*>(Application()->Session()), TDPGanttTree::StaticClass()));
}

void TActionGanttTreeMapper::MapActions() {
  // Asked for on each mapping instead of being stored, so the mapper copes with a plug-in that is
  // not there.
  TGanttTreePlugin* plugin = TGanttTreePlugin::Current();
  if (plugin != nullptr && TreeMayBePlaced(Session)) OfferAction(plugin->PlaceGanttTreeAction());
}

// --- TGanttTreePropPanel ---

TGanttTreePropPanel::TGanttTreePropPanel(TComponent* owner) : TTreeItemsPropPanelCustom(owner) {
  Caption = "Свойства диаграммы Гантта";
  // The item classes this page lets the user create: plain labels and Gantt lists.
  creatable_ = {TDPTreeItemLabel::StaticClass(), TDPTreeItemGantt::StaticClass()};
  TLayoutScope scope;
  SetCurrentLayout(OwnLayout());
  scale_combo_ = CreateComboBox("Текущий масштаб", 0, nullptr);
  for (int i = 0; i < ScalePresetCount; ++i) scale_combo_->AddItem(kScaleCaptions[i], "", i);
  // First in the page: the combo, or the row that holds it with its caption.
  TObject* placed = scale_combo_;
  // Climbs from the combo towards the page's own layout and stops just below it, so that placed is
  // a direct child of that layout. If the combo sits in a caption row, the row is moved; if it
  // sits in the page's layout directly, the loop body never runs and the combo itself is moved.
  for (TObject* layout = scale_combo_->Layout(); layout != nullptr && layout != OwnLayout();
       layout = dynamic_cast<TQXLayout*>(layout) != nullptr ? static_cast<TQXLayout*>(layout)->Parent() : nullptr)
    placed = layout;
  OwnLayout()->MoveItem(placed, 0);
}

bool TGanttTreePropPanel::LoadValues() {
  TTreeItemsPropPanelCustom::LoadValues();
  // Selection goes by item data, which is the preset number, and not by the caption.
  if (auto* tree = dynamic_cast<TDPGanttTree*>(Entity())) scale_combo_->SelectByData(tree->Scale());
  return true;
}

bool TGanttTreePropPanel::ApplyChanges() {
  TTreeItemsPropPanelCustom::ApplyChanges();
  auto* tree = dynamic_cast<TDPGanttTree*>(Entity());
  // With nothing selected the tree keeps the scale it has.
  if (tree != nullptr && scale_combo_->SelectedItem() != nullptr)
    tree->SetScale(static_cast<int>(scale_combo_->GetSelectedData()));
  return true;
}

// --- TGanttTreeCurDatePropPanel ---

TGanttTreeCurDatePropPanel::TGanttTreeCurDatePropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Текущая дата диаграммы Гантта";
  ImageName = "types\\date";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  part_page_ = CreateInLayout<TSelectDataPartPropPanel>();
}

bool TGanttTreeCurDatePropPanel::LoadValues() {
  TDPGanttTree* tree = Tree();
  // The nested page has to know its source before it loads, hence the assignment first. Without a
  // tree it loads with a null source.
  part_page_->DataPart = tree != nullptr ? tree->CurrentDatePart() : nullptr;
  return part_page_->LoadValues();
}

bool TGanttTreeCurDatePropPanel::ApplyChanges() {
  // The nested page goes first: if it refuses, the entity has not been touched.
  if (!part_page_->ApplyChanges()) return false;
  TDPGanttTree* tree = Tree();
  if (tree == nullptr) return true;
  // A null working copy means there is nothing to take over, and the current source stays.
  // Otherwise ownership moves to the tree, with the session cleared first so that the part does
  // not arrive tied to the one it was edited under.
  if (std::unique_ptr<TCustomDataPart> chosen = part_page_->TakeWorkingCopy()) {
    chosen->Session = nullptr;
    tree->SetCurrentDatePart(std::move(chosen));
  }
  return true;
}

// --- TDPGanttItemBandsPropPanel ---

TDPGanttItemBandsPropPanel::TDPGanttItemBandsPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Диапазоны";
  ImageName = "vector_active";
  add_action_ = TQXAction::CreateWithShortCut(this, "Добавить", "add", 0, [this](TObject*) { AddBand(); });
  edit_action_ = TQXAction::CreateWithShortCut(this, "Изменить", "view", 0, [this](TObject*) { EditSelected(); });
  delete_action_ = TQXAction::CreateWithShortCut(this, "Удалить", "delete", 0, [this](TObject*) { DeleteSelected(); });
  up_action_ = TQXAction::CreateWithShortCut(this, "Вверх", "up", 0, [this](TObject*) { MoveSelected(-1); });
  down_action_ = TQXAction::CreateWithShortCut(this, "Вниз", "down", 0, [this](TObject*) { MoveSelected(1); });
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  // The actions above are created first because edit_action_ is passed in here. The callback reads
  // list_, which is assigned only on the next line.
  const TItemsPage page = LayOutItemsPage(this, true, edit_action_, [this] { UpdateActions(); });
  list_ = page.Tree;
  list_->SetColumnsVisible(true);
  list_->AddColumn("Название", "", 120);
  list_->AddColumn("Начало", "", 120);
  list_->AddColumn("Конец", "", 120);
  list_->SetName("BandsList");
  StoredControls().push_back(list_);
  for (TQXAction* action : {add_action_, edit_action_, delete_action_, up_action_, down_action_})
    AddActionItem(page.Menu, page.Bar, action);
}

std::string TDPGanttItemBandsPropPanel::BandCaption(const TGanttBand& band) {
  return band.Name.empty() ? std::to_string(band.Index) : band.Name;
}

// Finds the band by the row's position: row i of the list stands for Item->Band(i). Each method
// that adds, removes or moves bands has to keep rows and bands in the same order. Returns null
// without a selection, without an item, or when the index is outside the bands.
TGanttBand* TDPGanttItemBandsPropPanel::SelectedBand() const {
  TQXCustomTreeItem* node = list_->GetSelected();
  if (node == nullptr || Item == nullptr) return nullptr;
  const int32_t index = node->GetIndex();
  return index >= 0 && index < Item->BandCount() ? Item->Band(index) : nullptr;
}

// Overwrites the cells of a row, so it serves new rows and edited ones alike. The order of the
// texts must match the order in which the constructor adds the columns. Only the name cell takes
// the band's colour.
void TDPGanttItemBandsPropPanel::ShowBand(TQXCustomTreeItem* node, const TGanttBand& band) {
  const std::string texts[] = {BandCaption(band), AddressOf(band.StartPart()), AddressOf(band.EndPart())};
  for (int32_t column = 0; column < 3; ++column) {
    auto* value = dynamic_cast<TQXItemValue*>(node->GetValue(column));
    if (value == nullptr) continue;
    TQXTextContainer* text = value->GetTextContainer();
    text->SetText(texts[column]);
    if (column == 0) {
      text->ColorOverride = true;
      text->OverrideColor = band.Color;
    }
  }
}

// Rebuilds all rows from the item. The clearing loop deletes the last row until none is left, and
// ends only because a deleted row leaves the list. A null item gives an empty list.
bool TDPGanttItemBandsPropPanel::LoadValues() {
  while (list_->Items()->Count() > 0) delete list_->Items()->GetItem(list_->Items()->Count() - 1);
  for (int32_t i = 0; Item != nullptr && i < Item->BandCount(); ++i)
    ShowBand(new TQXTreeItem(list_, "", ""), *Item->Band(i));
  UpdateActions();
  return true;
}

void TDPGanttItemBandsPropPanel::UpdateActions() {
  const bool selected = SelectedBand() != nullptr;
  // The add action is left out, since adding needs no selected band.
  for (TQXAction* action : {edit_action_, delete_action_, up_action_, down_action_}) action->SetEnabled(selected);
}

void TDPGanttItemBandsPropPanel::AddBand() {
  if (Item == nullptr) return;
  std::unique_ptr<TGanttBand> band = NewBandOf(Item);
  std::unique_ptr<TDPGanttBandPropDialog> dialog = MakeDialog<TDPGanttBandPropDialog>();
  // The dialog edits a band that only this method owns, so cancelling simply drops it. The dialog
  // is declared after the band and is therefore destroyed before it.
  dialog->Band = band.get();
  if (!RunDesignDialog(*dialog, list_)) return;
  // The local pointer is empty after the move, so the returned one is used from here on. The row
  // created next must get the same position as the band has in the item.
  TGanttBand* added = Item->AddBand(std::move(band));
  auto* node = new TQXTreeItem(list_, "", "");
  ShowBand(node, *added);
  list_->SetSelected(node);
  UpdateActions();
}

void TDPGanttItemBandsPropPanel::EditSelected() {
  TGanttBand* band = SelectedBand();
  if (band == nullptr) return;
  // The dialog works on this copy, and the real band changes only once it is accepted. The values
  // are then assigned into the existing object, so its address and its row stay the same.
  TGanttBand copy;
  copy.AssignBand(*band);
  copy.Index = band->Index;
  std::unique_ptr<TDPGanttBandPropDialog> dialog = MakeDialog<TDPGanttBandPropDialog>();
  dialog->Band = &copy;
  if (!RunDesignDialog(*dialog, list_)) return;
  band->AssignBand(copy);
  ShowBand(list_->GetSelected(), *band);
}

void TDPGanttItemBandsPropPanel::DeleteSelected() {
  TGanttBand* band = SelectedBand();
  // The band is looked up before its row is deleted, because the lookup goes through the selected
  // row.
  if (band == nullptr || !Confirm("Удаление", "Продолжить?", this)) return;
  delete list_->GetSelected();
  Item->RemoveBand(band);
  UpdateActions();
}

void TDPGanttItemBandsPropPanel::MoveSelected(int32_t delta) {
  TGanttBand* band = SelectedBand();
  if (band == nullptr) return;
  Item->MoveBand(band, delta);
  // The rows are rebuilt, as a move also changes the index shown for unnamed bands. The band is
  // then found again by address, which also works if it could not move, and its row selected. The
  // final UpdateActions is needed because LoadValues ran its own before that selection.
  LoadValues();
  for (int32_t i = 0; i < Item->BandCount(); ++i)
    if (Item->Band(i) == band) list_->SetSelected(list_->Items()->GetItem(i));
  UpdateActions();
}

// --- TDPGanttItemPropDialog ---

TDPGanttItemPropDialog::TDPGanttItemPropDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Свойства списка объектов");
  GetIconContainer()->SetImageName("view");
  list_page_ = PageControl()->AddPageOfClass<TDPDSListPropPanel>(nullptr);
  fields_page_ = PageControl()->AddPageOfClass<TDPFieldsPropPanel>(nullptr);
  bands_page_ = PageControl()->AddPageOfClass<TDPGanttItemBandsPropPanel>(nullptr);
  bands_page_->SetName("BandsPage");
  StoredControls().push_back(bands_page_);
}

// Must be called before the dialog runs, as EditProperties does, because the bands page reads its
// item when it loads.
void TDPGanttItemPropDialog::SetItem(TDPTreeItemGantt* item) {
  list_page_->Item = item;
  fields_page_->Item = item;
  bands_page_->Item = item;
}

// --- TDPGanttBandPropDialog ---

TDPGanttBandPropDialog::TDPGanttBandPropDialog(TComponent* owner) : TQXTreePageDialog(owner) {
  GetCaptionContainer()->SetText("Свойства диапазона");
  GetIconContainer()->SetImageName("vector_active");
  {
    TQXPanel* page = PageControl()->AddPage("Основные", "object", nullptr);
    // The braces end this layout scope with the page, so the next page starts with a scope of its
    // own.
    TLayoutScope scope;
    OpenLayout(page, lkColumn, 4, 4);
    name_edit_ = CreateEdit("Название диапазона (Например, \"план\", \"факт\")", 1);
    add_day_box_ = CreateCheckBox("Добавить 1 день к последней дате", nullptr);
    TQXGroupBox* group = CreateGroupBox("Координаты по вертикали", 0);
    OpenLayout(group, lkColumn, 4, 4);
    auto_box_ = CreateCheckBox("Располагать автоматически", [this](TObject*) { UpdateRangeEdits(); });
    top_edit_ = CreateSpinEdit("Верхняя граница в %", 0);
    bottom_edit_ = CreateSpinEdit("Нижняя граница в %", 0);
    for (TQXSpinEdit* edit : {top_edit_, bottom_edit_}) {
      // Percent of the row's height, counted from its top.
      edit->MinValue = 0;
      edit->MaxValue = 100;
    }
  }
  {
    TQXPanel* page = PageControl()->AddPage("Визуальные свойства", "colors", nullptr);
    TLayoutScope scope;
    OpenLayout(page, lkColumn, 0, 0);
    look_panel_ = CreateInLayout<TPropEditorSimplePanel>();
    look_panel_->RegisterAdapter<TDPGanttBandPropAdapter>();
  }
  // This page gets no controls here; its tree node serves as the parent of the three value source
  // pages.
  TQXCustomTreeItem* group = TQXTreePageControl::PageItem(PageControl()->AddPage("Диапазон", "vector_active", nullptr));
  start_page_ = PageControl()->AddPageOfClass<TSelectDataPartPropPanel>(group, "Начало");
  end_page_ = PageControl()->AddPageOfClass<TSelectDataPartPropPanel>(group, "Конец");
  label_page_ = PageControl()->AddPageOfClass<TSelectDataPartPropPanel>(group, "Подпись");
}

TDPGanttBandPropDialog::~TDPGanttBandPropDialog() = default;

void TDPGanttBandPropDialog::UpdateRangeEdits() {
  const bool manual = !auto_box_->Checked();
  top_edit_->SetEnabled(manual);
  bottom_edit_->SetEnabled(manual);
}

void TDPGanttBandPropDialog::BeforeShow() {
  if (Band != nullptr) {
    // The sources are handed over before the inherited BeforeShow, so the pages already have them
    // when the dialog prepares itself. The plain controls are filled after it.
    start_page_->DataPart = Band->StartPart();
    end_page_->DataPart = Band->EndPart();
    label_page_->DataPart = Band->LabelPart();
  }
  TQXTreePageDialog::BeforeShow();
  if (Band == nullptr) return;
  name_edit_->Text()->SetText(Band->Name);
  add_day_box_->SetChecked(Band->AddOneDay);
  auto_box_->SetChecked(Band->AutoVertRange());
  top_edit_->SetValueSilently(Band->TopPercent);
  bottom_edit_->SetValueSilently(Band->BottomPercent);
  // Called directly, so the edits match the box even if setting it raised no event.
  UpdateRangeEdits();
  // The panel receives the band itself. Apply writes none of the look values, so they reach the
  // band through this panel.
  look_panel_->EditObject(Band);
}

bool TDPGanttBandPropDialog::Apply() {
  // When the inherited step refuses, the method leaves before writing anything to the band.
  if (!TQXTreePageDialog::Apply()) return false;
  if (Band == nullptr) return true;
  Band->Name = name_edit_->Text()->Text();
  // A chosen value source is bound again through the band: its item's template source and the
  // entity's session.
  const auto take = [](TSelectDataPartPropPanel* page) {
    std::unique_ptr<TCustomDataPart> chosen = page->TakeWorkingCopy();
    if (chosen != nullptr) chosen->Session = nullptr;
    return chosen;
  };
  // Each source is replaced only if its page hands over a part; otherwise the band keeps the one
  // it has.
  if (std::unique_ptr<TCustomDataPart> part = take(start_page_)) Band->SetStartPart(std::move(part));
  if (std::unique_ptr<TCustomDataPart> part = take(end_page_)) Band->SetEndPart(std::move(part));
  if (std::unique_ptr<TCustomDataPart> part = take(label_page_)) Band->SetLabelPart(std::move(part));
  Band->AddOneDay = add_day_box_->Checked();
  if (auto_box_->Checked()) {
    // Two zeros are the stored form of automatic placement, which GanttBarRect tests for.
    Band->TopPercent = 0;
    Band->BottomPercent = 0;
  } else {
    const int32_t top = static_cast<int32_t>(std::lround(top_edit_->Value()));
    const int32_t bottom = static_cast<int32_t>(std::lround(bottom_edit_->Value()));
    // Entries in the wrong order are swapped: 80 and 20 are stored as top 20 and bottom 80. Two
    // zeros entered by hand equal the automatic setting.
    Band->TopPercent = std::min(top, bottom);
    Band->BottomPercent = std::max(top, bottom);
  }
  return true;
}

void DPGanttTreeInitialize() {
  GanttTreeInitialize();
  RegisterPluginClass<TGanttTreePlugin>();
  ActionMapperClasses()->RegisterClasses({TActionGanttTreeMapper::StaticClass()});
  // The adapter is registered only when a property manager exists; the other registrations do not
  // depend on it.
  if (PropMan() != nullptr) PropMan()->RegisterAdapter<TGanttTreePropAdapter>();
}

}  // namespace qx
