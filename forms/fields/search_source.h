// The search value source (unit "DP_Search"): an edit field whose value is a text that, once
// applied, positions its list data source on the first object whose attribute AttrAddr matches it
// ("*" in the text is a mask). Nothing is stored; the server half moves its current object and the
// client shows the new page. On a source that is no list the server refuses with "Источник данных
// не списковый. Поиск не возможен.", which reaches the user as any field error.
//
// Also here: the value source's page (TDPSearchPropPanel: the attribute searched by), the designer's
// plug-in whose action "PlaceSearchAction" places a search field on the selected form or panel
// (TObjectSearcherPlugin) and its mapper (TSearchActionMapper).
//
// Stored: the published EditMode and Template, then "AttrAddr" (the address's value cell, only when
// set) beside the base's "Actions".
//
// Errors: "Нет источника данных" (placing on an entity without sources), "В источнике данных не
// назначен класс" (choosing the attribute of a source without a class).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "forms/fields/data_field.h"
#include "forms/fields/data_part_pages.h"
#include "model/om/om_addresses.h"
#include "runtime/client/client_session.h"
#include "runtime/core/plugins.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TDEditField;
class TQXData;

class TDPSearch : public TDPCustomText {
  QX_CLASS(TDPSearch, TDPCustomText)

public:
  // A search opens no modification of the object it leaves.
  explicit TDPSearch(TComponent* owner) : TDPCustomText(owner) { AutoModify = false; }
  // Without owner, searching by the attribute (nil: none yet).
  static std::unique_ptr<TDPSearch> CreateFor(std::unique_ptr<TOMAttrAddr> attr_addr);

  // Published; nil without an attribute.
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  // Frees the previous address and takes the new one over.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> value);

  // --- overrides ---
  // While AttrAddr is a valid address.
  bool CanModify() override;
  // Nil without a valid AttrAddr; else an empty string of the standard string type.
  std::unique_ptr<TAtomVal> CreateValue() override;
  // The base's step (a modification opened, "Не допустима модификация" outside run mode), then the
  // data source's search by AttrAddr with the value's text.
  void ApplyValue() override;
  // "Поиск по \"<attribute>\"".
  void GetAddressText(std::string& text) override;
  void GetKindDescription(std::string& text) override { text = "Осуществляет поиск и позиционирование на объекте"; }
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

  // --- class functions ---
  static void GetKindCaption(TClass, std::string& text) { text = "Поиск объекта"; }
  static TClass GetPropPanelClass(TClass);

private:
  std::unique_ptr<TOMAttrAddr> attr_addr_;
};

// "Атрибут": the attribute searched by, chosen in the entity dialog over the data source's class.
// Edits its own copy; applying gives the value source a copy.
class TDPSearchPropPanel : public TDataPartPropPanel {
  QX_CLASS(TDPSearchPropPanel, TDataPartPropPanel)

public:
  explicit TDPSearchPropPanel(TComponent* owner);

  TQXData* AttrField() const { return attr_field_; }
  const TOMAttrAddr* ChosenAttr() const { return attr_.get(); }
  // Shows the address in the field (nil clears it).
  void SetChosenAttr(std::unique_ptr<TOMAttrAddr> attr);
  // "В источнике данных не назначен класс" without a class; else the entity dialog over it, a
  // chosen attribute put into the field.
  void ChooseAttr();

  bool LoadValues() override;
  bool ApplyChanges() override;

private:
  TQXData* attr_field_ = nullptr;
  std::unique_ptr<TOMAttrAddr> attr_;
};

// "Поиск объекта": the design action "PlaceSearchAction", added to each session as it starts.
class TObjectSearcherPlugin : public TCoreClientPlugin {
  QX_CLASS(TObjectSearcherPlugin, TCoreClientPlugin)

public:
  explicit TObjectSearcherPlugin(TCustomApplication* application);
  ~TObjectSearcherPlugin() override;

  TDesignAction* PlaceSearchAction() const { return place_action_; }
  // The current plug-in; nil outside its life.
  static TObjectSearcherPlugin* Current();

  void SessionStarted() override;
  // An edit field with a search value source (no attribute yet) in the selected entity, on the
  // first of its own sources, at the selection's point, shown and focused; nil without a
  // selection. "Нет источника данных" without sources; a failure frees the field and passes on.
  TDEditField* PlaceSearch();

private:
  TDesignAction* place_action_ = nullptr;
};

// Offers "PlaceSearchAction" for a selected design form or decoration panel on one, unless a
// desktop form forces the design mode.
class TSearchActionMapper : public TCustomActionMapper {
  QX_CLASS(TSearchActionMapper, TCustomActionMapper)

public:
  explicit TSearchActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The unit "DP_Search": TDPSearch in DataPartClasses, the plug-in and the mapper.
void SearchPartInitialize();

}  // namespace qx
