/*
 * Builds and runs two windows: a list of the source configuration's forms to be marked for copying
 * into the target, and a comparison of one form's two histories record by record.
 * FormSyncInitialize sets the hook that creates the list window and gives it both GUIDs and the
 * session before Show, because BeforeShow already reads the GUIDs through BuildList. A form row
 * carries its own TFSFormRec; the actions change its Copy flag and redraw it through ShowRow, and
 * Apply walks the same tree to gather the marked keys. The tree is the only store of the marks, so
 * rebuilding it resets them.
 */
#include "formdesigner/scenario/form_sync.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/layout_builder.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/scenario/res_conf.h"
#include "foundation/identifiers/guid_text.h"
#include "foundation/startup/long_job.h"
#include "metaedit/persist/entity_captions.h"
#include "metaedit/persist/form_conf_manager.h"
#include "model/forms/form_decls.h"
#include "model/om/om_addresses.h"
#include "model/om/om_entities.h"
#include "model/om/om_global.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/scope_close.h"
#include "platform/string_list.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

const char kBuildJobId[] = "CDC4BF6FA798406581FA23E6F655E8B7";
const char kSyncCopyJobId[] = "CD0A01968CDC480B949AAEF3ECCC0581";

// The picture of each state.
const char* StateImage(TFormHistoryRelation state) {
  // In these states A is the source and B the target, following the argument order of
  // CompareFormHistories in BuildList. The switch has no default; a value outside the listed ones
  // falls through to the return below it.
  switch (state) {
    case fhrNoHistory: return "question2";
    case fhrEqual: return "equal";
    case fhrNoForm: return "new";
    case fhrANewer: return "up2";
    case fhrBNewer: return "down2_red";
    case fhrDiffer: return "res>cancel";
  }
  return "";
}

// A form row of the tree. RowOf tells rows from class headings by this type, so a form must be
// added as TSyncFormItem and a heading must not. The record is held by value and dies with the
// item.
class TSyncFormItem : public TQXTreeItem {
public:
  TSyncFormItem(TObject* parent, const TFSFormRec& rec) : Rec(rec) { CreateIn(parent); }
  TFSFormRec Rec;
};

// The cast is unchecked: index has to name a column whose value really is a TQXItemValue.
TQXItemValue* Cell(TQXCustomTreeItem* item, int32_t index) {
  return static_cast<TQXItemValue*>(item->GetValue(index));
}

// Both desktop form types share one icon; any other type gets the plain form icon.
std::string FormIconOf(const TFormDecl& decl) {
  return decl.FormType == ftDesktop || decl.FormType == ftConstructDesktop ? "desktop" : "form";
}

// "%s %p %s": the time, the check value and the author; one blank without a record.
std::string HistoryText(const TFormHistoryRec* rec) {
  if (rec == nullptr) return " ";
  // The checksum is padded to eight hex digits, so 0x1A2B is shown as 00001A2B and the values are
  // equally wide from row to row.
  return DateTimeToStr(rec->Time) + " " + IntToHex(rec->Checksum, 8) + " " + rec->UserName;
}

}  // namespace

// --- TFormSyncDialog ---

