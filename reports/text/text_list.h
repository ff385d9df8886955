// The containers of text reports: the list (TRepTextList) repeats its content once for every row
// of its data source, the condition container (TRepTextBoolContainer) passes its content on only
// while a logical value is true, and the XML container (TRepTextXMLContainer) wraps the text of its
// content in a tag whose name and attributes come from its value. All three hold lines or elements
// (text_page.h, text_fields.h) and print as IRepTextElement; in design each shows as a container
// with a header (text_controls.h).
//
// The condition and XML containers print their children into a memory context of their own
// (TTempContext) and pass the text on through the outer context, so the outer context's code page
// applies once more to all of it. A file element inside them therefore names only the memory
// context and sets its code page for the rest of the container's content: no file is made, and
// the outer output file stays as it was.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/data_field.h"
#include "reports/text/text_controls.h"
#include "reports/text/text_page.h"

namespace qx {

class TClDataSource;
class TQXCaptionEditor;
class TQXCheckBox;
class TQXEdit;
class TRepTextXMLContCtl;

// --- design controls ---

// A header container with the caption "Список", lime made 200 lighter.
class TRepTextListCtl : public TRepTextContainerCtl {
public:
  TRepTextListCtl();
};

// A header container, cyan made 200 lighter, with a header button for the multi-line state
// ("newline" while multi-line, "newline_off" otherwise; the left content margin 60 while
// multi-line, else the right one) and the tag text edited in place.
class TRepTextXMLContCtl : public TRepTextContainerCtl {
public:
  TRepTextXMLContCtl();
  // An open tag editor no longer reaches it.
  ~TRepTextXMLContCtl() override;

  bool Multiline() const { return multiline_; }
  // The state shown; no event.
  void SetMultiline(bool value);
  // The header button: the state toggled, then OnMultilineChanged.
  void ToggleMultiline();
  TRepButton* MultilineButton() const { return multiline_button_; }

  const std::string& TagText() const { return tag_text_; }
  void SetTagText(const std::string& text) { tag_text_ = text; }
  // The caption editor over the caption label (frame width 1) with the tag text selected and the
  // focus; closed with a changed text, that text becomes the tag text and OnHeaderEdited fires.
  // Nothing off a page's client window.
  void StartTagEdit();
  TQXCaptionEditor* TagEditor() const { return editor_; }

  // Enter with no Shift, Alt or Ctrl: StartTagEdit.
  void KeyDown(TMessage& message) override;
  // A column when the first content child is a line or an XML container; else a row.
  bool IsVertical() override;

  std::function<void(const std::string& text)> OnHeaderEdited;
  std::function<void(bool multiline)> OnMultilineChanged;

private:
  void ShowMultiline();
  void EditorClosed();

  TRepButton* multiline_button_ = nullptr;
  TQXCaptionEditor* editor_ = nullptr;
  // The control while it lives, for the editor's close event.
  std::shared_ptr<TRepTextXMLContCtl*> self_;
  std::string tag_text_;
  bool multiline_ = false;
};

// --- the list ---

class TRepTextListCustom : public TRepTextLineElement, public IRepTextElement {
  QX_CLASS(TRepTextListCustom, TRepTextLineElement)

public:
  explicit TRepTextListCustom(TComponent* owner) : TRepTextLineElement(owner) {}
  // Its child entities first.
  ~TRepTextListCustom() override;

  // Nothing without a client data source. Unless one of the source's links has a static master
  // index, a new report pass over it; then, for every report row the source moves to, every child
  // that prints, in child order, into the same context.
  void PrintTo(TRTPrintContextCustom& context) override;

  // 4: what lies inside a list is in a text report.
  int GetDesignKind() const override { return 4; }
  // 3: a repeating line.
  int GetContainerKind() const override { return 3; }
};

class TRepTextList : public TRepTextListCustom {
  QX_CLASS(TRepTextList, TRepTextListCustom)

public:
  explicit TRepTextList(TComponent* owner) : TRepTextListCustom(owner) {}
  ~TRepTextList() override;

  TRepTextListCtl* ListControl() const { return control_; }

  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  void GetKindName(std::string& text) { text = "Список"; }
  void GetKindCaption(std::string& text) override { text = "Список"; }

  // Not while loading: "Список \"<the source's caption>\"" with the source's icon, or "Список"
  // with the image "list"; the control's Caption the kind name; laid out again.
  void UpdateCaption();

private:
  void ReleaseControl();

  TRepTextListCtl* control_ = nullptr;
};

// --- the condition and XML containers ---

// What both have in common: a header container as the visual, a row mover, the caption refreshed
// on connecting, after loading, on binding and state updates; placed as the value elements are.
class TRepTextContainerField : public TEditableDataFieldCustom, public IRepTextElement {
  QX_CLASS(TRepTextContainerField, TEditableDataFieldCustom)

public:
  explicit TRepTextContainerField(TComponent* owner) : TEditableDataFieldCustom(owner) {}
  // The control's layout held back, then the children freed.
  ~TRepTextContainerField() override;

  TRepTextContainerCtl* ContainerControl() const { return control_; }

  void CreateVisual() override;
  void DestroyVisual() override;
  void VisualAssigned() override;
  void AfterLoad() override;
  void AttachDataPart() override;
  void UpdateControlState() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  // 2: a line-like container.
  int GetContainerKind() const override { return 2; }
  virtual void GetKindName(std::string& text) = 0;

