/*
 * Finds the scenario entity behind a clicked control, shows its details in a tree and lets its
 * actions be run by hand. The plug-in's action runs the help window modally; a click there leads
 * from the screen point to the deepest control, from its panel to the entity, and on to an
 * information dialog owned by that panel. The dialog reads the entity just before it shows, so the
 * entity and the viewer kind must be set by then. The listed actions come from the interface
 * registry, which ExecuteInfoInitialize fills.
 */
#include "admin/execute_info.h"

#include <algorithm>
#include <string>
#include <vector>

#include "controls/core/panel.h"
#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "controls/images/qx_image.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/fields/data_field.h"
#include "forms/fields/data_part.h"
#include "foundation/components/tree_stream.h"
#include "model/om/om_addresses.h"
#include "platform/font.h"
#include "platform/sysutils.h"
#include "platform/ui/canvas.h"
#include "platform/ui/messages.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

const char kInfoImage[] = "res>info";
const char kRunImage[] = "execution";

// A row of the information window; an action row carries its action.
class TInfoItem : public TQXTreeItem {
public:
  explicit TInfoItem(TObject* parent) { CreateIn(parent); }
  TQXCustomAction* Action = nullptr;
};

// Text of the second column; the first column is the item's own text container. The casts are
// unchecked, so pass only items made as TQXTreeItem, as the rows here are.
TQXTextContainer* ValueText(TQXCustomTreeItem* item) {
  return static_cast<TQXItemValue*>(static_cast<TQXTreeItem*>(item)->GetValue(1))->GetTextContainer();
}

std::string AddrText(const TCustomValue* addr) { return addr != nullptr ? addr->AsText() : std::string(); }

// A link may lack a source on one side, which gives an empty text; otherwise the caption and
// directory index are joined, as in "Orders #7".
std::string SourceNumber(const TCustomDataSource* source) {
  if (source == nullptr) return "";
  std::string caption;
  source->GetCaption(caption);
  return Format("%s #%d", {caption, source->DirectoryIndex()});
}

// False as well when there is no application, or when its session is not a client session.
bool IsDesignerApp() {
  TClientApplication* app = ClientApplication();
  auto* session = app != nullptr ? dynamic_cast<TClientSession*>(app->GetSession()) : nullptr;
  return session != nullptr && session->IsDesigner();
}

}  // namespace

// --- interfaces ---

bool TDataFieldIface::Supports(TCustomScenarioEntity* entity) {
  return dynamic_cast<TEditableDataFieldCustom*>(entity) != nullptr;
}

// A field without a part, or a part without an action list, counts as 0, which also keeps
// GetAction from walking a nil chain.
int32_t TDataFieldIface::ActionCount() {
  auto* field = dynamic_cast<TEditableDataFieldCustom*>(Entity());
  TCustomDataPart* part = field != nullptr ? field->DataPart() : nullptr;
  return part != nullptr && part->Actions() != nullptr ? part->Actions()->Count() : 0;
}

// The range check does double duty: an index can pass only when ActionCount is above 0, and that
// proves the field, its part and the list are all there, so the unguarded chain below is sound.
TQXCustomAction* TDataFieldIface::GetAction(int32_t index) {
  if (index < 0 || index >= ActionCount()) return nullptr;
  return static_cast<TEditableDataFieldCustom*>(Entity())->DataPart()->Actions()->GetAction(index);
}

// A local static is built on first use, so registration does not depend on the order in which
// units' globals are constructed.
std::vector<TEntityIfaceClass>& EntityIfaceClasses() {
  static std::vector<TEntityIfaceClass> classes;
  return classes;
}

std::vector<TQXCustomAction*> EntityActions(TCustomScenarioEntity* entity) {
  std::vector<TQXCustomAction*> actions;
  if (entity == nullptr) return actions;
  for (const TEntityIfaceClass& cls : EntityIfaceClasses()) {
    if (!cls.Supports(entity)) continue;
    // The interface object lives for one turn of the loop while the collected pointers go on to
    // the caller, so an interface must hand out actions that outlive it.
    std::unique_ptr<TEntityIface> iface = cls.Create(entity);
    for (int32_t i = 0; i < iface->ActionCount(); ++i) {
      TQXCustomAction* action = iface->GetAction(i);
      // The linear search keeps first-seen order: interfaces giving A, B and then B, C yield A, B,
      // C.
      if (action != nullptr && std::find(actions.begin(), actions.end(), action) == actions.end())
        actions.push_back(action);
    }
  }
  return actions;
}

