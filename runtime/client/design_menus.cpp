/*
 * Keeps the verdicts that decide which actions a context menu shows, and copies, loads and saves
 * the design menu trees. A configuration hands each kind's tree to TDesignMenuItem, whose methods
 * recurse into the children, so copying and storing both go depth first. Loading and saving move
 * one shared maker through the record: each TMakerLevel steps into a field for the length of its
 * scope, so the scopes decide which field the next read or write meets. A tree belongs either to
 * its parent's list or to a configuration slot.
 */
#include "runtime/client/design_menus.h"

#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"

namespace qx {

namespace {

constexpr int32_t kItemBagField = 1;
constexpr int32_t kItemChildrenField = 2;

const char* const kActionNameValue = "ActionName";
const char* const kCaptionValue = "Caption";
const char* const kIconValue = "Icon";

// Leaves text untouched when the bag has no such value. Together with WriteText skipping empty
// texts, this lets an empty caption come back empty in a newly made item.
void ReadText(TObjMaker& bag, const char* name, std::string& text) {
  if (PCell cell = TComponentSaver::ReadNamedValue(bag, name)) text = CellToStr(cell);
}

void WriteText(TObjMaker& bag, const char* name, const std::string& text) {
  if (!text.empty()) TComponentSaver::WriteNamedValue(bag, name, StrCell(text));
}

void CheckKind(int kind) {
  if (kind < 0 || kind >= kDesignKindCount) RaiseCaseError("TDesignMenuConfig: design kind", kind);
}

}  // namespace

// --- TContextActions ---

TContextActionRec* TContextActions::Find(const TQXCustomAction* action, bool create) {
  for (int i = 0; i < Count(); ++i) {
    TContextActionRec* rec = GetRec(i);
    if (rec->Action == action) return rec;
  }
  if (!create) return nullptr;
  // Add may move the records, so pointers from earlier calls must not be used after this.
  auto* rec = static_cast<TContextActionRec*>(Add());
  rec->Action = const_cast<TQXCustomAction*>(action);
  return rec;
}

void TContextActions::Offer(TQXCustomAction* action) { Find(action, true)->Offered = true; }

void TContextActions::Suppress(TQXCustomAction* action) { Find(action, true)->Suppressed = true; }

// Looks up without create, so asking about an action never adds a record for it.
bool TContextActions::IsShown(const TQXCustomAction* action) {
  const TContextActionRec* rec = Find(action, false);
  return rec != nullptr && rec->Offered && !rec->Suppressed;
}

// --- TDesignMenuItem ---

void TDesignMenuItem::AddChild(std::unique_ptr<TDesignMenuItem> child) { Add(child.release()); }

void TDesignMenuItem::Assign(const TDesignMenuItem& source) {
  if (&source == this) return;
  // Copied before the own children go: source may be one of them.
  std::vector<std::unique_ptr<TDesignMenuItem>> copies;
  // Clone and Assign call each other, one level of the tree per round, until an item without
  // children ends the recursion.
  for (int i = 0; i < source.Count(); ++i) copies.push_back(Clone(source.GetChild(i)));
  ActionName = source.ActionName;
  Caption = source.Caption;
  Icon = source.Icon;
  // The texts are taken over before this line for the same reason as the children: Clear may free
  // source itself.
  Clear();
  for (auto& copy : copies) AddChild(std::move(copy));
}

std::unique_ptr<TDesignMenuItem> TDesignMenuItem::Clone(const TDesignMenuItem* source) {
  if (source == nullptr) return nullptr;
  auto item = std::make_unique<TDesignMenuItem>();
  item->Assign(*source);
  return item;
}

void TDesignMenuItem::LoadFromMaker(TObjMaker& maker) {
  {
    // The inner block closes the bag's level before the children's level opens; otherwise field 2
    // would be looked for inside the bag.
    TMakerLevel bag(maker, kItemBagField);
    ReadText(maker, kActionNameValue, ActionName);
    ReadText(maker, kCaptionValue, Caption);
    ReadText(maker, kIconValue, Icon);
  }
  TMakerLevel children(maker, kItemChildrenField);
  const int32_t count = maker.Count(0);
  for (int32_t i = 1; i <= count; ++i) {
    auto* child = new TDesignMenuItem();
    // The list owns the child before it is loaded, so an error raised while reading deeper levels
    // leaks nothing.
    Add(child);
    TMakerLevel level(maker, i);
    child->LoadFromMaker(maker);
  }
}

void TDesignMenuItem::SaveToMaker(TObjMaker& maker) const {
  {
    TMakerLevel bag(maker, kItemBagField);
    WriteText(maker, kActionNameValue, ActionName);
    WriteText(maker, kCaptionValue, Caption);
    WriteText(maker, kIconValue, Icon);
  }
  TMakerLevel children(maker, kItemChildrenField);
  for (int i = 0; i < Count(); ++i) {
    // Routes count from 1 and the list from 0: child 0 is stored as item 1, which the loop in
    // LoadFromMaker reads first.
    TMakerLevel level(maker, i + 1);
    GetChild(i)->SaveToMaker(maker);
  }
}

// --- TDesignMenuConfig ---

TDesignMenuItem* TDesignMenuConfig::GetItem(int kind) const {
  CheckKind(kind);
  return items_[static_cast<size_t>(kind)].get();
}

void TDesignMenuConfig::SetItem(int kind, std::unique_ptr<TDesignMenuItem> item) {
  CheckKind(kind);
  items_[static_cast<size_t>(kind)] = std::move(item);
}

void TDesignMenuConfig::Assign(const TDesignMenuConfig& source) {
  if (&source == this) return;
  for (int kind = 0; kind < kDesignKindCount; ++kind) SetItem(kind, TDesignMenuItem::Clone(source.GetItem(kind)));
}

std::unique_ptr<TDesignMenuConfig> TDesignMenuConfig::Clone(const TDesignMenuConfig* source) {
  if (source == nullptr) return nullptr;
  auto config = std::make_unique<TDesignMenuConfig>();
  config->Assign(*source);
  return config;
}

void TDesignMenuConfig::LoadFromMaker(TObjMaker& maker) {
  for (int kind = 0; kind < kDesignKindCount; ++kind) {
    TMakerLevel level(maker, kind + 1);
    // The new tree takes its slot before it is read. If reading raises at kind 2, kinds 0 and 1
    // are already new, kind 2 is partly filled, and kinds 3 and 4 keep their old trees.
    SetItem(kind, std::make_unique<TDesignMenuItem>());
    GetItem(kind)->LoadFromMaker(maker);
  }
}

void TDesignMenuConfig::SaveToMaker(TObjMaker& maker) const {
  // Five fields whatever kinds have trees: a kind without one is an empty field.
  if (!maker.IsNode(0)) {
    const PCell empty[kDesignKindCount] = {};
    ObjPutNode(maker.Obj(), maker.CurrentRoute(), empty, kDesignKindCount);
  } else if (maker.Count(0) < kDesignKindCount) {
    // Only ever widens: a record of 3 fields grows to 5, while one of 7 keeps its width.
    ObjSetCount(maker.Obj(), maker.CurrentRoute(), kDesignKindCount);
  }
  for (int kind = 0; kind < kDesignKindCount; ++kind) {
    TMakerLevel level(maker, kind + 1);
    if (const TDesignMenuItem* item = GetItem(kind)) item->SaveToMaker(maker);
  }
}

void TDesignMenuConfig::LoadFromBlob(const PObj blob) {
  ObjValidate(blob);
  TObjMaker maker(blob, false);
  LoadFromMaker(maker);
}

PObj TDesignMenuConfig::SaveToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  SaveToMaker(maker);
  return maker.ExtractObj(true);
}

}  // namespace qx
