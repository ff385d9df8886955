// The form plug-in "Текстовые отчеты": the design actions that put lines, labels, special symbols,
// lists and the condition and XML containers into text reports, and the action mapper that decides
// which of them (and of some standard actions) the designer is offered for the selected entity.
//
// Every action works on the entity the session's selection points at (the target): the session is
// told that a change begins, the new entity is made in the target (owned by it), placed, shown and
// given the focus; a step that fails after the entity was made frees it and passes the error on.
//
// Main thread only.
#pragma once

#include <functional>

#include "forms/core/form_entity.h"
#include "runtime/client/client_session.h"
#include "runtime/core/runtime_types.h"

namespace qx {

class TGridPlaceDialog;
class TRepTextBoolContainer;
class TRepTextLabel;
class TRepTextLine;
class TRepTextList;
class TRepTextSpecSymbol;
class TRepTextXMLContainer;

class TRepTextPlugin : public TCustomFormPlugin {
  QX_CLASS(TRepTextPlugin, TCustomFormPlugin)

public:
  // "Текстовые отчеты" (category "Дизайн", image "list:printer") and its six design actions.
  explicit TRepTextPlugin(TCustomApplication* application);
  ~TRepTextPlugin() override;

  // The current plug-in; nil outside its life.
  static TRepTextPlugin* Current();

  TDesignAction* NewLineAction() const { return new_line_; }
  TDesignAction* NewLabelAction() const { return new_label_; }
  TDesignAction* NewSpecSymbolAction() const { return new_spec_symbol_; }
  TDesignAction* PlaceListAction() const { return place_list_; }
  TDesignAction* PlaceXMLContainerAction() const { return place_xml_; }
  TDesignAction* PlaceBoolContainerAction() const { return place_bool_; }

  // The base, then the actions join the session: label, special symbol, line, list, XML
  // container, condition container.
  void SessionStarted() override;

  // A line in the target; when the target is itself a line, in its parent right after it (its
  // item too) and the parent laid out again. Nil without a selection.
  TRepTextLine* NewLine();
  TRepTextLabel* NewLabel();
  TRepTextSpecSymbol* NewSpecSymbol();
  // The list sources visible to the target in the placing dialog at the selection's last mouse
  // point; confirmed: a list bound to the chosen source. Nil when cancelled.
  TRepTextList* PlaceList();
  // Runs the placing dialog modally; true for OK. Tests put their own answer here.
  std::function<bool(TGridPlaceDialog& dialog)> RunPlaceDialog;
  // Bound to the nearest data source of the target or its ancestors, with a new formula part: the
  // string literal "XML_тег" for the XML container, "true" for the condition container.
  TRepTextXMLContainer* PlaceXMLContainer();
  TRepTextBoolContainer* PlaceBoolContainer();

private:
  TClientSession* Session() const;
  TScenarioEntity* Target() const;
  // The session told (caption), the entity made in parent and prepared, then focused.
  TCustomScenarioEntity* Place(TClass cls, TScenarioEntity* parent, const char* caption,
                               const std::function<void(TCustomScenarioEntity*)>& prepare = nullptr);
  template <class T>
  T* PlaceContainer(const char* caption, const char* formula);

  TDesignAction* new_line_ = nullptr;  // owned as components
  TDesignAction* new_label_ = nullptr;
  TDesignAction* new_spec_symbol_ = nullptr;
  TDesignAction* place_list_ = nullptr;
  TDesignAction* place_xml_ = nullptr;
  TDesignAction* place_bool_ = nullptr;
};

// Lines and containers that hold elements (or nothing) get "PlaceAction" and the element and
// container actions; containers that hold lines (or nothing) and lines get NewLine; pages lose
// "DeleteAction"; everything of text-report design loses "VisualProps" and "CreatePanelAction";
// pages, lists and lines get "ShowDSProps".
class TRepTextActionMapper : public TCustomActionMapper {
  QX_CLASS(TRepTextActionMapper, TCustomActionMapper)

public:
  explicit TRepTextActionMapper(TComponent* owner) : TCustomActionMapper(owner) {}
  void MapActions() override;
};

// The unit "DP_RepTextPlugin": the plug-in and the mapper in their registries.
void RepTextPluginInitialize();

}  // namespace qx