// --- hit testing ---

TWinControl* FindControlAtPoint(TWinControl* root, TPoint screen_point) {
  if (root == nullptr || !root->Visible()) return nullptr;
  const TPoint client = root->ScreenToClient(screen_point);
  const TRect r = root->ClientRect();
  // Right and bottom edges are exclusive: a client rectangle of 0 to 100 takes 0 through 99, so a
  // point on the seam of two adjacent controls belongs to just one.
  if (client.X < r.Left || client.X >= r.Right || client.Y < r.Top || client.Y >= r.Bottom) return nullptr;
  // Only a control that already has a window can have a region; the test keeps hit testing from
  // asking for a handle that does not exist yet.
  if (root->HandleAllocated()) {
    // A window region is in window coordinates: from the control's top-left corner.
    const TPoint origin = root->Parent() != nullptr ? root->Parent()->ClientToScreen({root->Left(), root->Top()})
                                                    : root->ClientOrigin();
    // GetWindowRgn copies into an existing region, so an empty one is made for it to fill.
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    // ERROR_REGION is also the answer for a window without a region; such a control counts as its
    // full rectangle.
    const bool shaped = GetWindowRgn(root->Handle(), shape) != ERROR_REGION;
    // With the control's corner at screen (200, 100), a click at (215, 130) is tested as (15, 30).
    const bool inside = !shaped || PtInRegion(shape, screen_point.X - origin.X, screen_point.Y - origin.Y);
    // Freed before the result is looked at, so neither way out leaks the handle.
    DeleteObject(shape);
    if (!inside) return nullptr;
  }
  // Later children lie above earlier ones, hence the backward walk. A child that rejects the point
  // lets the next one below try, and root itself is the answer when none accepts.
  for (int32_t i = root->ControlCount() - 1; i >= 0; --i)
    if (auto* child = dynamic_cast<TWinControl*>(root->Controls(i)))
      if (TWinControl* found = FindControlAtPoint(child, screen_point)) return found;
  return root;
}

// --- TInfoDialog ---

TInfoDialog::TInfoDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Информация о сущности");
  GetIconContainer()->SetImageName(kInfoImage);
  StoreState = true;
  SetButtons(0);
  ToolBar()->SetVisible(false);
  // Walks the addresses of the three owners, so each field receives its own font; the styles below
  // then tell them apart.
  for (auto* font : {&name_font_, &value_font_, &group_font_}) {
    *font = std::make_unique<TFont>();
    (*font)->SetName("Tahoma");
  }
  value_font_->SetStyle({fsBold});
  group_font_->SetStyle({fsUnderline});
  // Created before the menu and the tree, which both take it: menu, double click and Enter share
  // this one action, and UpdateActions sets its state for all three.
  run_ = TQXAction::CreateWithShortCut(this, "Исполнить", kRunImage, scNone, [this](TObject*) { RunSelected(); });
  menu_ = new TQXPopupMenu(this);
  auto* item = new TQXMenuItem(menu_);
  item->SetAction(run_);
  menu_->Items()->Add(item);
  TQXTree* tree = Tree();
  tree->SetRowSelect(true);
  tree->AddColumn("", "", 160);
  tree->AddColumn("", "", 240);
  tree->SetColumnsVisible(false);
  tree->DblClickAction = run_;
  tree->EnterAction = run_;
  tree->OnSelectionChanged = [this](TObject*) { UpdateActions(); };
  tree->ClickSignal()->Connect(SignalMethod<&TInfoDialog::TreeClicked>(this));
  SetBounds(0, 0, 420, 360);
  // Needs both run_ and the tree; with no rows yet it leaves the action disabled.
  UpdateActions();
}

TInfoDialog::~TInfoDialog() {
  // Saved first, while the rows and fonts still exist.
  SaveStateOnce();
  // The rows' texts use the fonts, which go before the tree does.
  TQXTreeItemList* items = Tree()->Items();
  while (items->Count() > 0) delete items->GetItem(items->Count() - 1);
}

// A nil item, such as an empty selection, fails the cast and gives nil like a row without an
// action.
TQXCustomAction* TInfoDialog::ActionOf(TQXCustomTreeItem* item) {
  auto* row = dynamic_cast<TInfoItem*>(item);
  return row != nullptr ? row->Action : nullptr;
}

void TInfoDialog::UpdateActions() { run_->SetEnabled(ActionOf(Tree()->GetSelected()) != nullptr); }

