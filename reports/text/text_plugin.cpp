/*
 * Lets the designer add lines, labels, special symbols, lists and containers to a text report, and
 * decides which of these actions fit the current selection. The plugin creates the actions and
 * adds them to a client session when it starts. An action's method takes the selected entity as
 * its target, works out parent and data source, and creates the entity through Place, which also
 * reports the change and moves the focus. The action mapper reaches the plugin through Current, so
 * it offers nothing of its own while no plugin exists. Its rule keeps lines and inline elements
 * apart: the first child of a container decides which of the two is offered.
 */
#include "reports/text/text_plugin.h"

#include <memory>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "forms/design/grid_design.h"
#include "forms/fields/calc_source.h"
#include "reports/controls/report_item.h"
#include "reports/graphic/report_entities.h"
#include "reports/text/text_fields.h"
#include "reports/text/text_list.h"
#include "reports/text/text_page.h"
#include "runtime/client/client_app.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/scenario/scenario_entity.h"

namespace qx {

namespace {

// The plugin created last, or null; it is not owned here.
TRepTextPlugin* g_text_plugin = nullptr;

// Design kinds (bit k: kind k): text reports.
constexpr uint8_t kTextReportKinds = 1u << 4;

// Looks at the first child alone and takes it as speaking for the rest. An empty entity answers
// false, so MapActions tests for emptiness separately.
bool StartsWithLine(const TCustomScenarioEntity& entity) {
  return entity.GetChildCount() > 0 && dynamic_cast<TRepTextLine*>(entity.GetChild(0)) != nullptr;
}

}  // namespace

TRepTextPlugin::TRepTextPlugin(TCustomApplication* application) : TCustomFormPlugin(application) {
  SetCaption("Текстовые отчеты");
  Description = "Работа с отчетами, выгружаемыми в текстовом виде";
  Category = "Дизайн";
  ImageName = "list:printer";
  new_line_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { NewLine(); }, "attr_store_mode::::new", "",
                                          "Новая строка", "A3CB82990C3D144219C55D249DF9BC726", kTextReportKinds);
  new_label_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { NewLabel(); }, "caption",
                                           "Метка в текстовом отчёте", "Текстовая метка",
                                           "D94EDA72D2E04986BD8460323D743EE9", kTextReportKinds);
  new_spec_symbol_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { NewSpecSymbol(); }, "metric", "",
                                                 "Специальный символ", "CAC408AE55234277B0B303A01DAB9F8D",
                                                 kTextReportKinds);
  place_list_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { PlaceList(); }, "scroll", "", "Список",
                                            "A1DD58815C87F4CE6B04F5996C1BDA44D", kTextReportKinds);
  place_xml_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { PlaceXMLContainer(); },
                                           "object::::create_child_class", "", "XML контейнер",
                                           "BE026CBE4A5D4442A6AAF6C6DE357B38", kTextReportKinds);
  place_bool_ = TDesignAction::CreateAction(this, 0, [this](TObject*) { PlaceBoolContainer(); },
                                            "object::::question2", "", "Логический контейнер",
                                            "BB6B648FE47D45BE924BF5AD81DA63A2", kTextReportKinds);
  // A replaceable step of PlaceList: when it answers false, nothing is placed.
  RunPlaceDialog = [](TGridPlaceDialog& dialog) { return dialog.Execute(); };
  // Set last, when the actions that MapActions reads through Current exist.
  g_text_plugin = this;
}

TRepTextPlugin::~TRepTextPlugin() {
  Destroying();
  // A plugin created later may have taken the place already; its pointer must stay.
  if (g_text_plugin == this) g_text_plugin = nullptr;
}

TRepTextPlugin* TRepTextPlugin::Current() { return g_text_plugin; }

// Null without a session and also when the session is not a client session, so callers test the
// result.
TClientSession* TRepTextPlugin::Session() const { return dynamic_cast<TClientSession*>(Application()->Session()); }

TScenarioEntity* TRepTextPlugin::Target() const {
  TClientSession* session = Session();
  return session != nullptr ? session->Selection()->Current() : nullptr;
}

void TRepTextPlugin::SessionStarted() {
  TCustomFormPlugin::SessionStarted();
  TClientSession* session = Session();
  if (session == nullptr) return;
  for (TDesignAction* action : {new_label_, new_spec_symbol_, new_line_, place_list_, place_xml_, place_bool_})
    session->AddAction(action);
}

