// "Сценарий выбора ссылки": the designer's page of the route a reference choice walks. A tree of
// the classes reachable from the edited reference (and from the attributes that feed it through
// direct references), in which one route is ticked, and for each step the list form to use.
//
// Every tree item owns a copy of one step (TSettingOption); nothing reaches Options before
// ApplyChanges, which builds a new route from the ticked items depth first: an unticked item is
// skipped with its whole branch, so a ticked step below it is never part of the route.
//
// Callers make the page, hand it a copy of the current route (SetOptions) and the edited reference
// (SetAttrAddr), host it in a property-host dialog and, after Ok, take a copy of Options.
//
// The form choice of a step is the form designer's combo, which lives above this floor: the
// designer's units register its maker (SetSettingFormChoiceMaker); without a maker the page offers
// no form choice and the steps keep the forms they had.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/dialogs/prop_dialogs.h"
#include "model/om/om_addresses.h"
#include "runtime/client/setting_options.h"

namespace qx {

class TOMType;
class TQXAction;
class TQXCustomTreeItem;
class TQXSpinEdit;
class TQXTree;

// The choice of a class's list form, made in the current layout with its caption above.
class ISettingFormChoice {
public:
  virtual ~ISettingFormChoice() = default;
  // Owned by the panel of the layout it was made in.
  virtual TQXCustomPanel* Control() const = 0;
  // The class whose list forms are offered (taken over); nil offers none.
  virtual void SetClass(std::unique_ptr<TOMTypeAddr> class_addr) = 0;
  // Nil selects the default choice.
  virtual void SelectForm(const TOMFormAddr* form_addr) = 0;
  // Nil for the default choice and without a selection.
  virtual const TOMFormAddr* GetSelectedForm() const = 0;
  // Opens the chosen form; nil when the choice has none.
  virtual TQXAction* ViewAction() const = 0;
  // After each change of the selection by the user.
  std::function<void()> OnChange;
};

using TSettingFormChoiceMaker = std::function<std::unique_ptr<ISettingFormChoice>(const std::string& caption)>;
// Nil removes the maker.
void SetSettingFormChoiceMaker(TSettingFormChoiceMaker maker);

class TSettingPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TSettingPropPanel, TQXPropPanelCustom)

public:
  // The tree "Шаги выбора ссылки" with "Глубина обхода" (at most 10, 3 at start) below it, a
  // splitter, then the form choice "Форма" and the button of "Выбор маршрута".
  explicit TSettingPropPanel(TComponent* owner);
  ~TSettingPropPanel() override;

  const TSettingOptions* Options() const { return options_.get(); }
  // Takes the route over (callers pass a copy); nil is an empty route.
  void SetOptions(std::unique_ptr<TSettingOptions> options);
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }

  TQXTree* Tree() const { return tree_; }
  TQXSpinEdit* DepthEdit() const { return depth_edit_; }
  // Nil without a registered maker.
  ISettingFormChoice* FormChoice() const { return form_choice_.get(); }
  // "Выбор маршрута": enabled only while an item is selected.
  TQXAction* RouteAction() const { return route_action_; }
  // The step an item owns; nil for none.
  static TSettingOption* StepOf(const TQXCustomTreeItem* item);

  // The tree filled, the selected step's form shown, the action updated.
  bool LoadValues() override;
  // Options replaced by the ticked route.
  bool ApplyChanges() override;

  // The reference's own class first, then one root per attribute feeding the reference through
  // direct references; children to the depth of "Глубина обхода".
  void FillTree();
  // Ticks the selected item and its ancestors, and only them.
  void ChooseRoute();

private:
  void AddBranch(TObject* parent, TOMType* type, const TOMAttrAddr& reach, int32_t depth, int32_t level);
  void ShowCheck(TQXCustomTreeItem* item);
  void ShowSelectedForm();
  void FormChosen();
  void UpdateRouteAction();
  void Collect(const TQXCustomTreeItem* item, TSettingOptions& route) const;

  std::unique_ptr<TOMAttrAddr> attr_addr_;
  std::unique_ptr<TSettingOptions> options_;
  TQXTree* tree_ = nullptr;
  TQXSpinEdit* depth_edit_ = nullptr;
  std::unique_ptr<ISettingFormChoice> form_choice_;
  TQXAction* route_action_ = nullptr;
  TQXCustomTreeItem* last_ticked_ = nullptr;
  bool showing_form_ = false;
};

}  // namespace qx
