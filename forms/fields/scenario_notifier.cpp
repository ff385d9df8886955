/*
 * Shows a message as a notification, a box or a question, and packs a pair of messages into a
 * record. NotifyBefore and NotifyAfter both go through ShowMessage, which puts the subject in and
 * picks the window by kind. SaveTo and LoadFrom mirror each other through SaveMessage and
 * LoadMessage, so a field number changed on one side must change on the other.
 */
#include "forms/fields/scenario_notifier.h"

#include "controls/dialogs/message_box.h"
#include "controls/dialogs/notification.h"
#include "foundation/cells/blob.h"
#include "foundation/text/string_tools.h"

namespace qx {

bool TScenarioNotifier::NotifyBefore() { return ShowMessage(Before, Subject, Target); }

void TScenarioNotifier::NotifyAfter() { ShowMessage(After, Subject, Target); }

bool TScenarioNotifier::ShowMessage(const TSNMessage& message, const std::string& subject, TComponent* target) {
  static const char* const kImages[] = {"res>info", "res>warning", "res>error"};
  // Kinds outside 1 to 8 count as consent, so the caller's action goes on.
  if (message.Kind == 0 || message.Kind > 8) return true;
  const std::string caption = ReplaceAllIgnoreCase(message.Caption, "#", subject);
  const std::string text = ReplaceAllIgnoreCase(message.Text, "#", subject);
  if (message.Kind <= 3) {
    ShowNotification(text, caption, kImages[message.Kind - 1]);
    return true;
  }
  if (message.Kind <= 6) {
    // The three images serve again: kind 5 gives index 1, "res>warning".
    ShowMessageBox(kImages[message.Kind - 4], caption, text, kDialogOk);
    return true;
  }
  return Confirm(caption, text, target);
}

void TScenarioNotifier::SaveMessage(const TSNMessage& message, TObjMaker& maker) {
  maker.PutInt(1, message.Kind);
  if (!message.Caption.empty()) maker.PutStr(2, message.Caption);
  if (!message.Text.empty()) maker.PutStr(3, message.Text);
}

void TScenarioNotifier::LoadMessage(TSNMessage& message, const TObjMaker& maker) {
  message.Kind = static_cast<uint8_t>(maker.GetInt(1));
  message.Caption = maker.GetStr(2);
  message.Text = maker.GetStr(3);
}

void TScenarioNotifier::LoadFrom(const PCell cell) {
  Before = {};
  After = {};
  if (cell == nullptr) return;
  ObjValidate(cell);
  TObjMaker maker(cell, false);
  {
    // The block ends this level before level 2 opens, so the two messages are read as siblings.
    TMakerLevel level(maker, 1);
    LoadMessage(Before, maker);
  }
  TMakerLevel level(maker, 2);
  LoadMessage(After, maker);
}

TCellHolder TScenarioNotifier::SaveTo() const {
  TObjMaker maker = TObjMaker::CreateNew();
  {
    TMakerLevel level(maker, 1);
    SaveMessage(Before, maker);
  }
  {
    TMakerLevel level(maker, 2);
    SaveMessage(After, maker);
  }
  return TCellHolder(maker.ExtractObj(true));
}

}  // namespace qx