  // The caption label's text and the control's Caption (the kind name), laid out again; nothing
  // while loading or without a control.
  void UpdateCaption();

  static int32_t GetPlacePriority(TClass) { return 0; }

protected:
  virtual TRepTextContainerCtl* NewControl() = 0;
  virtual std::string HeaderText() = 0;

private:
  void ReleaseControl();

  TRepTextContainerCtl* control_ = nullptr;
  TRepElemMover* mover_ = nullptr;
};

class TRepTextBoolContainer : public TRepTextContainerField {
  QX_CLASS(TRepTextBoolContainer, TRepTextContainerField)

public:
  explicit TRepTextBoolContainer(TComponent* owner) : TRepTextContainerField(owner) {}

  // The children always printed into a memory context; its text passed on when there is no value
  // source or the source's value is a logical true (no value counts as false). A value of another
  // atom raises the invalid-cast error.
  void PrintTo(TRTPrintContextCustom& context) override;

  void GetKindName(std::string& text) override { text = "Контейнер по условию"; }
  void GetKindCaption(std::string& text) override { text = "Контейнер по условию"; }

  // Logical values only.
  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Контейнер по условию"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "object::::question2"; }

protected:
  TRepTextContainerCtl* NewControl() override;
  // The value source's address, or "Логический контейнер".
  std::string HeaderText() override;
};

class TRepTextXMLContainer : public TRepTextContainerField {
  QX_CLASS(TRepTextXMLContainer, TRepTextContainerField)

public:
  explicit TRepTextXMLContainer(TComponent* owner) : TRepTextContainerField(owner) {}

  // Two spaces; stored as "Ident" when other.
  const std::string& Indent() const { return indent_; }
  void SetIndent(const std::string& value) { indent_ = value; }
  // Stored as "FirstTagEnabled" when false.
  bool FirstTagEnabled() const { return first_tag_; }
  void SetFirstTagEnabled(bool value) { first_tag_ = value; }
  // Stored as "LastTagEnabled" when false.
  bool LastTagEnabled() const { return last_tag_; }
  void SetLastTagEnabled(bool value) { last_tag_ = value; }
  // Stored as "Multiline" when true; the control shows it (without its event).
  bool Multiline() const { return multiline_; }
  void SetMultiline(bool value);
  // Stored as "SkipEmpty" when true.
  bool SkipEmpty() const { return skip_empty_; }
  void SetSkipEmpty(bool value) { skip_empty_ = value; }
  TRepTextXMLContCtl* XMLControl() const;

  // Nothing without a value source. The value's text (unescaped for a formula part) split at its
  // first space into the tag name and the attribute text (from that space on); the children
  // printed into a memory context; with SkipEmpty and no text, nothing more. Else "<name attrs>"
  // (with CR LF when multi-line) unless the first tag is off, the content's lines (a CR, an LF or
  // both end one; none added after a final break) each as indent, line and CR LF when multi-line,
  // else one after the other; "</name>" and CR LF unless the last tag is off. Each piece goes
  // through the outer context.
  void PrintTo(TRTPrintContextCustom& context) override;

  // The header edited: the session told ("Изменение заголовка XML контейнера", the parent); the
  // formula part kept, or a new one installed, its formula the text as a string literal.
  void TagEdited(const std::string& text);
  // The tag as the designer sees it: the address text, for a formula part without one leading and
  // one trailing double quote and unescaped; "XML" without a value source.
  std::string TagText();

  void CreateVisual() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void ListPropPanels(std::vector<TClass>& panels) override;
  void GetKindName(std::string& text) override { text = "XML контейнер"; }
  void GetKindCaption(std::string& text) override { text = "XML контейнер"; }

  // Strings, times, dates, logical and floating values, events.
  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "XML контейнер"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "object::::create_child_class"; }
  static int32_t GetPlacePriority(TClass) { return 2; }

protected:
  TRepTextContainerCtl* NewControl() override;
  // "<" tag text ">".
  std::string HeaderText() override;

private:
  std::string indent_ = "  ";
  bool first_tag_ = true;
  bool last_tag_ = true;
  bool multiline_ = false;
  bool skip_empty_ = false;
};

// The lines of a text: a CR, an LF or CR LF ends a line; a break at the very end adds none.
std::vector<std::string> SplitTextLines(const std::string& text);

// "XML контейнер": the first and last tag, skipping an empty content, multi-line and the indent.
class TRepTextXMLContainerPropPanel : public TSEPropPanel {
  QX_CLASS(TRepTextXMLContainerPropPanel, TSEPropPanel)

public:
  explicit TRepTextXMLContainerPropPanel(TComponent* owner);
  TQXCheckBox* FirstTagBox() const { return first_tag_box_; }
  TQXCheckBox* LastTagBox() const { return last_tag_box_; }
  TQXCheckBox* SkipEmptyBox() const { return skip_empty_box_; }
  TQXCheckBox* MultilineBox() const { return multiline_box_; }
  TQXEdit* IndentEdit() const { return indent_edit_; }
  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXCheckBox* first_tag_box_ = nullptr;
  TQXCheckBox* last_tag_box_ = nullptr;
  TQXCheckBox* skip_empty_box_ = nullptr;
  TQXCheckBox* multiline_box_ = nullptr;
  TQXEdit* indent_edit_ = nullptr;
};

// The unit "DP_RepTextList": the list in the entity registry, the condition and XML containers in
// it and in EditableFieldClasses.
void RepTextListInitialize();

}  // namespace qx
