/*
 * Builds the window that edits a data import scheme and runs the import through a server
 * interface. The scheme is the shared state: a tree lists its tables by number, and a page per
 * table shows its rows in a grid. Menus and actions change the scheme, whose change callback leads
 * to Refresh, which rebuilds the tree and reloads the pages. Pages, tree items and menu handlers
 * hold table numbers and look the table up when they need it, while the grids keep table pointers
 * until the next reload. So pages have to be dropped before a scheme is replaced, and the callback
 * has to be set on each new scheme.
 */
#include "admin/import_dialog.h"

#include "admin/tools/plugin_support.h"

#include <algorithm>

#include "admin/exchange/import_view.h"
#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/dialogs/progress_dialog.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tabs.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree_items.h"
#include "forms/core/entity_dialog.h"
#include "forms/core/tree_managers.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/attr_paths.h"
#include "model/declared/declaration.h"
#include "metaedit/persist/entity_captions.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_app.h"

namespace qx {

namespace {

constexpr int kColumnWidth = 200;
// Upper limit of row cells a grid creates, whatever the table's size; scrolling refills these
// cells with other rows.
constexpr int kGridRows = 20;
// The width of the tree of tables and its tool bar.
constexpr int kTablesWidth = 240;
const char kSchemeFilter[] = "Схемы импорта данных (*.sdi)|*.sdi|Все файлы (*.*)|*.*";

// A tree item of one table.
class TTableItem : public TQXTreeItem {
public:
  // The number is a plain table number for a table's item. In the reference dialog, a column's
  // item carries table * 10000 + column instead.
  TTableItem(TObject* parent, int number) : Number(number) { CreateIn(parent); }
  const int Number;
};

// Progress windows over the import's work; the server's errors as notifications.
class TDialogProgress : public IImportProgress {
public:
  ~TDialogProgress() override { Close(); }
  // Closes a window still open from an earlier stage, so a new stage can start without a Close in
  // between, and starts counting from zero.
  void Open(const std::string& caption, int maximum) override {
    Close();
    window_ = TQXProgressDialog::CreateWithCaption(caption);
    maximum_ = maximum;
    done_ = 0;
  }
  void Retitle(const std::string& caption) override {
    if (window_ != nullptr) window_->GetCaptionContainer()->SetText(caption);
  }
  void Step() override {
    if (window_ == nullptr) return;
    ++done_;
    // The window is updated on every 50th step and on the last one, to keep long loops cheap: with
    // a maximum of 120 that is at 50, 100 and 120. The min keeps extra steps from running past the
    // end, and the max keeps the total at 1 or more when the maximum is 0.
    if (done_ % 50 == 0 || done_ == maximum_) window_->SetProgress(std::min(done_, maximum_), std::max(maximum_, 1));
  }
  // Can be called repeatedly: the pointer is cleared, and deleting a null pointer does nothing.
  // Step and Retitle then do nothing until the next Open.
  void Close() override {
    delete window_;
    window_ = nullptr;
  }
  // Handles waiting window messages in the middle of the import, so handlers of open windows can
  // run before the import call has returned.
  void ProcessMessages() override { Application->ProcessMessages(); }
  void ServerError(const std::string& text) override { NotifyError(text, "Сервер :"); }

private:
  TQXProgressDialog* window_ = nullptr;
  int maximum_ = 0;
  int done_ = 0;
};

// The attribute part of a column header. An unbound column gives its own name. For kind 3 the
// attribute path is shortened to its first and last names, so a path of A, B, C reads "A.C" and a
// path of one item repeats its name.
std::string AttrCaptionOf(TIDSColumn& column) {
  TOMAttrAddr* attr = column.Attr();
  if (attr == nullptr) return column.Name();
  if (column.Kind() == 3) {
    std::vector<TAttrPathItem> items = AttrPathItems(*attr);
    std::string relation = items.empty() || items.front().Attr == nullptr ? "" : items.front().Attr->Name;
    std::string final_name = items.empty() || items.back().Attr == nullptr ? "" : items.back().Attr->Name;
    return relation + "." + final_name;
  }
  return AttrAddrToText(*attr);
}

TQXMenuItem* MenuItem(TQXPopupMenu* menu, const std::string& image, const std::string& caption, TNotifyEvent on_click) {
  return TQXMenuItem::CreateWithImage(menu, image, caption, std::move(on_click));
}

// The images of the column and row menus' items.
std::string MenuImage(const std::string& item) {
  // The captions double as keys: they must match the texts from ColumnMenuItems and those in
  // BuildRowMenu letter for letter, otherwise the item silently gets the default image.
  if (item == "Сбросить связь с метаданными") return "eraser";
  if (item == "Ассоциировать с атрибутом") return "attribute";
  if (item == "Создать ссылку") return "ref16";
  if (item == "Значение колонки уникально") return "warning";
  if (item == "Записать поверх существующего объекта") return "down";
  if (item == "Нормальное исполнение строки") return "execution";
  return "right";
}

// A fresh popup in place of the previous one.
TQXPopupMenu* NewMenu(TComponent* owner, TQXPopupMenu*& slot) {
  // Deletes the previous menu, so a pointer returned earlier for the same slot is dead after this
  // call. Each kind of menu has its own slot, and building a row menu leaves the column menu
  // alone.
  delete slot;
  slot = new TQXPopupMenu(owner);
  return slot;
}

}  // namespace

// The designer's choice: a class from the hierarchy below the class root, or an attribute of the
// root class through the entity dialog. A copy of the chosen address; nil on cancel.
std::unique_ptr<TOMAddr> ChooseInModel(TWinControl* parent, const std::string& caption, const TOMTypeAddr* root) {
  if (root != nullptr) return ChooseAttribute(parent, *root);
  std::unique_ptr<TQXTypeHierarchySelectDialog> dialog;
  {
    // The layout scope covers only the construction of the dialog and ends before it is shown.
    TLayoutScope scope;
    dialog = std::make_unique<TQXTypeHierarchySelectDialog>(nullptr);
  }
  dialog->GetCaptionContainer()->SetText(caption);
  dialog->TreeManager()->SetRoot(TOMTypeAddr::CreateFor(kIDTClassRoot));
  dialog->TreeManager()->Refill();
  dialog->SetParent(parent);
  if (!dialog->Execute() || dialog->GetSelectedTypeAddr() == nullptr) return nullptr;
  // The dialog is destroyed on return, so the caller gets a clone that doesn't depend on it.
  return dialog->GetSelectedTypeAddr()->Clone();
}

// --- TUniDataList ---

std::string TUniDataList::CellIcon(int column, int row) const { return qx::CellIcon(*table_, column, row); }

// The qx:: prefix is needed: an unqualified RowIcon would find this method and not the free
// function. The same holds for CellIcon.
std::string TUniDataList::RowIcon(int row) const { return qx::RowIcon(*table_, row); }

// --- TDataGrid ---

TDataGrid::TDataGrid(TComponent* owner, TTablePage* page) : TQXCellGrid(owner), page_(page) {
  AutoCreateCells = true;
  SetFixedColumnCount(1);
}

TDataGrid::~TDataGrid() = default;

// Writes the table rows starting at first into the fixed set of grid cells. Rows past the end are
// blanked, since the cells still hold what was shown before: with 100 table rows, 20 grid rows and
// first = 95, the top five cells show numbers 96 to 100 and the other 15 are emptied.
void TDataGrid::FillFrom(int first) {
  // Remembered before the check for a list, so MouseDown and Reload see the new position even when
  // there is nothing to draw.
  first_row_ = std::max(first, 0);
  if (!list_) return;
  const int rows = list_->RowCount();
  for (int row = 0; row < RowCount(); ++row) {
    const int table_row = first_row_ + row;
    for (int column = 0; column < GetColumnCount(); ++column) {
      TGridCell* cell = GetCellObject({column, row});
      if (cell == nullptr) continue;
      const bool shown = table_row < rows;
      // Grid column 0 holds the row's icon and its number counted from 1. Because of it, grid
      // column c is table column c, and no shift is needed below.
      if (column == 0) {
        cell->GetImage()->SetImageName(shown ? list_->RowIcon(table_row) : "");
        cell->GetText()->SetText(shown ? std::to_string(table_row + 1) : "");
      } else {
        cell->GetText()->SetText(shown ? list_->CellText(column, table_row) : "");
        cell->GetImage()->SetImageName(shown ? list_->CellIcon(column, table_row) : "");
      }
    }
  }
  InvalidateRows();
}

void TDataGrid::ScrollBarScrolled(TQXCustomScrollBar* bar, int32_t& new_position) {
  TQXCellGrid::ScrollBarScrolled(bar, new_position);
  // The horizontal bar shows other columns of the same rows, so only the vertical one needs the
  // cells refilled.
  if (bar == VertScroll()) FillFrom(new_position);
}

void TDataGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXCellGrid::MouseDown(button, shift, x, y);
  if (button != mbRight) return;
  const TPoint cell = CellAt({x, y});
  if (cell.Y < 0 || cell.X < 0) return;
  // Turns the grid row into a table row: with the grid scrolled to 40, a click on grid row 3 is
  // table row 43, shown as number 44. A click on a blank row below the data gives a number past
  // the end, which BuildRowMenu turns down.
  page_->ShowRowMenu(cell.X, first_row_ + cell.Y, ClientPanel()->ClientToScreen({x, y}));
}

