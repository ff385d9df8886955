// The report entities: the scenario entities of a graphic report page and of what is laid out on
// it. TReportPage holds a report page control (off screen, on its form's client panel); TReportItem
// is the base of panels, decorations and tables and answers IReportPrintPart with its optional
// print part; TReportPanel stacks by its PanelType (header, main panel, footer, data line, run
// titles); TReportDecor is a frame or a text on a report label; TReportTable is a panel over its
// own data source holding at most one header, one data line and one footer. TReportPrintManager
// lives for one report run and signals every output page before it starts.
//
// Visuals: every item's visual is a report item made a child of its parent entity's visual (a
// report item or the page control) and freed with the entity; an item that its parent visual frees
// first is forgotten through its properties' OnDestroy. Panels and tables show on report panels
// (TQXReportPanel), which the page stacks by type.
//
// Container kinds (GetContainerKind): 2 on a page, 3 in a data line, what the parent answers
// elsewhere.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/prop_dialogs.h"
#include "foundation/components/signals.h"
#include "platform/guid.h"
#include "reports/controls/report_panel.h"
#include "reports/graphic/report_stream.h"
#include "runtime/client/placed_entity.h"

namespace qx {

class TClientSession;
class TQXCheckBox;
class TQXComboBox;
class TQXRadioButton;
class TQXReportItem;
class TQXReportLabel;
class TQXReportPage;
class TQXReportPageCustom;
class TQXSpinEdit;

// Builds the stream node of an item placed at a rectangle, children included.
class TPrintPartCustom {
public:
  virtual ~TPrintPartCustom() = default;
  virtual std::unique_ptr<TRepStreamRect> MakeStreamRect(const TRect& rect) = 0;
};

// What prints an item: its print part, or nil to print it as a plain rectangle.
class IReportPrintPart {
public:
  // {9D32527D-07DA-4FBE-B429-456A0E8E25DE}
  static constexpr TGUID IID{0x9D32527D, 0x07DA, 0x4FBE, {0xB4, 0x29, 0x45, 0x6A, 0x0E, 0x8E, 0x25, 0xDE}};
  virtual TPrintPartCustom* GetPrintPart() = 0;

protected:
  ~IReportPrintPart() = default;
};

enum TDecorType : uint8_t { dtLine, dtFrame, dtImage, dtText };

// --- the page ---

class TReportPage : public TScenarioEntity {
  QX_CLASS(TReportPage, TScenarioEntity)

public:
  // State bits StFormShown and StForm.
  explicit TReportPage(TComponent* owner);
  ~TReportPage() override;

  TQXReportPage* PageControl() const { return page_; }
  // Stands for a page control that lives elsewhere, without owning it or taking its selection
  // hook: a temporary page through which the page-property page edits that control.
  void BindPageControl(TQXReportPage* page) {
    page_ = page;
    bound_ = true;
  }
  bool PrintDate() const { return print_date_; }
  void SetPrintDate(bool value) { print_date_ = value; }

  // The page control at -10000, -10000 on the parent's client panel, bound as the visual, its
  // selection hook ItemSelected.
  void CreateVisual() override;
  // Frees the page control.
  void DestroyVisual() override;
  // Nothing: the report form shows its pages in its tabs.
  void ShowVisual() override {}
  // 3: report design.
  int GetDesignKind() const override { return 3; }
  int GetContainerKind() const override { return 2; }

  // The entity of the item joins the session's selection when it is selected, leaves it when not.
  void ItemSelected(TQXReportItem* item, bool added);

  static void DeclareProperties(TPropertyDeclarer<TReportPage>& d);

private:
  TQXReportPage* page_ = nullptr;
  bool bound_ = false;
  bool print_date_ = true;
};

// --- items ---

class TReportItem : public TScenarioEntity, public IReportPrintPart {
  QX_CLASS(TReportItem, TScenarioEntity)

public:
  explicit TReportItem(TComponent* owner);
  // The owned entities, then the item.
  ~TReportItem() override;

