/*
 * Edits the two messages of a notifier through two identical sub-pages. Loading copies both
 * messages into the controls and applying writes them back into the same notifier, so edits stay
 * in the controls until then. The chosen kind decides whether a sub-page's texts can be edited.
 */
#include "forms/fields/notifier_pages.h"

#include "controls/dialogs/layout_builder.h"

namespace qx {

namespace {

struct TKindItem {
  const char* Caption;
  const char* Image;
  uint8_t Kind;
};

// Kind travels as item data and rows are selected by it, not by position, so rows may be reordered
// freely: the second row carries 7.
const TKindItem kKindItems[] = {
    {"Нет сообщения", "", 0},
    {"Вопрос \"Oк/Отмена\" (диалог)", "res>help", 7},
    {"Вопрос \"Да/Нет\" (диалог)", "res>help", 8},
    {"Информация (всплыв. окно)", "res>info", 1},
    {"Информация (диалог)", "res>info", 4},
    {"Предупреждение (всплыв. окно)", "res>warning", 2},
    {"Предупреждение (диалог)", "res>warning", 5},
    {"Ошибка (всплыв. окно)", "res>error", 3},
    {"Ошибка (диалог)", "res>error", 6},
};

}  // namespace

// --- TSNMessagePropPanel ---

TSNMessagePropPanel::TSNMessagePropPanel(TComponent* owner) : TQXCustomPanel(owner) {
  SetFrameWidth(0);
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  kind_box_ = CreateComboBox("Тип сообщения", 1, [this](TObject*) { UpdateState(); });
  for (const TKindItem& item : kKindItems) kind_box_->AddItem(item.Caption, item.Image, item.Kind);
  caption_edit_ = CreateEdit("Заголовок", 1);
  text_edit_ = CreateEdit("Сообщение", 1);
  SetVertSizeMode(1);
  UpdateState();
}

void TSNMessagePropPanel::LoadMessage(const TSNMessage& message) {
  if (kind_box_->SelectByData(message.Kind) == nullptr) kind_box_->SetItemIndex(-1);
  caption_edit_->SetTextSilently(message.Caption);
  text_edit_->SetTextSilently(message.Text);
  // Matches the texts to the loaded kind without relying on the selection above to call the change
  // handler.
  UpdateState();
}

// Texts are stored even while disabled, so a message switched to kind 0 keeps its caption and
// text.
void TSNMessagePropPanel::StoreMessage(TSNMessage& message) const {
  message.Kind = kind_box_->SelectedItem() != nullptr ? static_cast<uint8_t>(kind_box_->GetSelectedData()) : 0;
  message.Caption = caption_edit_->Text()->Text();
  message.Text = text_edit_->Text()->Text();
}

void TSNMessagePropPanel::UpdateState() {
  const bool some_kind = kind_box_->SelectedItem() != nullptr && kind_box_->GetSelectedData() != 0;
  caption_edit_->SetEnabled(some_kind);
  text_edit_->SetEnabled(some_kind);
}

// --- TScenarioNotifierPropPanel ---

TScenarioNotifierPropPanel::TScenarioNotifierPropPanel(TComponent* owner) : TQXPropPanelCustom(owner) {
  Caption = "Настройка оповещения пользователя";
  ImageName = "bell";
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
  CreateGroupBox("Сообщение перед действием", 8 | 1);
  before_page_ = CreateInLayout<TSNMessagePropPanel>();
  PopLayout();
  CreateGroupBox("Сообщение после действия", 8 | 1);
  after_page_ = CreateInLayout<TSNMessagePropPanel>();
  PopLayout();
}

bool TScenarioNotifierPropPanel::LoadValues() {
  // A page without a notifier counts as loaded, so it does not make the host's load fail.
  if (Notifier == nullptr) return true;
  before_page_->LoadMessage(Notifier->Before);
  after_page_->LoadMessage(Notifier->After);
  return true;
}

bool TScenarioNotifierPropPanel::ApplyChanges() {
  if (Notifier == nullptr) return true;
  before_page_->StoreMessage(Notifier->Before);
  after_page_->StoreMessage(Notifier->After);
  return true;
}

}  // namespace qx
