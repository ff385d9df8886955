/*
 * Builds placed entities that carry an image panel instead of data, and gives the designer the
 * means to create them. The base class makes the panel hidden; the derived kinds then add their
 * options and, for new entities, default looks. CreateLabelFor and CreateDecoration follow one
 * order: create, set parent and session, activate, which must yield the panel, then place and
 * show, with a holder owning the entity until the end. Field code reaches the labels through hooks
 * that DecorationsInitialize installs and DecorationsFinalize empties.
 */
#include "forms/design/decorations.h"

#include <algorithm>

#include "controls/core/image_panel.h"
#include "controls/core/text_container.h"
#include "forms/core/entity_placer.h"
#include "forms/fields/data_field.h"
#include "platform/ui/graphics.h"
#include "runtime/core/class_registries.h"

namespace qx {

namespace {

// Set by the plug-in's constructor and cleared by its destructor; not owned.
TDecorEntityPlugin* g_decor_plugin = nullptr;
// Design kind 2 (the form designer).
constexpr uint8_t kFormDesignerKinds = 1u << 2;
// The caption editor over the panel.
constexpr uint8_t kOverlayEdit = 2;
constexpr int32_t kLabelWidth = 100;
constexpr int32_t kLabelHeight = 20;

// An inverted rectangle counts as empty: Left 50 and Right 30 give 0, not -20.
int32_t Width(const TRect& r) { return std::max(0, r.Right - r.Left); }
int32_t Height(const TRect& r) { return std::max(0, r.Bottom - r.Top); }

}  // namespace

// --- TDecorEntity ---

TDecorEntity::~TDecorEntity() { Destroying(); }

void TDecorEntity::CreateVisual() {
  TScenarioEntity::CreateVisual();
  panel_ = new TQXImagePanel(this);
  panel_->TQXCustomPanel::SetVisible(false);
  panel_->SetOption(poSizeEditor, true);
  panel_->SetOption(poDesignSelect, true);
  panel_->SetOption(poFullRepaint, true);
  panel_->SetParent(GetParentContainer());
  panel_->Properties()->OnDblClick = [this](TObject*, const TClickInfo&) { StartEditing(); };
  panel_->Properties()->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) {
    // The key is swallowed only when the editor really opened; otherwise Enter goes on unchanged.
    if (key == VK_RETURN && StartEditing()) key = 0;
  };
  SetVisual(panel_);
}

// The member is cleared first, so Panel() is already nil while the base class tears down; the
// local copy keeps the panel for the delete.
void TDecorEntity::DestroyVisual() {
  TQXImagePanel* panel = panel_;
  panel_ = nullptr;
  TScenarioEntity::DestroyVisual();
  delete panel;
}

void TDecorEntity::ModeChanged() {
  TScenarioEntity::ModeChanged();
  if ((State() & StActive) != 0 && panel_ != nullptr) panel_->SetOption(poFocusable, !InRunMode());
}

bool TDecorEntity::StartEditing() {
  return panel_ != nullptr && !InRunMode() && panel_->StartTextEdit(kOverlayEdit);
}

// Adds its bit to the modify flags and keeps those already set. Before CreateVisual there is no
// container, and the text is dropped.
void TDecorEntity::SetText(const std::string& text) {
  if (panel_ == nullptr) return;
  TQXTextContainer* container = panel_->Text();
  container->SetText(text);
  container->SetModifyFlags(static_cast<uint8_t>(container->ModifyFlags() | kTextModifyText));
}

// Leaves the mark unset, so a later default can still replace this one.
void TDecorEntity::SetDefaultText(const std::string& text) {
  if (panel_ == nullptr || (panel_->Text()->ModifyFlags() & kTextModifyText) != 0) return;
  panel_->Text()->SetText(text);
}

// --- the three kinds ---

void TDecorLabel::CreateVisual() {
  TDecorEntity::CreateVisual();
  if (IsLoading()) return;
  Panel()->SetBounds(Panel()->Left(), Panel()->Top(), kLabelWidth, kLabelHeight);
  Panel()->SetFrameWidth(0);
}

void TDecorPanel::CreateVisual() {
  TDecorEntity::CreateVisual();
  Panel()->SetOption(poDesignGrid, true);
  if (!IsLoading()) Panel()->SetFrame(fsSunken);
}

// Panels nested in panels pass the question up until another kind of entity answers; without a
// parent the kind is 0.
int TDecorPanel::GetContainerKind() const { return Parent() != nullptr ? Parent()->GetContainerKind() : 0; }

// --- labels beside entities ---

