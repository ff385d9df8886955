// The export window: the designer edits an export scheme (classes and their attributes, each with
// the name it gets in the tables), keeps it in ".sde" files and starts the export, which writes one
// table file per class through the scheme's driver. At the end it tells, per file written, how
// many TAB, CR and LF characters inside values were written as blanks.
//
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/exchange/export_scheme.h"
#include "controls/dialogs/dialogs.h"

namespace qx {

class TAppExportPlugin;
class TOMAddr;
class TQXData;
class TQXEdit;
class TQXProgressBar;
class TQXTree;
class TQXCustomTreeItem;

class TQXExportDataDialog : public TQXCustomDialog {
  QX_CLASS(TQXExportDataDialog, TQXCustomDialog)

public:
  TQXExportDataDialog(TComponent* owner, TAppExportPlugin* plugin);
  ~TQXExportDataDialog() override;

  TExportDataScheme& Scheme() { return *scheme_; }
  const std::string& FileName() const { return file_name_; }
  TQXTree* Tree() const { return tree_; }
  TQXEdit* ElementEdit() const { return element_edit_; }
  TQXData* FolderField() const { return folder_field_; }
  TQXProgressBar* Progress() const { return progress_; }
  TQXAction* Action(const std::string& name) const;

  void NewScheme();
  void OpenScheme(const std::string& path = {});
  void SaveScheme(const std::string& path = {});
  void AddClass();
  void AddAttr();
  void AutoFill();
  void DeleteSelected();
  // The selected record's element name.
  void SetElementName(const std::string& name);
  void ChooseFolder();
  // Runs the export; the files written, as the writer told them.
  std::vector<TExportedFile> Start();
  // Rebuilds the tree from the scheme; the caption.
  void Refresh();
  // The class index and attribute index (0 for a class item) of the selected item; 0, 0 without one.
  void Selection(int32_t& class_index, int32_t& attr_index) const;
  void Select(int32_t class_index, int32_t attr_index);

  // The choice of a class (root nil) or of an attribute of the root class (tests); unset, the
  // model's pickers.
  static inline std::function<std::unique_ptr<TOMAddr>(const std::string& caption, const TOMTypeAddr* root)> ChooseEntity;
  // The report at the end (tests); unset, an information box.
  static inline std::function<void(const std::string& text)> Report;

private:
  void UpdateActions();

  TAppExportPlugin* plugin_;
  std::unique_ptr<TExportDataScheme> scheme_;
  std::string file_name_ = "Новое задание.sde";
  TQXTree* tree_ = nullptr;
  TQXEdit* element_edit_ = nullptr;
  TQXData* folder_field_ = nullptr;
  TQXProgressBar* progress_ = nullptr;
  std::vector<TQXAction*> actions_;
  bool running_ = false;
};

// The text the window shows at the end of an export.
std::string ExportReportText(const std::vector<TExportedFile>& files);

// The window in the main panel, modal.
void OpenExportDialog(TAppExportPlugin& plugin);

}  // namespace qx
