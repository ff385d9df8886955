// The model analysis window: the designer's action "Анализ модели" (Ctrl+Alt+W) opens
// TOMAnalyzeDialog, which runs the analysis, shows the signs grouped by kind caption (one group
// per kind, in the order its first sign was found, with the image of the kind's level), the text
// of the selected sign and one button per fix action. A fix that succeeds posts the refresh (the
// analysis again and the tree rebuilt); a failed one posts nothing and its error passes on.
//
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin/tools/model_analysis.h"
#include "controls/dialogs/dialogs.h"
#include "runtime/core/plugins.h"

namespace qx {

class TQXAction;
class TQXButton;
class TQXCustomTreeItem;
class TQXLayout;
class TQXMemo;
class TQXTree;

// "res>info", "res>help", "res>warning"; any other level "list".
std::string SignLevelImage(const std::string& level);

class TOMAnalyzeDialog : public TQXCustomDialog {
  QX_CLASS(TOMAnalyzeDialog, TQXCustomDialog)

public:
  explicit TOMAnalyzeDialog(TComponent* owner);
  // Revokes a refresh still posted.
  ~TOMAnalyzeDialog() override;

  TQXTree* Tree() const { return tree_; }
  TQXMemo* Description() const { return description_; }
  const std::vector<TQXButton*>& FixButtons() const { return fix_buttons_; }
  TOmAnalyser& Analyser() { return *analyser_; }
  // The sign the item keeps; nil for a group.
  static TOMSign* SignOf(TQXCustomTreeItem* item);

  // The analysis run and the tree rebuilt.
  void Refresh();
  void BeforeShow() override;
  // The text and the buttons of the selected item.
  void SelectionChanged();
  // The selected sign's fix, then the refresh posted.
  void RunFix(int32_t action_id);

private:
  std::unique_ptr<TOmAnalyser> analyser_;
  TQXTree* tree_ = nullptr;
  TQXMemo* description_ = nullptr;
  TQXLayout* buttons_layout_ = nullptr;
  std::vector<TQXButton*> fix_buttons_;
};

class TOMAnalizePlugin : public TCoreCustomPlugin {
  QX_CLASS(TOMAnalizePlugin, TCoreCustomPlugin)

public:
  explicit TOMAnalizePlugin(TCustomApplication* application);

  // Client half: on the tool bar and enabled for the designer's session, disabled for anyone else.
  void SessionStarted() override;
  TQXAction* Action() const { return action_; }
  // The window on the main panel, run modally, freed.
  void Execute();

private:
  TQXAction* action_ = nullptr;  // owned component
};

// Registers the plug-in class (PluginClasses must exist).
void OMAnalizePluginInitialize();

}  // namespace qx
