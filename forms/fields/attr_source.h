// The attribute value source: binds a field to one attribute of the objects its data source lists.
// It reads the attribute (optionally through an outgoing functional) for the current object or,
// in a list column, for a row of the page; writes typed values back to the server half; lets the
// user choose a referenced object through a selection setting (runtime/client/session_settings.h),
// directly or by typing a text that starts a search among the objects that may be chosen; clears
// and recalculates values; sorts, searches and filters the list by the attribute.
//
// Stored record: the published properties ("OutFunc", "AutoApply", "EditMethod" by name,
// "DirectEdit"), the addresses "AttrAddr" and "EditRefAddr" as value cells, "SelectOptions" and
// "SelectDirectOptions" (route blobs, only when assigned), "OutFuncNearParam" and "OutFuncFarParam"
// (value cells, only when assigned); older records may carry "CanSelectRef" (non-zero: search and
// select, zero: typed values), which is read and never written.
//
// A masked search (a text with "*") filters the list with the formula "attribute >= text", whose
// tree is built here with the text as a string constant: the typed text is never parsed as a
// formula.
//
// Errors: "Процесс выбора уже запущен", "Прямой сеттинг пока не реализован", "Прямая очистка пока не
// реализована", "Фильтрация возможна только в текстовых полях". A typed text in reference mode ends
// the edit with a silent abort once the selection has started.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "forms/fields/data_part.h"
#include "forms/fields/data_part_pages.h"
#include "runtime/client/client_session.h"
#include "runtime/client/setting_options.h"
#include "runtime/core/plugins.h"

namespace qx {

class TDesignAction;
class TOMAttr;
class TQXData;
class TQXEdit;
class TQXComboBox;
class TType;

class TClientSetting;
class TDSFilter;

// Stored by name.
enum TDPAEditMethod : uint8_t { dpaeDirect, dpaeSelect, dpaeFindAndSelect };

class TDPAttr : public TDPCustomText {
  QX_CLASS(TDPAttr, TDPCustomText)

public:
  // The context (kind 0) and the five actions: "Select", "Clear", "Calc", "CalcRef", "SelectDate".
  explicit TDPAttr(TComponent* owner);
  // The own filter leaves the data source; the options, the context, a running selection and the
  // addresses go.
  ~TDPAttr() override;
  // Without owner, with the attribute.
  static std::unique_ptr<TDPAttr> CreateFor(std::unique_ptr<TOMAttrAddr> attr_addr);

  // --- published ---
  const TOMAttrAddr* AttrAddr() const;
  // A valid address first loses the elements of steps whose attribute keeps none. Outside
  // loading: AttributeChanged, EditRefAddr derived anew, UpdateActions.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> value);
  const TOMAttrAddr* EditRefAddr() const { return edit_ref_addr_.get(); }
  // Outside loading, a change between two assigned addresses logs "Внимание! Настройка сеттинга
  // сброшена из-за изменения атрибута." and drops SelectOptions; then UpdateEditAddress.
  void SetEditRefAddr(std::unique_ptr<TOMAttrAddr> value);
  // 1-based outgoing functional of the registry; 0 none.
  int32_t OutFunc() const;
  // Outside loading, 0 on a multi-valued attribute becomes TOutFunc_ListLastElement.
  void SetOutFunc(int32_t value);
  bool AutoApply() const { return auto_apply_; }
  void SetAutoApply(bool value) { auto_apply_ = value; }
  TDPAEditMethod EditMethod() const { return edit_method_; }
  void SetEditMethod(TDPAEditMethod value);
  bool DirectEdit() const { return direct_edit_; }
  // Writes without a modification; AutoModify is its negation.
  void SetDirectEdit(bool value);

  TAttrSelectionContext& Context() const { return *context_; }
  const TSettingOptions* SelectOptions() const { return select_options_.get(); }
  void SetSelectOptions(std::unique_ptr<TSettingOptions> options) { select_options_ = std::move(options); }
  const TSettingOptions* SelectDirectOptions() const { return select_direct_options_.get(); }
  void SetSelectDirectOptions(std::unique_ptr<TSettingOptions> options) {
    select_direct_options_ = std::move(options);
  }
  // The running selection; nil otherwise.
  TClientSetting* Selection() const { return selection_; }
  // The filter of a masked search on the data source; nil when none.
  TDSFilter* OwnFilter() const { return filter_.get(); }
  const TAtomValue* LastReadValue() const { return last_read_value_.get(); }
  TDPAction* Action(const char* name) const;

  // --- the value source's own operations ---
  // EditMethod chooses the reference and EditRefAddr is valid.
  bool IsRefEditMode() const;
  // The single reference the attribute's address leads through or is; nil when none.
  std::unique_ptr<TOMAttrAddr> DeriveEditRefAddr() const;
  // The selection of ref_addr next to anchor, a search when typed is not empty.
  void StartSelection(const TOMAttrAddr& ref_addr, TComponent* anchor, const TAtomValue* typed);
  // The chosen object (or the cancel) from the setting.
  void SelectionDone(TObject* sender, intptr_t param);
  // The reference in reference mode, else the attribute, cleared.
  void ClearValue();
  void Recalculate(const TOMAttrAddr& addr);
  // The edit address of the context, from EditMode, EditMethod and the options.
  void UpdateEditAddress();

