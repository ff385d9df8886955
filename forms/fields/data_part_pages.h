// The designer's generic pages of value sources: TDataPartPropPanel, the base of each kind's own
// page (the "Редакция" box over EditMode), and TSelectDataPartPropPanel, which chooses the kind of
// a value source and edits its settings on a working copy that the host takes when it applies.
#pragma once

#include <memory>

#include "controls/dialogs/prop_dialogs.h"
#include "forms/fields/data_part.h"

namespace qx {

class TQXCheckBox;
class TQXComboBox;
class TQXGroupBox;

// The kinds of DataPartClasses in the box, one item per kind captioned with its kind caption (data:
// its index), made again only when their count differs from the box's items.
void FillDataPartKinds(TQXComboBox* box);
// Selects the item of the kind cls; no item when cls is nil or no registered kind.
void SelectDataPartKind(TQXComboBox* box, TClass cls);
// The registered kind of the selected item; nil without one.
TClass SelectedDataPartKind(TQXComboBox* box);

class TDataPartPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TDataPartPropPanel, TQXPropPanelCustom)

public:
  explicit TDataPartPropPanel(TComponent* owner);

  // The edited value source; not owned.
  TCustomDataPart* DataPart() const { return data_part_; }
  // DataPartAssigned when it differs.
  void SetDataPart(TCustomDataPart* part);
  bool ShowEditOptions() const { return show_edit_options_; }
  // Shows or hides the "Редакция" box.
  void SetShowEditOptions(bool value);
  TQXCheckBox* EditBox() const { return edit_box_; }

  // Ticked unless EditMode is dpemAlwaysOff.
  bool LoadValues() override;
  // dpemAuto when ticked, dpemAlwaysOff when not.
  bool ApplyChanges() override;
  // Another value source was handed over: the page loads again.
  virtual void DataPartAssigned() { LoadValues(); }

private:
  TCustomDataPart* data_part_ = nullptr;
  bool show_edit_options_ = true;
  TQXCheckBox* edit_box_ = nullptr;
};

// "Получатель", image "list:apply".
class TSelectDataPartPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TSelectDataPartPropPanel, TQXPropPanelCustom)

public:
  explicit TSelectDataPartPropPanel(TComponent* owner);
  // Frees a working copy not taken.
  ~TSelectDataPartPropPanel() override;

  // The edited value source; not owned.
  TCustomDataPart* DataPart = nullptr;
  // Handed to the hosted page.
  bool ShowEditOptions = true;
  // The kind changed (after the question was answered Yes).
  TNotifyEvent OnChange;

  TQXComboBox* KindBox() const { return kind_box_; }
  TQXGroupBox* PropsBox() const { return props_box_; }
  // Nil when the kind has no page.
  TDataPartPropPanel* HostedPage() const { return hosted_page_; }
  TCustomDataPart* WorkingCopy() const { return working_copy_.get(); }

  // A new working copy cloned from the edited value source (bound to its data source), its kind
  // selected in the list and its page built.
  bool LoadValues() override;
  // The hosted page applies after the inherited step.
  bool ApplyChanges() override;

  // The working copy when there is one, else the edited value source.
  TCustomDataPart* Result() const { return working_copy_ != nullptr ? working_copy_.get() : DataPart; }
  // The working copy handed over; the page has none afterwards.
  std::unique_ptr<TCustomDataPart> TakeWorkingCopy();

  // The choice of another kind: "Изменение" asked; No returns the list to the current kind, Yes
  // replaces the working copy by a new value source of the chosen kind on the same data source.
  void KindChosen();

private:
  // The kinds of DataPartClasses, refilled only when their count differs from the list's.
  void FillKinds();
  // The item of the working copy's class, without the change handler.
  void SelectCurrentKind();
  void BuildHostedPage();

  TQXComboBox* kind_box_ = nullptr;
  TQXGroupBox* props_box_ = nullptr;
  TDataPartPropPanel* hosted_page_ = nullptr;
  std::unique_ptr<TCustomDataPart> working_copy_;
  bool selecting_ = false;
};

}  // namespace qx
