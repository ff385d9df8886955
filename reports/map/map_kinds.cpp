/*
 * Keeps each element kind as a list of owned property objects and moves their values between three
 * places: the stored record, the properties and the image panel on the template form.
 * LoadFromMaker fills the properties, and ApplyProperties then pushes them to the panel.
 * SaveToMaker goes the other way, taking the panel's current look into the visual property before
 * writing. Each override calls its base first, so inherited values are read, written and applied
 * before the class's own. The panel may be absent, and the properties alone then carry the kind
 * through a load and a save.
 */
#include "reports/map/map_kinds.h"

#include <utility>

#include "controls/core/image_panel.h"
#include "controls/core/text_container.h"
#include "controls/images/qx_image.h"
#include "foundation/cells/errors.h"
#include "foundation/components/component_saver.h"
#include "foundation/components/obj_maker.h"
#include "foundation/components/signals.h"
#include "foundation/files/syslog.h"
#include "metaedit/persist/form_load_options.h"
#include "model/atoms/value_cells.h"
#include "metaedit/persist/entity_captions.h"
#include "platform/guid.h"
#include "platform/scope_close.h"
#include "runtime/client/setting_options.h"
#include "runtime/core/class_registries.h"
#include "reports/map/map_cells.h"

namespace qx {

namespace {

// The channel is created on the first call, which is why DPMapExtInitialize calls this and ignores
// the result.
const TSysLog& MapExtLog() {
  static const TSysLog log("DP_MapExt");
  return log;
}

// Loading and saving share these names. If one is changed, kinds already stored under the old name
// load as though the value were absent.
constexpr const char* kNameValue = "usename";
constexpr const char* kGuidValue = "guid";
constexpr const char* kVisualValue = "visual";
constexpr const char* kPictureValue = "picture";
constexpr const char* kStretchValue = "stretch";
constexpr const char* kDataValue = "DataValue";
constexpr const char* kPicture2Value = "picture2";
constexpr const char* kPictureEmptyValue = "PictureEmpty";

// A nil cell writes nothing, so the name is missing from the record and ReadPicture later returns
// early. The clone is written because the property goes on owning its own cell.
void WriteCopy(TObjMaker& maker, const char* name, const PCell cell) {
  if (cell != nullptr) TComponentSaver::WriteNamedValue(maker, name, CellClone(cell));
}

// An image cell of the record, copied; checked as an image before it is kept.
void ReadPicture(TObjMaker& maker, const char* name, TDMapAttrPictureProperty& property) {
  PCell cell = TComponentSaver::ReadNamedValue(maker, name);
  if (cell == nullptr) return;
  // The probe is discarded; it exists so that a cell that cannot be read as an image raises here,
  // before SetCell, and the property keeps its previous picture.
  TQXImage probe;
  probe.LoadFromCell(cell);
  property.SetCell(cell);
}

}  // namespace

// --- property objects ---

std::unique_ptr<TDMapAttrCustomProperty> TDMapAttrCustomProperty::CopyProperty(const TDMapAttrCustomProperty& property) {
  // NewSame is virtual and picks the concrete class, so the Assign that follows always finds a
  // source of its own class and copies the value as well as the caption.
  std::unique_ptr<TDMapAttrCustomProperty> copy = property.NewSame();
  copy->Assign(property);
  return copy;
}

void TDMapAttrTextProperty::Assign(const TDMapAttrCustomProperty& source) {
  TDMapAttrCustomProperty::Assign(source);
  // A source of another class gives only its caption; the text here stays as it was. The other
  // Assign overrides follow the same rule.
  if (auto* text = dynamic_cast<const TDMapAttrTextProperty*>(&source)) Text = text->Text;
}

void TDMapAttrCellProperty::Assign(const TDMapAttrCustomProperty& source) {
  TDMapAttrCustomProperty::Assign(source);
  // SetCell clones before it drops the old cell, so assigning a property to itself keeps its
  // value.
  if (auto* cell = dynamic_cast<const TDMapAttrCellProperty*>(&source)) SetCell(cell->Cell());
}

void TDMapAttrLogicProperty::Assign(const TDMapAttrCustomProperty& source) {
  TDMapAttrCustomProperty::Assign(source);
  if (auto* logic = dynamic_cast<const TDMapAttrLogicProperty*>(&source)) Flag = logic->Flag;
}

TDMapAttrDataValueProperty::TDMapAttrDataValueProperty() : addr_(std::make_unique<TOMAttrAddr>()) {}
// Defined here because the header only forward-declares the option classes, and unique_ptr needs
// the complete types to delete them. The setters below are out of line for the same reason.
TDMapAttrDataValueProperty::~TDMapAttrDataValueProperty() = default;

void TDMapAttrDataValueProperty::SetForms(std::unique_ptr<TFormLoadOptions> value) { forms_ = std::move(value); }
void TDMapAttrDataValueProperty::SetEdit(std::unique_ptr<TOMAttrAddr> value) { edit_ = std::move(value); }
void TDMapAttrDataValueProperty::SetSetting(std::unique_ptr<TSettingOptions> value) { setting_ = std::move(value); }

void TDMapAttrDataValueProperty::Assign(const TDMapAttrCustomProperty& source) {
  TDMapAttrCustomProperty::Assign(source);
  auto* other = dynamic_cast<const TDMapAttrDataValueProperty*>(&source);
  // Past this check the parts are copied deeply, so two properties never share an address or an
  // options object. A part that is nil in the source becomes nil here too.
  if (other == nullptr || other == this) return;
  OutFunc = other->OutFunc;
  addr_->Assign(*other->addr_);
  forms_ = TFormLoadOptions::Clone(other->forms_.get());
  edit_ = other->edit_ != nullptr ? other->edit_->Clone() : nullptr;
  setting_ = TSettingOptions::Clone(other->setting_.get());
}

// Steps are numbered from 1, and the displayed attribute itself is dropped. For example, type 5
// with steps 10 and 11 leading to attribute 20 gives type 5, attribute 11, with the single step
// 10. With one step the loop does not run and the reference has no steps.
std::unique_ptr<TOMAttrAddr> DeriveReference(const TOMAttrAddr& displayed, bool is_relation) {
  if (!displayed.IsValid() || is_relation || displayed.StepCount() == 0) return nullptr;
  const TOMPathStep& last = displayed.Step(displayed.StepCount());
  auto reference = TOMAttrAddr::CreateFor(displayed.IDT, last.IDA, last.Elem);
  for (int32_t n = 1; n < displayed.StepCount(); ++n) reference->AddStep(displayed.Step(n).IDA, displayed.Step(n).Elem);
  return reference;
}

void TDMapAttrDataValueProperty::ChooseDisplayed(const TOMAttrAddr& attr, int32_t out_func, bool is_relation) {
  addr_->Assign(attr);
  OutFunc = out_func;
  // The order matters: the reference is derived from the address just assigned, and the selection
  // options from that reference. Edit and Setting values set earlier are replaced, while the
  // form-load options are left alone.
  edit_ = DeriveReference(*addr_, is_relation);
  setting_ = edit_ != nullptr ? DefaultSettingOptions(*edit_) : nullptr;
}

PObj TDMapAttrDataValueProperty::SaveRecord() const {
  TObjMaker maker = TObjMaker::CreateNew();
  // Func and Addr are written even when empty; the three optional parts are written only when set,
  // so LoadRecord reads a missing name back as nil.
  TComponentSaver::WriteNamedValue(maker, "Func", IntCell(OutFunc));
  TComponentSaver::WriteNamedValue(maker, "Addr", addr_->ToCell().release());
  if (forms_ != nullptr) TComponentSaver::WriteNamedValue(maker, "Forms", forms_->SaveToBlob());
  if (edit_ != nullptr) TComponentSaver::WriteNamedValue(maker, "Edit", edit_->ToCell().release());
  if (setting_ != nullptr) TComponentSaver::WriteNamedValue(maker, "Setting", setting_->SaveToBlob());
  return maker.ExtractObj(true);
}

void TDMapAttrDataValueProperty::LoadRecord(const PObj record) {
  ObjValidate(record);
  TObjMaker maker(record, false);
  OutFunc = 0;
  if (PCell func = MapValue(maker, "Func", ctInt)) OutFunc = CellToInt(func);
  // Starts as an empty address, so a record without Addr still leaves Addr() with an object to
  // return.
  auto addr = std::make_unique<TOMAttrAddr>();
  if (PCell cell = MapValue(maker, "Addr", ctValue)) addr->LoadFromCell(cell);
  std::unique_ptr<TOMAttrAddr> edit;
  if (PCell cell = MapValue(maker, "Edit", ctValue)) {
    edit = std::make_unique<TOMAttrAddr>();
    edit->LoadFromCell(cell);
  }
  std::unique_ptr<TSettingOptions> setting;
  if (PCell cell = MapValue(maker, "Setting", ctObject)) {
    setting = std::make_unique<TSettingOptions>();
    setting->LoadFromBlob(cell);
  }
  std::unique_ptr<TFormLoadOptions> forms;
  if (PCell cell = MapValue(maker, "Forms", ctObject)) {
    ObjValidate(cell);
    forms = std::make_unique<TFormLoadOptions>();
    forms->LoadFromBlob(cell);
  }
  // Only a record read whole replaces the parts.
  addr_ = std::move(addr);
  edit_ = std::move(edit);
  setting_ = std::move(setting);
  forms_ = std::move(forms);
}

// --- the kinds ---

TCustomDMapAttr::TCustomDMapAttr(TComponent* owner) : TScenarioEntity(owner) {
  // The raw pointers stay valid because the list owns the objects through unique_ptr and may grow
  // without moving them. Base constructors run first, so name and GUID lead the list of every
  // kind.
  name_ = AddProperty<TDMapAttrTextProperty>("Название");
  guid_ = AddProperty<TDMapAttrTextProperty>("GUID");
}

TCustomDMapAttr::~TCustomDMapAttr() = default;

void TCustomDMapAttr::EnsureGuid() {
  // A GUID already present is never replaced, since map packets name the kind by it.
  if (!guid_->Text.empty()) return;
  try {
    guid_->Text = GUIDToString(NewGUID());
  } catch (const std::exception&) {
    RaiseError("GUID не получен");
  }
}

std::string TCustomDMapAttr::GetDisplayName() const {
  return name_->Text.empty() ? std::string("[Название не задано]") : name_->Text;
}

// Nothing to apply at this level; it ends the chain of base calls made by the overrides.
void TCustomDMapAttr::ApplyProperties() {}

void TCustomDMapAttr::AfterLoad() {
  TScenarioEntity::AfterLoad();
  // Without a session the loaded values stay in the properties and the panel is not touched.
  if (GetSession() != nullptr) ApplyProperties();
}

void TCustomDMapAttr::LoadFromMaker(TObjMaker& maker) {
  TScenarioEntity::LoadFromMaker(maker);
  PCell name = MapValue(maker, kNameValue, ctStr);
  // A missing name or GUID clears the text instead of keeping the previous one. An empty GUID is
  // filled at the next save.
  name_->Text = name != nullptr ? CellToStr(name) : std::string();
  PCell guid = MapValue(maker, kGuidValue, ctStr);
  guid_->Text = guid != nullptr ? CellToStr(guid) : std::string();
}

void TCustomDMapAttr::SaveToMaker(TObjMaker& maker) {
  TScenarioEntity::SaveToMaker(maker);
  TComponentSaver::WriteNamedValue(maker, kNameValue, StrCell(name_->Text));
  // Must come before the GUID is written, or a new kind would be stored with an empty one.
  EnsureGuid();
  TComponentSaver::WriteNamedValue(maker, kGuidValue, StrCell(guid_->Text));
}

TCustomPanelDMapAttr::TCustomPanelDMapAttr(TComponent* owner) : TCustomDMapAttr(owner) {
  visual_ = AddProperty<TDMapAttrVisualProperty>("Визуальные свойства");
}

void TCustomPanelDMapAttr::CreateVisual() {
  TCustomDMapAttr::CreateVisual();
  panel_ = new TQXImagePanel(this);
  for (int option : {3, 4, 5, 7, 11}) panel_->SetOption(static_cast<TPanelOption>(option), true);
  panel_->SetParent(GetParentContainer());
  // From here on come the defaults of a new kind. When ApplyProperties finds a visual record, it
  // loads that record over them.
  panel_->SetBounds(0, 0, 100, 40);
  panel_->Image()->SetImage(nullptr);
  panel_->Image()->SetStyle(9);
  panel_->Text()->SetText("Текст");
  panel_->Text()->SetTextStyle(TTextStyle{tsVertAlignCenter, tsHorizAlignCenter, tsWordWrap, tsMultiline});
  panel_->SetFrameWidth(0);
  SetVisual(panel_);
}

void TTextDMapAttr::CreateVisual() {
  TCustomPanelDMapAttr::CreateVisual();
  // A loaded kind takes its flags with its visual record.
  if (IsLoading() || Panel() == nullptr) return;
  TQXTextContainer* text = Panel()->Text();
  text->SetModifyFlags(static_cast<uint8_t>(text->ModifyFlags() | kTextModifyText | kTextModifyStyle));
}

void TCustomPanelDMapAttr::DestroyVisual() {
  // Panel() is nil from this point, yet the object lives until the function returns, so the
  // inherited DestroyVisual runs while the panel still exists.
  std::unique_ptr<TQXImagePanel> panel(std::exchange(panel_, nullptr));
  TCustomDMapAttr::DestroyVisual();
}

void TCustomPanelDMapAttr::LoadFromMaker(TObjMaker& maker) {
  TCustomDMapAttr::LoadFromMaker(maker);
  // A record without a visual keeps the cell already held, unlike the name and GUID, which are
  // cleared.
  if (PCell visual = MapValue(maker, kVisualValue, ctObject)) {
    ObjValidate(visual);
    visual_->SetCell(visual);
  }
}

void TCustomPanelDMapAttr::SaveToMaker(TObjMaker& maker) {
  TCustomDMapAttr::SaveToMaker(maker);
  // Without a panel the visual cell loaded earlier is written back as it is, so saving a kind that
  // has no panel does not lose its look.
  if (panel_ != nullptr) {
    TObjMaker record = TObjMaker::CreateNew();
    panel_->SaveToRecord(record);
    visual_->TakeCell(record.ExtractObj(true));
  }
  WriteCopy(maker, kVisualValue, visual_->Cell());
}

void TCustomPanelDMapAttr::ApplyProperties() {
  TCustomDMapAttr::ApplyProperties();
  if (panel_ == nullptr || visual_->Cell() == nullptr) return;
  TObjMaker record(visual_->Cell(), false);
  panel_->LoadFromRecord(record);
}

TPictureDMapAttr::TPictureDMapAttr(TComponent* owner) : TCustomPanelDMapAttr(owner) {
  picture_ = AddProperty<TDMapAttrPictureProperty>("Изображение");
  stretch_ = AddProperty<TDMapAttrLogicProperty>("Растягивать");
}

void TPictureDMapAttr::PanelImageChanged(TObject*, intptr_t) {
  // The lock is set while ApplyProperties shows the stored picture; that change must not be taken
  // back as an edit.
  if (!lock_) TakePanelImage();
}

void TPictureDMapAttr::TakePanelImage() {
  // With no panel or no image on it the picture property keeps its cell.
  if (Panel() == nullptr || Panel()->Image()->Image() == nullptr) return;
  picture_->TakeCell(Panel()->Image()->Image()->SaveToCell());
}

void TPictureDMapAttr::CreateVisual() {
  TCustomPanelDMapAttr::CreateVisual();
  Panel()->Text()->SetText("");
  Panel()->Image()->SetImageName("res>help");
  if (picture_->Cell() == nullptr) TakePanelImage();
  // Connected last, so that showing the placeholder image above does not reach PanelImageChanged
  // and overwrite a picture already loaded.
  GetConnections()->Connect(Panel()->ImageSignal(), SignalMethod<&TPictureDMapAttr::PanelImageChanged>(this));
}

void TPictureDMapAttr::AfterLoad() {
  TCustomPanelDMapAttr::AfterLoad();
  // Runs after the base has applied the properties, so a kind stored without a picture takes
  // whatever image its panel shows by then.
  if (picture_->Cell() == nullptr) TakePanelImage();
}

void TPictureDMapAttr::LoadFromMaker(TObjMaker& maker) {
  TCustomPanelDMapAttr::LoadFromMaker(maker);
  ReadPicture(maker, kPictureValue, *picture_);
  PCell stretch = MapValue(maker, kStretchValue, ctBool);
  stretch_->Flag = stretch != nullptr && CellToBool(stretch);
}

void TPictureDMapAttr::SaveToMaker(TObjMaker& maker) {
  TCustomPanelDMapAttr::SaveToMaker(maker);
  WriteCopy(maker, kPictureValue, picture_->Cell());
  TComponentSaver::WriteNamedValue(maker, kStretchValue, BoolCell(stretch_->Flag));
}

void TPictureDMapAttr::ApplyProperties() {
  TCustomPanelDMapAttr::ApplyProperties();
  if (Panel() == nullptr || picture_->Cell() == nullptr) return;
  TValueScope<bool> lock(lock_, true);
  Panel()->Image()->SetImage(TQXImage::CreateFromCell(picture_->Cell()));
}

TDataValueDMapAttr::TDataValueDMapAttr(TComponent* owner) : TCustomPanelDMapAttr(owner) {
  data_value_ = AddProperty<TDMapAttrDataValueProperty>("Атрибут");
}

void TDataValueDMapAttr::CreateVisual() {
  TCustomPanelDMapAttr::CreateVisual();
  // Replaces the default panel text at once; a new kind, whose address has type 0, shows "[?]".
  ApplyProperties();
}

void TDataValueDMapAttr::LoadFromMaker(TObjMaker& maker) {
  TCustomPanelDMapAttr::LoadFromMaker(maker);
  if (PCell record = MapValue(maker, kDataValue, ctObject)) data_value_->LoadRecord(record);
}

void TDataValueDMapAttr::SaveToMaker(TObjMaker& maker) {
  TCustomPanelDMapAttr::SaveToMaker(maker);
  TComponentSaver::WriteNamedValue(maker, kDataValue, data_value_->SaveRecord());
}

void TDataValueDMapAttr::ApplyProperties() {
  // The visual record goes first because the caption set at the end has to win over any text the
  // record brings. If the caption lookup throws, "[?]" is shown and the kind still loads.
  TCustomPanelDMapAttr::ApplyProperties();
  if (Panel() == nullptr) return;
  std::string caption = "[?]";
  const TOMAttrAddr& addr = data_value_->Addr();
  if (addr.IDT != 0) {
    try {
      caption = GetEntityCaption(&addr);
    } catch (const std::exception&) {
      caption = "[?]";
    }
  }
  Panel()->Text()->SetText(caption);
}

// ApplyProperties is not overridden, so on the template form the panel shows the inherited
// picture; the other two are only kept and stored.
TLogicPicDMapAttr::TLogicPicDMapAttr(TComponent* owner) : TPictureDMapAttr(owner) {
  data_value_ = AddProperty<TDMapAttrDataValueProperty>("Атрибут");
  picture2_ = AddProperty<TDMapAttrPictureProperty>("Изображение2");
  picture_empty_ = AddProperty<TDMapAttrPictureProperty>("При отсутствии данных");
}

void TLogicPicDMapAttr::LoadFromMaker(TObjMaker& maker) {
  TPictureDMapAttr::LoadFromMaker(maker);
  ReadPicture(maker, kPicture2Value, *picture2_);
  if (PCell record = MapValue(maker, kDataValue, ctObject)) data_value_->LoadRecord(record);
  ReadPicture(maker, kPictureEmptyValue, *picture_empty_);
}

void TLogicPicDMapAttr::SaveToMaker(TObjMaker& maker) {
  TPictureDMapAttr::SaveToMaker(maker);
  WriteCopy(maker, kPicture2Value, picture2_->Cell());
  WriteCopy(maker, kPictureEmptyValue, picture_empty_->Cell());
  TComponentSaver::WriteNamedValue(maker, kDataValue, data_value_->SaveRecord());
}

void DPMapExtInitialize() {
  MapExtLog();
  // Only the four concrete kinds are listed; a new kind has to be added here to be in the
  // registry.
  for (TClass cls : {TTextDMapAttr::StaticClass(), TPictureDMapAttr::StaticClass(), TDataValueDMapAttr::StaticClass(),
                     TLogicPicDMapAttr::StaticClass()})
    EntityClasses()->RegisterClass(cls);
}

}  // namespace qx
