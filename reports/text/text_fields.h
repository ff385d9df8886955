// Text-report elements that bring data and fixed characters into a text report: the file element
// (TRepTextFileField) names the output file and its code page, the output field (TRepTextField)
// prints its value source's text through a template, the picture element (TRepTextImageField)
// writes an image value to a bitmap file of its own, and the special symbol (TRepTextSpecSymbol)
// prints a tab or a line break. The three value elements are editable fields (data_field.h) and go
// into lines and containers of text reports only, never straight onto the page. In design each
// shows as an element control (text_controls.h): the value elements the value source's address,
// the special symbol the label of its table entry ("<?>" for a symbol the table lacks).
//
// Printed texts are code page 1251 (text_page.h): the output field converts its UTF-8 text once.
// A picture that is empty, has a side of 0, or is to be fitted into a Width or Height of 0 or less
// makes no file: an earlier file of the name is deleted, and a picture that could not be fitted is
// logged on the channel "TextReport".
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/data_field.h"
#include "reports/text/print_context.h"
#include "reports/text/text_page.h"

namespace qx {

class TQXCheckBox;
class TQXComboBox;
class TQXData;
class TQXSpinEdit;
class TQXTree;
class TRepTextElemCtl;
class TTemplateField;

// --- the special-symbol table ---

struct TSpecSymbol {
  std::string Symbol;     // the characters printed
  std::string Label;      // shown in the designer
  std::string ImageName;
  std::string Caption;
};

class TSpecSymbols {
public:
  TSpecSymbols();
  // The first entry whose Symbol equals the text exactly, or nil.
  const TSpecSymbol* Find(const std::string& symbol) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 0-based.
  const TSpecSymbol& Items(int32_t index) const { return items_.at(static_cast<size_t>(index)); }

private:
  std::vector<TSpecSymbol> items_;
};

// TAB "<TAB>" "Табуляция", CR LF "<CR/LF>" "Перевод строки".
const TSpecSymbols& SpecSymbols();

// --- the value elements ---

// The base: the element control as the visual, its caption the kind name and its text the value
// source's address (empty without one), refreshed on connecting, after loading and on state
// updates, never while loading.
class TRepTextValueElement : public TEditableDataFieldCustom, public IRepTextElement {
  QX_CLASS(TRepTextValueElement, TEditableDataFieldCustom)

public:
  explicit TRepTextValueElement(TComponent* owner) : TEditableDataFieldCustom(owner) {}
  ~TRepTextValueElement() override;

  TRepTextElemCtl* ElemControl() const { return control_; }
  void CreateVisual() override;
  void DestroyVisual() override;
  void VisualAssigned() override;
  void AttachDataPart() override;
  void UpdateControlState() override;
  void AfterLoad() override;
  int GetContainerKind() const override { return Parent() != nullptr ? Parent()->GetContainerKind() : 0; }
  virtual void GetKindName(std::string& text) = 0;

  // The parent is of text-report design (design kind 4) and a line or condition or XML container
  // (container kind 2) or a list (3).
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  // Values of string, time, date, logic, float or event atoms.
  static bool AcceptsTextValue(TClass self, const TFieldValueInfo& info);

protected:
  // The caption and text; nothing while loading or without a control.
  void ShowBinding();
  // The control's look: background, image and the text it starts with.
  virtual void StyleControl(TRepTextElemCtl& control) = 0;

private:
  void ReleaseControl();

  TRepTextElemCtl* control_ = nullptr;
  TRepElemMover* mover_ = nullptr;
};

class TRepTextFileField : public TRepTextValueElement {
  QX_CLASS(TRepTextFileField, TRepTextValueElement)

public:
  explicit TRepTextFileField(TComponent* owner) : TRepTextValueElement(owner) {}

  // 0 Windows CP1251, 1 DOS CP866; stored as the named value "Encoding" only when not 0.
  uint8_t Encoding() const { return encoding_; }
  void SetEncoding(uint8_t value) { encoding_ = value; }