  // The owned print part; nil for panels, decorations and tables.
  TPrintPartCustom* GetPrintPart() override { return print_part_.get(); }
  void SetPrintPart(std::unique_ptr<TPrintPartCustom> part) { print_part_ = std::move(part); }
  // The visual as a report item; nil outside CreateVisual .. DestroyVisual.
  TQXReportItem* Item() const { return item_; }
  // The visual as a report panel (panels and tables); nil for another item.
  TQXReportPanel* Panel() const;

  void DestroyVisual() override;

protected:
  // Binds the item as the visual, a child of the parent entity's visual (report item or page).
  void AttachItem(TQXReportItem* item);
  // Unbinds and frees the item; nothing without one.
  void ReleaseItem();

private:
  std::unique_ptr<TPrintPartCustom> print_part_;
  TQXReportItem* item_ = nullptr;
};

class TReportPanel : public TReportItem {
  QX_CLASS(TReportPanel, TReportItem)

public:
  explicit TReportPanel(TComponent* owner) : TReportItem(owner) {}

  TReportPanelType PanelType() const { return panel_type_; }
  // Sets the visual up again when it exists.
  void SetPanelType(TReportPanelType value);
  // "Заголовок", "Основная панель", ...; empty for rptNone.
  static std::string TypeCaption(TReportPanelType type);

  // A report panel, then the set-up of its type.
  void CreateVisual() override;
  // 3 in a data line; else the first non-zero answer of the ancestors.
  int GetContainerKind() const override;

  static void DeclareProperties(TPropertyDeclarer<TReportPanel>& d);

private:
  // The panel's type, handle sides, align, height, MultiPrint and captions of the type.
  void SetUpVisual();

  TReportPanelType panel_type_ = rptNone;
};

class TReportDecor : public TReportItem {
  QX_CLASS(TReportDecor, TReportItem)

public:
  explicit TReportDecor(TComponent* owner) : TReportItem(owner) {}

  TDecorType DecorType() const { return decor_type_; }
  void SetDecorType(TDecorType value) { decor_type_ = value; }
  TQXReportLabel* Label() const;

  // A report label; unless loading, a frame (0, 0, 200, 200, opaque, frame width 2, text left) or
  // a text ("Метка", at the top). dtLine and dtImage raise "Нельзя пока".
  void CreateVisual() override;
  int GetContainerKind() const override;

  static void DeclareProperties(TPropertyDeclarer<TReportDecor>& d);

private:
  TDecorType decor_type_ = dtLine;
};

class TReportTable : public TReportItem {
  QX_CLASS(TReportTable, TReportItem)

public:
  explicit TReportTable(TComponent* owner) : TReportItem(owner) {}

  // A report panel of type rptNone, 0, 0, 500, 300, its design outline on all four sides,
  // HasGrowingContent, then UpdateCaption.
  void CreateVisual() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  void ListPropPanels(std::vector<TClass>& panels) override;
  int GetContainerKind() const override;

  // "Таблица \"caption of the data source\"", or "Таблица" without a source.
  void UpdateCaption();
  // The child panel of that type; nil when none.
  TReportPanel* FindPanel(TReportPanelType type) const;
  // A new child panel of the type, activated and shown.
  TReportPanel* AddPanel(TReportPanelType type);
};

// --- the run ---

class TReportPrintManager {
public:
  TReportPrintManager();
  ~TReportPrintManager();
  TReportPrintManager(const TReportPrintManager&) = delete;
  TReportPrintManager& operator=(const TReportPrintManager&) = delete;

