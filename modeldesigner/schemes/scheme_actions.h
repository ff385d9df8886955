// Scheme actions: what a designer does to a scheme document apart from moving and styling its
// boxes. Each action is registered once under its class name; the editor asks every registered
// action, in registration order, whether it applies to the current parameters and runs the ones
// the user picks with a fresh parameter object.
//
// The registry is one process-wide owning list, main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modeldesigner/schemes/scheme_document.h"
#include "platform/object.h"

namespace qx {

class TQxschemeStore;
class TControl;

struct TQxschPoint3 {
  float X = 0;
  float Y = 0;
  float Z = 0;
};

// What one action run gets from the editor.
class TQxschActionParams : public TObject {
public:
  TQXSchemeElementCustom* Root = nullptr;
  const TQXSchemeElementRefs* Selection = nullptr;  // not owned
  const TQxschemeManager* Manager = nullptr;
  TQxschPoint3 ClickPoint;
  TQXSchemeElementRefs Placed;  // the elements the action placed; the editor shows them after
  TQxschemeStore* Store = nullptr;
  TObject* Target = nullptr;  // the control dialogs appear next to, or nil
  bool Reload = false;        // the action replaced or removed elements: the editor rebuilds

  int32_t SelectedCount() const { return Selection == nullptr ? 0 : Selection->Count(); }
  // The element of the index-th (1-based) selected id; nil when it is gone.
  TQXSchemeElementCustom* SelectedElement(int32_t index) const;
  TQXSchemeElementCustom* FirstSelected() const { return SelectedCount() >= 1 ? SelectedElement(1) : nullptr; }
  TQXSchemeElementCustom* SecondSelected() const { return SelectedCount() >= 2 ? SelectedElement(2) : nullptr; }
  int32_t PlacedCount() const { return Placed.Count(); }
  TQXSchemeElementCustom* PlacedElement(int32_t index) const;
  void AddPlaced(const TQXSchemeElementCustom& element) { Placed.Add(element.Id()); }
  void ClearPlaced() { Placed.Clear(); }
  void SetReload() { Reload = true; }
};

class TQxschAction : public TObject {
public:
  std::string Name;  // the class name it is registered under
  std::string Caption;
  std::string Group;

  virtual bool CanExecute(const TQxschActionParams& params) = 0;
  virtual void Execute(TQxschActionParams& params) = 0;
  // The action F3 runs on a single selected element.
  virtual bool IsDefaultAction() { return false; }
};

// A list of actions that owns none.
using TQxschActionRefList = std::vector<TQxschAction*>;

// Adds the action to the registry, named by its class.
void RegisterSchemeAction(std::unique_ptr<TQxschAction> action, const std::string& caption, const std::string& group);
template <class A>
A* RegisterSchemeAction(const std::string& caption, const std::string& group) {
  auto action = std::make_unique<A>();
  A* kept = action.get();
  RegisterSchemeAction(std::move(action), caption, group);
  return kept;
}
// Frees every registered action (the unit's finalization; tests).
void ClearSchemeActions();
int32_t SchemeActionCount();
// 1-based; outside 1..Count the list index error.
TQxschAction* GetSchemeAction(int32_t index);

}  // namespace qx