// --- TTablePage ---

TTablePage::TTablePage(TComponent* owner, TQXImportDataDialog* dialog, int table_number)
    : TQXPanel(owner), dialog_(dialog), table_number_(table_number) {
  grid_ = new TDataGrid(this, this);
  grid_->SetParent(this);
  grid_->SetAlign(alClient);
}

// Looked up on every call, because the dialog can replace its whole scheme and a stored pointer
// would then dangle.
TIDSTable* TTablePage::Table() const { return dialog_->Scheme().TableByNumber(table_number_); }

// Brings the grid in line with the table after a change of columns, bindings or rows. The column
// count has to be set before the headers are filled, and the rows have to be rebuilt before
// FillFrom writes to their cells.
void TTablePage::Reload() {
  TIDSTable& table = *Table();
  grid_->SetTable(&table);
  const int columns = table.ColumnCount();
  grid_->SetColumnCount(columns + 1);
  grid_->GetColumn(0)->Caption()->SetText("");
  grid_->GetColumn(0)->SetWidth(70);
  grid_->GetColumn(0)->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button == mbRight) ShowColumnMenu(0, grid_->GetColumn(0)->ClientToScreen({x, y}));
  };
  for (int c = 1; c <= columns; ++c) {
    TGridColumn* header = grid_->GetColumn(c);
    header->SetWidth(kColumnWidth);
    header->Caption()->SetText(ColumnHeaderCaption(table, c, AttrCaptionOf(*table.Column(c))));
    const std::vector<std::string> icons = ColumnHeaderIcons(table, c);
    for (size_t i = 0; i < icons.size(); ++i) header->LeftIcons()->GetIcon(static_cast<int32_t>(i))->SetImageName(icons[i]);
    // Captures the column number and asks the grid for the header at click time, so the handler
    // doesn't keep a pointer to a header object.
    header->OnMouseDown = [this, c](TObject*, TMouseButton button, TShiftState, int x, int y) {
      if (button == mbRight) ShowColumnMenu(c, grid_->GetColumn(c)->ClientToScreen({x, y}));
    };
  }
  const int rows = table.RowCount();
  grid_->SetRowCount(std::min(rows, kGridRows));
  grid_->RebuildRows();
  grid_->VertScroll()->SetMax(std::max(rows - 1, 0));
  grid_->VertScroll()->SetPageSize(kGridRows);
  grid_->VertScroll()->SetVisible(rows > kGridRows);
  // Keeps the scroll position across a reload where it can. If the grid stood at row 30 and the
  // table now has 10 rows, it moves to row 9, the last one; an empty table gives 0.
  grid_->FillFrom(std::min(grid_->FirstRow(), std::max(rows - 1, 0)));
}