TFormSyncDialog::TFormSyncDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Синхронизация конфигураций");
  GetIconContainer()->SetImageName("res>apply");
  StoreState = true;
  // Each command is built the same way: no shortcut, the caption repeated as the hint, and a
  // handler without parameters wrapped to fit the action's sender signature.
  const auto make = [this](const char* caption, const char* image, std::function<void()> handler) {
    TQXAction* action = TQXAction::CreateWithShortCut(this, caption, image, 0, [handler](TObject*) { handler(); });
    action->SetHint(caption);
    return action;
  };
  compare_ = make("Сравнить истории", "view", [this] { CompareHistories(); });
  copy_ = make("Скопировать", "right", [this] { ToggleCopy(); });
  copy_all_ = make("Скопировать все", "right::::scroll", [this] { MarkAllOfState(true); });
  cancel_all_ = make("Отменить все", "eraser::::scroll", [this] { MarkAllOfState(false); });
  show_ = make("Показать форму", "form::::view", [this] { ShowForm(); });
  // The order is fixed by Shown, which reads filters_[0] for equal, [1] for new, [2] for newer in
  // the source and [3] for newer in the target. The images are the ones StateImage gives those
  // states, so a button looks like the rows it governs.
  const char* filter_captions[4][2] = {{"Показывать совпадающие формы", "equal"},
                                       {"Показывать новые форм", "new"},
                                       {"Показывать обновленные форм", "up2"},
                                       {"Показывать более старые форм", "down2_red"}};
  for (int32_t i = 0; i < 4; ++i) {
    // The handler needs its own action, which does not exist yet while make runs. It therefore
    // captures the address of the array element and reads the pointer only when clicked.
    TQXAction** slot = &filters_[i];
    *slot = make(filter_captions[i][0], filter_captions[i][1], [this, slot] {
      (*slot)->SetChecked(!(*slot)->Checked());
      // The rebuild sets every mark to its default again: a new form unmarked by hand comes back
      // marked after a click on any filter.
      BuildList();
    });
    (*slot)->SetChecked(true);
  }
  TQXToolBar* bar = ToolBar();
  bar->AddAction(compare_);
  bar->AddSeparator();
  for (TQXAction* action : {copy_, copy_all_, cancel_all_}) bar->AddAction(action);
  bar->AddSeparator();
  for (TQXAction* action : filters_) bar->AddAction(action);
  menu_ = new TQXPopupMenu(this);
  // The null entry stands for the separator. Its cast is needed because a bare nullptr would keep
  // the braced list from having one element type.
  for (TQXAction* action : {show_, compare_, static_cast<TQXAction*>(nullptr), copy_, copy_all_, cancel_all_}) {
    auto* item = new TQXMenuItem(menu_);
    if (action == nullptr)
      item->SetCaption("-");
    else
      item->SetAction(action);
    menu_->Items()->Add(item);
  }
  TQXTree* tree = Tree();
  // ShowRow addresses these columns by number: 0 and 3 for the two sides, 1 for the state, 2 for
  // the copy mark. Moving a column means changing the numbers there too.
  tree->AddColumn("Источник", "", 150);
  tree->AddColumn("Конфликт", "", 40);
  tree->AddColumn("Действие", "", 40);
  tree->AddColumn("Получатель", "", 150);
  tree->SetColumnsVisible(true);
  tree->SetRowSelect(true);
  tree->SetStriped(true);
  // A double click flips the copy mark of the selected row, as the action does; it does not open
  // the form.
  tree->DblClickAction = copy_;
  tree->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  tree->ClickSignal()->Connect(SignalMethod<&TFormSyncDialog::TreeClicked>(this));
}

// The state is saved here because the object is still a complete TFormSyncDialog; once the base
// destructor runs, the derived part is gone.
TFormSyncDialog::~TFormSyncDialog() { SaveStateOnce(); }

// Null gives null, so callers pass GetSelected() without a check. The pointer leads into the item
// and must not be kept across BuildList, which deletes the items.
TFSFormRec* TFormSyncDialog::RowOf(TQXCustomTreeItem* item) {
  auto* row = dynamic_cast<TSyncFormItem*>(item);
  return row != nullptr ? &row->Rec : nullptr;
}

void TFormSyncDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  {
    // The inner block ends the job before focus is set and the actions are updated.
    TLongJob job(kBuildJobId, "Построение списка синхронизации", kJobIndeterminate, 0, 0);
    BuildList();
  }
  SetFocusedControl(Tree());
  UpdateActions();
}

// Only four states have a filter. A form without history or with differing histories falls to the
// default and is listed whatever the filters say.
bool TFormSyncDialog::Shown(TFormHistoryRelation state) const {
  switch (state) {
    case fhrEqual: return filters_[0]->Checked();
    case fhrNoForm: return filters_[1]->Checked();
    case fhrANewer: return filters_[2]->Checked();
    case fhrBNewer: return filters_[3]->Checked();
    default: return true;
  }
}

// Walks the classes that are not deleted and, in each, the form declarations of the source.
// Without a form manager or a global model the list is just emptied. Filtered forms get no item at
// all, which also keeps them out of MarkAllOfState and Apply: with the filter for new forms off,
// Apply copies no new form.
void TFormSyncDialog::BuildList() {
  TQXTree* tree = Tree();
  TUpdateScope update(tree);
  DeleteAllItems(tree);
  TFRConfManager* manager = FormConfManager();
  if (manager != nullptr && OMGlobal() != nullptr) {
    for (TOMType* type = nullptr; OMGlobal()->NextType(type);) {
      if (type->IsDeleted()) continue;
      const int32_t class_key = type->Decl->IDT;
      TStringList guids;
      // Only the source is asked for its entries, so a form that exists in the target alone never
      // gets a row.
      manager->ListEntries(fekDecl, class_key, SourceGUID, guids);
      TQXTreeItem* class_item = nullptr;
      for (int32_t i = 0; i < guids.Count(); ++i) {
        TGUID guid{};
        // An entry name that does not parse as a GUID is passed over, since no form key can be
        // made from it.
        if (!HexToGUID(guids.Get(i), guid)) continue;
        TFSFormRec rec;
        MakeFormResKey(class_key, guid, rec.Key);
        rec.State = CompareFormHistories(*manager, SourceGUID, TargetGUID, rec.Key);
        if (!Shown(rec.State)) continue;
        // Marked at first are the forms the target lacks and those newer in the source. Equal,
        // older, differing and history-less forms wait for a mark by hand.
        rec.Copy = rec.State == fhrNoForm || rec.State == fhrANewer;
        // The heading is made with the first form that passes the filter, so a class with nothing
        // to show leaves no empty branch.
        if (class_item == nullptr) class_item = new TQXTreeItem(tree, GetEntityCaption(type), "types\\classes");
        ShowRow(new TSyncFormItem(class_item, rec));
      }
    }
  }
  tree->FullExpand();
}

