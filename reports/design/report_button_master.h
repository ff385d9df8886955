// "Создание отчетной кнопки", the wizard that places a report button: the data source on the form
// the report follows (asked only when the form offers two or more), the class of the report form
// (the source's class or a relation end of it, through which the report follows the source), and
// the report form among the report forms of that class, or a new one made there ("Создать отчет").
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/dialogs/master_dialog.h"
#include "model/om/om_addresses.h"

namespace qx {

class TCustomDataSource;
class TDSList;
class TDSListTree;
class TFormCreateDialog;
class TQXTree;
class TQXPopupMenu;
class TQXToolBar;

class TPlaceReportMaster : public TQXMasterDialog {
  QX_CLASS(TPlaceReportMaster, TQXMasterDialog)

public:
  explicit TPlaceReportMaster(TComponent* owner);
  ~TPlaceReportMaster() override;

  // The sources offered; the wizard keeps its own list of them (the sources stay the caller's).
  void SetSources(const TDSList* sources);
  int32_t SourceCount() const;

  TQXMasterPage* SourcesPage() const { return sources_page_; }
  TQXMasterPage* ClassPage() const { return class_page_; }
  TQXMasterPage* FormsPage() const { return forms_page_; }
  TDSListTree* SourceTree() const { return source_tree_; }
  TQXTree* ClassTree() const { return class_tree_; }
  TQXTree* FormTree() const { return form_tree_; }
  TQXAction* CreateReportAction() const { return create_action_; }
  // The form tree's right-click menu: "Создать отчет".
  TQXPopupMenu* FormMenu() const { return form_menu_; }

  // What was chosen: the source (set when the class page is entered), the attribute (set when the
  // forms page is entered; nil for the class item) and, after Finish, a copy of the form's address.
  TCustomDataSource* Source() const { return source_; }
  const TOMAttrAddr* Attr() const { return attr_.get(); }
  const TOMFormAddr* Form() const { return form_.get(); }
  // The attribute's value class, else the source's class; nil when neither is known.
  std::unique_ptr<TOMTypeAddr> GetReportClass() const;

  // No page: the sources page with two or more sources offered, else the class page; sources →
  // class → forms → none.
  TQXMasterPage* GetNextPage() override;
  void ShowPage(TQXMasterPage* page) override;
  // Finish only on the forms page with a form selected; Next on the sources and class pages only
  // with an item selected.
  void UpdateState() override;
  // Keeps a copy of the selected form's address.
  bool Apply() override;

  // The form-creation dialog for the report class, type 2 (report, locked) and kind 2 (list), or
  // 1 (object) when the attribute is single-valued and simple or, without one, the source is no
  // list; a confirmed new form joins the form tree, selected.
  void CreateReportForm();
  // Runs the creation dialog modally; true for Ok. Tests put their own answer here.
  std::function<bool(TFormCreateDialog& dialog)> RunCreateDialog;

private:
  void FillClassTree();
  void FillFormTree();
  void AddFormItem(const TOMFormAddr& form_addr);
  void DoubleClicked(TQXTree* tree);

  std::unique_ptr<TDSList> sources_;
  TCustomDataSource* source_ = nullptr;
  std::unique_ptr<TOMAttrAddr> attr_;
  std::unique_ptr<TOMFormAddr> form_;
  TQXMasterPage* sources_page_ = nullptr;
  TQXMasterPage* class_page_ = nullptr;
  TQXMasterPage* forms_page_ = nullptr;
  TDSListTree* source_tree_ = nullptr;
  TQXTree* class_tree_ = nullptr;
  TQXTree* form_tree_ = nullptr;
  TQXToolBar* form_bar_ = nullptr;
  TQXAction* create_action_ = nullptr;
  TQXPopupMenu* form_menu_ = nullptr;
};

}  // namespace qx
