// The object map (unit "DP_Map"): a field whose value is a free layout of elements on a white page,
// most of them bound to data objects whose values they show and whose forms a click opens. The
// value is an external atom of the type "Схема" holding one map packet; a layout file ".qxs" holds
// exactly the bytes of that packet's cell (the designer's scheme documents share the extension
// and nothing else: neither reader takes the other's file).
//
// Map packet: a packed object blob, a named-value record of
//   "bkgrnd"  image cell   the background (an empty image for a new page; absent once removed)
//   "childs"  object blob  field i the record of element i, in the page's item order: "GUID" (STR,
//                          the kind), then the element's own values (map_control.h)
//   "height"  INT          page height in page units
//   "width"   INT          page width in page units
// A packet comes from an attribute value or from a file the user picks: LoadLayout checks the
// cell header against the bytes, validates every blob and the type of every value before it reads
// it. A damaged packet leaves an empty page and raises a clear error, never reads out of bounds.
//
// The elements' kinds are the element-kind entities (map_kinds.h) of the map's template form,
// found by their GUID text; an element whose kind is not there is skipped.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/fields/data_field.h"
#include "model/om/om_startup.h"
#include "reports/map/map_control.h"

namespace qx {

class TAtomExternal;
class TAtomVal;
class TCustomDMapAttr;
class TQXAction;
class TQXPopupMenu;
class TClientSetting;
class TSettingOptions;

inline constexpr char kMapTypeGUID[] = "{F730AF07-B0D4-4619-AF8B-EEE7705C69F3}";
inline constexpr char kMapTypeName[] = "Схема";

// The packet of a value's (or a file's) bytes: one packed blob cell whose header states exactly their
// size ("Несовпадение размера данных"), of the object kind ("Несовпадение типов"), validated; nil
// for no bytes.
TCellHolder CheckedMapPacket(const uint8_t* data, int32_t size);

// What a packet holds, handed out in its order: the size ("width", "height", 0 when missing), then,
// only when it has "childs", the background cell (nil without one) and each element's record with
// its kind's GUID text. A root that is no named-value bag, or values of another cell type, raise
// "Несовпадение типов".
struct TMapPacketHandlers {
  std::function<void(int32_t width, int32_t height)> Size;
  std::function<void(const PCell background)> Background;
  std::function<void(const std::string& guid, TObjMaker& element)> Element;
};
void ReadMapPacket(const PCell packet, const TMapPacketHandlers& handlers);

// The map type of the global declaration; nil until the plug-in found or made it.
TType* MapType();

// Finds the map type, or makes it below "Внешние данные" in mode 0.
class TMapTypePlugin : public TCustomTypePlugin {
public:
  void Execute(int32_t mode) override;
};

// The template form of a map: the form whose child entities are the element kinds. The template
// entity is freed with the properties, or by its session when that ends first; the properties
// watch it and forget it then (OnTemplateGone runs).
class TDMapProps : public TObject {
public:
  explicit TDMapProps(TScenarioEntity* host);
  ~TDMapProps() override;

  const TOMFormAddr* TemplateForm() const { return template_addr_.get(); }
  // Frees the previous template entity; a valid address loads the form through the host's
  // session, without showing it.
  void SetTemplateForm(std::unique_ptr<TOMFormAddr> addr);
  TCustomScenarioEntity* TemplateEntity() const { return template_entity_; }
  // The first kind among the template entity's children whose GUID text equals guid exactly.
  TCustomDMapAttr* FindKind(const std::string& guid) const;
  // The template entity's kinds in child order.
  std::vector<TCustomDMapAttr*> Kinds() const;
  std::unique_ptr<TDMapProps> Clone() const;
  std::function<void()> OnTemplateGone;

private:
  class TWatch;
  void FreeTemplate();
  void TemplateGone();

  TScenarioEntity* host_;
  std::unique_ptr<TWatch> watch_;
  std::unique_ptr<TOMFormAddr> template_addr_;
  TCustomScenarioEntity* template_entity_ = nullptr;
};

class TDMap : public TEditableDataFieldCustom {
  QX_CLASS(TDMap, TEditableDataFieldCustom)

public:
  enum TMapAction : int32_t {
    maAdd, maNewByRect, maDelete, maSaveState, maRevert, maVisual, maSelectData, maFinish, maStart,
    maSchemeProps, maSaveFile, maLoadFile, maCount
  };
  static constexpr uint16_t kInsertKey = 45;
  static constexpr uint16_t kDeleteKey = 46;

  explicit TDMap(TComponent* owner);
  // The placement parameters go to the configuration store.
  ~TDMap() override;

  TMapCtrl* Control() const { return control_; }
  TQXPopupMenu* Menu() const { return menu_; }
  TQXAction* Action(TMapAction which) const { return actions_[which]; }
  TDMapProps& Props() const { return *props_; }
  TPutElemParams& PutParams() { return put_params_; }
  bool LayoutMode() const { return layout_mode_; }
  TPoint LastPress() const { return last_press_; }
  TPoint LastRelease() const { return last_release_; }
  void SetLastRelease(TPoint point) { last_release_ = point; }
  std::string LastFileName;