TCustomScenarioEntity* TRepTextPlugin::Place(TClass cls, TScenarioEntity* parent, const char* caption,
                                             const std::function<void(TCustomScenarioEntity*)>& prepare) {
  // The change is reported before the entity exists and against the selected entity, which is not
  // always the parent: for a new line after a selected one it is that line.
  if (TClientSession* session = Session()) session->MarkChange(Target(), caption);
  TCustomScenarioEntity* entity = PlaceChildEntity(cls, parent, prepare);
  // Holds the new entity while it takes the focus: an exception there frees it instead of leaving
  // it in the report. After release it stays with its parent.
  TEntityHolder held(entity);
  if (auto* placed = dynamic_cast<TScenarioEntity*>(entity)) placed->FocusVisual();
  held.release();
  return entity;
}

TRepTextLine* TRepTextPlugin::NewLine() {
  TScenarioEntity* target = Target();
  if (target == nullptr) return nullptr;
  // With a line selected, the new line becomes its next sibling under the same parent; any other
  // selected entity is itself the parent, and the new line stays where Place put it.
  auto* after = dynamic_cast<TRepTextLine*>(target);
  auto* parent = after != nullptr ? dynamic_cast<TScenarioEntity*>(after->Parent()) : target;
  if (parent == nullptr) return nullptr;
  auto* line = static_cast<TRepTextLine*>(
      Place(TRepTextLine::StaticClass(), parent, "Создание строки в текстовом отчёте", [&](TCustomScenarioEntity*) {}));
  if (after == nullptr) return line;
  // Place has let go of the line, so it is held again until it stands in its position.
  TEntityHolder held(line);
  line->SetChildIndex(after->GetChildIndex() + 1);
  TQXReportItem* item = line->Item();
  TRepItemList* siblings = item != nullptr ? item->GetSiblings() : nullptr;
  if (siblings != nullptr && after->Item() != nullptr) {
    const int32_t at = siblings->IndexOf(after->Item());
    // Taking the item out shifts those behind it. With items A, B, N and A selected, at is 0 and N
    // comes from behind, so it goes to 1. Were the order N, A, at would be 1, but A slides to 0
    // once N is taken out, so index 1 is already the place after it.
    item->SetIndex(siblings->IndexOf(item) > at ? at + 1 : at);
  }
  if (auto* container = dynamic_cast<TRepTextContainerCtlCustom*>(parent->GetVisual())) {
    container->Relayout();
  } else if (item != nullptr) {
    item->RequestParentArrange();
  }
  held.release();
  return line;
}

// The selected entity itself becomes the parent. That it suits a label is settled earlier, by
// MapActions, which offers the action for lines and for containers that do not start with a line.
TRepTextLabel* TRepTextPlugin::NewLabel() {
  TScenarioEntity* target = Target();
  if (target == nullptr) return nullptr;
  return static_cast<TRepTextLabel*>(Place(TRepTextLabel::StaticClass(), target, "Создание метки в текстовом отчёте"));
}

TRepTextSpecSymbol* TRepTextPlugin::NewSpecSymbol() {
  TScenarioEntity* target = Target();
  if (target == nullptr) return nullptr;
  return static_cast<TRepTextSpecSymbol*>(Place(TRepTextSpecSymbol::StaticClass(), target, "Создание специального символа"));
}

TRepTextList* TRepTextPlugin::PlaceList() {
  TClientSession* session = Session();
  TScenarioEntity* target = Target();
  if (session == nullptr || target == nullptr) return nullptr;
  std::unique_ptr<TDSList> visible = target->GetDataSources(false);
  // Only list sources are put up for choice, since the new list repeats its content for each row.
  // Without visible sources the dialog simply gets an empty list.
  TDSList lists;
  for (int32_t i = 0; visible != nullptr && i < visible->Count(); ++i)
    if (visible->GetSource(i)->IsList()) lists.Add(visible->GetSource(i));
  // Declared after lists, to which it is given a pointer, so that on an early return the dialog is
  // destroyed first.
  std::unique_ptr<TGridPlaceDialog> dialog;
  {
    TLayoutScope scope;
    dialog = std::make_unique<TGridPlaceDialog>(nullptr);
  }
  TClientApplication* app = ClientApplication();
  TWinControl* main = app != nullptr && app->GetMainPanel() != nullptr ? app->GetMainPanel() : MainWindow();
  dialog->SetParent(main);
  if (main != nullptr) {
    // The click is in screen coordinates, while the bounds count from the parent's client area.
    // With that area starting at 100, 50 on the screen, a click at 340, 250 puts the dialog at
    // 240, 200.
    const TPoint at = main->ScreenToClient(session->Selection()->ClickPosition1);
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  }
  dialog->SetSources(&lists);
  if (!RunPlaceDialog(*dialog) || dialog->ChosenSource() == nullptr) return nullptr;
  // Read out before the dialog is freed, as the choice is reached only through it.
  TCustomDataSource* source = dialog->ChosenSource();
  dialog.reset();
  return static_cast<TRepTextList*>(Place(TRepTextList::StaticClass(), target, "Размещение списка в текстовом отчёте",
                                          [source](TCustomScenarioEntity* e) { e->SetDataSource(source); }));
}

