// The pair of messages a field or a button shows around an action: one before it, which may be a
// question that cancels the action, and one after it. A "#" in a caption or a text stands for the
// action's subject (the attribute being changed, the form being opened), which the owner sets
// before it asks.
//
// Message kinds: 0 nothing; 1, 2, 3 the notification window with the image "res>info",
// "res>warning", "res>error"; 4, 5, 6 a modal box with the same images and an Ok button; 7 and 8 a
// modal question ("res>help", Yes and No) next to the target control. Only a question answered
// other than Yes gives false; kinds above 8 show nothing.
//
// Stored form (a packed object record): field 1 the record of Before, field 2 that of After; in
// each, field 1 the kind (always written), field 2 the caption and field 3 the text (each only when
// not empty). A missing field reads as 0 or empty.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "platform/classes.h"

namespace qx {

struct TSNMessage {
  uint8_t Kind = 0;
  std::string Caption;
  std::string Text;

  bool IsEmpty() const { return Kind == 0 && Caption.empty() && Text.empty(); }
};

class TScenarioNotifier : public TObject {
public:
  // Replaces "#" in captions and texts.
  std::string Subject;
  TSNMessage Before;
  TSNMessage After;
  // Where question boxes open; nil: the default place. Not owned.
  TComponent* Target = nullptr;

  // Shows Before; false only when a question was not answered Yes.
  bool NotifyBefore();
  // Shows After; the answer is ignored.
  void NotifyAfter();
  bool IsEmpty() const { return Before.IsEmpty() && After.IsEmpty(); }
  // From a packed record (checked before it is read); nil reads both messages as empty.
  void LoadFrom(const PCell cell);
  // A new packed record with both messages.
  TCellHolder SaveTo() const;

  // The message shown as its kind says, with the subject in place of every "#".
  static bool ShowMessage(const TSNMessage& message, const std::string& subject, TComponent* target);
  static void SaveMessage(const TSNMessage& message, TObjMaker& maker);
  static void LoadMessage(TSNMessage& message, const TObjMaker& maker);
};

}  // namespace qx
