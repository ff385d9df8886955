// The designer's standard commands on the selected scenario entities, in every designer that shows
// entities: edit the visual properties, bring to front, send to back, delete, edit the text and
// create a label. Each command first marks the change on the session with the selection's current
// entity (C below) and the command's caption.
//
//   "VisualProps"        kinds 1, 2, 3     the visual editor on C's visual, then every other selected one
//   "MoveToTop"          kinds 2, 3        C becomes its parent's last child, its panel in front
//   "MoveToBottom"       kinds 2, 3        C becomes the first child, its panel at the back
//   "DeleteAction" (Del) kinds 1, 2, 3, 4  the selected entities deleted, the last selected first
//   "EditTextAction"     kind 2            the in-place caption editor of C's panel
//   "CreateLabelAction"  kind 2            a label with C's caption above C, focused
//
// Delete goes on only while a selected entity's visual has the keyboard focus (or is windowless),
// so Del pressed in another control deletes nothing; with two or more components to go (the
// selected ones and their direct children) it asks first. The mapper offers the commands of the
// current entity's design kind, the text command only for decorations and the order commands only
// for image and scroll panels off the class constructor's desktop. Order and text commands on a
// visual that is no panel raise the invalid-cast error.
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

// The question before more than one component is deleted.
extern const char kDeleteQuestion[];

class TStdScenarioActionsPlugin : public TCoreClientPlugin {
  QX_CLASS(TStdScenarioActionsPlugin, TCoreClientPlugin)

public:
  explicit TStdScenarioActionsPlugin(TCustomApplication* application);
  ~TStdScenarioActionsPlugin() override;

  // The current plug-in; nil outside its life.
  static TStdScenarioActionsPlugin* Current();

  TDesignAction* VisualPropsAction() const { return visual_props_; }
  TDesignAction* MoveToTopAction() const { return move_to_top_; }
  TDesignAction* MoveToBottomAction() const { return move_to_bottom_; }
  TDesignAction* DeleteAction() const { return delete_; }
  TDesignAction* EditTextAction() const { return edit_text_; }
  TDesignAction* CreateLabelAction() const { return create_label_; }

  // The six actions join the session's, in the order of the table above.
  void SessionStarted() override;

  // --- the commands; each does nothing without a session or a current entity ---
  void EditVisualProps();
  void MoveCurrent(bool to_top);
  void DeleteSelected();
  void EditText();
  // The new label; nil when there was nothing to label.
  TDecorLabel* CreateLabel();

private:
  TClientSession* Session() const;
  // The session's current entity, marked as changed with the caption; nil when none.
  TScenarioEntity* MarkCurrent(const std::string& caption) const;

  TDesignAction* visual_props_;
  TDesignAction* move_to_top_;
  TDesignAction* move_to_bottom_;
  TDesignAction* delete_;
  TDesignAction* edit_text_;
  TDesignAction* create_label_;
};

class TStdActionsMapper : public TCustomActionMapper {
  QX_CLASS(TStdActionsMapper, TCustomActionMapper)

public:
  explicit TStdActionsMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The visuals of the selection's current entity and then of every selected entity in selection
// order, each visual once; entities without a visual add none.
std::vector<TObject*> SelectedVisuals(const TScenarioSelection& selection);

// The unit "DP_StdActions": the plug-in and the mapper.
void StdActionsInitialize();

}  // namespace qx
