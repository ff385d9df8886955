// The designer property "Источник данных" of every placed entity outside the class constructor:
// the data source of its form the entity is bound to. Its value is the source itself (not owned and
// not stored as a cell: SaveValue gives nil and LoadValue does nothing, so a property template
// never carries it); both editors are a TSelectDSCombo over the sources of the selected entities'
// common directory.
//
// Choosing another source for an entity that has one asks "Будут сброшены настройки атрибутов.
// Продолжить?" under "Смена источника данных" first; No puts the combo back and abandons the
// change silently (EAbort). The adapter binds the entity to the chosen source through
// TCustomScenarioEntity::SetDataSource; an empty value (a disabled property, a template) unbinds
// nothing. Disabling the property empties it without writing to the entity.
//
// A source the property holds is watched: when it is freed the property holds none.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/widgets/combo_box.h"
#include "forms/design/prop_framework.h"

namespace qx {

class TCustomDataSource;
class TQXAction;

constexpr const char* kDSSelectPropId = "A5BE536B8B68457B87C731377CD5139D";

class TCPropDSSelect : public TComPropCustom {
  QX_CLASS(TCPropDSSelect, TComPropCustom)

public:
  TCPropDSSelect();
  ~TCPropDSSelect() override;

  TCustomDataSource* Source() const;
  // When it differs: kept and every bound editor refreshed.
  void SetSource(TCustomDataSource* source);

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override;
  // Another kind raises the invalid-cast error.
  void AssignFrom(const TComPropCustom& source) override;
  // Disabled: no source, nothing notified.
  void EnabledChanged() override;
  TCellHolder SaveValue() const override { return TCellHolder(); }
  void LoadValue(const PCell) override {}

private:
  class TWatch;
  std::unique_ptr<TWatch> watch_;
};

// The session's sources for the selected entities, each item with its source's caption and icon,
// and the action "Свойства источника" on a button at the right, enabled while a source is
// selected, which opens the source's properties dialog on the desktop.
class TSelectDSCombo : public TQXComboBox {
  QX_CLASS(TSelectDSCombo, TQXComboBox)

public:
  explicit TSelectDSCombo(TComponent* owner);

  TQXAction* PropsAction() const { return props_action_; }
  // The sources of the directory the session's selected entities all share, in slot order; no item
  // when they share none (or nothing is selected, or they have no directory).
  void Fill();
  // Fill, then the source's item selected (an item added for a source outside the directory); nil
  // clears the selection.
  void ShowSource(TCustomDataSource* source);
  TCustomDataSource* GetSelectedSource() const;
  int32_t SourceCount() const { return static_cast<int32_t>(sources_.size()); }
  TCustomDataSource* SourceAt(int32_t index) const { return sources_.at(static_cast<size_t>(index)); }

  void ItemChanged() override;

private:
  void AddSource(TCustomDataSource* source);
  void ShowProps();

  std::vector<TCustomDataSource*> sources_;
  TQXAction* props_action_;
};

// What both editors do with the user's choice: nothing when the property already holds it; the
// question when it held another one; then the property takes it and fires Changed.
void DSSelectChosen(TComPropEditor& editor, TSelectDSCombo& combo);

class TDSSelectListEditor : public TListPropEditor {
  QX_CLASS(TDSSelectListEditor, TListPropEditor)

public:
  TDSSelectListEditor();
  TSelectDSCombo* Combo() const { return combo_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;

private:
  TSelectDSCombo* combo_;
};

class TDSSelectTBEditor : public TTBPropEditor {
  QX_CLASS(TDSSelectTBEditor, TTBPropEditor)

public:
  TDSSelectTBEditor();
  TSelectDSCombo* Combo() const { return combo_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  // Enabled with the property; disabled it takes no choice and shows none.
  void UpdateEnabled() override;

private:
  void Attach(bool attach);
  TSelectDSCombo* combo_;
};

class TDSSelectAdapter : public TComPropAdapter {
  QX_CLASS(TDSSelectAdapter, TComPropAdapter)

public:
  TDSSelectAdapter();
  // A placed entity outside the class constructor.
  static bool Supports(TObject* component);
  TCPropDSSelect* Prop() const { return prop_; }
  void ReadProp(TComPropCustom* prop) override;
  void WriteProp(TComPropCustom* prop) override;

private:
  TCPropDSSelect* prop_;
};

// Registers the adapter in the property manager (nothing without one).
void DSSelectPropInitialize();

}  // namespace qx