TQXPopupMenu* TTablePage::ShowColumnMenu(int grid_column, TPoint screen) {
  // The point (-1, -1) means no position: nothing is built and the previous menu survives. Callers
  // have to expect a null result.
  if (screen.X == -1 && screen.Y == -1) return nullptr;
  TQXPopupMenu* menu = BuildColumnMenu(grid_column);
  menu->Popup(screen.X, screen.Y);
  return menu;
}

// Builds the menu without showing it. The handlers run later, so they capture the item text and
// column number by value and fetch the table and scheme again when clicked.
TQXPopupMenu* TTablePage::BuildColumnMenu(int grid_column) {
  TIDSTable& table = *Table();
  TQXPopupMenu* menu = NewMenu(this, column_menu_);
  TQXMenuItem::CreateHeader(menu, ColumnMenuHeader(table, grid_column));
  for (const std::string& item : ColumnMenuItems(table, grid_column)) {
    MenuItem(menu, MenuImage(item), item, [this, item, grid_column](TObject*) {
      TIDSTable& t = *Table();
      TImportDataScheme& scheme = dialog_->Scheme();
      if (item == "Ассоциировать с атрибутом") {
        std::unique_ptr<TOMAddr> chosen =
            TQXImportDataDialog::ChooseEntity ? TQXImportDataDialog::ChooseEntity("Ассоциировать с атрибутом", t.ClassAddr())
                                              : ChooseInModel(grid_, "Ассоциировать с атрибутом", t.ClassAddr());
        // The cast gives null both on cancel and when the choice is not an attribute, and the
        // column then keeps its binding.
        if (auto* attr = dynamic_cast<TOMAttrAddr*>(chosen.get())) {
          scheme.BindColumn(*t.Column(grid_column), attr);
          scheme.NotifyChanged(true);
        }
      } else if (item == "Создать ссылку") {
        CreateReference(grid_column);
      } else {
        ApplyColumnMenuItem(t, item, grid_column);
      }
      // Redraws the cells in place at the same scroll position. This runs after NotifyChanged may
      // have gone through Refresh, so Refresh must not delete the page whose menu is at work.
      grid_->FillFrom(grid_->FirstRow());
    });
  }
  return menu;
}