  // --- the packet ---
  // A new value holding the packet of the page as it is.
  std::unique_ptr<TAtomVal> SaveLayout();
  // The page rebuilt from the field's value. A damaged packet leaves the page empty and raises.
  void LoadLayout();
  // Page units; each side raised to the client 20 x 20 pixels' equivalent.
  void SetMapSize(int32_t width, int32_t height);
  TSize GetMapSize() const;
  // The packet of the page differs from the field's value.
  bool IsLayoutChanged();

  // --- views ---
  // The view class of the kind on the page (nil and "Пока не поддерживается" for another kind).
  TDMapViewCustom* CreateView(TCustomPanelDMapAttr* kind);
  // The view's bounds: the placement counter's grid cell from the last release point.
  void PlaceView(TDMapViewCustom* view);
  // Run mode: a kind chosen in the element-kind dialog is placed at the last release point.
  void AddElement();
  // One element of the kind at the placement's first grid cell.
  void PlaceKind(TCustomPanelDMapAttr* kind);
  // A view with exactly one binding point waits for an object chosen through its reference
  // attribute.
  void StartBinding(TDMapViewCustom* view);
  // Starts choosing an object through the reference attribute (of the super class, else
  // "ожидался выбор с суперобъекта") for the super object's source ("Источник данных не получен"
  // without one); only while the map's source has objects. A new choice replaces the running one.
  void SelectObject(const TOMAttrAddr& reference, const TSettingOptions* options);
  // A chosen object binds the waiting point, the values are read and the next element of the kind
  // waits in the next grid cell; the end of the choice (nil) removes an element still waiting for
  // an object, except the first, and lets the choice go.
  void OnSelectionResult(const TOMDObjAddr* object);
  TClientSetting* Selection() const { return selection_; }
  struct TObjSelPoint {
    TDMapViewCustom* View = nullptr;
    int32_t Point = 1;
  };
  const std::vector<TObjSelPoint>& PendingPoints() const { return pending_; }
  // The form for the point's bound object, its source of the class made current on the object;
  // only with form options and a bound object.
  void OpenBoundObject(TDMapViewCustom* view, TSelObjInfo* point);
  // All tasks of the page in one request; then every view shows what was read.
  void ReadValues();
  int32_t PlacementCounter() const { return placement_counter_; }
  void SetPlacementCounter(int32_t value) { placement_counter_ = value; }

  // --- the actions ---
  void StartLayout();
  // Asks to save: Cancel stays in layout mode, Yes saves, No reverts; then leaves layout mode.
  void FinishLayout();
  void SaveState();
  void Revert() { ShowValue(); }
  void DeleteSelected();
  // The visual editor over the selected elements, targeted at the first.
  void EditVisualProperties();
  void SaveToFile();
  void LoadFromFile();
  // A layout file read whole as one cell into the field's value, then shown.
  void LoadFile(const std::string& file_name);
  // The field's value written as a layout file.
  void SaveFile(const std::string& file_name);
  // The action rule after a mode change, and the menu rule when the menu opens.
  void UpdateActions();
  void MenuOpening();
  void KeyReleased(uint16_t key);

  // --- overrides ---
  void CreateVisual() override;
  void DestroyVisual() override;
  void DataSourceChanged(TCustomDataSource* old_source) override;
  void AttachDataPart() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void UpdateView() override;
  void ModeChanged() override;
  void ShowValue() override;
  void GetKindCaption(std::string& text) override { text = "Карта объектов"; }
  void ListPropPanels(std::vector<TClass>& panels) override;

  static bool AcceptsValue(TClass self, const TFieldValueInfo& info);
  static bool CanPlaceIn(TClass self, TCustomScenarioEntity* parent);
  static void GetFieldKindCaption(TClass, std::string& text) { text = "Карта объектов"; }
  static void GetFieldIconName(TClass, std::string& text) { text = "ksirtet"; }
  static int32_t GetPlacePriority(TClass) { return 0; }

private:
  void BuildMenu();
  // Page options by mode: mouse editing only in layout mode of a running session, the grid only
  // in layout mode; items handle clicks themselves outside layout mode.
  void ApplyEditingRule();
  bool CanEditValue();
  void ClearPage();
  void StoreValue(std::unique_ptr<TAtomVal> value);
  // The external atom of the field's value; nil without one.
  TAtomExternal* ValueExternal();

  TMapCtrl* control_ = nullptr;
  TQXPopupMenu* menu_ = nullptr;
  TQXAction* actions_[maCount] = {};
  std::unique_ptr<TDMapProps> props_;
  TPutElemParams put_params_;
  TPoint last_press_{0, 0};
  TPoint last_release_{0, 0};
  bool layout_mode_ = false;
  int32_t placement_counter_ = 0;
  TCustomPanelDMapAttr* kind_placed_ = nullptr;
  TClientSetting* selection_ = nullptr;
  std::vector<TObjSelPoint> pending_;
  bool binding_started_ = false;
  void SelectionFinished(TObject* sender, intptr_t param);
  void ReleaseSelection();
  void Notification(TComponent* component, TComponentOperation operation) override;
};

// The element-kind dialog: the kinds of the map's template form; nil when cancelled or none.
TCustomPanelDMapAttr* ChooseElementKind(TDMap& map);

// Registers the field, its kind and the type plug-in; the log channel "DP_Map".
void DPMapInitialize();

}  // namespace qx
