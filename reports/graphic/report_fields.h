// Report fields: editable fields (data_field.h) placed in report panels and data lines that put
// values of the report's data sources on report pages. On the page they are report labels: a text
// field (TReportField) shows its value source's text through an input template, a digit field
// (TReportDigitField) shows the same text one character per cell on a digit label
// (digit_label.h) and prints through its own print part, one rectangle per cell; an image field
// (TReportImageField) shows an image value. Report generation prints whatever text and image the
// labels hold when they are placed: in run mode every value change (a new report row, a new page)
// shows the new text at once.
//
// In design the label shows what the field is bound to: its caption the value source's target
// caption, its text the value source's address text.
//
// A value that does not fit the template shows "###" in digit fields, and in text fields for a
// designer; other users see the raw text. A text field over a list that is not in a data line of
// the table over that list logs "Внимание: Поле \"%s\" лежит не на сетке!" on the channel
// "ReportFields" and still prints.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/data_field.h"
#include "reports/graphic/report_entities.h"

namespace qx {

class TQXCheckBox;
class TQXCustomReportLabel;
class TQXEdit;
class TQXRepDigitLabel;
class TQXReportLabel;
class TQXSpinEdit;
class TTemplateField;

// The base: the label as the visual (freed with the entity or forgotten when its parent visual
// goes first) and the print part the field owns (nil: printed as the label's plain rectangle).
class TReportFieldCustom : public TEditableDataFieldCustom, public IReportPrintPart {
  QX_CLASS(TReportFieldCustom, TEditableDataFieldCustom)

public:
  explicit TReportFieldCustom(TComponent* owner) : TEditableDataFieldCustom(owner) {}
  ~TReportFieldCustom() override;

  TPrintPartCustom* GetPrintPart() override { return print_part_.get(); }
  // Nil outside CreateVisual .. DestroyVisual.
  TQXCustomReportLabel* Label() const { return label_; }
  void DestroyVisual() override;
  // The kind of the parent: 2 on a page, 3 in a data line.
  int GetContainerKind() const override { return Parent() != nullptr ? Parent()->GetContainerKind() : 0; }

  // The parent is of report design (design kind 3) and a report page area or a data line
  // (container kind 2 or 3).
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);

protected:
  void SetPrintPart(std::unique_ptr<TPrintPartCustom> part) { print_part_ = std::move(part); }
  // The label as the visual, a child of the parent's visual, at 0, 0, width, height unless loading,
  // with a frame of width 1.
  void AttachLabel(TQXCustomReportLabel* label, int32_t width, int32_t height);
  // In design the label's caption := the target caption, its text := the address text.
  void ShowBinding();
  // The label is gone (its parent visual freed it first, or the visual was destroyed).
  virtual void LabelGone() {}

private:
  std::unique_ptr<TPrintPartCustom> print_part_;
  TQXCustomReportLabel* label_ = nullptr;
};

// Text and digit fields: the template and the hiding of empty values.
class TReportTextFieldCustom : public TReportFieldCustom {
  QX_CLASS(TReportTextFieldCustom, TReportFieldCustom)

public:
  explicit TReportTextFieldCustom(TComponent* owner) : TReportFieldCustom(owner) {}

  // --- published ---
  const std::string& Template() const { return template_; }
  // TemplateChanged when the text changed.
  void SetTemplate(const std::string& value);
  bool HideZeroValue() const { return hide_zero_value_; }
  void SetHideZeroValue(bool value) { hide_zero_value_ = value; }

  // Only in run mode: with HideZeroValue and an empty value (nil, null or zero) nothing, else the
  // value source's text, through SetFieldText.
  void ShowValue() override;
  // The template, then the caption and address in design.
  void AttachDataPart() override;
  void UpdateControlState() override;
  void AfterLoad() override;
  void ListPropPanels(std::vector<TClass>& panels) override;

  // The label's input template: Template, or the value source's default template when empty.
  void ApplyTemplate();
  // Nil empties the label's text; otherwise the text through the label's template, and when that
  // fails FailedText.
  void SetFieldText(const std::string* text);

  // Values of string, time, date, logic, float or event atoms.
  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);

  static void DeclareProperties(TPropertyDeclarer<TReportTextFieldCustom>& d);

protected:
  // What the label shows when the text does not fit the template.
  virtual std::string FailedText(const std::string& text);
  // ApplyTemplate and ShowBinding.
  void Refresh();

private:
  std::string template_;
  bool hide_zero_value_ = false;
};

class TReportField : public TReportTextFieldCustom {
  QX_CLASS(TReportField, TReportTextFieldCustom)

public:
  explicit TReportField(TComponent* owner) : TReportTextFieldCustom(owner) {}

  TQXReportLabel* ReportLabel() const;

  // A report label 250 x 50 without in-place editing, then the binding shown; unless loading the
  // template and the grid check.
  void CreateVisual() override;
  void AfterLoad() override;
  void GetKindCaption(std::string& text) override { text = "Отчётное поле"; }

  // Only for a field over a list: walking up, a data line is noted; at the first table with a data
  // source the field passes when that is its own source and a data line was passed; else the
  // warning is logged. Answers whether it passed (true when there is nothing to check).
  bool CheckGridPlacement();

