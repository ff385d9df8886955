// The trigger page, the analytic attribute dialog and the outgoing-connections page of the model
// designer.
//
// TOMAttrTriggersPanel "Триггеры": what happens to a relation end when the referenced object is
// deleted, and on restore when it is deleted or absent; each combo offers only the values the
// metadata constructor allows for the relation kind and the end (TriggerRule).
//
// TOMAnalyticCreate "Создать аналитический атрибут": a new outer-list attribute of the owner class
// that collects per key the values of a list reachable in one step (or totals them), with its
// calculation functional and the connection from its source, made in one model change. A list
// source keys itself; a single-valued source needs a key chosen among its class's attributes.
// Changing "Тотализационная аналитика" drops both routes (the candidates differ).
//
// TOMAttrOutSocketsPanel "Список исходящих соединений из атрибута": one row per live outgoing
// socket of the attribute.
//
// A refusal or an error cancels the whole change and passes on. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/dialogs/prop_dialogs.h"
#include "model/meta/meta_routes.h"
#include "model/om/om_addresses.h"

namespace qx {

class TAttr;
class TQXCheckBox;
class TQXComboBox;
class TQXData;
class TQXTree;
class TQXEdit;
class TRouteScaner;
class TType;

// The log channel of the attribute dialogs, "OMAttrDialogs".
constexpr char kAttrDialogsLog[] = "OMAttrDialogs";

class TOMAttrTriggersPanel : public TQXPropPanelCustom {
  QX_CLASS(TOMAttrTriggersPanel, TQXPropPanelCustom)

public:
  explicit TOMAttrTriggersPanel(TComponent* owner);
  ~TOMAttrTriggersPanel() override;

  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }

  // Each combo refilled with the allowed values in value order, the current value selected;
  // nothing without a valid address.
  bool LoadValues() override;
  // The three selected values (0 for a combo without selection) written in one model change; the
  // constructor refuses a value it does not allow.
  bool ApplyChanges() override;

  // The combos "Триггер удаления", "Объект удален", "Объект отсутствует".
  TQXComboBox* Combo(int trigger) const { return combos_[trigger]; }

private:
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  TQXComboBox* combos_[3] = {nullptr, nullptr, nullptr};
};

class TOMAnalyticCreate : public TQXPropDialog {
  QX_CLASS(TOMAnalyticCreate, TQXPropDialog)

public:
  explicit TOMAnalyticCreate(TComponent* owner);
  ~TOMAnalyticCreate() override;

  const TOMTypeAddr* OwnerType() const { return owner_type_.get(); }
  void SetOwnerType(std::unique_ptr<TOMTypeAddr> addr) { owner_type_ = std::move(addr); }
  // The created attribute; nil until Apply succeeded.
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  // From the owner class to the list; from the type where it ends to the key. Nil: not chosen.
  const TMetaRoute* SourceRoute() const { return source_route_.get(); }
  const TMetaRoute* KeyRoute() const { return key_route_.get(); }
  // The source taken (the key dropped), or the key taken; the fields refreshed.
  void SetSourceRoute(std::unique_ptr<TMetaRoute> route);
  void SetKeyRoute(std::unique_ptr<TMetaRoute> route);

  // The candidates of the source: one step through a list attribute of the class, the scan of
  // totalizing or plain values merged with the scan of the lists themselves.
  std::unique_ptr<TMetaRouteTree> SourceCandidates() const;
  // The candidates of the key: the atomic attributes of the type where the source ends, neither a
  // system attribute nor the source itself.
  std::unique_ptr<TMetaRouteTree> KeyCandidates() const;
  // The type where the source ends and the source attribute; nil without a source.
  TType* SourceEnd(TAttr*& source_attr) const;

  // The button handlers: the route tree dialog over the candidates, the chosen route taken. The key
  // before the source raises "Сперва необходимо указать источник"; a list source needs no key
  // (only logged).
  void SourceClick();
  void KeyClick();
  // Both routes dropped.
  void TotalizingClick();
  void ShowRoutes();

  // In one model change: the outer list named by "Имя" with the source's value type and precision
  // and the key's type, its calculation functional (TInFunc_AdditiveAnalytic when totalizing, else
  // TInFunc_ListOfValues), then its connection from the source applied. Without a source, or
  // without the key a single-valued source needs, refused before anything changes.
  bool Apply() override;

  TQXEdit* NameEdit() const { return name_edit_; }
  TQXCheckBox* TotalizingBox() const { return totalizing_; }
  TQXData* SourceField() const { return source_field_; }
  TQXData* KeyField() const { return key_field_; }

private:
  TType* Owner() const;
  std::unique_ptr<TRouteScaner> SourceScanner(bool first) const;

  std::unique_ptr<TOMTypeAddr> owner_type_;
  std::unique_ptr<TMetaRoute> source_route_;
  std::unique_ptr<TMetaRoute> key_route_;
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  TQXEdit* name_edit_ = nullptr;
  TQXCheckBox* totalizing_ = nullptr;
  TQXData* source_field_ = nullptr;
  TQXData* key_field_ = nullptr;
};

class TOMAttrOutSocketsPanel : public TQXPropPanelCustom {
  QX_CLASS(TOMAttrOutSocketsPanel, TQXPropPanelCustom)

public:
  explicit TOMAttrOutSocketsPanel(TComponent* owner);
  ~TOMAttrOutSocketsPanel() override;

  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) { attr_addr_ = std::move(addr); }

  // Refresh.
  bool LoadValues() override;
  // One row per outgoing socket that is not deleted, in socket order, captioned by the
  // constructor's socket text.
  void Refresh();
  TQXTree* Tree() const { return tree_; }

private:
  std::unique_ptr<TOMAttrAddr> attr_addr_;
  TQXTree* tree_ = nullptr;
};

}  // namespace qx
