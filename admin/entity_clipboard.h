// The designer's entity clipboard: the selected scenario entities (or one whole form) go to the
// system clipboard as object XML and come back under the selected entity, in the same scenario or
// in another one; plain text on the clipboard comes back as a new text label.
//
// The record on the clipboard (before it is written as object XML):
//   1     STR   the task UID of the running declaration at the time of the copy
//   2     BOOL  form mode: the record holds one whole form
//   3     node  one item per copied entity, 1-based:
//   3.i.1 INT   the entity's design kind (1 class constructor, 2 form designer, ...)
//   3.i.2 node  the entity tree (TClientSession::SaveEntityTree), in the clipboard form (data
//               sources by name, class and list flag) unless the record is a whole form
// Its model addresses travel in portable form; a paste into the scenario they came from (the same
// task UID) resolves them again, a paste elsewhere keeps them portable.
//
// A paste checks the record before it creates anything: a form goes only onto a form, a form
// record holds one item, and item 3 must be a list of entity records
// ("Ошибка в содержимом буфера обмена" otherwise). Items of another design kind than the target's
// are skipped. New entities keep their layout among themselves, their common top-left corner put
// on the selection's placing point.
//
// Main thread only, in design mode.
#pragma once

#include <string>
#include <vector>

#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TDecorLabel;

class TEntityClipboardPlugin : public TCoreClientPlugin {
  QX_CLASS(TEntityClipboardPlugin, TCoreClientPlugin)

public:
  explicit TEntityClipboardPlugin(TCustomApplication* application);

  TDesignAction* CopyAction() const { return copy_; }
  TDesignAction* PasteAction() const { return paste_; }

  // Both actions join the session's.
  void SessionStarted() override;

  // Nothing without a session or a selection. Copying a form with other entities raises
  // "Невозможно скопировать форму и выделенные другие компоненты одновременно" and leaves the
  // clipboard as it was.
  void CopyToClipboard();
  // Nothing without a session or a current entity. Object XML is pasted as a record, any other
  // text as a label.
  void PasteFromClipboard();

  // The record's object XML pasted under the target: the new entities in creation order (empty
  // after a whole form was reloaded in place, or when no item fits the target's design kind).
  std::vector<TScenarioEntity*> PasteRecord(TScenarioEntity* target, const std::string& text);
  // A label with the text at the placing point of a form-designer or class-constructor target;
  // nil for a target of another design kind.
  TDecorLabel* PasteText(TScenarioEntity* target, const std::string& text);

private:
  TClientSession* Session() const;

  TDesignAction* copy_;
  TDesignAction* paste_;
};

class TEntityClipboardMapper : public TCustomActionMapper {
  QX_CLASS(TEntityClipboardMapper, TCustomActionMapper)

public:
  explicit TEntityClipboardMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  // Design mode with a selection: "Copy", and "Paste" while the clipboard holds some text.
  void MapActions() override;
};

// The selected entities in selection order, less every repeat and every entity one of whose
// ancestors is selected too (it travels with that ancestor).
std::vector<TScenarioEntity*> CopyableSelection(const TScenarioSelection& selection);

// The unit "DP_EntityClipboard": the plug-in and the mapper.
void EntityClipboardInitialize();

}  // namespace qx