TQXPopupMenu* TTablePage::ShowRowMenu(int grid_column, int table_row, TPoint screen) {
  if (screen.X == -1 && screen.Y == -1) return nullptr;
  TQXPopupMenu* menu = BuildRowMenu(grid_column, table_row);
  if (menu != nullptr) menu->Popup(screen.X, screen.Y);
  return menu;
}

TQXPopupMenu* TTablePage::BuildRowMenu(int grid_column, int table_row) {
  TIDSTable& table = *Table();
  // Valid rows are 0 to RowCount - 1. The test comes before NewMenu, so a click outside the data
  // leaves the previous row menu untouched.
  if (table_row < 0 || table_row >= table.RowCount()) return nullptr;
  TQXPopupMenu* menu = NewMenu(this, row_menu_);
  // Makes a click handler for one item. It copies the row and column because the menu outlives
  // this call, and refills the grid since the action can change the icons and texts of the row.
  auto apply = [this, grid_column, table_row](const std::string& item) {
    return [this, item, grid_column, table_row](TObject*) {
      ApplyRowMenuItem(*Table(), item, table_row, grid_column);
      grid_->FillFrom(grid_->FirstRow());
    };
  };
  const TRowState& state = table.StateOf(table_row);
  if (grid_column == 0) {
    TQXMenuItem::CreateHeader(menu, "строка");
    for (const char* item : {"Пропустить строку", "Записать поверх существующего объекта", "Нормальное исполнение строки"})
      MenuItem(menu, MenuImage(item), item, apply(item));
    // The error and conflict lines only inform: they have no handler, and their text is the
    // description itself.
    if ((state.Flags() & kRowFlagError) != 0) MenuItem(menu, "res>error", state.ErrorDescription(), nullptr);
    const TRowJudgement judged = RowConflicts(table, table_row);
    if (judged.Conflicts) MenuItem(menu, "res>info", judged.Description, nullptr);
  } else {
    TQXMenuItem::CreateHeader(menu, "ячейка колонки " + table.Column(grid_column)->Name());
    MenuItem(menu, "right", "Пропустить значение", apply("Пропустить значение"));
    const std::string conflict = CellConflictText(table, grid_column, table_row);
    if (!conflict.empty()) MenuItem(menu, "res>info", conflict, nullptr);
  }
  return menu;
}

// Asks for the target of the column's reference. Kind 0 creates a new table and points the column
// at its column 1; otherwise the table and column chosen in the tree are used. Cancel leaves the
// scheme as it is.
void TTablePage::CreateReference(int column) {
  TImportDataScheme& scheme = dialog_->Scheme();
  std::unique_ptr<TSelectRefDialog> choice;
  {
    TLayoutScope scope;
    choice = std::make_unique<TSelectRefDialog>(nullptr, &scheme, table_number_);
  }
  choice->SetParent(dialog_->Parent() != nullptr ? dialog_->Parent() : dialog_);
  if (!choice->Execute()) return;
  TIDSTable& table = *Table();
  TIDSColumn& record = *table.Column(column);
  if (choice->Kind() == 0) {
    int added = 0;
    {
      // The window is rebuilt once, after the reference is in place.
      TValueScope<decltype(scheme.OnSchemeChange)> on_change(scheme.OnSchemeChange, nullptr);
      added = scheme.AddReferenceTable(table, record);
    }
    // The column is looked up again and not taken from record, so this step doesn't depend on that
    // reference staying valid after the scheme has gained a table.
    scheme.SetColumnReference(*Table()->Column(column), added, 1);
  } else {
    scheme.SetColumnReference(record, choice->ChosenTable(), choice->ChosenColumn());
  }
  // The one notification for both branches, sent when the reference is complete, so the window
  // doesn't show a half-made state.
  scheme.NotifyChanged(true);
}

// --- TSelectRefDialog ---

