// The incoming-functional page "Функционал" of an attribute: one of its three functionals (kind 1
// initialization, 2 calculation, 3 restriction), chosen among the classes that suit the attribute,
// with the chosen class's description and parameters, and under each parameter the sockets that
// feed it, with the actions that add, edit, reverse and delete them.
//
// A functional picked in the combo is pending (FuncStored clear) until it is written: by Apply,
// and before any socket action, so a source is never added to a functional the model does not
// hold. While it is pending the parameters show no sockets. An array attribute shows one element
// row per element 0 … count, each with its own parameters and sockets.
//
// Every change runs in one model change; an error cancels it and passes on. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/dialogs/prop_dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TIncomingFunc;
class TOMAttr;
class TOMSocket;
class TQXAction;
class TQXComboBox;
class TQXCustomTreeItem;
class TQXMemo;
class TQXPopupMenu;
class TQXTree;
class TQXTreeItem;
class TVAttr;

// The kinds of the four add actions.
enum TInFuncSourceKind : uint8_t { isValueSource = 0, isConstant = 1, isReference = 2, isGrouping = 3 };

class TOMInFuncPropPanel : public TQXPropPanelCustom {
  QX_CLASS(TOMInFuncPropPanel, TQXPropPanelCustom)

public:
  explicit TOMInFuncPropPanel(TComponent* owner);
  ~TOMInFuncPropPanel() override;

  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }
  // 1, 2 or 3; set by the owner before loading.
  uint8_t FuncKind = 2;
  // The combo shows what the model holds.
  bool FuncStored = false;

  // Asks the designer (question: Yes answers true) or informs (an Ok box); tests answer for them.
  std::function<bool(const std::string& caption, const std::string& text, bool question)> Ask;

  bool LoadValues() override;
  // Writes a pending functional.
  bool ApplyChanges() override;
  void FillFuncCombo();
  void FuncChanged();
  void ShowDescription();
  void BuildParams();
  void UpdateActions();
  // Inside a model change the pending functional becomes the attribute's; nothing while stored.
  void WriteFunc();
  // The registry position the combo shows; 0 for "[Нет функции]".
  int32_t ChosenIndex() const;

  // The add actions for the selected parameter row: the pending functional written, the source
  // made for the row's element and parameter and its dialog run; on OK its socket's row added.
  void AddSource(TInFuncSourceKind kind);
  // The selected socket's dialog; an inherited one is only explained.
  void PropsExecute();
  // The selected socket deleted, or an inherited one deactivated once the designer agrees.
  void DeleteExecute();
  void ReverseExecute(bool set);
  void RefreshSocketItems();

  // The socket a row is bound to; nil for other rows.
  TOMSocket* ItemSocket(TQXCustomTreeItem* item) const;
  // 0 for a row that is no parameter row.
  static int32_t ItemParam(TQXCustomTreeItem* item);
  static int32_t ItemElement(TQXCustomTreeItem* item);

  TQXComboBox* FuncCombo() const { return func_combo_; }
  TQXMemo* DescriptionMemo() const { return description_; }
  TQXTree* ParamTree() const { return tree_; }
  TQXAction* AddValueSourceAction() const { return add_route_; }
  TQXAction* AddConstantAction() const { return add_const_; }
  TQXAction* AddReferenceAction() const { return add_direct_; }
  TQXAction* AddGroupingAction() const { return add_grouping_; }
  TQXAction* SetReverseAction() const { return set_reverse_; }
  TQXAction* CancelReverseAction() const { return cancel_reverse_; }
  TQXAction* PropsAction() const { return props_; }
  TQXAction* DeleteAction() const { return delete_; }

private:
  TOMAttr* Attr() const;
  bool IsArray() const;
  bool FuncFixed() const;
  void AddParamRows(TObject* parent, const TIncomingFunc& func, int32_t element);
  bool SocketBelongs(const TOMSocket& socket, int32_t param, int32_t element) const;
  TQXTreeItem* AddSocketRow(TObject* parent, TOMSocket& socket);
  void FillSocketItem(TQXTreeItem& item, TOMSocket& socket) const;

  std::unique_ptr<TOMAttrAddr> attr_addr_;
  TQXComboBox* func_combo_ = nullptr;
  TQXMemo* description_ = nullptr;
  TQXTree* tree_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
  TQXAction* add_route_ = nullptr;
  TQXAction* add_const_ = nullptr;
  TQXAction* add_direct_ = nullptr;
  TQXAction* add_grouping_ = nullptr;
  TQXAction* set_reverse_ = nullptr;
  TQXAction* cancel_reverse_ = nullptr;
  TQXAction* props_ = nullptr;
  TQXAction* delete_ = nullptr;
};

}  // namespace qx