TDecorLabel* CreateLabelFor(TScenarioEntity* entity, const std::string& text, int32_t side) {
  auto* label = static_cast<TDecorLabel*>(TCustomScenarioEntity::CreateEntity(TDecorLabel::StaticClass(), entity->Owner()));
  // Frees the label should a later step throw; release() at the end gives it up to the caller.
  TEntityHolder held(label);
  label->SetParent(entity->Parent());
  label->SetSession(entity->GetSession());
  label->Activate();
  label->SetDefaultText(text);
  // Must follow the text and precede the measuring below, since w and h are taken from the fitted
  // bounds.
  label->Panel()->FitToMinSize();
  // An entity without a control counts as an empty rectangle at 0,0.
  const TRect r0 = entity->Control() != nullptr ? entity->Control()->GetBoundsRect() : TRect{};
  const TRect r = label->Control()->GetBoundsRect();
  const int32_t w = r.Right - r.Left;
  int32_t h = r.Bottom - r.Top;
  const int32_t g = kDesignGridStep;
  int32_t left = r.Left;
  int32_t top = r.Top;
  switch (side) {
    case kLabelLeft:
      left = r0.Left - g - w;
      // A field 24 high at top 50 puts a label 20 high at 50 + (24 - 20) / 2 = 52; a label taller
      // than the field starts above it.
      top = r0.Top + (Height(r0) - h) / 2;
      break;
    case kLabelAbove:
      // Replaces the fitted height, so the label's bottom meets the field's top exactly.
      h = kLabelHeight;
      left = r0.Left;
      top = r0.Top - kLabelHeight;
      break;
    case kLabelRight:
      left = r0.Right + g;
      top = r0.Top + (Height(r0) - h) / 2;
      break;
    case kLabelBelow:
      // A label wider than the entity sticks out on both sides: widths 100 and 140 give an offset
      // of -20.
      left = r0.Left + (Width(r0) - w) / 2;
      top = r0.Bottom;
      break;
    default:
      break;
  }
  label->Control()->SetBoundsRect({left, top, left + w, top + h});
  label->Link().LinkTo(entity);
  label->ShowVisual();
  held.release();
  return label;
}

// --- TDecorEntityPlugin ---

TDecorEntityPlugin::TDecorEntityPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  create_panel_action_ = TDesignAction::CreateAction(
      this, 0, [this](TObject*) { CreateDecoration(TDecorPanel::StaticClass()); }, "panel", "Создать панель",
      "Создать панель 1", "CreatePanelAction", kFormDesignerKinds);
  g_decor_plugin = this;
}

TDecorEntityPlugin::~TDecorEntityPlugin() {
  Destroying();
  // A plug-in created later may have taken the pointer over; then it stays.
  if (g_decor_plugin == this) g_decor_plugin = nullptr;
}

TDecorEntityPlugin* TDecorEntityPlugin::Current() { return g_decor_plugin; }

void TDecorEntityPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (auto* session = dynamic_cast<TClientSession*>(Application()->Session())) session->AddAction(create_panel_action_);
}

TDecorEntity* TDecorEntityPlugin::CreateDecoration(TClass decoration_class) {
  auto* session = dynamic_cast<TClientSession*>(Application()->Session());
  TScenarioEntity* current = session != nullptr ? session->Selection()->Current() : nullptr;
  if (current == nullptr) return nullptr;
  // The selected entity becomes owner and parent at once, unlike in CreateLabelFor, where the
  // label shares the entity's owner.
  auto* decoration = static_cast<TDecorEntity*>(TCustomScenarioEntity::CreateEntity(decoration_class, current));
  TEntityHolder held(decoration);
  decoration->SetParent(current);
  decoration->SetSession(session);
  decoration->Activate();
  TEntityPlacer::PlaceEntity(decoration, session->Selection()->ClickPosition1, -1);
  decoration->ShowVisual();
  decoration->FocusVisual();
  held.release();
  return decoration;
}

void StyleLabelOnPicture(TDecorLabel* label) {
  label->Panel()->SetTransparent(true);
  TQXTextContainer* caption = label->Panel()->Text();
  caption->Font()->SetColor(clWhite);
  TTextStyle style = caption->TextStyle();
  style.Include(tsShadow);
  caption->SetTextStyle(style);
  // Marked, so that the look is stored with the label.
  caption->SetModifyFlags(static_cast<uint8_t>(caption->ModifyFlags() | kTextModifyStyle | kTextModifyFont));
}

// --- the unit ---

void DecorationsInitialize() {
  EntityClasses()->RegisterClasses(
      {TDecorLabel::StaticClass(), TDecorImage::StaticClass(), TDecorPanel::StaticClass()});
  RegisterPluginClass<TDecorEntityPlugin>();
  TLinkedLabelHooks hooks;
  hooks.Create = [](TScenarioEntity& field, const std::string& text, int32_t position) {
    TDecorLabel* label = CreateLabelFor(&field, text, position);
    if (position == kLabelBelow) StyleLabelOnPicture(label);
  };
  // The label keeps a text the designer gave it.
  hooks.SetText = [](TCustomScenarioEntity& label, const std::string& text) {
    // A linked label of another class is left as it is.
    if (auto* decoration = dynamic_cast<TDecorEntity*>(&label)) decoration->SetDefaultText(text);
  };
  SetLinkedLabelHooks(std::move(hooks));
}

// Only the hooks are reset here; the class registrations are not touched.
void DecorationsFinalize() { SetLinkedLabelHooks({}); }

}  // namespace qx