TSelectRefDialog::TSelectRefDialog(TComponent* owner, TImportDataScheme* scheme, int table_number)
    : TQXPropDialog(owner), scheme_(scheme), table_number_(table_number) {
  GetCaptionContainer()->SetText("Создание ссылки на таблицу");
  GetIconContainer()->SetImageName("ref16");
  OpenLayout(PagePanel(), lkColumn, -1, -1);
  new_option_ = CreateRadioButton("Вместе с ссылкой создать новую таблицу", [this](TObject*) { OptionChanged(); });
  existing_option_ = CreateRadioButton("Использовать существующую таблицу", [this](TObject*) { OptionChanged(); });
  tree_ = CreateTree(false, "", 4);
  new_option_->SetChecked(true);
  for (int number = 1; number <= scheme_->TableCount(); ++number) {
    TIDSTable* table = scheme_->TableByNumber(number);
    // A table can't refer to itself here, and a table without columns offers nothing to point at.
    if (number == table_number_ || table->ColumnCount() == 0) continue;
    auto* item = new TTableItem(tree_, number);
    item->GetTextContainer()->SetText(table->Name());
    item->GetImageContainer()->SetImageName("grid");
    for (int c = 1; c <= table->ColumnCount(); ++c) {
      // Packs table and column into one number: column 12 of table 3 is 30012, which Apply splits
      // again with / and % by 10000. This holds only while column numbers stay below 10000.
      auto* child = new TTableItem(item, number * 10000 + c);
      child->GetTextContainer()->SetText(table->Column(c)->Name());
    }
  }
  OptionChanged();
}

void TSelectRefDialog::OptionChanged() {
  // The radio buttons get this handler before the tree is created, so a call during construction
  // can find either pointer still null.
  if (tree_ != nullptr && existing_option_ != nullptr) tree_->SetVisible(existing_option_->Checked());
}

// Turns the selection into the kind, table and column that CreateReference reads after Execute.
// The earlier choice is cleared first, so kind 0 leaves table and column at 0.
bool TSelectRefDialog::Apply() {
  kind_ = existing_option_->Checked() ? 1 : 0;
  chosen_table_ = chosen_column_ = 0;
  if (kind_ == 1) {
    auto* item = dynamic_cast<TTableItem*>(tree_->GetSelected());
    const bool column_item = item != nullptr && item->Number >= 10000;
    // A table's own item, or no selection, is passed on as column 0. The next lines use item
    // without a test, so they rely on this call not returning in that case.
    CheckReferenceChoice(true, column_item ? item->Number % 10000 : 0);
    chosen_table_ = item->Number / 10000;
    chosen_column_ = item->Number % 10000;
  }
  return true;
}

// --- TQXImportDataDialog ---

TQXImportDataDialog::TQXImportDataDialog(TComponent* owner, IImportServer* server)
    : TQXCustomDialog(owner), server_(server), progress_(std::make_unique<TDialogProgress>()),
      scheme_(std::make_unique<TImportDataScheme>()) {
  SetButtons(0);
  SetBounds(0, 0, 800, 600);
  GetIconContainer()->SetImageName("base::::down2");
  // Creates an action owned by the window. The name identifies it among the window's components
  // and has to be unique there; the caption also serves as the hint.
  auto make = [this](const std::string& caption, const std::string& image, const std::string& name,
                     std::function<void()> run) {
    TQXAction* action = TQXAction::CreateNamed(this, name, "", caption, caption, image, [run](TObject*) { run(); });
    return action;
  };
  new_ = make("Новое задание", "list:new", "New", [this] { NewScheme(); });
  open_ = make("Открыть задание", "fileopen", "Open", [this] { OpenScheme(); });
  // The same name as "Open" would clash among the window's components.
  open_data_ = make("Открыть данные", "fileopen::::list", "OpenData", [this] { OpenData(); });
  save_ = make("Сохранить задание", "filesave", "Save", [this] { SaveScheme(); });
  add_ = make("Добавить таблицу", "add", "Add", [this] { AddTables(); });
  delete_ = make("Удалить таблицу (все связи расцепляются)", "delete", "Sub", [this] { DeleteSelected(); });
  import_table_ = make("Импорт таблицы", "execution", "ApplyTable", [this] { ImportSelected(); });
  sync_ = make("Cинхронизация", "apply:::::warning", "SyncAll", [this] { Synchronize(); });
  import_all_ = make("Полный импорт", "execution:::::warning", "ApplyAll", [this] { ImportEverything(); });

  tool_bar_ = CreateToolBar(0, 0, -1);
  for (TQXAction* action : {new_, open_, open_data_, save_}) tool_bar_->AddAction(action);
  PushLayout();
  OpenSubLayout(lkRow, 0, 4);
  PushLayout();
  // The tables' column keeps its width; the pages take the rest of the row. A column left to share
  // the row by its first size took most of it and showed less than two columns of a table.
  TQXLayout* tables_column = OpenSubLayout(lkColumn, 0, 4);
  table_bar_ = CreateToolBar(0, 0, -1);
  for (TQXAction* action : {add_, delete_, import_table_, sync_, import_all_}) table_bar_->AddAction(action);
  tree_ = CreateTree(false, "", 0);
  PopLayout();
  tables_column->SetHorzSizeMode(2);
  tables_column->SetWidth(kTablesWidth);
  pages_ = CreateInLayout<TQXPageControl>();
  // The tabs are hidden because the tree chooses the page, through SelectionChanged.
  pages_->SetShowTabs(false);
  PopLayout();

  tree_->OnSelectionChanged = [this](TObject*) { SelectionChanged(); };
  tree_->ClickSignal()->Connect(SignalMethod<&TQXImportDataDialog::TreeClicked>(this));
  // Set only now, because Refresh uses the tree, the pages and the actions, which have to exist
  // first. The direct call after it gives the empty window its caption and disabled actions.
  scheme_->OnSchemeChange = [this](TImportDataScheme&) { Refresh(); };
  Refresh();
}

