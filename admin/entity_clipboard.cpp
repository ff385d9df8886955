/*
 * Copies selected design entities to the clipboard as XML text and pastes them back into the
 * current entity. Copying reduces the selection to its outermost entities, writes each one's tree
 * into a numbered record, makes the record's addresses portable and converts it to XML. Pasting
 * reverses these steps after checking the whole record, and text that is not such XML becomes a
 * label instead. A form is a special case: it is copied alone and loaded into an existing form
 * rather than created anew. The action mapper decides when the two actions are offered.
 */
#include "admin/entity_clipboard.h"

#include <algorithm>
#include <climits>

#include "forms/core/entity_placer.h"
#include "forms/design/decorations.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/addr_convert.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/records/object_xml.h"

namespace qx {

namespace {

// CopyToClipboard writes these field numbers and ReadItems and PasteRecord read them. They end up
// in the clipboard text, so renumbering breaks pasting of anything copied under the old numbers.
enum : int32_t { kFieldTaskUID = 1, kFieldFormMode, kFieldItems };
enum : int32_t { kItemDesignKind = 1, kItemTree };

// Design kinds 1 to 4 as bits of an action's EntityKinds.
constexpr uint8_t kClipboardKinds = 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4;

const char kPasteCaption[] = "Вставка из буфера обмена";
const char kBadContent[] = "Ошибка в содержимом буфера обмена";

bool IsFormEntity(const TCustomScenarioEntity* entity) { return (entity->State() & StForm) != 0; }

// One item of a clipboard record: its design kind and the class of its root entity.
struct TClipItem {
  int32_t Kind;
  std::string ClassName;
};

// The record's items, each checked to be an entity record: nothing is created from a record that
// fails here.
std::vector<TClipItem> ReadItems(TObjMaker& maker) {
  std::vector<TClipItem> items;
  // A record without the items field gives an empty list, and the paste does nothing. A field that
  // is present but not a nested record raises.
  if (maker.GetCell(kFieldItems) == nullptr) return items;
  if (!maker.IsNode(kFieldItems)) RaiseError(kBadContent);
  // Each TMakerLevel steps into a nested record for the length of its scope, so field numbers
  // below are relative to that level. Three are stacked here: the list, one item and the item's
  // tree.
  TMakerLevel list(maker, kFieldItems);
  for (int32_t i = 1; i <= maker.Count(0); ++i) {
    if (!maker.IsNode(i)) RaiseError(kBadContent);
    TMakerLevel item(maker, i);
    if (CellType(maker.GetCell(kItemDesignKind)) != ctInt || !maker.IsNode(kItemTree)) RaiseError(kBadContent);
    const int32_t kind = maker.GetInt(kItemDesignKind);
    TMakerLevel tree(maker, kItemTree);
    // Field 1 of an entity tree is its class name, which PasteRecord compares with the target
    // form's class.
    items.push_back({kind, maker.GetStr(1)});
  }
  return items;
}

// The new entities moved together: their common top-left corner onto the point.
void MoveGroupTo(const std::vector<TCustomScenarioEntity*>& entities, TPoint point) {
  // INT_MAX marks "nothing measured yet". The first pass finds the common corner and the second
  // shifts by one offset, so distances inside the group survive. Entities at (10, 20) and (50, 5)
  // moved to (100, 100) have the corner (10, 5) and end at (100, 115) and (140, 100).
  int32_t left = INT_MAX;
  int32_t top = INT_MAX;
  for (TCustomScenarioEntity* entity : entities) {
    if (entity->GetVisual() == nullptr) continue;
    const TRect r = entity->Control()->GetBoundsRect();
    left = std::min(left, r.Left);
    top = std::min(top, r.Top);
  }
  // No entity has a visual, so there is nothing to move, and the subtraction below must not run
  // with INT_MAX.
  if (left == INT_MAX) return;
  const int32_t dx = point.X - left;
  const int32_t dy = point.Y - top;
  for (TCustomScenarioEntity* entity : entities) {
    if (entity->GetVisual() == nullptr) continue;
    const TRect r = entity->Control()->GetBoundsRect();
    entity->Control()->SetBoundsRect({r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy});
  }
}

}  // namespace

std::vector<TScenarioEntity*> CopyableSelection(const TScenarioSelection& selection) {
  std::vector<TScenarioEntity*> list(selection.Items().begin(), selection.Items().end());
  if (list.empty() && selection.Current() != nullptr) list.push_back(selection.Current());
  // Goes backwards so that an erase shifts only elements already visited. For A, B, A with B
  // inside A, the second A goes as a repeat, then B as contained, and the first A remains. Without
  // this step a contained entity would be copied twice, once by itself and once within its
  // ancestor's tree.
  for (size_t i = list.size(); i-- > 0;) {
    TScenarioEntity* entity = list[i];
    const auto earlier = list.begin() + static_cast<std::ptrdiff_t>(i);
    const bool repeated = std::find(list.begin(), earlier, entity) != earlier;
    const bool inside = std::any_of(list.begin(), list.end(), [entity](const TScenarioEntity* other) {
      return other != entity && entity->HasAncestor(other);
    });
    if (repeated || inside) list.erase(earlier);
  }
  return list;
}

// --- TEntityClipboardPlugin ---

TEntityClipboardPlugin::TEntityClipboardPlugin(TCustomApplication* application) : TCoreClientPlugin(application) {
  SetCaption("Буфер обмена для сущностей");
  Description = "Копирование сущностей через буфер обмена";
  Category = "Дизайн";
  copy_ = TDesignAction::CreateAction(this, scNone, [this](TObject*) { CopyToClipboard(); }, "editcopy", "",
                                      "Копировать в буфер обмена", "Copy", kClipboardKinds);
  paste_ = TDesignAction::CreateAction(this, scNone, [this](TObject*) { PasteFromClipboard(); }, "editpaste", "",
                                       "Вставить из буфера обмена", "Paste", kClipboardKinds);
}

TClientSession* TEntityClipboardPlugin::Session() const {
  return dynamic_cast<TClientSession*>(Application()->Session());
}

void TEntityClipboardPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = Session()) session->AddActions({copy_, paste_});
}