void TInfoDialog::RunSelected() {
  TQXCustomAction* action = ActionOf(Tree()->GetSelected());
  if (action == nullptr) return;
  // Checked again although Fill filters the list for ordinary users, because an action can become
  // disabled or hidden while the window is open.
  if (!action->Enabled() || !action->Visible()) {
    // Forcing a blocked action is a designer's tool; nobody else gets as far as the question.
    if (!ForDesigner || !Confirm("Исполнить", "Действие заблокировано,исполнить насильно?")) return;
  }
  // The handler is called directly with the action as its sender, so the blocked state confirmed
  // above does not stop it here.
  if (action->OnExecute) action->OnExecute(action);
  NotifyInfo("Действие исполнено", "");
}

// Returns the first of the rows made, the one bearing the name, so that callers can hang an icon
// or child rows on it.
TQXCustomTreeItem* TInfoDialog::NameRow(TObject* parent, const std::string& name, const std::string& value) {
  // A row is one line high: a value of several lines (a field's hint names its kind, its source and
  // its receiver) shows its first line here and each further one in a row of its own below.
  // Lines end in CR, LF or both.
  std::vector<std::string> lines(1);
  // "a\r\nb" gives the lines "a" and "b", and "a\n\nb" gives "a", "" and "b". An empty value still
  // leaves one line, so the name is always shown.
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\r' && value[i] != '\n') {
      lines.back() += value[i];
      continue;
    }
    // Skips the LF of a CR LF pair, which would otherwise add an empty row.
    if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    lines.emplace_back();
  }
  TQXCustomTreeItem* first = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto* item = new TInfoItem(parent);
    item->GetTextContainer()->SetText(i == 0 ? name : std::string());
    item->GetTextContainer()->SetFont(name_font_.get());
    ValueText(item)->SetText(lines[i]);
    ValueText(item)->SetFont(value_font_.get());
    if (first == nullptr) first = item;
  }
  return first;
}

// The item made is a TInfoItem, and Fill casts it back to that type to attach an action; keep the
// two in step.
TQXCustomTreeItem* TInfoDialog::GroupRow(TObject* parent, const std::string& caption, const std::string& image) {
  auto* item = new TInfoItem(parent);
  item->GetTextContainer()->SetText(caption);
  item->GetTextContainer()->SetFont(group_font_.get());
  if (!image.empty()) item->GetImageContainer()->SetImageName(image);
  return item;
}

void TInfoDialog::DescribeLink(TObject* parent, TDSLink* link) {
  NameRow(parent, "Static", link->IsStatic() ? "true" : "false");
  NameRow(parent, "MasterDS", SourceNumber(link->Master()));
  NameRow(parent, "SlaveDS", SourceNumber(link->Slave()));
  NameRow(parent, "MasterRef", AddrText(link->MasterRefAddr()));
  NameRow(parent, "SlaveRef", AddrText(link->SlaveRefAddr()));
  NameRow(parent, "DynamicLevel", std::to_string(link->DynamicLevel()));
}

void TInfoDialog::DescribeSource(TObject* parent, TCustomDataSource* source) {
  NameRow(parent, "ID", Format("%d", {source->DirectoryIndex()}));
  NameRow(parent, "Name", "\"" + source->Name() + "\"");
  NameRow(parent, "ClassAddr", AddrText(source->ClassAddr()));
  auto links = [this, parent](const char* caption, TDSLinkList& list) {
    // An empty list gets no group row at all.
    if (list.Count() == 0) return;
    TQXCustomTreeItem* group = GroupRow(parent, caption, "");
    // Link rows are captioned from 0, matching the index in the list, while Fill captions owned
    // sources from 1.
    for (int i = 0; i < list.Count(); ++i) DescribeLink(GroupRow(group, std::to_string(i), ""), list.Link(i));
  };
  links("MasterLinks", source->MasterLinks());
  links("SlaveLinks", source->SlaveLinks());
  // The server half's state: what the server side holds is for designers only.
  auto* client = dynamic_cast<TClDataSource*>(source);
  // Leaves before DescribeState is called, so for a non-designer the state is not even requested.
  if (!ForDesigner || client == nullptr) return;
  std::unique_ptr<TStrTreeRead> state;
  // The state is an extra: when it cannot be had, the rows already added stay and the window still
  // opens.
  try {
    state = client->DescribeState();
  } catch (const std::exception&) {
    return;
  }
  if (state == nullptr) return;
  // Stack of parent rows with the caller's parent at the bottom. Item A, begin, item B, end, item
  // C puts B under A, and C beside A.
  std::vector<TObject*> levels{parent};
  TObject* last = nullptr;
  for (int code = state->Next(); code != TStrTreeRead::kEnd; code = state->Next()) {
    if (code == TStrTreeRead::kItem) {
      // An item without a value becomes a group caption; one with a value becomes a name and value
      // row.
      last = state->Value().empty() ? GroupRow(levels.back(), state->Name(), "")
                                    : NameRow(levels.back(), state->Name(), state->Value());
    } else if (code == TStrTreeRead::kBeginChildren && last != nullptr) {
      levels.push_back(last);
    } else if (code == TStrTreeRead::kEndChildren && levels.size() > 1) {
      levels.pop_back();
      last = nullptr;
    }
  }
}

