#include "admin/tools/blob_dialogs.h"

#include <functional>
#include <memory>

#include "admin/tools/blob_store_plugin.h"
#include "admin/tools/plugin_support.h"
#include "admin/tools/users_plugin.h"
#include "controls/core/actions.h"
#include "controls/core/image_panel.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/data_field.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "platform/datetime.h"
#include "platform/font.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "platform/ui/graphics.h"
#include "runtime/client/client_app.h"

namespace qx {

namespace {

// A list row: the running number as its caption, the document or user it stands for.
class TIdentifiedRow : public TQXTreeItem {
public:
  TIdentifiedRow(TObject* parent, int32_t number, int32_t id) : TQXTreeItem(parent, std::to_string(number), ""), ID(id) {}
  const int32_t ID;
};

void SetCell(TQXCustomTreeItem* item, int32_t column, const std::string& text) {
  static_cast<TQXItemValue*>(static_cast<TQXTreeItem*>(item)->GetValue(column))->GetTextContainer()->SetText(text);
}

TQXAction* NewAction(TComponent* owner, const std::string& caption, const std::string& image,
                     std::function<void()> handler, const std::string& hint = {}) {
  return TQXAction::CreateCategorized(owner, "", caption, hint.empty() ? caption : hint, image,
                                      [handler = std::move(handler)](TObject*) { handler(); });
}

TQXPopupMenu* NewMenu(TComponent* owner, std::initializer_list<TQXAction*> actions) {
  auto* menu = new TQXPopupMenu(owner);
  for (TQXAction* action : actions) {
    auto* item = new TQXMenuItem(menu);
    item->SetAction(action);
    menu->Items()->Add(item);
  }
  return menu;
}

// Opens the menu on right clicks in the tree; owned by the window.
class TRightClickMenu : public TComponent {
public:
  TRightClickMenu(TComponent* owner, TQXTree* tree, TQXPopupMenu* menu) : TComponent(owner), menu_(menu) {
    tree->ClickSignal()->Connect(SignalMethod<&TRightClickMenu::Clicked>(this));
  }
  void Clicked(TObject*, intptr_t param) {
    const auto* info = reinterpret_cast<const TClickInfo*>(param);
    if (info != nullptr && info->Button == mbRight) menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
  }

private:
  TQXPopupMenu* menu_;
};

void AttachMenu(TComponent* owner, TQXTree* tree, TQXPopupMenu* menu) { new TRightClickMenu(owner, tree, menu); }

TQXTree* NewList(std::initializer_list<std::pair<const char*, int32_t>> columns) {
  TQXTree* tree = CreateTree(true, "", 4);
  tree->SetRowSelect(true);
  for (const auto& [caption, width] : columns) tree->AddColumn(caption, "", width);
  tree->SetColumnsVisible(true);
  return tree;
}

void ClearRows(TQXTree* tree) {
  tree->ClearSelection();
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
}

// The positions of the selected rows, to select them again after a refill.
std::vector<int32_t> SelectedPositions(TQXTree* tree) {
  std::vector<int32_t> positions;
  for (TQXCustomTreeItem* item : tree->Selection()) positions.push_back(tree->Items()->IndexOf(item));
  return positions;
}

void SelectPositions(TQXTree* tree, const std::vector<int32_t>& positions) {
  for (int32_t position : positions)
    if (position >= 0 && position < tree->Items()->Count()) tree->SetSelected(tree->Items()->GetItem(position));
}

// The list filled anew with one row per document (its running number, then the cells fill writes
// from the document's state, asked with raising), the selected row positions kept.
void FillDocumentRows(TQXTree* list, const std::vector<int32_t>& ids,
                      const std::function<void(TQXCustomTreeItem* row, const TBlobInfo& info)>& fill) {
  TBlobStorePlugin& plugin = GetBlobStorePlugin();
  const std::vector<int32_t> positions = SelectedPositions(list);
  {
    TUpdateScope update(list);
    ClearRows(list);
    int32_t number = 0;
    for (int32_t id : ids) {
      TBlobInfo info;
      plugin.GetBlobInfo(id, info, true);
      fill(new TIdentifiedRow(list, ++number, id), info);
    }
  }
  SelectPositions(list, positions);
}

void BrowseButtons(TQXCustomDialog& dialog) {
  dialog.SetButtons(kDialogOk);
  dialog.OkAction()->SetCaption("Закрыть");
}

template <class T>
std::unique_ptr<T> NewWindow() {
  std::unique_ptr<T> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<T>(nullptr);
  }
  dialog->SetParent(ToolWindowParent());
  return dialog;
}

int32_t Run(TQXCustomDialog& dialog, TQXCustomAction* action) {
  if (action != nullptr) dialog.SetTarget(action->Target());
  if (RunDocumentWindow != nullptr) return RunDocumentWindow(dialog);
  return dialog.ShowModal();
}

}  // namespace

