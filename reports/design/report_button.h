// The report button: a form component that names a report form and, optionally, an attribute
// through which the report's data sources follow the button's own source. In run mode a press
// loads the report form for that source, runs it in the button's quick-print mode and frees it;
// quick-print mode is given back and the form freed also when the run fails. In design mode a press
// opens the report form for editing, or brings it to the front when it is open already.
//
// TReportButtonPropPanel ("Свойства кнопки") chooses the report form among the report forms of the
// attribute's value class (or of the source's class), the attribute, and quick print.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "forms/design/action_buttons.h"
#include "model/om/om_addresses.h"
#include "runtime/client/placed_entity.h"

namespace qx {

class TFormSelectCombo;
class TQXCheckBox;
class TQXData;

class TDReportButton : public TDActionButton {
  QX_CLASS(TDReportButton, TDActionButton)

public:
  explicit TDReportButton(TComponent* owner);
  ~TDReportButton() override;

  // The report form to run; owned; nil when none.
  TOMFormAddr* FormAddr() const { return form_addr_.get(); }
  // Takes the address (nil clears) and shows its caption on the button.
  void SetFormAddr(TOMFormAddr* value);
  // The attribute the report form's sources follow the button's source through; owned; nil: the
  // button's source itself.
  TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(TOMAttrAddr* value);
  bool QuickPrint() const { return quick_print_; }
  void SetQuickPrint(bool value) { quick_print_ = value; }

  // The button's text := the caption of the report form (empty when none or gone).
  void UpdateCaption();

  // A press:
  // 1. no valid FormAddr: EQXException "Отчётная форма не назначена";
  // 2. the source's open modification: "Печать отчета" / "Необходимо применение изменений.\n
  //    Продолжить?"; No ends the press, Yes applies it and keeps it open;
  // 3. design mode, the report form already open: brought to the front, nothing more;
  // 4. the report form loaded for the button (owner the button, the visual button invoking it);
  //    anything but a report form: EInvalidCast, the entity freed;
  // 5. its sources linked to the button's source through AttrAddr;
  // 6. run mode: QuickPrint given to the form and pushed as the quick-print mode, the report run,
  //    the mode popped and the form freed, also after an error; design mode: the form stays open.
  void Execute() override;

  // The look ("printer", the caption of the form) and source tracking.
  void CreateVisual() override;
  void AfterLoad() override;
  // FormAddr and AttrAddr as value cells beside the published QuickPrint.
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // The inherited pages, then TReportButtonPropPanel.
  void ListPropPanels(std::vector<TClass>& panels) override;

  static void DeclareProperties(TPropertyDeclarer<TDReportButton>& d);

private:
  std::unique_ptr<TOMFormAddr> form_addr_;
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  bool quick_print_ = false;
};

// "Свойства кнопки": the report form (a selector of report forms only, without the default item;
// forms it creates are report forms), the attribute field "Ссылка" whose button chooses an
// attribute when none is set and clears the one set, and "Разрешить быструю печать без показа
// Printlens".
class TReportButtonPropPanel : public TSEPropPanel {
  QX_CLASS(TReportButtonPropPanel, TSEPropPanel)

public:
  explicit TReportButtonPropPanel(TComponent* owner);

  TFormSelectCombo* FormSelector() const { return form_select_; }
  TQXData* AttrField() const { return attr_field_; }
  TQXCheckBox* QuickPrintBox() const { return quick_print_box_; }
  // The attribute shown; nil when none.
  const TOMAttrAddr* ShownAttr() const { return attr_.get(); }

  // The field shows the attribute's caption; its button reads "res>cancel" with an attribute set
  // and "view" without.
  void ShowAttr();
  // The selector lists the report forms of the attribute's value class, else of the class of the
  // button's source (nothing when neither), and selects the button's form.
  void FillForms();
  // With an attribute set, clears it; otherwise chooses one from the class of the button's source.
  void AttrButtonClick();
  // The attribute chosen under the class; nil when cancelled. Tests put their own answer here.
  std::function<std::unique_ptr<TOMAttrAddr>(TComponent* target, const TOMTypeAddr& class_addr)> ChooseAttr;

  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TDReportButton* Button() const;

  TFormSelectCombo* form_select_ = nullptr;
  TQXData* attr_field_ = nullptr;
  TQXCheckBox* quick_print_box_ = nullptr;
  std::unique_ptr<TOMAttrAddr> attr_;
};

// The class of the forms a report over the source through the attribute shows: the attribute's
// value class, else the source's class; nil when neither is known. The caller owns it.
std::unique_ptr<TOMTypeAddr> ReportClassOf(const TOMAttrAddr* attr_addr, const TOMTypeAddr* source_class);

// The unit's start-up: registers the button with the entity classes.
void ReportButtonInitialize();

}  // namespace qx