  // Without a value source nothing. Else the source's text, "\" read as a folder delimiter, ".txt"
  // added when the name has no extension, resolved against the working folder, given to the
  // context with the element's Encoding; while the file's drive is not ready the user is asked
  // ("Выгрузка в файл"; Cancel ends the generation silently); the file's folder is created.
  void PrintTo(TRTPrintContextCustom& context) override;

  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void ListPropPanels(std::vector<TClass>& panels) override;
  void GetKindName(std::string& text) override { text = "файл отчёта"; }
  void GetKindCaption(std::string& text) override { text = "Файл отчёта"; }

  // The output file's full name for a value text, as PrintTo makes it.
  static std::string OutputFileName(const std::string& value_text);

  static bool AcceptsValue(TClass self, const TFieldValueInfo& info) { return AcceptsTextValue(self, info); }
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Файл отчёта"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "filesave"; }
  static int32_t GetPlacePriority(TClass self) { return TEditableDataFieldCustom::GetPlacePriority(self); }

protected:
  void StyleControl(TRepTextElemCtl& control) override;

private:
  uint8_t encoding_ = kTextEncodingWindows;
};

class TRepTextField : public TRepTextValueElement {
  QX_CLASS(TRepTextField, TRepTextValueElement)

public:
  explicit TRepTextField(TComponent* owner) : TRepTextValueElement(owner) {}

  // --- published ---
  const std::string& Template() const { return template_; }
  void SetTemplate(const std::string& value) { template_ = value; }
  // Stored and edited; printing does not consult it.
  bool HideZeroValue() const { return hide_zero_value_; }
  void SetHideZeroValue(bool value) { hide_zero_value_ = value; }

  // Without a value source nothing; else the source's text laid into Template (the text as it is
  // when Template is empty), in code page 1251. A text that does not fit raises the template's error.
  void PrintTo(TRTPrintContextCustom& context) override;

  void ListPropPanels(std::vector<TClass>& panels) override;
  void GetKindName(std::string& text) override { text = "Поле вывода"; }
  void GetKindCaption(std::string& text) override { text = "Поле вывода"; }

  static bool AcceptsValue(TClass self, const TFieldValueInfo& info) { return AcceptsTextValue(self, info); }
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Поле вывода"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "rep_field"; }
  static int32_t GetPlacePriority(TClass) { return 0; }

  static void DeclareProperties(TPropertyDeclarer<TRepTextField>& d);

protected:
  void StyleControl(TRepTextElemCtl& control) override;

private:
  std::string template_;
  bool hide_zero_value_ = false;
};

class TRepTextImageField : public TRepTextValueElement {
  QX_CLASS(TRepTextImageField, TRepTextValueElement)

public:
  explicit TRepTextImageField(TComponent* owner) : TRepTextValueElement(owner) {}

  // --- published ---
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& value) { file_name_ = value; }
  int32_t Width() const { return width_; }
  void SetWidth(int32_t value) { width_ = value; }
  int32_t Height() const { return height_; }
  void SetHeight(int32_t value) { height_ = value; }

  // Prints no text. Without a value source nothing. The value must be an external atom (another
  // value raises the invalid-cast error). With bytes: the picture fitted into Width x Height
  // (FittedSize) on white, saved as a Windows bitmap under FileName resolved against the working
  // folder. Without bytes, without a value, or with no size to fit to: that file deleted.
  void PrintTo(TRTPrintContextCustom& context) override;

  void ListPropPanels(std::vector<TClass>& panels) override;
  void GetKindName(std::string& text) override { text = "Картинка"; }
  void GetKindCaption(std::string& text) override { text = "Картинка"; }

  // The picture's size w x h scaled by the smaller of width / w and height / h, each side rounded
  // to the nearest integer, halves to even. False (and no size) when a side of the picture or of
  // the box is 0 or less, or a side comes out 0.
  static bool FittedSize(int32_t w, int32_t h, int32_t width, int32_t height, int32_t& out_w, int32_t& out_h);

  // A single value of exactly the image type.
  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Картинка"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "image"; }
  static int32_t GetPlacePriority(TClass self) { return TEditableDataFieldCustom::GetPlacePriority(self); }

