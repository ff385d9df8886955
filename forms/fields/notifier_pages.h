// The designer's pages of a scenario notifier: one message (its kind, caption and text), and the
// notifier's two messages, before and after the action.
#pragma once

#include <cstdint>

#include "controls/dialogs/prop_dialogs.h"
#include "forms/fields/scenario_notifier.h"

namespace qx {

class TQXComboBox;
class TQXEdit;

// "Тип сообщения", "Заголовок", "Сообщение"; the two texts are enabled only while a kind other
// than none is chosen.
class TSNMessagePropPanel : public TQXCustomPanel {
  QX_CLASS(TSNMessagePropPanel, TQXCustomPanel)

public:
  explicit TSNMessagePropPanel(TComponent* owner);

  TQXComboBox* KindBox() const { return kind_box_; }
  TQXEdit* CaptionEdit() const { return caption_edit_; }
  TQXEdit* TextEdit() const { return text_edit_; }

  // Selects the item of the message's kind (none when no item has it) and fills both texts.
  void LoadMessage(const TSNMessage& message);
  // The chosen kind (0 without a choice) and both texts.
  void StoreMessage(TSNMessage& message) const;
  void UpdateState();

private:
  TQXComboBox* kind_box_ = nullptr;
  TQXEdit* caption_edit_ = nullptr;
  TQXEdit* text_edit_ = nullptr;
};

// "Настройка оповещения пользователя", image "bell".
class TScenarioNotifierPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TScenarioNotifierPropPanel, TQXPropPanelCustom)

public:
  explicit TScenarioNotifierPropPanel(TComponent* owner);

  // The edited notifier; not owned.
  TScenarioNotifier* Notifier = nullptr;
  TSNMessagePropPanel* BeforePage() const { return before_page_; }
  TSNMessagePropPanel* AfterPage() const { return after_page_; }

  // Nothing without a notifier.
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TSNMessagePropPanel* before_page_ = nullptr;
  TSNMessagePropPanel* after_page_ = nullptr;
};

}  // namespace qx