  // --- overrides ---
  std::unique_ptr<TAtomVal> CreateValue() override;
  void RefreshValue() override;
  void Invalidate() override { read_counter_ = 0; }
  bool CanModify() override;
  bool AllowsTextInput() override { return edit_method_ == dpaeDirect || edit_method_ == dpaeFindAndSelect; }
  void ApplyValue() override;
  void GetAddressText(std::string& text) override;
  void GetTargetCaption(std::string& text) override;
  void GetTemplate(std::string& text) override;
  void DataSourceChanged(TClDataSource* old_source) override;
  void Activate() override;
  void Initialize() override;
  void EditModeChanged() override;
  void SourceClassChanged() override { RetargetAttr(); }
  void DoChanged() override;
  void UpdateActions() override;
  bool IsSorted() override;
  bool CanSort() override;
  void Sort(bool apply) override;
  bool CanSearch() override;
  bool Search(const std::string& text) override;
  bool HasFilter() override { return filter_ != nullptr; }
  void ClearFilter() override;
  void GetKindDescription(std::string& text) override { text = "Ввод/вывод значения атрибута"; }
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

  static void GetKindCaption(TClass, std::string& text) { text = "Атрибут"; }
  static TClass GetPropPanelClass(TClass);

  // The data source's signals.
  void HandleSelectionChanged(TObject* sender, intptr_t param);
  void HandleRequiredField(TObject* sender, intptr_t param);

  static void DeclareProperties(TPropertyDeclarer<TDPAttr>& d);

protected:
  // A selection setting freed by someone else is forgotten.
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  void AttributeChanged();
  void SetDefaultAction();
  void RetargetAttr();
  void CheckSelectOptions();
  void RemoveFilter();
  void ApplyIfAuto();
  int32_t NormalizedOutFunc(int32_t value) const;
  // The masked search's filter of the text.
  void FilterBy(const std::string& text);
  void RunSelect(TObject* sender);

  std::unique_ptr<TAttrSelectionContext> context_;
  TDPAction* calc_action_ = nullptr;
  TDPAction* select_action_ = nullptr;
  TDPAction* clear_action_ = nullptr;
  int32_t read_counter_ = 0;
  TClientSetting* selection_ = nullptr;
  std::unique_ptr<TDSFilter> filter_;
  std::unique_ptr<TSettingOptions> select_options_;
  bool auto_apply_ = false;
  std::unique_ptr<TSettingOptions> select_direct_options_;
  std::unique_ptr<TAtomValue> last_read_value_;
  TDPAEditMethod edit_method_ = dpaeDirect;
  std::unique_ptr<TOMAttrAddr> edit_ref_addr_;
  TDPAction* calc_ref_action_ = nullptr;
  TDPAction* select_date_action_ = nullptr;
  bool direct_edit_ = false;
};

// The designer's page of the value source: whether values are typed, chosen or both, the
// attribute and the edited reference (each chosen in the entity dialog, over the data source's
// class), applying on edit's end, direct writes and the outgoing functional with its near and far
// parameters. The inherited "Редакция" box is hidden. The page works on its own copies of the
// addresses; nothing reaches the value source before ApplyChanges.
//
// Errors: choosing without a class on the data source raises "В источнике данных не назначен
// класс"; a parameter text that its type cannot read raises that type's error on apply.
class TDPAttrPropPanel : public TDataPartPropPanel {
  QX_CLASS(TDPAttrPropPanel, TDataPartPropPanel)

public:
  explicit TDPAttrPropPanel(TComponent* owner);

  TQXCheckBox* AllowEditBox() const { return allow_edit_box_; }
  TQXCheckBox* AllowSelectBox() const { return allow_select_box_; }
  TQXData* AttrField() const { return attr_field_; }
  TQXData* RefField() const { return ref_field_; }
  TQXCheckBox* AutoApplyBox() const { return auto_apply_box_; }
  TQXCheckBox* DirectEditBox() const { return direct_edit_box_; }
  // Item data: the registry number of the functional; 0 "[Нет функции]".
  TQXComboBox* FuncBox() const { return func_box_; }
  TQXEdit* NearParamEdit() const { return near_edit_; }
  TQXEdit* FarParamEdit() const { return far_edit_; }
  // The page's copies.
  const TOMAttrAddr* EditedAttr() const { return attr_addr_.get(); }
  const TOMAttrAddr* EditedRef() const { return ref_addr_.get(); }

  // Typing ticked unless editing is off or the value is only chosen; choosing shown only with a
  // valid reference and ticked unless editing is off or the value is only typed; the reference,
  // applying and direct writes shown with the edit options; the functional and its parameters'
  // texts as stored.
  bool LoadValues() override;
  // EditMode dpemAuto when typing or choosing is ticked, else dpemAlwaysOff; EditMethod: typing
  // only dpaeDirect, choosing only dpaeSelect, both dpaeFindAndSelect, neither unchanged; the
  // functional, each shown parameter read from its text as a value of its type (an empty text or a
  // hidden field: none), the reference, direct writes.
  bool ApplyChanges() override;