template <class T>
T* TRepTextPlugin::PlaceContainer(const char* caption, const char* formula) {
  TScenarioEntity* target = Target();
  if (target == nullptr) return nullptr;
  TCustomDataSource* source = nullptr;
  // The nearest data source wins, beginning with the target itself. For a line without a source
  // inside a list bound to one, the walk passes the line and takes the list's; if no ancestor has
  // any, the container gets null.
  for (TCustomScenarioEntity* e = target; e != nullptr && source == nullptr; e = e->Parent()) source = e->DataSource();
  return static_cast<T*>(Place(T::StaticClass(), target, caption, [&](TCustomScenarioEntity* e) {
    auto* container = static_cast<T*>(e);
    container->SetDataSource(source);
    auto part = std::make_unique<TDPCalc>(nullptr);
    part->SetFormulaText(formula);
    container->SetDataPart(std::move(part));
  }));
}

TRepTextXMLContainer* TRepTextPlugin::PlaceXMLContainer() {
  // The inner quotes make the formula a string literal. TRepTextXMLContainer::TagText takes them
  // off again, so the header reads <XML_тег>.
  return PlaceContainer<TRepTextXMLContainer>("Размещение XML контейнера в текстовом отчёте", "\"XML_тег\"");
}

TRepTextBoolContainer* TRepTextPlugin::PlaceBoolContainer() {
  // A constant true lets the content through until another condition is set.
  return PlaceContainer<TRepTextBoolContainer>("Размещение логического контейнера в текстовом отчёте", "true");
}

// --- TRepTextActionMapper ---

void TRepTextActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TRepTextPlugin* plugin = TRepTextPlugin::Current();
  TScenarioSelection* selection = Session != nullptr ? Session->Selection() : nullptr;
  TCustomScenarioEntity* entity = selection != nullptr ? selection->Current() : nullptr;
  if (plugin == nullptr || entity == nullptr) return;
  // A session may lack an action of that name, so each result is tested before use. Session itself
  // is not null here, because entity was reached through it.
  auto standard = [this](const char* name) { return Session->Actions()->FindByName(name); };
  const bool is_line = dynamic_cast<TRepTextLine*>(entity) != nullptr;
  const bool is_list = dynamic_cast<TRepTextList*>(entity) != nullptr;
  const bool is_container = is_list || dynamic_cast<TRepTextBoolContainer*>(entity) != nullptr ||
                            dynamic_cast<TRepTextXMLContainer*>(entity) != nullptr;
  const bool is_page = dynamic_cast<TRepTextPage*>(entity) != nullptr;
  const bool starts_with_line = StartsWithLine(*entity);
  // An empty container passes this test and the next, so it is offered both elements and a line.
  // One that holds a label gets elements only, one that starts with a line gets only the new line.
  // A selected line gets both: elements go into it, a new line after it.
  if ((is_line || is_container) && !starts_with_line) {
    if (TQXCustomAction* place = standard("PlaceAction")) OfferAction(place);
    for (TDesignAction* action : {plugin->NewLabelAction(), plugin->NewSpecSymbolAction(), plugin->PlaceListAction(),
                                  plugin->PlaceXMLContainerAction(), plugin->PlaceBoolContainerAction()})
      OfferAction(action);
  }
  if ((is_container && (entity->GetChildCount() == 0 || starts_with_line)) || is_line)
    OfferAction(plugin->NewLineAction());
  auto suppress = [&](const char* name) {
    if (TQXCustomAction* action = standard(name)) SuppressAction(action);
  };
  if (is_page) suppress("DeleteAction");
  // Asks for the design kind instead of the class, so the rule is not limited to the classes
  // tested above.
  if (TCustomScenarioEntity::GetEntityDesignKind(entity) == 4) {
    suppress("VisualProps");
    suppress("CreatePanelAction");
  }
  // The condition and XML containers are left out here, although they too are given a data source
  // when placed.
  if (is_page || is_list || is_line)
    if (TQXCustomAction* action = standard("ShowDSProps")) OfferAction(action);
}

void RepTextPluginInitialize() {
  RegisterPluginClass<TRepTextPlugin>();
  // The mapper looks for the plugin only when it maps actions, so these two registrations do not
  // depend on their order.
  ActionMapperClasses()->RegisterClasses({TRepTextActionMapper::StaticClass()});
}

}  // namespace qx