int32_t RowIdentifier(TQXCustomTreeItem* item) {
  auto* row = dynamic_cast<TIdentifiedRow*>(item);
  return row != nullptr ? row->ID : 0;
}

// --- TBlobInfoDialog ---

TBlobInfoDialog::TBlobInfoDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Информация о документе");
  GetIconContainer()->SetImageName("res>info");
  StoreState = true;
  SetPosition(2);
  SetBounds(0, 0, 520, 500);
  BrowseButtons(*this);

  view_ = NewAction(this, "Просмотр", "view", [this] { GetBlobStorePlugin().OpenBlob(BlobID, kBlobOpenView, 0); });
  modify_ = NewAction(this, "Модифицировать", "edit", [this] {
    GetBlobStorePlugin().OpenBlob(BlobID, kBlobOpenEdit, 0);
    Refresh();
  });
  apply_ = NewAction(this, "Применить", "res>ok", [this] {
    // A failed check-in is shown by the error handling; the window shows the state either way.
    try {
      GetBlobStorePlugin().CheckIn(BlobID);
    } catch (...) {
      Refresh();
      throw;
    }
    Refresh();
  });
  cancel_ = NewAction(this, "Отменить", "res>cancel", [this] {
    GetBlobStorePlugin().CancelCheckOut(BlobID);
    Refresh();
  });
  take_away_ = NewAction(
      this, "Забрать", "res>error",
      [this] {
        if (!Confirm("Забрать документ, редактируемый другим пользователем?",
                     "При выполнении данной операции, все непримененные изменения данного документа бедут утеряны.", this))
          return;
        GetBlobStorePlugin().TakeAway(BlobID);
        Refresh();
      },
      "Забрать документ у пользователя, который его редактирует.");
  version_view_ = NewAction(this, "Просмотр", "view", [this] {
    if (SelectedVersion() != 0) GetBlobStorePlugin().OpenBlob(BlobID, kBlobOpenView, SelectedVersion());
  });
  rollback_ = NewAction(this, "Откат", "arrows\\reference", [this] {
    const int32_t version = SelectedVersion();
    if (version == 0 || !Confirm("Откат к заданномой версии файла", "Вы уверены?", this)) return;
    GetBlobStorePlugin().RollbackToVersion(BlobID, version);
    Refresh();
    if (version - 1 < versions_->Items()->Count()) versions_->SetSelected(versions_->Items()->GetItem(version - 1));
    UpdateVersionActions();
  });

  name_field_ = CreateDataField("res>apply", "Имя файла", 0, [this](TObject*) {
    GetBlobStorePlugin().RenameBlob(BlobID, name_field_->Text()->Text());
  });
  if (name_field_->GetButton() != nullptr) name_field_->GetButton()->SetHint("Применить новое имя документа.");
  status_ = CreateLabel("", "", TTextStyle::FromBits(kLabelStyleLeft));
  status_->Font()->SetStyle(TFontStyles{fsBold});
  status_->Font()->SetSize(12);
  status_->Font()->SetColor(clGreen);
  status_->Constraints()->SetMinWidth(250);
  status_->SetVertSizeMode(1);
  TQXToolBar* buttons = CreateToolBar(0, 0, -1);
  for (TQXAction* action : {view_, modify_, apply_, cancel_, take_away_}) buttons->AddAction(action);
  // The history takes the room the rows above leave.
  CreateGroupBox("История документа", 8 | 1)->SetVertSizeMode(0);
  TQXToolBar* version_bar = CreateToolBar(0, 0, -1);
  version_bar->AddAction(version_view_);
  version_bar->AddAction(rollback_);
  versions_ = NewList({{"№", 30}, {"Пользователь", 200}, {"Время", 140}});
  PopLayout();
  menu_ = NewMenu(this, {version_view_, rollback_});
  AttachMenu(this, versions_, menu_);
  versions_->OnSelectionChanged = [this](TObject*) { UpdateVersionActions(); };
  StoredControls().push_back(versions_);
}

std::string TBlobInfoDialog::StatusText() const { return status_->Text()->Text(); }

int32_t TBlobInfoDialog::SelectedVersion() const {
  TQXCustomTreeItem* item = versions_->GetSelected();
  return item != nullptr ? versions_->Items()->IndexOf(item) + 1 : 0;
}

void TBlobInfoDialog::UpdateVersionActions() {
  const bool selected = versions_->GetSelected() != nullptr;
  version_view_->SetEnabled(selected);
  rollback_->SetEnabled(selected);
}

