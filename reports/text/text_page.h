// Text-report pages: a page of lines, each line a row of elements, printed in order into one print
// context (print_context.h). Every entity that produces text answers IRepTextElement; children that
// do not are skipped wherever children are printed. A line ends with CR LF unless its LineFeed is
// off. In design the page shows on a TRepTextPageCtl (text_controls.h): lines stacked from the
// top, the elements of a line from the left, reordered by dragging (TRepElemMover).
//
// The page keeps exactly one empty line (a child without children) at its end: NormalizeLines runs
// at once when the page connects outside loading, after loading, and later (one pending call per
// page, through the application's deferred calls) whenever a child came, went, moved or changed.
//
// Printed texts are code page 1251: an element converts its UTF-8 text once, where it prints.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/guid.h"
#include "reports/graphic/report_entities.h"
#include "runtime/client/placed_entity.h"

namespace qx {

class TQXReportItem;
class TRepElemMover;
class TRepTextElemCtl;
class TRepTextLineCtl;
class TRepTextPageCtl;
class TRTPrintContextCustom;

// What a text-report entity prints.
class IRepTextElement {
public:
  // {179F937A-DD56-4207-B596-6C9BC9F613C1}
  static constexpr TGUID IID{0x179F937A, 0xDD56, 0x4207, {0xB5, 0x96, 0x6C, 0x9B, 0xC9, 0xF6, 0x13, 0xC1}};
  virtual void PrintTo(TRTPrintContextCustom& context) = 0;

protected:
  ~IRepTextElement() = default;
};

// PrintTo of every child of entity, in child order, that answers IRepTextElement.
void PrintTextChildren(TCustomScenarioEntity& entity, TRTPrintContextCustom& context);

class TRepTextPage : public TScenarioEntity {
  QX_CLASS(TRepTextPage, TScenarioEntity)

public:
  // State bits StFormShown and StForm.
  explicit TRepTextPage(TComponent* owner);
  // Revokes its pending deferred calls.
  ~TRepTextPage() override;

  TRepTextPageCtl* PageControl() const { return page_; }
  bool Normalizing() const { return normalizing_; }

  // The page control at -10000, -10000 in the parent's container, bound as the visual, its
  // selection going to the session's; unless loading, NormalizeLines.
  void CreateVisual() override;
  void DestroyVisual() override;
  // Arranging resumes; NormalizeLines; the page arranged.
  void AfterLoad() override;
  // The loading bit into the control's ArrangeSuppressed.
  void StateChanged(uint8_t changed) override;
  // Added and removed children's change signals heard or no more; unless loading or normalizing,
  // NormalizeLines scheduled and the page's own change signal fired.
  void ChildrenChanged(TCustomScenarioEntity* child, intptr_t reason) override;
  // 4: text report.
  int GetDesignKind() const override { return 4; }
  void ShowVisual() override {}
  void GetKindCaption(std::string& text) override { text = "Страница текстового отчёта"; }

  // Exactly one empty line at the end: surplus trailing empty lines freed from the last, a new
  // TRepTextLine placed when there is none (freed again when placing it fails).
  void NormalizeLines();
  // NormalizeLines later, one pending call per page; nothing while the page goes away.
  void ScheduleNormalize();
  // A child's change signal: ScheduleNormalize unless loading.
  void ChildEntityChanged(TObject* sender, intptr_t param);
  // The item's entity joins or leaves the session's selection.
  void ItemSelected(TQXReportItem* item, bool added);

private:
  TRepTextPageCtl* page_ = nullptr;
  bool normalizing_ = false;
};

class TRepTextLine : public TReportItem, public IRepTextElement {
  QX_CLASS(TRepTextLine, TReportItem)

public:
  explicit TRepTextLine(TComponent* owner) : TReportItem(owner) {}
  // The mover first, while the line control is there to unhook.
  ~TRepTextLine() override;

