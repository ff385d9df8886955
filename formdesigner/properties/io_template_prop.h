// Two properties of value fields (units "IOTemplProp" and "HideZeroProp"):
//   - "Шаблон ввода/вывода": the mask with which a field shows and takes its value, a property kind
//     of its own (TCPropIOTempl) whose value is the field's own template, the template its value
//     source offers (Inherited) and the template kind of the value source's value class; both
//     editors are a TTemplateField. It is offered for edit fields, grid columns and the text fields
//     of both report kinds that have a value source, and written only to fields of the value's kind
//     (a string template chosen for a string and a number field together reaches the string one);
//   - "Скрыть нули": the flag that shows zero values as empty text, for edit fields, grid text
//     columns and the text fields of both report kinds.
// Both read and write the fields' published "Template" and "HideZeroValue".
//
// Two template values are the same when their Template (exact comparison) and Kind are; Inherited
// never counts, so setting a value that differs only there notifies no editor. The cell form is an
// object blob: field 1 STR Template, field 2 INT Kind (Inherited is not stored); a nil cell loads as
// an empty template of kind 0.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "forms/design/std_props.h"

namespace qx {

class TTemplateField;

constexpr const char* kIOTemplPropId = "8449A4A7577B4F7BACBF09C729A70921";
constexpr const char* kHideZeroPropId = "12B89C4FAEF7400283A59CAFFBCF67B4";

class TCIOTemplValue {
public:
  // "|" kind letter and width "|" mask "|"; empty: the field has none of its own.
  std::string Template;
  // What the field's value source offers.
  std::string Inherited;
  // 1 string, 2 number, 3 date, time or event, 0 other.
  uint8_t Kind = 0;

  void Assign(const TCIOTemplValue& source) { *this = source; }
  bool SameAs(const TCIOTemplValue& other) const { return Template == other.Template && Kind == other.Kind; }
  // The cell errors for a cell that is no object blob.
  void LoadFromCell(const PCell cell);
  // A new packed object blob; the caller owns it.
  TCellHolder SaveToCell() const;
};

class TCPropIOTempl : public TComPropCustom {
  QX_CLASS(TCPropIOTempl, TComPropCustom)

public:
  const TCIOTemplValue& Value() const { return value_; }
  // Nothing when the same; else all three fields taken and the editors notified.
  void SetValue(const TCIOTemplValue& value);
  // The editors store a user's edit here, then call PropChanged.
  void SetTemplateText(const std::string& text) { value_.Template = text; }

  TListPropEditor* CreateListEditor() override;
  TTBPropEditor* CreateToolbarEditor() override;
  // Another kind raises the invalid-cast error.
  void AssignFrom(const TComPropCustom& source) override;
  TCellHolder SaveValue() const override;
  void LoadValue(const PCell cell) override;

private:
  TCIOTemplValue value_;
};

// The inspector row: the template field 21 high, without sides, with a solid frame.
class TIOTemplListEditor : public TListPropEditor {
  QX_CLASS(TIOTemplListEditor, TListPropEditor)

public:
  TIOTemplListEditor();
  TTemplateField* Field() const { return field_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;

private:
  TTemplateField* field_;
};

// The tool-bar editor: the template field at least 200 by 25 with the hint "Шаблон ввода/вывода";
// a disabled property also clears what it shows.
class TIOTemplTBEditor : public TTBPropEditor {
  QX_CLASS(TIOTemplTBEditor, TTBPropEditor)

public:
  TIOTemplTBEditor();
  TTemplateField* Field() const { return field_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  void UpdateEnabled() override;

private:
  TTemplateField* field_;
};

class TIOTemplPropAdapter : public TComPropAdapter {
  QX_CLASS(TIOTemplPropAdapter, TComPropAdapter)

public:
  TIOTemplPropAdapter();
  // An edit field, a grid column, or a text field of a form or text report with a value source.
  static bool Supports(TObject* component);
  void ReadProp(TComPropCustom* prop) override;
  // Only when the field's kind is the value's.
  void WriteProp(TComPropCustom* prop) override;
};

class THideZeroPropAdapter : public TComPropAdapter {
  QX_CLASS(THideZeroPropAdapter, TComPropAdapter)

public:
  THideZeroPropAdapter();
  // An edit field, a grid text column, or a text field of a form or text report.
  static bool Supports(TObject* component);
  void ReadProp(TComPropCustom* prop) override;
  void WriteProp(TComPropCustom* prop) override;
};

// The template kind of the field's value source (AtomClassKind of its value class); 0 without one.
uint8_t FieldTemplateKind(TObject* component);

// Register the adapters in the property manager (nothing without one).
void IOTemplPropInitialize();
void HideZeroPropInitialize();

}  // namespace qx