void TBlobInfoDialog::Refresh() {
  TBlobStorePlugin& plugin = GetBlobStorePlugin();
  TBlobInfo info;
  bool known = false;
  try {
    known = plugin.GetBlobInfo(BlobID, info, false);
  } catch (const std::exception&) {
    known = false;
  }
  versions_->BeginUpdate();
  ClearRows(versions_);
  take_away_->SetVisible(false);
  if (known) {
    for (TQXAction* action : {view_, modify_, apply_, cancel_}) action->SetEnabled(true);
    name_field_->Text()->SetText(info.Name);
    if (info.CheckOutUser != 0 && info.CheckOutUser == plugin.CurrentUserID()) {
      status_->Text()->SetText(Format("Можно модифицировать. Объект взят %s.", {DateTimeToStr(info.CheckOutTime)}));
    } else if (info.CheckOutUser != 0) {
      status_->Text()->SetText(Format("Модифицируется пользователем: %s %s",
                                      {info.CheckOutUserName, DateTimeToStr(info.CheckOutTime)}));
      for (TQXAction* action : {modify_, apply_, cancel_}) action->SetEnabled(false);
      take_away_->SetVisible(true);
    } else {
      status_->Text()->SetText("Доступен для чтения и модификации.");
      apply_->SetEnabled(false);
      cancel_->SetEnabled(false);
    }
    for (int32_t number = 1; number <= info.VersionCount; ++number) {
      TBlobVersionInfo version;
      if (!plugin.GetVersionInfo(BlobID, number, version)) continue;
      auto* row = new TIdentifiedRow(versions_, number, number);
      SetCell(row, 1, version.UserName);
      SetCell(row, 2, DateTimeToStr(version.Time));
    }
  } else {
    name_field_->Text()->SetText("");
    status_->Text()->SetText("Нет объекта");
    for (TQXAction* action : {view_, modify_, apply_, cancel_}) action->SetEnabled(false);
  }
  versions_->EndUpdate();
  UpdateVersionActions();
  status_->Invalidate();
}

void TBlobInfoDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  Refresh();
}

// --- TBlobListDialog ---

TBlobListDialog::TBlobListDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Каталог документов в базе");
  GetIconContainer()->SetImageName("scroll::::view");
  StoreState = true;
  SetBounds(0, 0, 500, 500);
  add_ = NewAction(this, "Добавить документ", "add", [this] {
    GetBlobStorePlugin().AddBlobFromDialog();
    Refill();
  });
  view_ = NewAction(this, "Просмотр", "view", [this] {
    if (SelectedBlob() == 0) return;
    ShowBlobInfo(SelectedBlob(), view_);
    Refill();
  });
  TQXToolBar* bar = CreateToolBar(0, 0, -1);
  bar->AddAction(add_);
  bar->AddAction(view_);
  list_ = NewList({{"№", 50}, {"Документ", 170}, {"Последняя версия", 140}, {"Модифицируется", 140}});
  CreateGroupBox("Фильтр", 8 | 1);
  checked_out_only_ = CreateCheckBox("Показать только модифицируемые", [this](TObject*) { Refill(); });
  user_field_ = CreateDataField("view", "Пользователем", 0, [this](TObject*) { SetChosenUser(SelectUser(true, nullptr)); });
  PopLayout();
  menu_ = NewMenu(this, {add_, view_});
  AttachMenu(this, list_, menu_);
  list_->OnSelectionChanged = [this](TObject*) { view_->SetEnabled(SelectedBlob() != 0); };
  StoredControls().push_back(list_);
  SetPicker(false);
}

void TBlobListDialog::SetPicker(bool picker) {
  picker_ = picker;
  if (picker) {
    GetCaptionContainer()->SetText("Выбор документа");
    SetButtons(kDialogOk | kDialogCancel);
    OkAction()->SetCaption("Выбрать");
    list_->DblClickAction = OkAction();
    list_->EnterAction = OkAction();
  } else {
    GetCaptionContainer()->SetText("Каталог документов в базе");
    BrowseButtons(*this);
    list_->DblClickAction = view_;
    list_->EnterAction = view_;
  }
}

void TBlobListDialog::SetChosenUser(int32_t user) {
  user_ = user;
  user_field_->Text()->SetText(user != 0 ? GetUsersPlugin().UserNameByID(user) : "");
  Refill();
}

int32_t TBlobListDialog::SelectedBlob() const { return RowIdentifier(list_->GetSelected()); }

void TBlobListDialog::Refill() {
  TBlobStorePlugin& plugin = GetBlobStorePlugin();
  const bool checked_out = checked_out_only_->Checked();
  user_field_->SetEnabled(checked_out);
  const std::vector<int32_t> ids = checked_out ? plugin.CheckedOutBlobs(user_) : plugin.AllBlobs();
  FillDocumentRows(list_, ids, [](TQXCustomTreeItem* row, const TBlobInfo& info) {
    SetCell(row, 1, info.Name);
    SetCell(row, 2, info.LastUserName + " " + (info.LastTime != 0 ? DateToStr(info.LastTime) : std::string()));
    if (info.CheckOutUser != 0) SetCell(row, 3, info.CheckOutUserName + " " + DateToStr(info.CheckOutTime));
  });
  view_->SetEnabled(SelectedBlob() != 0);
}

void TBlobListDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  Refill();
}

// --- TUserBlobsObjectDialog ---

TUserBlobsObjectDialog::TUserBlobsObjectDialog(TComponent* owner) : TQXCustomDialog(owner) {
  GetCaptionContainer()->SetText("Текущий пользователь");
  GetIconContainer()->SetImageName("accessuser");
  StoreState = true;
  SetBounds(0, 0, 420, 360);
  BrowseButtons(*this);
  open_ = NewAction(this, "Открыть", "view", [this] {
    const int32_t id = RowIdentifier(list_->GetSelected());
    if (id == 0) return;
    ShowBlobInfo(id, open_);
    Fill();
  });
  list_ = NewList({{"№", 30}, {"Документ", 170}, {"Когда забран", 140}});
  menu_ = NewMenu(this, {open_});
  AttachMenu(this, list_, menu_);
  list_->DblClickAction = open_;
  list_->EnterAction = open_;
  StoredControls().push_back(list_);
  SetFocusedControl(list_);
}

void TUserBlobsObjectDialog::Fill() {
  TBlobStorePlugin& plugin = GetBlobStorePlugin();
  if (User != 0)
    GetCaptionContainer()->SetText("Объекты, модифицируемые пользователем: " + GetUsersPlugin().UserNameByID(User));
  const std::vector<int32_t> ids = plugin.CheckedOutBlobs(User);
  FillDocumentRows(list_, ids, [](TQXCustomTreeItem* row, const TBlobInfo& info) {
    SetCell(row, 1, info.Name);
    SetCell(row, 2, DateTimeToStr(info.CheckOutTime));
  });
}

void TUserBlobsObjectDialog::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  Fill();
}

// --- TUserList ---

TUserList::TUserList(TComponent* owner) : TQXCustomDialog(owner) {
  GetIconContainer()->SetImageName("view");
  StoreState = true;
  SetBounds(0, 0, 320, 360);
  list_ = NewList({{"№", 30}, {"Пользователь", 200}});
  StoredControls().push_back(list_);
  SetPicker(false);
}

void TUserList::SetPicker(bool picker) {
  picker_ = picker;
  if (picker) {
    GetCaptionContainer()->SetText("Выбор пользователя");
    SetButtons(kDialogOk | kDialogCancel);
    list_->DblClickAction = OkAction();
    list_->EnterAction = OkAction();
    SetFocusedControl(list_);
  } else {
    GetCaptionContainer()->SetText("Список пользователей");
    BrowseButtons(*this);
    list_->DblClickAction = nullptr;
    list_->EnterAction = nullptr;
  }
}

int32_t TUserList::SelectedUser() const { return RowIdentifier(list_->GetSelected()); }

void TUserList::Fill() {
  TDPUsers& users = GetUsersPlugin();
  list_->BeginUpdate();
  ClearRows(list_);
  int32_t number = 0;
  for (int32_t user : users.UserIDs()) {
    auto* row = new TIdentifiedRow(list_, ++number, user);
    SetCell(row, 1, users.UserNameByID(user));
  }
  list_->EndUpdate();
}

void TUserList::BeforeShow() {
  TQXCustomDialog::BeforeShow();
  Fill();
}

// --- running them ---

void ShowBlobInfo(int32_t blob_id, TQXCustomAction* action) {
  std::unique_ptr<TBlobInfoDialog> dialog = NewWindow<TBlobInfoDialog>();
  dialog->BlobID = blob_id;
  if (action == nullptr || action->Target() == nullptr) dialog->SetPosition(2);
  Run(*dialog, action);
}

bool SelectBlob(int32_t* blob_id, TQXCustomAction* action) {
  std::unique_ptr<TBlobListDialog> dialog = NewWindow<TBlobListDialog>();
  dialog->SetPicker(blob_id != nullptr);
  const int32_t result = Run(*dialog, action);
  if (blob_id == nullptr) return false;
  *blob_id = result == mrOk ? dialog->SelectedBlob() : 0;
  return *blob_id != 0;
}

void ShowUserBlobs(int32_t user) {
  std::unique_ptr<TUserBlobsObjectDialog> dialog = NewWindow<TUserBlobsObjectDialog>();
  dialog->User = user;
  Run(*dialog, nullptr);
}

int32_t SelectUser(bool picker, TQXCustomAction* action) {
  std::unique_ptr<TUserList> dialog = NewWindow<TUserList>();
  dialog->SetPicker(picker);
  const int32_t result = Run(*dialog, action);
  return result == mrOk ? dialog->SelectedUser() : 0;
}

}  // namespace qx
