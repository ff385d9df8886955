#include "admin/tools/transact_list.h"

#include <memory>

#include "admin/tools/plugin_support.h"
#include "admin/tools/transact_browser.h"
#include "controls/core/actions.h"
#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/edit.h"
#include "controls/widgets/popup_menu.h"
#include "controls/widgets/small_widgets.h"
#include "controls/widgets/tool_bar.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/cells/errors.h"
#include "foundation/components/obj_maker.h"
#include "foundation/startup/long_job.h"
#include "foundation/text/text_masks.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/regexpr.h"
#include "platform/scope_close.h"
#include "platform/sysutils.h"
#include "platform/ui/file_dialogs.h"
#include "runtime/client/client_app.h"

namespace qx {

const char* const kBadRegExpr = "Не правильно задано регулярное выражение";

namespace {

constexpr const char* kFillJobId = "13ECE6A238F2462A863AD5FDFE9D6790";
constexpr int32_t kDefaultSpan = 500;

// "+N": the digits after the plus sign; -1 for any other text.
int32_t PlusCount(const std::string& text) {
  if (text.size() < 2 || text[0] != '+') return -1;
  for (size_t i = 1; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return -1;
  return StrToInt(std::string_view(text).substr(1));
}

void SetCell(TQXCustomTreeItem* item, int32_t column, const std::string& text) {
  static_cast<TQXItemValue*>(static_cast<TQXTreeItem*>(item)->GetValue(column))->GetTextContainer()->SetText(text);
}

TQXAction* NewAction(TComponent* owner, const std::string& caption, const std::string& image, std::function<void()> handler) {
  return TQXAction::CreateCategorized(owner, "", caption, caption, image,
                                      [handler = std::move(handler)](TObject*) { handler(); });
}

// Opens the menu on right clicks in the tree; owned by the window.
class TListMenu : public TComponent {
public:
  TListMenu(TComponent* owner, TQXTree* tree, TQXPopupMenu* menu) : TComponent(owner), menu_(menu) {
    tree->ClickSignal()->Connect(SignalMethod<&TListMenu::Clicked>(this));
  }
  void Clicked(TObject*, intptr_t param) {
    const auto* info = reinterpret_cast<const TClickInfo*>(param);
    if (info != nullptr && info->Button == mbRight) menu_->Popup(info->ScreenPoint.X, info->ScreenPoint.Y);
  }

private:
  TQXPopupMenu* menu_;
};

// A labelled number field on the tool bar.
TQXEdit* ToolBarEdit(TQXToolBar* bar, const std::string& caption, bool read_only) {
  TQXImagePanel* label = CreateLabel(caption, "", TTextStyle::FromBits(kLabelStyleLeft));
  bar->AddControl(label);
  TQXEdit* edit = CreateEdit("", 4);
  edit->Constraints()->SetMinWidth(60);
  edit->SetBounds(0, 0, 60, 22);
  if (read_only) edit->SetEnabled(false);
  bar->AddControl(edit);
  return edit;
}

std::string EditText(TQXEdit* edit) { return edit->Text()->Text(); }

}  // namespace

TTransactRange InitialTransactRange(int32_t last) {
  return {last >= kDefaultSpan + 1 ? last - kDefaultSpan : 1, last};
}

TTransactRange TransactListRange(const std::string& from_text, const std::string& to_text, int32_t last) {
  TTransactRange range;
  range.From = StrToInt(from_text);
  const int32_t plus = PlusCount(to_text);
  range.To = plus >= 0 ? range.From + plus : StrToInt(to_text);
  if (last < 0 || range.To >= last) range.To = last;
  if (range.From > range.To) range.From = range.To;
  return range;
}

std::string TransactFilterExpression(const std::string& text, bool regular) {
  if (text.empty()) return {};
  if (regular) return text;
  std::string expression;
  MaskToRegExpr(text, expression);
  return expression;
}

void CheckTransactFilter(const std::string& text, bool regular) {
  if (!regular || text.empty()) return;
  try {
    TRegExpr check(text);
  } catch (const ERegExpr&) {
    RaiseError(kBadRegExpr);
  }
}

std::vector<TTransactRow> CollectTransactRows(TTransactBrowserPlugin& plugin, const TTransactRange& range,
                                              const std::string& expression,
                                              const std::function<bool(int32_t position)>& progress) {
  std::vector<TTransactRow> rows;
  std::unique_ptr<TRegExpr> filter;
  if (!expression.empty()) {
    try {
      filter = std::make_unique<TRegExpr>(expression);
    } catch (const ERegExpr&) {
      RaiseError(kBadRegExpr);
    }
  }
  for (int32_t n = range.From; n <= range.To; ++n) {
    if (progress && !progress(n - range.From)) break;
    const PObj text = plugin.GetTransactionText(n, true);
    if (text == nullptr) continue;
    TObjMaker record(text, false);
    const int32_t lines = record.Count(0);
    for (int32_t i = 1; i <= lines; ++i) {
      TMakerLevel line(record, i);
      TTransactRow row{std::to_string(n), DateTimeToStr(record.GetFloat(1)), record.GetStr(2), record.GetStr(3)};
      if (filter == nullptr || filter->Exec(row.Number) || filter->Exec(row.Time) || filter->Exec(row.User) ||
          filter->Exec(row.Text))
        rows.push_back(std::move(row));
    }
  }
  return rows;
}

void SaveTransactRows(const std::string& path, const std::vector<TTransactRow>& rows) {
  std::string bytes;
  for (const TTransactRow& row : rows) bytes += row.Number + "\t" + row.Time + "\t" + row.User + "\t" + row.Text + "\r\n";
  WriteFileAtomic(path, bytes);
}

// --- TTransactListDialog ---

TTransactListDialog::TTransactListDialog(TComponent* owner) : TQXCustomListDialog(owner) {
  GetCaptionContainer()->SetText("Список транзакций");
  GetIconContainer()->SetImageName("scroll:special_field");
  StoreState = true;
  SetButtons(0);
  SetBounds(0, 0, 760, 480);
  TQXToolBar* bar = ToolBar();
  from_ = ToolBarEdit(bar, "C", false);
  to_ = ToolBarEdit(bar, "По", false);
  total_ = ToolBarEdit(bar, "Всего", true);
  bar->AddSeparator();
  TQXAction* refresh = NewAction(this, "Обновить список", "apply", [this] { FillList(); });
  bar->AddAction(refresh);
  bar->AddAction(NewAction(this, "Фильтр", "filter", [this] { EditFilter(); }));
  bar->AddSeparator();
  bar->AddAction(NewAction(this, "Сохранить в файл", "filesave", [this] { SaveToFile(); }));
  TQXTree* list = Tree();
  list->SetListStyle();
  list->SetStriped(true);
  list->SetRowSelect(true);
  for (const auto& [caption, width] : {std::pair<const char*, int32_t>{"№", 50}, {"Время", 50}, {"Пользователь", 50}, {"Описание", 500}})
    list->AddColumn(caption, "", width);
  list->SetColumnsVisible(true);
  auto* menu = new TQXPopupMenu(this);
  auto* item = new TQXMenuItem(menu);
  item->SetAction(refresh);
  menu->Items()->Add(item);
  new TListMenu(this, list, menu);
  OnCloseQuery = [this](TObject*, bool& allow) {
    allow = true;
    if (TClientApplication* app = ClientApplication(); app != nullptr && !Modal()) app->DeferFree(this);
  };
}

void TTransactListDialog::Prepare() {
  const int32_t last = TTransactBrowserPlugin::Instance()->LastTransactionNumber();
  total_->SetTextSilently(std::to_string(last));
  if (!range_set_) {
    const TTransactRange range = InitialTransactRange(last);
    from_->SetTextSilently(std::to_string(range.From));
    to_->SetTextSilently(std::to_string(range.To));
    range_set_ = true;
  }
  FillList();
}

void TTransactListDialog::FillList() {
  TTransactBrowserPlugin& plugin = *TTransactBrowserPlugin::Instance();
  TTransactRange range = TransactListRange(EditText(from_), EditText(to_), plugin.LastTransactionNumber());
  const std::string expression = TransactFilterExpression(FilterText, FilterIsRegular);
  TLongJob job(kFillJobId, "Обновление списка транзакций", kJobCounted, kJobCanCancel,
               range.To - range.From + 1);
  TQXTree* list = Tree();
  TUpdateScope update(list);
  list->ClearSelection();
  while (list->Items()->Count() > 0) delete list->Items()->GetItem(list->Items()->Count() - 1);
  rows_ = CollectTransactRows(plugin, range, expression, [&job](int32_t position) {
    job.Progress(position, {});
    if (CancelAt && CancelAt(position)) job.Cancelled = true;
    return !job.Cancelled.load();
  });
  for (const TTransactRow& row : rows_) {
    auto* item = new TQXTreeItem(list, row.Number, "");
    SetCell(item, 1, row.Time);
    SetCell(item, 2, row.User);
    SetCell(item, 3, row.Text);
  }
}

void TTransactListDialog::EditFilter() {
  std::string text = FilterText;
  bool regular = FilterIsRegular;
  if (ChooseFilter) {
    if (!ChooseFilter(text, regular)) return;
    CheckTransactFilter(text, regular);
  } else {
    std::unique_ptr<TTBFilterDialog> dialog;
    {
      TLayoutScope scope;
      dialog = std::make_unique<TTBFilterDialog>(nullptr);
    }
    dialog->SetParent(Parent());
    dialog->TextEdit()->SetTextSilently(text);
    dialog->RegularBox()->SetChecked(regular);
    if (dialog->ShowModal() != 1) return;
    text = dialog->TextEdit()->Text()->Text();
    regular = dialog->RegularBox()->Checked();
  }
  FilterText = text;
  FilterIsRegular = regular;
  FillList();
}

void TTransactListDialog::SaveToFile(const std::string& path) {
  std::string file = path;
  if (file.empty()) {
    TSaveDialog dialog;
    dialog.Title = "Сохранение списка транзакций в файл";
    dialog.Filter = "Текстовый файл (*.txt)|*.txt|Все файлы (*.*)|*.*";
    if (!dialog.Execute()) return;
    file = dialog.FileName;
  }
  SaveTransactRows(file, rows_);
}

// --- TTBFilterDialog ---

TTBFilterDialog::TTBFilterDialog(TComponent* owner) : TQXPropDialog(owner) {
  GetCaptionContainer()->SetText("Настройка фильтра");
  GetIconContainer()->SetImageName("filter");
  SetBounds(0, 0, 360, 160);
  SetButtons(kDialogOk | kDialogCancel);
  text_ = CreateEdit("Фильтр", 0);
  regular_ = CreateCheckBox("Фильтр - регулярное выражение", nullptr);
  SetFocusedControl(text_);
}

bool TTBFilterDialog::Apply() {
  CheckTransactFilter(text_->Text()->Text(), regular_->Checked());
  return true;
}

TTransactListDialog* OpenTransactList(TTransactBrowserPlugin& plugin) {
  TTransactListDialog* dialog = nullptr;
  {
    TLayoutScope scope;
    dialog = new TTransactListDialog(&plugin);
  }
  dialog->SetParent(ToolWindowParent());
  dialog->Prepare();
  dialog->Show();
  return dialog;
}

}  // namespace qx
