// The fourteen standard property editors: for each kind of std_props.h one inspector row
// (TListPropEditor) and one tool-bar editor (TTBPropEditor). Each owns one control (GetControl;
// freed with the editor) and keeps it and its property in step:
//   - an edit of the control stores the converted value straight into the property's value field
//     (not through the setter, so the editor's own refresh does not run) and calls PropChanged;
//   - UpdateFromProp detaches the control's change handler, shows the value and attaches it again,
//     so a refresh never counts as an edit (text edits need no detaching: they report only when
//     the user finishes editing);
//   - UpdateEnabled of the tool-bar editors enables the control with the property, and some blank
//     it while the property is disabled; the inspector editors keep the empty one (the inspector's
//     properties stay enabled).
// An editor whose property was freed ignores edits and refreshes.
//
// A standard button is a flat tool-bar button of the dock tool bar's standard side (30 pixels),
// its picture fitted keeping its proportions, in its parent's colour.
#pragma once

#include <cstdint>
#include <string>

#include "forms/design/prop_controls.h"
#include "forms/design/std_props.h"

namespace qx {

class TQXEdit;
class TQXCheckBox;
class TQXSpinEdit;
class TQXComboBox;
class TQXComboButton;
class TQXButton;

// The 29 sizes of the font-size tool-bar combo: 6-16 by 1, 18-28 by 2, 32-48 by 4, 54-72 by 6,
// 80, 88, 96.
const std::vector<int32_t>& FontSizeChoices();

// --- inspector editors ---

// TQXEdit, style 138, height 21: the finished text, when it differs exactly from the value.
class TStringListEditor : public TListPropEditor {
  QX_CLASS(TStringListEditor, TListPropEditor)

public:
  TStringListEditor();
  TQXEdit* Edit() const { return edit_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;

private:
  TQXEdit* edit_;
};

// A check box captioned " ": its state.
class TBooleanListEditor : public TListPropEditor {
  QX_CLASS(TBooleanListEditor, TListPropEditor)

public:
  TBooleanListEditor();
  TQXCheckBox* CheckBox() const { return check_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;

private:
  void Clicked();
  TQXCheckBox* check_;
};

// A spin edit, empty hint shown, its preferred height: the value truncated. Integer and font-size
// properties both.
class TSpinListEditor : public TListPropEditor {
  QX_CLASS(TSpinListEditor, TListPropEditor)

public:
  TSpinListEditor();
  TQXSpinEdit* Spin() const { return spin_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;

private:
  void SpinChanged();
  TQXSpinEdit* spin_;
};

class TIntegerListEditor : public TSpinListEditor {
  QX_CLASS(TIntegerListEditor, TSpinListEditor)

public:
  using TSpinListEditor::TSpinListEditor;
};

class TFontSizeListEditor : public TSpinListEditor {
  QX_CLASS(TFontSizeListEditor, TSpinListEditor)

public:
  using TSpinListEditor::TSpinListEditor;
};

// A combo of nine picture-only items (image of position i, data i + 1), height 21.
class TTextAlignListEditor : public TListPropEditor {
  QX_CLASS(TTextAlignListEditor, TListPropEditor)

public:
  TTextAlignListEditor();
  TQXComboBox* Combo() const { return combo_; }
  TControl* GetControl() override;
  // Its change handler is attached by the first refresh.
  void UpdateFromProp() override;

private:
  void SelectionChanged();
  TQXComboBox* combo_;
};

// The font combo, height 21, filled when made: the combo's text.
class TTextFontListEditor : public TListPropEditor {
  QX_CLASS(TTextFontListEditor, TListPropEditor)

public:
  TTextFontListEditor();
  TFontCombobox* Combo() const { return combo_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;

private:
  void SelectionChanged();
  TFontCombobox* combo_;
};

// The colour combo, height 21, filled from the palette (entries other than -1), with the button
// "Выбрать цвет" (the colour dialog). A value the palette lacks gets an item of its own.
class TColorListEditor : public TListPropEditor {
  QX_CLASS(TColorListEditor, TListPropEditor)

public:
  TColorListEditor();
  TColorCombo* Combo() const { return combo_; }
  const std::string& Palette() const { return palette_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  // The colour dialog over the selected colour and the palette; on Ok the palette is stored, the
  // combo filled again and the chosen colour becomes the value.
  void ChooseColor();

private:
  void FillColors();
  void SelectionChanged();
  TColorCombo* combo_;
  std::string palette_;
};

// --- tool-bar editors ---

// TQXEdit, at least 200 × 25, style 138, hint "Текст компонента": the finished text, always.
// A disabled property empties the text.
class TStringTBEditor : public TTBPropEditor {
  QX_CLASS(TStringTBEditor, TTBPropEditor)

public:
  TStringTBEditor();
  TQXEdit* Edit() const { return edit_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  void UpdateEnabled() override;

private:
  TQXEdit* edit_;
};

// A standard combo button, hint "Выравнивание текста", dropping down a 3 × 3 grid of the nine
// positions (icon cells, data 3r + c); a click on a cell closes it and takes the position.
class TTextAlignTBEditor : public TTBPropEditor {
  QX_CLASS(TTextAlignTBEditor, TTBPropEditor)

public:
  TTextAlignTBEditor();
  TQXComboButton* Button() const { return button_; }
  TQXSimpleGrid* Grid() const { return grid_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  void UpdateEnabled() override;
  // The click on the grid.
  void CellClicked();

private:
  TQXComboButton* button_;
  TQXSimpleGrid* grid_;
};

// The font combo, at least 200 wide, hint "Шрифт", filled when made. Disabled: the handler
// detached and the selection cleared.
class TTextFontTBEditor : public TTBPropEditor {
  QX_CLASS(TTextFontTBEditor, TTBPropEditor)

public:
  TTextFontTBEditor();
  TFontCombobox* Combo() const { return combo_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  void UpdateEnabled() override;

private:
  void SelectionChanged();
  TFontCombobox* combo_;
};

// A standard toggle button: down exactly when the value is true. Image: OnImage when true and
// set, else OffImage when set, else "res>ok"; hint "<display caption>: Включено" or "Выключено".
class TBooleanTBEditor : public TTBPropEditor {
  QX_CLASS(TBooleanTBEditor, TTBPropEditor)

public:
  TBooleanTBEditor();
  TQXButton* Button() const { return button_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  void UpdateEnabled() override;

private:
  void Clicked();
  void ShowLook();
  TQXButton* button_;
};

// An editable combo, at least 50 wide, hint "Размер шрифта", the 29 sizes: the text as an integer;
// a text that is no integer puts the current value back.
class TFontSizeTBEditor : public TTBPropEditor {
  QX_CLASS(TFontSizeTBEditor, TTBPropEditor)

public:
  TFontSizeTBEditor();
  TQXComboBox* Combo() const { return combo_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  void UpdateEnabled() override;

private:
  void TextChanged();
  TQXComboBox* combo_;
};

// A spin edit, at least 100 × 25, empty hint shown: the value truncated.
class TIntegerTBEditor : public TTBPropEditor {
  QX_CLASS(TIntegerTBEditor, TTBPropEditor)

public:
  TIntegerTBEditor();
  TQXSpinEdit* Spin() const { return spin_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  void UpdateEnabled() override;

private:
  void SpinChanged();
  TQXSpinEdit* spin_;
};

// The colour button at the standard size, hint "<category>\<display caption>". A disabled property
// shows black, which is no edit.
class TColorTBEditor : public TTBPropEditor {
  QX_CLASS(TColorTBEditor, TTBPropEditor)

public:
  TColorTBEditor();
  TColorButton* Button() const { return button_; }
  TControl* GetControl() override;
  void UpdateFromProp() override;
  void UpdateEnabled() override;

private:
  void ColorChanged();
  TColorButton* button_;
};

}  // namespace qx