// Rebuilds all rows from the entity; without one the tree is just emptied. Rows are deleted from
// the last one, which keeps the remaining indexes unchanged.
void TInfoDialog::Fill() {
  TQXTree* tree = Tree();
  tree->BeginUpdate();
  while (tree->Items()->Count() > 0) delete tree->Items()->GetItem(tree->Items()->Count() - 1);
  if (entity_ != nullptr) {
    TQXCustomTreeItem* cls = NameRow(tree, "Entity class", entity_->ClassName());
    auto* shown = dynamic_cast<TScenarioEntity*>(entity_);
    if (shown != nullptr) {
      // The icon from GetIcon wins, and Icon() is the fallback when there is none.
      TQXImage* image = shown->GetIcon() != nullptr ? shown->GetIcon() : shown->Icon();
      // The row gets a copy, so its image and the entity's have separate lifetimes.
      if (image != nullptr) static_cast<TQXTreeItem*>(cls)->GetImageContainer()->SetImage(image->Clone());
      std::string text;
      shown->GetKindCaption(text);
      NameRow(tree, "Label", text);
      shown->GetDesignHint(text);
      NameRow(tree, "Hint", text);
    }
    std::vector<TQXCustomAction*> actions = EntityActions(entity_);
    if (!ForDesigner)
      std::erase_if(actions, [](const TQXCustomAction* action) { return !action->Enabled() || !action->Visible(); });
    // Tested after the filter, so a user whose actions are all blocked sees no empty group.
    if (!actions.empty()) {
      TQXCustomTreeItem* group = GroupRow(tree, "Список действий", kRunImage);
      for (TQXCustomAction* action : actions) {
        auto* row = static_cast<TInfoItem*>(GroupRow(group, action->Caption(), action->ImageName()));
        // Replaces the underlined group font: these rows are entries, not headings.
        row->GetTextContainer()->SetFont(name_font_.get());
        row->Action = action;
      }
    }
    if (entity_->DataSource() != nullptr) DescribeSource(GroupRow(tree, "Data source", ""), entity_->DataSource());
    if (const TDSList* own = entity_->OwnDataSources(); own != nullptr && own->Count() > 0) {
      TQXCustomTreeItem* group = GroupRow(tree, "Owned DS", "");
      for (int i = 0; i < own->Count(); ++i) DescribeSource(GroupRow(group, std::to_string(i + 1), ""), own->GetSource(i));
    }
  }
  tree->FullExpand();
  tree->EndUpdate();
}

void TInfoDialog::BeforeShow() {
  TQXCustomListDialog::BeforeShow();
  // Comes after the inherited step and replaces every row, so the run action's state must be
  // worked out afresh afterwards.
  Fill();
  UpdateActions();
}

void TInfoDialog::TreeClicked(TObject*, intptr_t param) {
  // The signal passes the address of a click record as an integer.
  const auto* info = reinterpret_cast<const TClickInfo*>(param);
  if (info == nullptr || info->Button != mbRight) return;
  menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
}

// --- THelpWindow ---

THelpWindow::THelpWindow(TComponent* owner) : TQXSimpleForm(owner) {
  // One pixel: a window of no size is never shown by the window system, and only a shown window
  // holds the capture.
  SetBounds(0, 0, 1, 1);
}

void THelpWindow::ShowingChanged() {
  TQXSimpleForm::ShowingChanged();
  // This is called on hiding too; only the showing window may take the capture.
  if (!Showing()) return;
  SetCapture(Handle());
  SetCursor(crHelp);
}

void THelpWindow::FocusChanged() {
  TQXSimpleForm::FocusChanged();
  // Releasing sends WM_CAPTURECHANGED, which closes the window in WndProc. The owner test leaves
  // another window's capture alone.
  if (!Focused() && GetCapture() == Handle()) ReleaseCapture();
}

