// Group copy of forms: a hand-picked set of the object model's forms, as the current configuration
// chain shows them, copied into one other configuration.
//
// TFormSelectionDialog ("Групповое копирование форм") is a two-page wizard. Page 1 lists every form
// of every live class, grouped by class, each with a mark; the designer marks forms one by one, by
// recording the forms the session opens while the wizard is open, or by the dependencies of a form
// (AddFormWithDependencies, together with the default forms of every class). Page 2 chooses the
// target (TConfSelectMasterPage: every configuration but the current one, which Finish refuses as
// well, since the forms open there would save over the copies). Finish copies each marked form from
// the configuration that declares it, with its history, asking before it overwrites an older or
// conflicting copy (CopyFormsAsking, conf_props.h).
//
// The unit installs the wizard as the configuration editor's group copy (res_conf.h); the wizard
// belongs to the editor's session and shows without waiting.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/master_dialog.h"
#include "model/om/om_addresses.h"

namespace qx {

class TClientSession;
class TFormConfsTree;
class TFRConfiguration;
class TOMForm;
class TQXCustomTreeItem;
class TQXImagePanel;
class TQXPopupMenu;
class TQXTree;
class TSignalConnections;

// Form addresses, each at most once (by value).
using TFormAddrList = std::vector<std::unique_ptr<TOMFormAddr>>;

// The index of the first address equal to the given one; -1 when none.
int32_t IndexOfAddr(const TFormAddrList& list, const TOMFormAddr& address);
// The form's declaring form (an inherited one followed up to the ancestor's form that declares it)
// and, each once, everything it can lead to: the form it overrides, the forms that override it in
// the classes below (a class that only inherits it passes on to its own subclasses), and the forms
// whose valid addresses its stored resource holds at any depth, each with its own dependencies.
// Nil adds nothing; cycles end at a form already listed.
void AddFormWithDependencies(TOMForm* form, TFormAddrList& list);
// For every live class in model order and each purpose 0 to 3, its default form
// (FindDefaultClassForm) with its dependencies.
void AddDefaultFormsOfAllClasses(TFormAddrList& list);

// The target page: the configuration tree without the current configuration (its subtree keeps
// its place); a double click or Enter runs the wizard's Next.
class TConfSelectMasterPage : public TQXMasterPage {
  QX_CLASS(TConfSelectMasterPage, TQXMasterPage)

public:
  explicit TConfSelectMasterPage(TComponent* owner);

  TFormConfsTree* ConfTree() const { return tree_; }
  // The selected configuration; nil when none.
  TFRConfiguration* SelectedConfiguration() const;
  // The tree filled again, the first configuration selected when none is.
  void PageEnter() override;

private:
  TFormConfsTree* tree_;
};

class TFormSelectionDialog : public TQXMasterDialog {
  QX_CLASS(TFormSelectionDialog, TQXMasterDialog)

public:
  // Owned by the session; records the forms it loads while the record action is checked.
  explicit TFormSelectionDialog(TClientSession* session);
  ~TFormSelectionDialog() override;

  TQXMasterPage* FormsPage() const { return forms_page_; }
  TConfSelectMasterPage* TargetPage() const { return target_page_; }
  TQXTree* FormTree() const { return tree_; }
  TQXImagePanel* CountLabel() const { return count_label_; }
  TQXAction* MarkAction() const { return mark_; }
  TQXAction* UnmarkAction() const { return unmark_; }
  TQXAction* DependenciesAction() const { return dependencies_; }
  TQXAction* RecordAction() const { return record_; }
  // The marked forms counted by the last UpdateCount (0 after Finish).
  int32_t Count() const { return count_; }

  // The form an item shows; nil for a class item.
  static const TOMFormAddr* FormOf(TQXCustomTreeItem* item);
  static bool IsMarked(TQXCustomTreeItem* item);
  // The first form item in tree order showing the address; nil when none.
  TQXCustomTreeItem* FindFormItem(const TOMFormAddr& address) const;
  // The marked form items in tree order.
  std::vector<TQXCustomTreeItem*> MarkedItems() const;

  // Page 1 shown, the list filled under the long job "Подготовка списка", the count shown.
  void BeforeShow() override;
  // With marked forms: "Есть выделенные формы. Продолжить?"; No keeps the wizard open.
  void CanClose(bool& allow) override;
  // Finish: the current configuration refused as the target (the marks stay); else the count
  // cleared and the marked forms copied (CopyFormsAsking).
  bool Apply() override;
  // None, page 1, page 2, none.
  TQXMasterPage* GetNextPage() override;
  void ShowPage(TQXMasterPage* page) override;

  // Every form of every live class at each position of its class's list (deleted ones too), below
  // one item per class that has forms; everything expanded.
  void FillForms();
  // Column "Форма": the form's icon and caption, " (унаследована)" or " (переопределена)" after it;
  // column "Копировать": "res>ok" when marked.
  void ShowFormItem(TQXCustomTreeItem* item);
  // "Выделено %d форм(а)", or "Ничего не выделено".
  void UpdateCount();
  void UpdateActions();

  // One selected form item: its mark inverted, whichever action; several: marked (or cleared).
  void MarkSelected(bool mark);
  // The selected form and every form it leads to marked, with the default forms of every class
  // and theirs, under the long job "Анализ зависимостей между формами".
  void MarkDependencies();

  // The questions; tests replace them.
  std::function<bool(const std::string& caption, const std::string& text)> Ask;

private:
  void FormLoaded(TObject* sender, intptr_t param);
  void SetMark(TQXCustomTreeItem* item, bool mark);
  void TreeClicked(TObject* sender, intptr_t param);

  TQXMasterPage* forms_page_;
  TConfSelectMasterPage* target_page_;
  TQXTree* tree_;
  TQXImagePanel* count_label_;
  TQXAction* mark_;
  TQXAction* unmark_;
  TQXAction* dependencies_;
  TQXAction* record_;
  TQXPopupMenu* menu_;
  TSignalConnections* connections_;
  int32_t count_ = 0;
};

// The unit: the wizard installed as the configuration editor's group copy.
void FormGroupCopyInitialize();

}  // namespace qx