  // The entity dialog next to the field's button over the data source's class. A chosen attribute
  // also refills the functionals, selects "[Нет функции]" and shows the reference derived for it.
  void ChooseAttr();
  void ChooseRef();
  // The attribute (copied), as ChooseAttr takes a chosen one.
  void SetEditedAttr(std::unique_ptr<TOMAttrAddr> attr);
  void SetEditedRef(std::unique_ptr<TOMAttrAddr> ref);

private:
  TDPAttr* Part() const { return dynamic_cast<TDPAttr*>(DataPart()); }
  const TOMTypeAddr& SourceClass() const;
  // "[Нет функции]", then the functionals applicable to the edited attribute whose result the
  // owning field accepts.
  void FillFuncs();
  // The parameter fields of the selected functional; clear_texts after a change of the functional.
  void UpdateParams(bool clear_texts);

  TQXCheckBox* allow_edit_box_ = nullptr;
  TQXCheckBox* allow_select_box_ = nullptr;
  TQXData* attr_field_ = nullptr;
  TQXData* ref_field_ = nullptr;
  TQXCheckBox* auto_apply_box_ = nullptr;
  TQXCheckBox* direct_edit_box_ = nullptr;
  TQXComboBox* func_box_ = nullptr;
  TQXEdit* near_edit_ = nullptr;
  TQXEdit* far_edit_ = nullptr;
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  std::unique_ptr<TOMAttrAddr> ref_addr_;
  // The types of the shown parameters; nil when hidden.
  TType* near_type_ = nullptr;
  TType* far_type_ = nullptr;
  bool filling_ = false;
};

// The designer's action that configures the route of a field's reference choice, added to every
// session when it starts: the page "Сценарий выбора ссылки" (setting_page.h) in the dialog
// "TSettingDialog".
class TDPAttrPlugin : public TCoreClientPlugin {
  QX_CLASS(TDPAttrPlugin, TCoreClientPlugin)

public:
  explicit TDPAttrPlugin(TCustomApplication* application);
  ~TDPAttrPlugin() override;
  // The current plug-in; nil outside its life.
  static TDPAttrPlugin* Current();

  // "RefSettingAction": "Сценарий выбора ссылки", image "ref16::::configure".
  TDesignAction* RefSettingAction() const { return ref_setting_action_; }
  void SessionStarted() override;
  // The route of the value source in the dialog, loaded with a copy of its usable route, else the
  // reference's default route; Ok stores a copy of the page's route. Nothing without a valid
  // reference.
  void ConfigureSelection(TDPAttr& part);

private:
  TDesignAction* ref_setting_action_ = nullptr;
};

// Offers "RefSettingAction" while the selected entity is a field whose value source is a TDPAttr in
// reference mode.
class TDPAttrActionMapper : public TCustomActionMapper {
  QX_CLASS(TDPAttrActionMapper, TCustomActionMapper)

public:
  explicit TDPAttrActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The attribute of a valid address; nil otherwise.
TOMAttr* OMAttr(const TOMAttrAddr* addr);
// The type of the value shown for the attribute: the outgoing functional's result (made for its
// declaration and freed again), else the attribute's value type; nil when there is none.
TType* ShownType(TOMAttr* attr, int32_t out_func);
// "[Нет функции]" (0), then the outgoing functionals applicable to the attribute that can be made
// for it, have a result type and whose result the value source accepts, each by its registry
// number. With filling, *filling is true while the combo is filled (its change handler can tell)
// and false afterwards, also after an error.
void FillOutFuncCombo(TQXComboBox& box, TOMAttr* attr, const TCustomDataPart* part, bool* filling = nullptr);
// The near and far parameter fields of the outgoing functional (registry number; 0 none) over the
// attribute on a value source's page: each shown only when the functional declares that parameter
// with a set type of a plain value kind, captioned "<name> (<type>)"; near_type and far_type :=
// the shown fields' types (nil when hidden); clear_texts empties both texts.
void UpdateOutFuncParamFields(TOMAttr* attr, int32_t out_func, TQXEdit& near_edit, TQXEdit& far_edit, bool clear_texts,
                              TType*& near_type, TType*& far_type);
// A parameter field's text read as a packed value of its type; nil for no type or an empty text. A
// text the type cannot read raises that type's error.
std::unique_ptr<TOMValue> OutFuncParamValue(TType* type, const std::string& text);
// The address as a value cell under the name, only when it is valid.
void PutAddrValue(TObjMaker& maker, const char* name, const TCustomValue* addr);

// The selected field's attribute value source; nil when the selection holds none.
TDPAttr* SelectedAttrPart(TClientSession* session);

// The unit "DP_AttrPart": the kind's registration in DataPartClasses (whose own finalization lets
// it go), the plug-in and the mapper.
void AttrPartInitialize();

}  // namespace qx