TQXImportDataDialog::~TQXImportDataDialog() {
  // Unhooked first, so that a scheme change during destruction can't call Refresh on a window
  // being taken apart.
  if (scheme_) scheme_->OnSchemeChange = nullptr;
  progress_.reset();
}

TTablePage* TQXImportDataDialog::Page(int table_number) const {
  for (TTablePage* page : page_list_)
    if (page->TableNumber() == table_number) return page;
  return nullptr;
}

// Searches only the top-level items by number. The position in the tree can't be used, because
// Refresh leaves some tables out.
TQXCustomTreeItem* TQXImportDataDialog::TableItem(int table_number) const {
  for (int i = 0; i < tree_->Items()->Count(); ++i)
    if (auto* item = dynamic_cast<TTableItem*>(tree_->Items()->GetItem(i)); item != nullptr && item->Number == table_number)
      return item;
  return nullptr;
}

// 0 stands for no selection; table numbers start at 1.
int TQXImportDataDialog::SelectedTable() const {
  auto* item = dynamic_cast<TTableItem*>(tree_->GetSelected());
  return item != nullptr ? item->Number : 0;
}

// An unknown number leaves the tree's selection as it was. SelectionChanged is called directly, so
// page and actions are brought up to date even if the item was already selected.
void TQXImportDataDialog::SelectTable(int table_number) {
  if (TQXCustomTreeItem* item = TableItem(table_number)) tree_->SetSelected(item);
  SelectionChanged();
}

// Empty without a valid class. If the type isn't found by its id, the address text is shown, so
// the table still appears as bound.
std::string TQXImportDataDialog::ClassCaption(TIDSTable& table) {
  const TOMTypeAddr* cls = table.ClassAddr();
  if (cls == nullptr || !cls->IsValid()) return "";
  TType* type = TypeByIDOrNil(cls->IDT);
  return type != nullptr ? type->Name : cls->AsText();
}

void TQXImportDataDialog::Refresh() {
  // Has to be read before the tree is emptied, since the selection goes with its items.
  const int selected = SelectedTable();
  int selected_index = -1;
  SetCaption(ImportWindowCaption(file_name_, scheme_->DataPath()));
  GetCaptionContainer()->SetText(ImportWindowCaption(file_name_, scheme_->DataPath()));
  tree_->BeginUpdate();
  while (tree_->Items()->Count() > 0) delete tree_->Items()->GetItem(tree_->Items()->Count() - 1);
  // Pages stay while their tables do (a page's menu may be running the change being shown).
  std::vector<TTablePage*> kept;
  for (TTablePage* page : page_list_) {
    if (page->TableNumber() <= scheme_->TableCount())
      kept.push_back(page);
    else
      delete page;
  }
  page_list_ = kept;
  for (int number = 1; number <= scheme_->TableCount(); ++number) {
    TIDSTable& table = *scheme_->TableByNumber(number);
    // A table with neither name nor columns is left out of the tree, but the tables after it keep
    // their numbers.
    if (table.ColumnCount() == 0 && table.Name().empty()) continue;
    auto* item = new TTableItem(tree_, number);
    const TTableItemView view = TableItemView(table, ClassCaption(table));
    item->GetTextContainer()->SetText(view.Caption);
    item->GetImageContainer()->SetImageName(view.Image.empty() ? "classes" : view.Image);
    // The position is taken from the item count because it can differ from the number: if table 2
    // of three is left out, table 3 is item 1, not 2.
    if (number == selected) selected_index = tree_->Items()->Count() - 1;
    TTablePage* page = Page(number);
    if (page == nullptr) {
      page = new TTablePage(this, this, number);
      page->SetParent(pages_);
      page->SetAlign(alClient);
      page_list_.push_back(page);
    }
    // Kept pages need this as much as new ones: their grids still hold the table pointer and
    // headers of the previous state.
    page->Reload();
  }
  tree_->EndUpdate();
  if (selected_index >= 0) tree_->SetSelected(tree_->Items()->GetItem(selected_index));
  else if (tree_->Items()->Count() > 0) tree_->SetSelected(tree_->Items()->GetItem(0));
  SelectionChanged();
}