  TSignal& PageStartSignal() const { return *page_start_signal_; }
  // PageStartSignal with the output page's number.
  void PageStarted(int32_t page_number);

private:
  std::unique_ptr<TSignal> page_start_signal_;
};

// The manager of the running report; nil while none runs.
TReportPrintManager* ReportPrintManager();
void SetReportPrintManager(TReportPrintManager* manager);

// --- property pages ---

// The paper sizes of the page-property page: width + height * 10000 in page units; 0 "Другой".
struct TPaperSize {
  const char* Caption;
  int32_t Value;
};
extern const TPaperSize kPaperSizes[6];

class TReportPagePropPanel : public TQXPropPanelCustom {
  QX_CLASS(TReportPagePropPanel, TQXPropPanelCustom)

public:
  explicit TReportPagePropPanel(TComponent* owner);

  TReportPage* Page() const { return page_; }
  void SetPage(TReportPage* page) { page_ = page; }

  // The page's geometry into the sample page and the edits (centimetres), then the hooks.
  bool LoadValues() override;
  // The sample page's orientation, size and print space into the page control; PrintDate.
  bool ApplyChanges() override;
  // A paper entry fills the size edits and disables them; "Другой" enables them.
  void PaperChanged();
  void OrientationClicked();
  // The edits into the sample page: size (w, h) or (h, w) in landscape, print space inside it.
  void ApplyEdits();

  TQXReportPage* SamplePage() const { return sample_; }
  TQXRadioButton* PortraitButton() const { return portrait_; }
  TQXRadioButton* LandscapeButton() const { return landscape_; }
  TQXComboBox* PaperCombo() const { return paper_; }
  TQXSpinEdit* WidthEdit() const { return width_; }
  TQXSpinEdit* HeightEdit() const { return height_; }
  // Top, left, right, bottom.
  TQXSpinEdit* MarginEdit(int index) const { return margins_[index]; }
  TQXCheckBox* PrintDateBox() const { return print_date_; }

private:
  TReportPage* page_ = nullptr;
  TQXRadioButton* portrait_ = nullptr;
  TQXRadioButton* landscape_ = nullptr;
  TQXComboBox* paper_ = nullptr;
  TQXSpinEdit* width_ = nullptr;
  TQXSpinEdit* height_ = nullptr;
  TQXSpinEdit* margins_[4] = {};
  TQXCheckBox* print_date_ = nullptr;
  TQXReportPage* sample_ = nullptr;
  bool loading_ = false;
};

class TRepTablePropPanel : public TSEPropPanel {
  QX_CLASS(TRepTablePropPanel, TSEPropPanel)

public:
  explicit TRepTablePropPanel(TComponent* owner);

  TReportTable* Table() const;
  bool LoadValues() override;
  // A checked box makes its missing panel; an unchecked one frees the panel with its contents.
  bool ApplyChanges() override;

  TQXCheckBox* HeaderBox() const { return header_; }
  TQXCheckBox* FooterBox() const { return footer_; }

private:
  TQXCheckBox* header_ = nullptr;
  TQXCheckBox* footer_ = nullptr;
};

// A new entity of the class as the last child of parent (owned by it), prepared, activated and
// shown; freed when a step fails.
TCustomScenarioEntity* PlaceChildEntity(TClass cls, TScenarioEntity* parent,
                                        const std::function<void(TCustomScenarioEntity*)>& prepare = nullptr);

// The entity bound to a page's item joins the session's selection when the item is selected and
// leaves it when not; nothing without a session or an entity.
void SelectItemEntity(TClientSession* session, TObject* item, bool added);

// Binds the item as the entity's visual, a child of the parent entity's visual when that is a
// report item or a page control; forget runs when a parent visual frees the item first (the item
// is half destroyed then: only pointers may be dropped).
void AttachReportVisual(TCustomScenarioEntity& entity, TQXReportItem* item, std::function<void()> forget);
// Unbinds the item from the entity and frees it; nothing for nil.
void ReleaseReportVisual(TCustomScenarioEntity& entity, TQXReportItem* item);

// The unit: the entity classes in the entity registry (TReportForm of report_form_entity.h among
// them).
void ReportEntitiesInitialize();
void ReportEntitiesFinalize();

}  // namespace qx