void TEntityClipboardPlugin::CopyToClipboard() {
  TClientSession* session = Session();
  if (session == nullptr) return;
  const std::vector<TScenarioEntity*> list = CopyableSelection(*session->Selection());
  if (list.empty()) return;
  bool form_mode = false;
  for (const TScenarioEntity* entity : list) {
    if (!IsFormEntity(entity)) continue;
    // Raised before any record is built, so the clipboard keeps its previous content.
    if (list.size() > 1) RaiseError("Невозможно скопировать форму и выделенные другие компоненты одновременно");
    form_mode = true;
  }
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutStr(kFieldTaskUID, RunningTaskUID());
  maker.PutBool(kFieldFormMode, form_mode);
  {
    TMakerLevel items(maker, kFieldItems);
    for (size_t i = 0; i < list.size(); ++i) {
      // Items are numbered from 1, the same counting that ReadItems uses when it checks them.
      TMakerLevel item(maker, static_cast<int32_t>(i + 1));
      maker.PutInt(kItemDesignKind, TCustomScenarioEntity::GetEntityDesignKind(list[i]));
      TMakerLevel tree(maker, kItemTree);
      // The flag differs between a form and other entities, and PasteRecord makes the same choice
      // when loading. The two must be changed together.
      session->SaveEntityTree(maker, list[i], form_mode ? 0 : kTreeTransfer);
    }
  }
  const TObjHolder record(maker.ExtractObj(true));
  // Converted before the text is made, so that a paste can turn the addresses back. The task UID
  // written above tells the paste whether it may do so.
  const TObjHolder portable(ConvertBlobAddresses(record.get(), bamToPortable));
  Clipboard().SetAsText(ObjectToXML(portable.get()));
}

void TEntityClipboardPlugin::PasteFromClipboard() {
  TClientSession* session = Session();
  TScenarioEntity* target = session != nullptr ? session->Selection()->Current() : nullptr;
  if (target == nullptr) return;
  // The change is marked before either paste path starts to alter the target.
  session->MarkChange(target, kPasteCaption);
  const std::string text = Clipboard().AsText();
  if (IsObjectXML(text))
    PasteRecord(target, text);
  else
    PasteText(target, text);
}

