// The typed properties of the Gantt tree (forms/design/prop_framework.h): the chart's current-date
// colour (TGanttTreePropAdapter, registered with the property manager) and a band's look
// (TDPGanttBandPropAdapter, which the band dialog's property panel edits), with the label
// position property TCPropLabelPos and its inspector combo TLabelPlaceListEditor.
//
// Every property reads and writes only its own value of the component. The band's label
// template is edited as a text property. Main thread only.
#pragma once

#include <cstdint>

#include "forms/design/prop_framework.h"
#include "forms/design/std_props.h"

namespace qx {

class TQXComboBox;

// A label position: 0 left of the bar, 1 right of it, 2 inside it. Stored as an INT cell; no
// tool-bar editor.
class TCPropLabelPos : public TComPropCustom {
  QX_CLASS(TCPropLabelPos, TComPropCustom)

public:
  TCPropLabelPos() { Image = "format-left"; }
  uint8_t Value = 1;
  // A different value is stored and the editors shown it.
  void SetValue(uint8_t value);

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override { return nullptr; }
  void AssignFrom(const TComPropCustom& source) override;
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;
};

// A combo 21 high: "Слева", "Справа", "Внутри по центру" (data 1, 2, 3 = value + 1).
class TLabelPlaceListEditor : public TListPropEditor {
  QX_CLASS(TLabelPlaceListEditor, TListPropEditor)

public:
  TLabelPlaceListEditor();
  TQXComboBox* Combo() const { return combo_; }
  TControl* GetControl() override;
  // Selects the value's item without counting as a choice.
  void UpdateFromProp() override;

private:
  void Chosen();
  TQXComboBox* combo_;
};

class TGanttTreePropAdapter : public TComPropAdapter {
  QX_CLASS(TGanttTreePropAdapter, TComPropAdapter)

public:
  TGanttTreePropAdapter();
  // A Gantt tree entity.
  static bool Supports(TObject* component);
  void ReadProp(TComPropCustom* prop) override;
  void WriteProp(TComPropCustom* prop) override;
};

class TDPGanttBandPropAdapter : public TComPropAdapter {
  QX_CLASS(TDPGanttBandPropAdapter, TComPropAdapter)

public:
  TDPGanttBandPropAdapter();
  // A band definition.
  static bool Supports(TObject* component);
  void ReadProp(TComPropCustom* prop) override;
  void WriteProp(TComPropCustom* prop) override;
};

}  // namespace qx