  static void DeclareProperties(TPropertyDeclarer<TRepTextImageField>& d);

protected:
  void StyleControl(TRepTextElemCtl& control) override;

private:
  std::string file_name_ = "img.bmp";
  int32_t width_ = 640;
  int32_t height_ = 480;
};

class TRepTextSpecSymbol : public TRepTextLineElement, public IRepTextElement {
  QX_CLASS(TRepTextSpecSymbol, TRepTextLineElement)

public:
  // One TAB.
  explicit TRepTextSpecSymbol(TComponent* owner) : TRepTextLineElement(owner) {}
  ~TRepTextSpecSymbol() override;

  // --- published ---
  const std::string& Symbol() const { return symbol_; }
  // A changed value stored; outside loading the control shows it.
  void SetSymbol(const std::string& value);
  TRepTextElemCtl* ElemControl() const { return control_; }

  // The symbol as it is.
  void PrintTo(TRTPrintContextCustom& context) override;

  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void ListPropPanels(std::vector<TClass>& panels) override;
  void GetKindCaption(std::string& text) override { text = "Специальный символ"; }

  // The label of the table entry of the symbol, "<?>" when there is none.
  static std::string SymbolLabel(const std::string& symbol);

  static void DeclareProperties(TPropertyDeclarer<TRepTextSpecSymbol>& d);

private:
  void ShowSymbol();
  void ReleaseControl();

  std::string symbol_ = "\t";
  TRepTextElemCtl* control_ = nullptr;
};

// --- property pages ---

// "Файл отчёта": "Кодировка файла" with "Windows (CP1251)" (0) and "DOS (CP866)" (1).
class TRepTextFileFieldPropPanel : public TSEPropPanel {
  QX_CLASS(TRepTextFileFieldPropPanel, TSEPropPanel)

public:
  explicit TRepTextFileFieldPropPanel(TComponent* owner);
  TQXComboBox* EncodingBox() const { return encoding_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXComboBox* encoding_box_ = nullptr;
};

// "Текстовое поле": the template ("Шаблон") and "Скрыть нулевые значения".
class TRepTextFieldPropPanel : public TSEPropPanel {
  QX_CLASS(TRepTextFieldPropPanel, TSEPropPanel)

public:
  explicit TRepTextFieldPropPanel(TComponent* owner);
  TTemplateField* TemplateBox() const { return template_box_; }
  TQXCheckBox* HideZeroBox() const { return hide_zero_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TTemplateField* template_box_ = nullptr;
  TQXCheckBox* hide_zero_box_ = nullptr;
};

// "Текстовое поле": "Имя файла изображения", then "Ширина" and "Высота" side by side (10 to 10000,
// step 10).
class TRepTextImageFieldPropPanel : public TSEPropPanel {
  QX_CLASS(TRepTextImageFieldPropPanel, TSEPropPanel)

public:
  explicit TRepTextImageFieldPropPanel(TComponent* owner);
  TQXData* FileNameBox() const { return file_name_box_; }
  TQXSpinEdit* WidthEdit() const { return width_edit_; }
  TQXSpinEdit* HeightEdit() const { return height_edit_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXData* file_name_box_ = nullptr;
  TQXSpinEdit* width_edit_ = nullptr;
  TQXSpinEdit* height_edit_ = nullptr;
};

// "Специальный символ": one entry per table entry ("<Caption> <Label>"); applying without a
// selection raises "Необходимо указать специальный символ" and the element keeps its symbol.
class TRepTextSpecSymbolPropPanel : public TSEPropPanel {
  QX_CLASS(TRepTextSpecSymbolPropPanel, TSEPropPanel)

public:
  explicit TRepTextSpecSymbolPropPanel(TComponent* owner);
  TQXComboBox* SymbolBox() const { return symbol_box_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXComboBox* symbol_box_ = nullptr;
};

// The unit: the three value elements in the entity registry and in EditableFieldClasses, the
// special symbol in the entity registry.
void RepTextFieldsInitialize();

}  // namespace qx