void TQXImportDataDialog::UpdateActions() {
  sync_->SetEnabled(scheme_->CanSynchronize());
  import_all_->SetEnabled(CanImportAll(*scheme_));
  const int selected = SelectedTable();
  // The test for 0 comes first, so the scheme isn't asked for a table when nothing is selected.
  import_table_->SetEnabled(selected != 0 && CanImportTable(*scheme_, scheme_->TableByNumber(selected)));
  delete_->SetEnabled(selected != 0);
}

void TQXImportDataDialog::SelectionChanged() {
  // If the selection has no page, the page shown before stays active; the actions are updated in
  // either case.
  if (TTablePage* page = Page(SelectedTable())) pages_->SetActivePage(page);
  UpdateActions();
}

void TQXImportDataDialog::TreeClicked(TObject*, intptr_t param) {
  // The signal passes the click data as a pointer inside an integer; a zero parameter means there
  // is none.
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  if (SelectedTable() != 0) ShowTableMenu(SelectedTable(), info->ScreenPoint);
}

TQXPopupMenu* TQXImportDataDialog::ShowTableMenu(int table_number, TPoint screen) {
  if (screen.X == -1 && screen.Y == -1) return nullptr;
  TQXPopupMenu* menu = BuildTableMenu(table_number);
  menu->Popup(screen.X, screen.Y);
  return menu;
}

TQXPopupMenu* TQXImportDataDialog::BuildTableMenu(int table_number) {
  TIDSTable& table = *scheme_->TableByNumber(table_number);
  TQXPopupMenu* menu = NewMenu(this, table_menu_);
  TQXMenuItem::CreateHeader(menu, Format("Таблица \"%s\"", table.Name()));
  for (const std::string& item : TableMenuItems(table)) {
    if (item == "Восстановить") {
      MenuItem(menu, "new", item, [this, table_number](TObject*) { scheme_->RestoreTable(table_number); });
    } else if (item == "Удалить") {
      TQXMenuItem::CreateSeparator(menu);
      MenuItem(menu, "delete", item, [this, table_number](TObject*) { scheme_->DeleteTable(table_number); });
    } else if (item == "Назначить класс") {
      MenuItem(menu, "classes", item, [this, table_number](TObject*) { AssignClass(table_number); });
    } else {
      // Takes any caption not matched above, so a new entry in TableMenuItems would toggle the
      // unique view unless it gets its own branch.
      MenuItem(menu, "res>warning", item, [this, table_number](TObject*) {
        TIDSTable& t = *scheme_->TableByNumber(table_number);
        t.UniqueView = !t.UniqueView;
        // The index is built only when the view is switched on, and before Refresh draws the
        // table.
        if (t.UniqueView) t.BuildUniqueIndex();
        Refresh();
      });
    }
  }
  return menu;
}

void TQXImportDataDialog::AssignClass(int table_number) {
  TWinControl* parent = Parent() != nullptr ? Parent() : this;
  std::unique_ptr<TOMAddr> chosen = ChooseEntity ? ChooseEntity("выбор класса", nullptr)
                                                 : ChooseInModel(parent, "выбор класса", nullptr);
  auto* cls = dynamic_cast<TOMTypeAddr*>(chosen.get());
  // Turns down a cancel, an attribute address (which the first cast could let through) and class
  // ids below 32; the table then keeps its class.
  if (cls == nullptr || dynamic_cast<TOMAttrAddr*>(chosen.get()) != nullptr || cls->IDT < 32) return;
  scheme_->SetTableClass(*scheme_->TableByNumber(table_number), cls);
  scheme_->NotifyChanged(true);
}