void THelpWindow::WndProc(TMessage& message) {
  // The common way out of help mode: whoever takes or releases the capture, the window closes
  // here.
  if (message.Msg == WM_CAPTURECHANGED) {
    Close();
    message.Result = 1;
    return;
  }
  TQXSimpleForm::WndProc(message);
}

void THelpWindow::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE) {
    key = 0;
    // With the capture held, releasing it closes the window through WndProc; without it no such
    // message would come, so Close is called directly.
    if (GetCapture() == Handle())
      ReleaseCapture();
    else
      Close();
    return;
  }
  TQXSimpleForm::KeyDown(key, shift);
}

void THelpWindow::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXSimpleForm::MouseDown(button, shift, x, y);
  // While captured, the mouse reports positions relative to this one-pixel window, often far
  // outside it, so they are turned into screen points first.
  ClickAt(ClientToScreen({x, y}));
}

void THelpWindow::ClickAt(TPoint screen_point) {
  TClientApplication* app = ClientApplication();
  TWinControl* root = app != nullptr && app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel())
                                                                       : MainWindow();
  auto* panel = dynamic_cast<TQXCustomPanel*>(FindControlAtPoint(root, screen_point));
  // The help window is itself a child of root and can be hit. Such a click, or one on something
  // other than a panel, is ignored without a message and help mode goes on.
  if (panel == nullptr || panel == this) return;
  // A click inside a panel's child host means the panel around it, so the entity is looked up by
  // that outer panel.
  if (auto* parent = dynamic_cast<TQXCustomPanel*>(panel->Parent()); parent != nullptr && parent->GetChildHost() == panel)
    panel = parent;
  TCustomScenarioEntity* entity = TCustomScenarioEntity::FindEntityByComponent(panel);
  if (entity == nullptr) {
    NotifyError("Сущность не определена", "");
    return;
  }
  TInfoDialog* dialog;
  {
    TLayoutScope scope;
    dialog = new TInfoDialog(panel);
  }
  // Guards the dialog until it is shown: an exception in the steps below destroys it. After
  // release() the owner panel is responsible for it.
  std::unique_ptr<TInfoDialog> held(dialog);
  dialog->SetParent(root);
  dialog->SetTarget(panel);
  dialog->SetEntity(entity);
  // Must precede Show, because BeforeShow fills the rows from the entity and this flag.
  dialog->ForDesigner = IsDesignerApp();
  dialog->Show();
  dialog->BringToFront();
  // Taking the focus makes the help window drop the capture, which ends help mode.
  dialog->FocusForm();
  held.release();
  opened_ = dialog;
}

// --- TExecuteInfoPlugin ---

TExecuteInfoPlugin::TExecuteInfoPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Информация исполнения");
  Description = "Информация о компоненте на этапе исполнения";
  ImageName = kInfoImage;
  action_ = TQXAction::CreateCategorized(this, "", "Информация исполнения", "Информация о компоненте на этапе исполнения",
                                         kInfoImage, [this](TObject*) { Execute(); });
  action_->SetShortCut(ShortCut(VK_F1, {ssCtrl}));
  if (TClientApplication* app = GetClientApp()) app->AddActions({action_});
}

void TExecuteInfoPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  // Only designers get the button; others reach the same action by its shortcut.
  if (session != nullptr && session->IsDesigner()) session->ToolbarEmulator()->AddAction(action_);
  action_->SetEnabled(true);
}

void TExecuteInfoPlugin::Execute() {
  std::unique_ptr<THelpWindow> window;
  {
    TLayoutScope scope;
    window = std::make_unique<THelpWindow>(nullptr);
  }
  TClientApplication* app = GetClientApp();
  window->SetParent(app != nullptr && app->GetMainPanel() != nullptr ? static_cast<TWinControl*>(app->GetMainPanel())
                                                                     : MainWindow());
  // Returns when help mode ends, and the window is destroyed right after; an opened dialog belongs
  // to its panel and stays.
  window->ShowModal();
}

void ExecuteInfoInitialize() {
  RegisterPluginClass<TExecuteInfoPlugin>();
  // Clearing first keeps a repeated start from listing TDataFieldIface twice. It also drops
  // earlier entries, so other interfaces have to register after this call.
  EntityIfaceClasses().clear();
  RegisterEntityIface<TDataFieldIface>("TDataFieldIface");
}

void ExecuteInfoFinalize() { EntityIfaceClasses().clear(); }

}  // namespace qx