  static void GetFieldKindCaption(TClass, std::string& text) { text = "Отчётное поле"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "rep_field"; }
  static int32_t GetPlacePriority(TClass) { return 0; }

protected:
  // "###" for a designer, the raw text for other users.
  std::string FailedText(const std::string& text) override;
};

// The print part of a digit field: a node for the label and one child rectangle per cell.
class TReportDigitFieldPrint : public TPrintPartCustom {
public:
  explicit TReportDigitFieldPrint(TQXRepDigitLabel* label = nullptr) : label_(label) {}
  void SetLabel(TQXRepDigitLabel* label) { label_ = label; }
  // The node at rect (no text, frame or image of its own); cell i at (round(i × w), 0,
  // round((i + 1) × w), height) relative to it with the label's frame sides, the centred text
  // style and its character or FillChar.
  std::unique_ptr<TRepStreamRect> MakeStreamRect(const TRect& rect) override;

private:
  TQXRepDigitLabel* label_;
};

class TReportDigitField : public TReportTextFieldCustom {
  QX_CLASS(TReportDigitField, TReportTextFieldCustom)

public:
  // Owns its print part from the start.
  explicit TReportDigitField(TComponent* owner);

  TQXRepDigitLabel* DigitLabel() const;

  // A digit label DigitCount × 50 wide and 50 high, the print part given the label, the binding
  // shown; unless loading the template. Digit fields make no grid check.
  void CreateVisual() override;
  void ListPropPanels(std::vector<TClass>& panels) override;
  void GetKindCaption(std::string& text) override { text = "Отчётное поле с поразрядным выводом"; }

  static void GetFieldKindCaption(TClass, std::string& text) { text = "Отчётное поле с поразрядным выводом"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "rep_digit_field"; }
  static int32_t GetPlacePriority(TClass) { return 3; }

protected:
  // Always "###".
  std::string FailedText(const std::string&) override { return "###"; }
  // The print part lets go of the label.
  void LabelGone() override;
};

class TReportImageField : public TReportFieldCustom {
  QX_CLASS(TReportImageField, TReportFieldCustom)

public:
  explicit TReportImageField(TComponent* owner) : TReportFieldCustom(owner) {}

  TQXReportLabel* ReportLabel() const;

  // A report label 250 x 250 without in-place editing; then UpdateCaption.
  void CreateVisual() override;
  void AttachDataPart() override;
  void ModeChanged() override;
  // In run mode caption and text cleared; in design the binding.
  void UpdateCaption();
  // The value as an external atom: its bytes a picture the label's image container takes;
  // without bytes the container is cleared. Another kind of value raises the invalid-cast error, a
  // picture that does not decode raises its error (the new image freed).
  void ShowValue() override;
  void GetKindCaption(std::string& text) override { text = "Изображение"; }

  // A single value whose type is the image type or derives from it.
  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Изображение"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "image"; }
  static int32_t GetPlacePriority(TClass) { return 0; }
};

// --- property pages ---

// The boxes of a template page: the template kind of the value source's class, its default
// template as the inherited one, the own template and the hiding of zero values.
void LoadTemplateBoxes(TTemplateField& template_box, TQXCheckBox& hide_zero_box, TCustomDataPart* part,
                       const std::string& own_template, bool hide_zero);

// "Текстовое поле": the template ("Шаблон") and "Скрыть нулевые значения".
class TReportFieldPropPanelCustom : public TSEPropPanel {
  QX_CLASS(TReportFieldPropPanelCustom, TSEPropPanel)

public:
  explicit TReportFieldPropPanelCustom(TComponent* owner);

  TTemplateField* TemplateBox() const { return template_box_; }
  TQXCheckBox* HideZeroBox() const { return hide_zero_box_; }
  // The template kind of the value class, the value source's default template, Template and
  // HideZeroValue.
  bool LoadValues() override;
  bool ApplyChanges() override;

protected:
  TReportTextFieldCustom* Field() const { return dynamic_cast<TReportTextFieldCustom*>(Entity()); }

private:
  TTemplateField* template_box_ = nullptr;
  TQXCheckBox* hide_zero_box_ = nullptr;
};

class TRepFieldPropPanel : public TReportFieldPropPanelCustom {
  QX_CLASS(TRepFieldPropPanel, TReportFieldPropPanelCustom)

public:
  explicit TRepFieldPropPanel(TComponent* owner) : TReportFieldPropPanelCustom(owner) {}
};

// "Разрядное поле": adds "Количество разрядов" (1 to 100) and "Символ заполнения пустых ячеек".
class TRepDigitFieldPropPanel : public TReportFieldPropPanelCustom {
  QX_CLASS(TRepDigitFieldPropPanel, TReportFieldPropPanelCustom)

public:
  explicit TRepDigitFieldPropPanel(TComponent* owner);

  TQXSpinEdit* CountEdit() const { return count_edit_; }
  TQXEdit* FillEdit() const { return fill_edit_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXSpinEdit* count_edit_ = nullptr;
  TQXEdit* fill_edit_ = nullptr;
};

// The unit "DP_ReportFields": the three fields in the entity registry and in EditableFieldClasses.
void ReportFieldsInitialize();

}  // namespace qx