// Clearing the list makes the next Refresh create new pages. It must not be called from a page's
// own menu handler, which goes on using the page afterwards.
void TQXImportDataDialog::DropPages() {
  for (TTablePage* page : page_list_) delete page;
  page_list_.clear();
}

void TQXImportDataDialog::NewScheme() {
  // The pages go before the scheme, because their grids hold pointers to its tables.
  DropPages();
  scheme_->OnSchemeChange = nullptr;
  scheme_ = std::make_unique<TImportDataScheme>();
  // The callback belongs to the scheme object, so the new one needs its own; otherwise later
  // changes would not reach the window.
  scheme_->OnSchemeChange = [this](TImportDataScheme&) { Refresh(); };
  file_name_ = "Новое задание.sdi";
  Refresh();
}

void TQXImportDataDialog::OpenScheme() {
  TOpenDialog dialog;
  dialog.Title = "Открытие схемы импорта данных";
  dialog.Filter = kSchemeFilter;
  if (!dialog.Execute()) return;
  scheme_->LoadFromFile(dialog.FileName);
  // The pages showed the tables the file replaced.
  DropPages();
  // Data chosen for the previous scheme isn't carried over: Synchronize reports that there is no
  // data until a folder is chosen again.
  scheme_->SetDataPath("");
  file_name_ = dialog.FileName;
  Refresh();
}

void TQXImportDataDialog::OpenData() {
  TOpenDialog dialog;
  dialog.Title = "Открытие данных для импорта";
  dialog.Filter = "|Все файлы (*.*)|*.*";
  if (!dialog.Execute()) return;
  // Only the folder of the chosen file is kept; the file itself just marks the place.
  scheme_->SetDataPath(ExtractFilePath(dialog.FileName));
  Refresh();
}

void TQXImportDataDialog::SaveScheme() {
  TSaveDialog dialog;
  dialog.Title = "Сохранение схемы импорта данных";
  dialog.Filter = kSchemeFilter;
  dialog.FileName = file_name_;
  if (!dialog.Execute()) return;
  scheme_->SaveToFile(dialog.FileName);
  // Changed only after the save has returned, so a failure that throws leaves the old name. The
  // tables are the same, so updating the captions is enough and no Refresh is needed.
  file_name_ = dialog.FileName;
  SetCaption(ImportWindowCaption(file_name_, scheme_->DataPath()));
  GetCaptionContainer()->SetText(ImportWindowCaption(file_name_, scheme_->DataPath()));
}

void TQXImportDataDialog::AddTables() {
  TOpenPictureDialog dialog;
  dialog.Title = "Добавление таблицы";
  dialog.Filter = "Файлы таблиц (*.tbl, *.txt)|*.tbl;*.txt|Все файлы (*.*)|*.*";
  dialog.AllowMultiSelect = true;
  if (!dialog.Execute()) return;
  // Several files can be chosen at once, each becoming its own AddTable call; the final Refresh
  // shows them together.
  for (const std::string& file : dialog.Files) scheme_->AddTable(file);
  Refresh();
}

void TQXImportDataDialog::DeleteSelected() {
  if (SelectedTable() != 0) scheme_->DeleteTable(SelectedTable());
  Refresh();
}

void TQXImportDataDialog::ImportSelected() {
  // UpdateActions disables the action without a selection, but a direct call can still arrive
  // here, and table 0 must not be looked up.
  if (SelectedTable() == 0) {
    ShowInfo("Импорт данных", "таблица не выделена");
    return;
  }
  ImportTable(*scheme_->TableByNumber(SelectedTable()), *server_, *progress_);
  scheme_->NotifyChanged(true);
}

void TQXImportDataDialog::Synchronize() {
  if (scheme_->DataPath().empty()) {
    ShowInfo("Импорт данных", "нет данных");
    return;
  }
  if (!SynchronizeScheme(*scheme_, *server_, *progress_)) ShowInfo("Импорт данных", kCannotSynchronize);
  // Runs after a refusal as well, so the window shows whatever state the scheme was left in.
  Refresh();
}

void TQXImportDataDialog::ImportEverything() {
  ImportAll(*scheme_, *server_, *progress_);
  Refresh();
}

// The window keeps only a pointer to the server, which therefore has to live until Execute
// returns. The dialog is destroyed at the end of this function, and unsaved changes to the scheme
// go with it.
void OpenImportDialog(IImportServer& server) {
  std::unique_ptr<TQXImportDataDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TQXImportDataDialog>(nullptr, &server);
  }
  dialog->SetParent(ToolWindowParent());
  dialog->Execute();
}

}  // namespace qx
