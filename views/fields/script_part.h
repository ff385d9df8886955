// The script value source (unit "DP_CalcExt"): TDPCalcExt, "Расширенный вычислитель", a read-only
// value computed by a designer's script on the server half for every row of its data source's
// selection. The script travels as the script text of a column the part keeps in its source's
// column list (ds_columns.h); the server half runs it per row with "__CUROBJECT" holding the row's
// object and sends the atom it returns back as the row's value for that column (any other result
// leaves the value empty, an error gives "### ошибка вычисления": srv_scripts.cpp). The part reads
// that value out of the current row, or out of the row a grid column points it at.
//
// Stored: the script as the named value "Script" (STR) beside the base's, only when not empty.
//
// Ownership: the part owns its column, made when it is bound to a data source and freed when the
// source changes or the part goes. Its page owns the script file system it edits in. Main thread
// only.
#pragma once

#include <memory>
#include <string>

#include "forms/fields/data_part.h"
#include "forms/fields/data_part_pages.h"

namespace qx {

class TAttrSelectionContext;
class TContext;
class TScriptEditor;
class TVFSLocal;
class TVFSRoot;

class TDPCalcExt : public TCustomDataPart {
  QX_CLASS(TDPCalcExt, TCustomDataPart)

public:
  explicit TDPCalcExt(TComponent* owner);
  ~TDPCalcExt() override;

  const std::string& Script() const { return script_; }
  // A different text is kept and handed to the column, which is then sent again with the source's
  // next page.
  void SetScript(const std::string& text);
  // Nil while the part has no data source.
  TAttrSelectionContext* Context() const { return context_.get(); }

  // --- overrides ---
  bool CanModify() override { return false; }
  // An empty value; each read gives it the atom of its row.
  std::unique_ptr<TAtomVal> CreateValue() override;
  void GetText(std::string& text) override;
  // The column's value in the current row (following the current row) or in the part's row; a row
  // without one clears the value.
  void RefreshValue() override;
  // The script without its CR LF pairs, cut to 100 characters ending in "...".
  void GetAddressText(std::string& text) override;
  // A new column on the new source, carrying the script; none without a source.
  void DataSourceChanged(TClDataSource* old_source) override;
  void ListModeChanged() override;
  void Activate() override;
  // A script loaded after the part was bound reaches the column here.
  void Initialize() override;
  void GetKindDescription(std::string& text) override { text = "Позволяет вычислять значение с помощью скриптов"; }
  void GetTargetCaption(std::string& text) override { text = "Расширенный вычислитель"; }
  void SaveToMaker(TObjMaker& maker) override;
  // Keeps the stored script without handing it to the column.
  void LoadFromMaker(TObjMaker& maker) override;

  // --- class functions ---
  static void GetKindCaption(TClass, std::string& text) { text = "Расширенный вычислитель"; }
  static TClass GetPropPanelClass(TClass);

  void HandleSelectionChanged(TObject* sender, intptr_t param);

private:
  std::string script_;
  std::unique_ptr<TAttrSelectionContext> context_;
};

// The script part's page: the script as the file "local:\main.qxl" of a script file system of the
// page's own, edited in the script editor; the "Редакция" box is hidden (the value is never
// edited).
class TDPCalcExtPropPanel : public TDataPartPropPanel {
  QX_CLASS(TDPCalcExtPropPanel, TDataPartPropPanel)

public:
  explicit TDPCalcExtPropPanel(TComponent* owner);
  ~TDPCalcExtPropPanel() override;

  TScriptEditor* Editor() const { return editor_; }
  // Nil outside a load.
  TVFSRoot* FileSystem() const { return root_.get(); }

  // A fresh file system with the part's script as "local:\main.qxl" and a fresh script context,
  // handed to the editor, which opens the file.
  bool LoadValues() override;
  // The base first; then the editor writes its files, the script is read back into the part and
  // the editor's context is freed.
  bool ApplyChanges() override;

private:
  // The editor lets go of them first.
  void FreeFiles();

  TScriptEditor* editor_ = nullptr;
  std::unique_ptr<TContext> context_;
  std::unique_ptr<TVFSLocal> store_;
  std::unique_ptr<TVFSRoot> root_;
};

// The unit "DP_CalcExt": TDPCalcExt in DataPartClasses.
void CalcExtPartInitialize();

}  // namespace qx