std::vector<TScenarioEntity*> TEntityClipboardPlugin::PasteRecord(TScenarioEntity* target, const std::string& text) {
  TClientSession* session = Session();
  if (session == nullptr) return {};
  TObjHolder record(XMLToObject(text));
  {
    const TObjMaker view(record.get(), false);
    // Addresses resolve only in the scenario they came from.
    if (view.GetStr(kFieldTaskUID) == RunningTaskUID())
      record.reset(ConvertBlobAddresses(record.get(), bamFromPortable));
  }
  // Opened only now because the conversion above may have replaced the record, and a maker made
  // earlier would look at the old one.
  TObjMaker maker(record.get(), false);
  const bool form_mode = maker.GetBool(kFieldFormMode);
  // The whole list is checked before the loop below touches anything, so a malformed last item
  // cannot leave the earlier ones already pasted.
  const std::vector<TClipItem> items = ReadItems(maker);
  if (form_mode && !IsFormEntity(target)) RaiseError("Режим вставки формы. Необходимо указать форму.");
  if (form_mode && items.size() > 1) RaiseError(kBadContent);
  const int32_t kind = TCustomScenarioEntity::GetEntityDesignKind(target);
  // A form of another class would be emptied and then refused, and a refused form goes with what
  // it held: the classes are compared before the form is touched.
  if (form_mode && !items.empty() && items[0].Kind == kind && items[0].ClassName != target->ClassName())
    RaiseError("Не совпадают классы загружаемой сущности с существующей");

  std::vector<TCustomScenarioEntity*> created;
  TMakerLevel list(maker, kFieldItems);
  for (size_t i = 0; i < items.size(); ++i) {
    // Items of a design kind other than the target's are skipped without an error. The index still
    // advances, so i + 1 remains the item's number in the record.
    if (items[i].Kind != kind) continue;
    TMakerLevel item(maker, static_cast<int32_t>(i + 1));
    TMakerLevel tree(maker, kItemTree);
    bool failed = false;
    if (form_mode) {
      // The existing form is deactivated and then filled in place, keeping its owner and parent.
      // It is not added to created, so a form paste is neither moved nor focused and returns an
      // empty list.
      target->Deactivate();
      session->LoadEntityTree(maker, target, failed, 0, target->Owner(), target->Parent());
    } else if (TCustomScenarioEntity* entity =
                   session->LoadEntityTree(maker, nullptr, failed, kTreeTransfer, target, target)) {
      created.push_back(entity);
    }
  }
  if (created.empty()) return {};
  // All entities are loaded first and then moved as one group; moving each on its own would stack
  // their corners on the same point.
  MoveGroupTo(created, session->Selection()->ClickPosition2);
  std::vector<TScenarioEntity*> placed;
  for (TCustomScenarioEntity* entity : created)
    if (auto* scenario_entity = dynamic_cast<TScenarioEntity*>(entity)) placed.push_back(scenario_entity);
  // Only the first placed entity takes the focus, however many were pasted.
  if (!placed.empty()) placed.front()->FocusVisual();
  return placed;
}

TDecorLabel* TEntityClipboardPlugin::PasteText(TScenarioEntity* target, const std::string& text) {
  TClientSession* session = Session();
  const int32_t kind = TCustomScenarioEntity::GetEntityDesignKind(target);
  // Only targets of design kind 1 or 2 take a text label. For the others plain text is ignored and
  // nil is returned.
  if (session == nullptr || (kind != 1 && kind != 2)) return nullptr;
  auto* label = static_cast<TDecorLabel*>(TCustomScenarioEntity::CreateEntity(TDecorLabel::StaticClass(), target));
  // Holds the label while it is set up, so an exception in a step below does not leave a
  // half-built one behind. The release at the end leaves it to the target.
  TEntityHolder held(label);
  label->SetParent(target);
  label->SetSession(session);
  label->Activate();
  label->SetText(text);
  TEntityPlacer::PlaceEntity(label, session->Selection()->ClickPosition2, -1);
  label->ShowVisual();
  label->FocusVisual();
  held.release();
  return label;
}

// --- TEntityClipboardMapper ---

void TEntityClipboardMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  // Nothing is offered while the session runs or when the selection is empty.
  if (selection == nullptr || Session->RunMode() || selection->Count() == 0) return;
  auto* plugin = dynamic_cast<TEntityClipboardPlugin*>(
      Session->GetApplication()->FindPlugin(TEntityClipboardPlugin::StaticClass()));
  if (plugin == nullptr) return;
  OfferAction(plugin->CopyAction());
  // Any non-empty text qualifies, not only a copied record, because PasteFromClipboard can also
  // turn plain text into a label.
  if (Clipboard().HasText() && !Clipboard().AsText().empty()) OfferAction(plugin->PasteAction());
}

void EntityClipboardInitialize() {
  // The two registrations belong together: the mapper looks up the plug-in for its actions and
  // offers none if it is not found.
  RegisterPluginClass<TEntityClipboardPlugin>();
  ActionMapperClasses()->RegisterClasses({TEntityClipboardMapper::StaticClass()});
}

}  // namespace qx