  // Published, default true.
  bool LineFeed() const { return line_feed_; }
  // A changed value stored; outside loading the button shows it.
  void SetLineFeed(bool value);
  void ToggleLineFeed() { SetLineFeed(!line_feed_); }
  TRepTextLineCtl* LineControl() const;
  TRepElemMover* Mover() const { return mover_; }

  // The children that print, then CR LF when LineFeed.
  void PrintTo(TRTPrintContextCustom& context) override;

  // The line control ("Строка"), its button toggling LineFeed, a column mover; unless loading the
  // button's image and the layout.
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  // 2: a line-like container of fields.
  int GetContainerKind() const override { return 2; }
  void GetKindCaption(std::string& text) override { text = "Строка текстового отчёта"; }

  static void DeclareProperties(TPropertyDeclarer<TRepTextLine>& d);

private:
  void ReleaseMover();

  bool line_feed_ = true;
  TRepElemMover* mover_ = nullptr;
};

// The base of the elements of lines that are not value fields.
class TRepTextLineElement : public TScenarioEntity {
  QX_CLASS(TRepTextLineElement, TScenarioEntity)

public:
  explicit TRepTextLineElement(TComponent* owner) : TScenarioEntity(owner) {}
  // A row mover for the element's report item.
  void VisualAssigned() override;

protected:
  // Frees the mover; control_gone: its item is already freed (nothing to unhook).
  void ReleaseMover(bool control_gone);

private:
  TRepElemMover* mover_ = nullptr;
};

class TRepTextLabel : public TRepTextLineElement, public IRepTextElement {
  QX_CLASS(TRepTextLabel, TRepTextLineElement)

public:
  explicit TRepTextLabel(TComponent* owner) : TRepTextLineElement(owner) {}
  ~TRepTextLabel() override;

  // The element control's text, stored as its "Text" value.
  std::string Text() const;
  // The text, marked as the label's own so that it is stored.
  void SetText(const std::string& text);
  TRepTextElemCtl* ElemControl() const { return control_; }

  // The control's text, converted to code page 1251.
  void PrintTo(TRTPrintContextCustom& context) override;

  // The element control; a label being placed (not loaded) starts with "Метка".
  void CreateVisual() override;
  void DestroyVisual() override;
  void AfterLoad() override;
  void GetKindCaption(std::string& text) override { text = "Текстовая метка"; }

private:
  void ReleaseControl();

  TRepTextElemCtl* control_ = nullptr;
};

// Moves an element (or a line) among its siblings when its item is dropped: the item's bounds
// hook takes the drop and the item stays where the layout puts it.
class TRepElemMover : public TComponent {
  QX_CLASS(TRepElemMover, TComponent)

public:
  // Hooks the item's OnBoundsChanging; vertical: drops compared by Y (lines), else by X.
  TRepElemMover(TScenarioEntity* entity, TQXReportItem* control, bool vertical);
  ~TRepElemMover() override;

  bool Vertical() const { return vertical_; }
  TQXReportItem* Control() const { return control_; }
  // The item dropped at rect (parent coordinates): the session told of the change
  // ("Перестановка"); the first sibling item, in item order, whose right edge (a row) or bottom
  // edge (a column) lies beyond the rectangle's centre and that belongs to an entity gives the new
  // place of the item among the items and of the entity among the entity's siblings; none, nothing
  // moves. A parent container decides the direction (IsVertical).
  void ItemMoved(const TRect& rect);
  // The item went first: nothing is hooked any more.
  void Forget() { control_ = nullptr; }

private:
  TScenarioEntity* entity_;
  TQXReportItem* control_;
  bool vertical_;
};

// Prints a text page into a new file context: every child that answers IRepTextElement, in child
// order, then Finish (the notice and quick print) and its answer. An element's error ends the
// page: the context is freed, so the file is closed with its notice and not handed to quick print.
bool GenerateTextReportPage(TRepTextPage& page);

// The unit: TRepTextPage, TRepTextLine and TRepTextLabel in the entity registry, the generation's
// text-page hook set; the finalization takes the hook back.
void RepTextPageInitialize();
void RepTextPageFinalize();

}  // namespace qx