// Fills or refreshes one row from its record; BuildList calls it for new rows, the mark commands
// after changing Copy. The declarations are loaded anew on each call. A side whose declaration
// does not load keeps its cell as it was, which for a new form leaves the target column unfilled.
void TFormSyncDialog::ShowRow(TQXCustomTreeItem* item) {
  TFSFormRec* rec = RowOf(item);
  TFRConfManager* manager = FormConfManager();
  if (rec == nullptr || manager == nullptr) return;
  const struct {
    const std::string& conf;
    int32_t column;
  } sides[] = {{SourceGUID, 0}, {TargetGUID, 3}};
  for (const auto& side : sides)
    if (std::unique_ptr<TFormDecl> decl = LoadFormDecl(*manager, side.conf, rec->Key)) {
      Cell(item, side.column)->GetImageContainer(0)->SetImageName(FormIconOf(*decl));
      Cell(item, side.column)->GetTextContainer()->SetText(FormDeclCaption(rec->Key.ClassKey, *decl));
    }
  Cell(item, 1)->GetImageContainer(0)->SetImageName(StateImage(rec->State));
  Cell(item, 2)->GetImageContainer(0)->SetImageName(rec->Copy ? "right" : "");
  Tree()->Invalidate();
}

// Runs on every selection change and once from BeforeShow. On a class heading or with no selection
// the row commands are off; the filters are not touched.
void TFormSyncDialog::UpdateActions() {
  const bool row = RowOf(Tree()->GetSelected()) != nullptr;
  for (TQXAction* action : {compare_, copy_, copy_all_, cancel_all_, show_}) action->SetEnabled(row);
}

void TFormSyncDialog::ToggleCopy() {
  TQXCustomTreeItem* item = Tree()->GetSelected();
  TFSFormRec* rec = RowOf(item);
  if (rec == nullptr) return;
  // The state is not consulted: a form that is newer in the target can be marked too, and Apply
  // will then copy it.
  rec->Copy = !rec->Copy;
  ShowRow(item);
}

void TFormSyncDialog::MarkAllOfState(bool mark) {
  TFSFormRec* selected = RowOf(Tree()->GetSelected());
  if (selected == nullptr) return;
  // The state is taken before the walk and compared with each row. If the selected row is new, all
  // listed new forms change and the rest keep their marks.
  const TFormHistoryRelation state = selected->State;
  TQXTree* tree = Tree();
  // ShowRow invalidates the tree for each row, so the walk is bracketed as one update.
  tree->BeginUpdate();
  TQXTreeItemList* top = tree->Items();
  for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
    if (TFSFormRec* rec = RowOf(item); rec != nullptr && rec->State == state) {
      rec->Copy = mark;
      ShowRow(item);
    }
  tree->EndUpdate();
}

void TFormSyncDialog::ShowForm() {
  TFSFormRec* rec = RowOf(Tree()->GetSelected());
  // Without a session there is nowhere to open the form, and the command does nothing.
  if (rec == nullptr || Session == nullptr) return;
  OpenConfForm(*Session, *TOMFormAddr::CreateFor(rec->Key.ClassKey, rec->Key.FormGUID));
}

void TFormSyncDialog::CompareHistories() {
  TFSFormRec* rec = RowOf(Tree()->GetSelected());
  if (rec == nullptr) return;
  TFormSyncHistoryDialog* dialog = nullptr;
  {
    // The layout scope covers the construction only; it is closed before the properties are set
    // and the window is shown.
    TLayoutScope scope;
    dialog = new TFormSyncHistoryDialog(this);
  }
  // Until Show has returned, held deletes the dialog if a step throws. After the release the
  // dialog belongs to its owner, this window.
  std::unique_ptr<TFormSyncHistoryDialog> held(dialog);
  dialog->SourceGUID = SourceGUID;
  dialog->TargetGUID = TargetGUID;
  // The key is copied, so the history window does not depend on the row, which a rebuild of the
  // list deletes.
  dialog->Key = rec->Key;
  dialog->SetParent(Parent());
  dialog->SetTarget(compare_->Target());
  dialog->Show();
  held.release();
}

