// The designer's context commands and right-click menus, as the client session keeps them.
//
// TContextActions collects what the action mappers said about the session's actions after a
// selection change: one record per action that some mapper offered or suppressed. An action is
// shown only when it was offered and nobody suppressed it, whatever the order of the verdicts.
//
// TDesignMenuConfig holds one menu tree (TDesignMenuItem) per design kind 0 to 4 (none, class
// constructor, form designer, report form, text report); the root of a tree only holds its
// children, the top-level entries. Stored form, an object record:
//   config:    field k + 1 = the tree of design kind k (an empty field when the kind has none)
//   menu item: field 1 = property bag (TComponentSaver named values) of "ActionName", "Caption" and
//              "Icon", STR cells, each only when not empty; field 2 = the children, items 1 .. n
//              in menu order, each a menu item record.
//
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "controls/core/actions.h"
#include "foundation/cells/blob.h"
#include "foundation/components/obj_maker.h"
#include "foundation/containers/containers.h"

namespace qx {

// One action's verdicts. Memory only: the record holds the action's address.
struct TContextActionRec {
  TQXCustomAction* Action;
  bool Offered;
  bool Suppressed;
};

class TContextActions : public TRecordArray {
public:
  TContextActions() : TRecordArray(static_cast<int>(sizeof(TContextActionRec))) {}

  // The record of the action (searched in insertion order). When absent: with create a zeroed
  // record for it is appended and answered, else nil. The answer stays valid until the next record
  // is added.
  TContextActionRec* Find(const TQXCustomAction* action, bool create);
  // Find with create, then the flag set.
  void Offer(TQXCustomAction* action);
  void Suppress(TQXCustomAction* action);
  // A record exists, offered and not suppressed.
  bool IsShown(const TQXCustomAction* action);
  TContextActionRec* GetRec(int index) const { return Get<TContextActionRec>(index); }
};

// One entry of a design menu; the list holds and frees its child entries (TDesignMenuItem).
class TDesignMenuItem : public TObjList {
public:
  // An empty item that owns its children.
  TDesignMenuItem() : TObjList(okObject) {}

  // The session action the entry runs; empty for an entry that only holds children.
  std::string ActionName;
  // Replace the action's caption and image when not empty.
  std::string Caption;
  std::string Icon;

  TDesignMenuItem* GetChild(int index) const { return ItemAs<TDesignMenuItem>(Get(index)); }
  // Takes the child over and appends it.
  void AddChild(std::unique_ptr<TDesignMenuItem> child);

  // Copies the three texts, frees its own children and appends deep copies of source's, in order.
  void Assign(const TDesignMenuItem& source);
  // nil for nil; else a new item assigned from source.
  static std::unique_ptr<TDesignMenuItem> Clone(const TDesignMenuItem* source);
  // Reads the item record at the maker's current route: the texts present in field 1 (the others
  // keep their values), then one new child per item of field 2, appended after the children
  // already present.
  void LoadFromMaker(TObjMaker& maker);
  // Writes the item record at the maker's current route.
  void SaveToMaker(TObjMaker& maker) const;
};

constexpr int kDesignKindCount = 5;

class TDesignMenuConfig : public TObject {
public:
  TDesignMenuConfig() = default;
  TDesignMenuConfig(const TDesignMenuConfig&) = delete;
  TDesignMenuConfig& operator=(const TDesignMenuConfig&) = delete;

  // The tree of the design kind (0 .. 4), nil when none; another kind raises the case error.
  TDesignMenuItem* GetItem(int kind) const;
  // Frees the kind's previous tree and keeps the new one (nil: none).
  void SetItem(int kind, std::unique_ptr<TDesignMenuItem> item);

  // Every kind's tree replaced by a deep copy of source's.
  void Assign(const TDesignMenuConfig& source);
  // nil for nil; else a new configuration assigned from source.
  static std::unique_ptr<TDesignMenuConfig> Clone(const TDesignMenuConfig* source);

  // Reads the record at the maker's current route: every kind gets a new tree loaded from its
  // field (an empty tree when the field is missing).
  void LoadFromMaker(TObjMaker& maker);
  // Writes the record at the maker's current route, five fields wide: the field of each kind that
  // has a tree, an empty field for the others.
  void SaveToMaker(TObjMaker& maker) const;
  // LoadFromMaker over a stored blob, checked first (a damaged blob raises the blob's error).
  void LoadFromBlob(const PObj blob);
  // A new packed blob holding SaveToMaker's record; the caller owns it.
  PObj SaveToBlob() const;

private:
  std::array<std::unique_ptr<TDesignMenuItem>, kDesignKindCount> items_;
};

}  // namespace qx
