// The value-source dialogs of a functional's parameter sockets, one per kind of source. The opener
// makes the value source (value_sources.h), hands it to the dialog (not owned), runs the dialog
// and frees both. Routes chosen in a route tree dialog go into the source at once; the source
// reaches the model only in Apply, inside one model change that a failure cancels whole (the
// error passes on and the dialog stays open).
//
// TOMConstSourceDialog "Константа": the constant's text; for a parameter whose caption says it is
// a script ("скрипт" or "script" in any case), the script editor on "local:\main.qxl" instead.
// TOMRouteSourceDialog "Источник значения": the main route, the near and far parameter routes the
// output function at its end declares, the activity and the closures of the open parameters.
// TOMDirectSourceDialog "Выбор ссылочной зависимости": a direct reference dependency.
// TOMGroupingSourceDialog "Группировочное соединение": source and key routes and automatic
// creation.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TContext;
class TQXCheckBox;
class TQXComboBox;
class TQXData;
class TQXGroupBox;
class TQXLayout;
class TQXMemo;
class TScriptEditor;
class TType;
class TVFSLocal;
class TVFSRoot;
class TVSourceDirect;
class TVSourceFunc;
class TVSourceGrouping;
class TVSourceRoute;
class TMetaRoute;
class TMetaRouteTree;

// The file the script of a script constant is edited in.
extern const char* const kConstScriptPath;

// A parameter captioned like a script: "скрипт" or "script" anywhere, in any case.
bool IsScriptParamCaption(std::string_view caption);

// Shows the route's text from the type in the field, the field owning a copy of the route.
void ShowRouteInField(TQXData& field, TType* type, const TMetaRoute* route);

class TOMConstSourceDialog : public TQXPropDialog {
  QX_CLASS(TOMConstSourceDialog, TQXPropDialog)

public:
  explicit TOMConstSourceDialog(TComponent* owner);
  ~TOMConstSourceDialog() override;

  TVSourceFunc* Source = nullptr;
  bool ScriptMode() const { return script_mode_; }

  void BeforeShow() override;
  // The script editor's apply first; then in one model change the text parsed into the constant
  // (the atom's error on a text it cannot take) and the source applied.
  bool Apply() override;

  TQXMemo* ValueMemo() const { return value_memo_; }
  TScriptEditor* ScriptEditor() const { return editor_; }
  TQXComboBox* ElementCombo() const { return element_combo_; }
  TQXComboBox* ComplexCombo() const { return complex_combo_; }
  // Script mode: the script file system (nil otherwise).
  TVFSRoot* FileSystem() const { return root_.get(); }

private:
  bool script_mode_ = false;
  std::unique_ptr<TContext> context_;
  std::unique_ptr<TVFSLocal> local_;
  std::unique_ptr<TVFSRoot> root_;
  TQXMemo* value_memo_ = nullptr;
  TScriptEditor* editor_ = nullptr;
  TQXComboBox* element_combo_ = nullptr;
  TQXComboBox* complex_combo_ = nullptr;
};

// The open parameter a field of "Открытые параметры" stands for.
class TParamRec : public TObject {
public:
  const TOMAttrAddr* Addr() const { return addr_.get(); }
  // Frees the previous address.
  void SetAddr(std::unique_ptr<TOMAttrAddr> addr) { addr_ = std::move(addr); }

private:
  std::unique_ptr<TOMAttrAddr> addr_;
};

class TOMRouteSourceDialog : public TQXPropDialog {
  QX_CLASS(TOMRouteSourceDialog, TQXPropDialog)

public:
  explicit TOMRouteSourceDialog(TComponent* owner);
  ~TOMRouteSourceDialog() override;

  TVSourceRoute* Source = nullptr;

  // ShowRoutes, BuildOpenParams, FitHeight. A source whose element address has path steps stops
  // with "Path.Len <> 0".
  void BeforeShow() override;
  bool Apply() override;

  void ShowRoutes();
  // The route tree dialog for the slot (0 main, 1 near, 3 far) over the source's scanner of that
  // slot, from the class; on OK its route set into the source. Nothing when the slot has no
  // candidates.
  void ChooseRoute(int slot);
  void BuildOpenParams();
  void ShowClosure(TQXData& field);
  // Clears a shown closure; an empty field offers the routes that close the parameter.
  void OpenParamClick(TQXData& field);
  void ClearClosure(TQXData& field);
  void FitHeight();

  TQXData* SourceField() const { return source_field_; }
  TQXData* NearField() const { return near_field_; }
  TQXData* FarField() const { return far_field_; }
  TQXComboBox* ActivityCombo() const { return activity_combo_; }
  TQXGroupBox* OpenParamsBox() const { return open_box_; }
  const std::vector<TQXData*>& OpenParamFields() const { return open_fields_; }

private:
  TType* NearStart() const;
  const TParamRec* FieldParam(const TQXData& field) const;
  // The sockets that close the field's parameter now.
  std::vector<std::unique_ptr<TOMSocketAddr>> ClosingSockets(const TQXData& field) const;

  TQXData* source_field_ = nullptr;
  TQXData* near_field_ = nullptr;
  TQXData* far_field_ = nullptr;
  TQXComboBox* activity_combo_ = nullptr;
  TQXGroupBox* open_box_ = nullptr;
  TQXLayout* open_layout_ = nullptr;
  std::vector<TQXData*> open_fields_;
};

class TOMDirectSourceDialog : public TQXPropDialog {
  QX_CLASS(TOMDirectSourceDialog, TQXPropDialog)

public:
  explicit TOMDirectSourceDialog(TComponent* owner);

  TVSourceDirect* Source = nullptr;

  void BeforeShow() override;
  bool Apply() override;
  // OK only with a route.
  void ShowRoute();
  void ChooseRoute();

  TQXData* SourceField() const { return source_field_; }

private:
  TQXData* source_field_ = nullptr;
};

class TOMGroupingSourceDialog : public TQXPropDialog {
  QX_CLASS(TOMGroupingSourceDialog, TQXPropDialog)

public:
  explicit TOMGroupingSourceDialog(TComponent* owner);

  TVSourceGrouping* Source = nullptr;

  void BeforeShow() override;
  bool Apply() override;
  // OK only with a source route.
  void ShowRoutes();
  void ChooseSource();
  void ChooseKey();

  TQXData* SourceField() const { return source_field_; }
  TQXData* KeyField() const { return key_field_; }
  TQXCheckBox* AutoCreateBox() const { return auto_create_; }

private:
  TQXData* source_field_ = nullptr;
  TQXData* key_field_ = nullptr;
  TQXCheckBox* auto_create_ = nullptr;
};

}  // namespace qx