// The base class decides first, and its refusal stops the copy. The keys are gathered before
// copying starts because the job needs their total, and the copying then no longer touches the
// tree.
bool TFormSyncDialog::Apply() {
  if (!TQXCustomListDialog::Apply()) return false;
  TFRConfManager* manager = FormConfManager();
  if (manager == nullptr) return true;
  std::vector<TFormResKey> keys;
  TQXTreeItemList* top = Tree()->Items();
  for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
    if (TFSFormRec* rec = RowOf(item); rec != nullptr && rec->Copy) keys.push_back(rec->Key);
  TLongJob job(kSyncCopyJobId, "Копирование форм", kJobCounted, 0, static_cast<int32_t>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i) {
    CopyFormToConfiguration(*manager, SourceGUID, TargetGUID, keys[i], false);
    // Progress counts finished forms: after the first of five it reports 1, after the last 5.
    job.Progress(static_cast<int32_t>(i + 1), "");
  }
  return true;
}

void TFormSyncDialog::TreeClicked(TObject*, intptr_t param) {
  // The signal passes its data as an integer that holds a pointer to TClickInfo. Anything but a
  // right click is ignored here.
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
}

// --- TFormSyncHistoryDialog ---

TFormSyncHistoryDialog::TFormSyncHistoryDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Сравнение истории формы");
  GetIconContainer()->SetImageName("equal");
  SetWidth(500);
  SetButtons(0);
  ToolBar()->SetVisible(false);
  TQXTree* tree = Tree();
  tree->AddColumn("Источник", "", 200);
  tree->AddColumn("Состояние", "", 100);
  tree->AddColumn("Получатель", "", 200);
  tree->SetColumnsVisible(true);
  tree->SetStriped(true);
}

TFormSyncHistoryDialog::~TFormSyncHistoryDialog() = default;

void TFormSyncHistoryDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  FillList();
}

// Pairs the records purely by index. A history that is missing counts as empty, so its side stays
// blank in each row; with both missing the list is empty.
void TFormSyncHistoryDialog::FillList() {
  TQXTree* tree = Tree();
  TUpdateScope update(tree);
  DeleteAllItems(tree);
  TFRConfManager* manager = FormConfManager();
  std::unique_ptr<TFormHistory> source = manager != nullptr ? LoadFormHistory(*manager, SourceGUID, Key) : nullptr;
  std::unique_ptr<TFormHistory> target = manager != nullptr ? LoadFormHistory(*manager, TargetGUID, Key) : nullptr;
  const int32_t source_count = source != nullptr ? source->Count() : 0;
  const int32_t target_count = target != nullptr ? target->Count() : 0;
  // With three source records and one target record there are three rows: row 0 compares the two,
  // rows 1 and 2 have only a source side and show "up2".
  for (int32_t i = 0; i < std::max(source_count, target_count); ++i) {
    const TFormHistoryRec* a = i < source_count ? &source->Items[static_cast<size_t>(i)] : nullptr;
    const TFormHistoryRec* b = i < target_count ? &target->Items[static_cast<size_t>(i)] : nullptr;
    auto* row = new TQXTreeItem(tree, HistoryText(a), "");
    const char* state = a != nullptr && b != nullptr ? (SameHistoryRec(*a, *b) ? "equal" : "res>cancel")
                        : a != nullptr            ? "up2"
                                                  : "down2_red";
    Cell(row, 1)->GetImageContainer(0)->SetImageName(state);
    Cell(row, 2)->GetTextContainer()->SetText(HistoryText(b));
  }
}

void FormSyncInitialize() {
  // The hook captures nothing and takes all it needs from the editor passed in. The editor owns
  // the new dialog and lends it its session.
  TResConfDialog::OpenSync = [](TResConfDialog& editor, const std::string& source_guid, const std::string& target_guid) {
    TFormSyncDialog* dialog = nullptr;
    {
      TLayoutScope scope;
      dialog = new TFormSyncDialog(&editor);
    }
    std::unique_ptr<TFormSyncDialog> held(dialog);
    dialog->SourceGUID = source_guid;
    dialog->TargetGUID = target_guid;
    dialog->Session = editor.Session;
    dialog->SetParent(editor.Parent());
    dialog->SetTarget(editor.SyncAction()->Target());
    dialog->Show();
    held.release();
  };
}

}  // namespace qx
