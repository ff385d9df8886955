// Decorations: placed entities without data. TDecorEntity shows one image panel (text, image,
// frame, colours, font) whose text the designer edits in place (a double click, or Enter while the
// panel has the focus, opens the overlay caption editor in design mode; in run mode neither does
// anything, and the panel takes the focus only in design mode). TDecorLabel is a caption, TDecorPanel
// a sunken panel with the design grid that holds other entities, TDecorImage a picture.
//
// A text set through SetText counts as the user's: it is marked in the text container's modify
// flags, and SetDefaultText leaves such a text alone. CreateLabelFor puts a label beside an entity
// and makes it follow the entity when that moves; the editable fields get their caption labels
// through it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/client/client_session.h"
#include "runtime/client/placed_entity.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TQXImagePanel;

class TDecorEntity : public TScenarioEntity {
  QX_CLASS(TDecorEntity, TScenarioEntity)

public:
  explicit TDecorEntity(TComponent* owner) : TScenarioEntity(owner) {}
  ~TDecorEntity() override;

  // The visual; nil outside CreateVisual .. DestroyVisual.
  TQXImagePanel* Panel() const { return panel_; }
  // The text, marked as the user's.
  void SetText(const std::string& text);
  // The text unless the present one is marked as the user's.
  void SetDefaultText(const std::string& text);

  // A hidden image panel (options 3, 5 and 7) in the parent's container.
  void CreateVisual() override;
  void DestroyVisual() override;
  // While active: focusable in design mode only.
  void ModeChanged() override;

private:
  // The caption editor in design mode; whether it started.
  bool StartEditing();

  TQXImagePanel* panel_ = nullptr;
};

// A new label is 100 by 20 without a frame.
class TDecorLabel : public TDecorEntity {
  QX_CLASS(TDecorLabel, TDecorEntity)

public:
  explicit TDecorLabel(TComponent* owner) : TDecorEntity(owner) {}
  void CreateVisual() override;
};

// The design dot grid; a new panel gets the sunken frame. It holds what its parent may hold.
class TDecorPanel : public TDecorEntity {
  QX_CLASS(TDecorPanel, TDecorEntity)

public:
  explicit TDecorPanel(TComponent* owner) : TDecorEntity(owner) {}
  void CreateVisual() override;
  int GetContainerKind() const override;
};

class TDecorImage : public TDecorEntity {
  QX_CLASS(TDecorImage, TDecorEntity)

public:
  explicit TDecorImage(TComponent* owner) : TDecorEntity(owner) {}
};

// Sides of CreateLabelFor.
constexpr int32_t kLabelLeft = 0;
constexpr int32_t kLabelAbove = 1;
constexpr int32_t kLabelRight = 2;
constexpr int32_t kLabelBelow = 3;

// A new label with the text (as a default) beside the entity, owned by the entity's owner, a child
// of its parent, following it. Left and right: centred vertically one grid step away; above: 20
// high, its bottom on the entity's top; below: centred under it. Another side keeps the label
// where it was made.
TDecorLabel* CreateLabelFor(TScenarioEntity* entity, const std::string& text, int32_t side);
// A caption that sits on its field's picture: transparent, white with a shadow (the look stored).
void StyleLabelOnPicture(TDecorLabel* label);

// The designer's action that puts a new panel into the selected entity.
class TDecorEntityPlugin : public TCoreClientPlugin {
  QX_CLASS(TDecorEntityPlugin, TCoreClientPlugin)

public:
  explicit TDecorEntityPlugin(TCustomApplication* application);
  ~TDecorEntityPlugin() override;

  TDesignAction* CreatePanelAction() const { return create_panel_action_; }
  // The current plug-in; nil outside its life.
  static TDecorEntityPlugin* Current();

  void SessionStarted() override;
  // A new decoration of the class in the selection's current entity at the selection's click
  // point, shown and focused; nil without a current entity. A failure frees it and passes on.
  TDecorEntity* CreateDecoration(TClass decoration_class);

private:
  TDesignAction* create_panel_action_ = nullptr;
};

// The unit "DP_Decorations": the three entity classes, the plug-in and the fields' caption labels.
void DecorationsInitialize();
void DecorationsFinalize();

}  // namespace qx
