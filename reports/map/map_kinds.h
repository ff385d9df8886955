// The element kinds of object maps (unit "DP_MapExt"): scenario entities placed on a map's
// template form, each an image panel whose look becomes the default look of the elements made
// from it. A map packet names a kind by the text of its GUID property, made on the first save and
// kept from then on.
//
// Named values of a stored kind, after the inherited ones:
//   "usename"       STR          the name
//   "guid"          STR          the GUID text (braced)
//   "visual"        object blob  the panel's record (panel kinds)
//   "picture"       image cell   the picture (picture kinds; shown for true by the logic kind)
//   "stretch"       BOOL         the picture is stretched, not kept in proportion
//   "DataValue"     record       the data binding (data-value and logic-picture kinds)
//   "picture2"      image cell   the picture for false (logic-picture kind)
//   "PictureEmpty"  image cell   the picture without data (logic-picture kind)
// A stored kind comes from a form record: every value is checked for its cell type and blobs are
// validated before they are read; a value of another type raises "Несовпадение типов".
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "model/om/om_addresses.h"
#include "runtime/client/placed_entity.h"

namespace qx {

class TFormLoadOptions;
class TQXImagePanel;
class TSettingOptions;

// --- property objects ---

class TDMapAttrCustomProperty : public TObject {
public:
  std::string Caption;
  virtual std::string GetDefaultCaption() const = 0;
  // Copies the caption; descendants copy their value (of a source of the same class).
  virtual void Assign(const TDMapAttrCustomProperty& source) { Caption = source.Caption; }
  // A new object of the same class with the property assigned.
  virtual std::unique_ptr<TDMapAttrCustomProperty> NewSame() const = 0;
  static std::unique_ptr<TDMapAttrCustomProperty> CopyProperty(const TDMapAttrCustomProperty& property);
};

class TDMapAttrTextProperty : public TDMapAttrCustomProperty {
public:
  std::string Text;
  std::string GetDefaultCaption() const override { return "Текст"; }
  void Assign(const TDMapAttrCustomProperty& source) override;
  std::unique_ptr<TDMapAttrCustomProperty> NewSame() const override { return std::make_unique<TDMapAttrTextProperty>(); }
};

// A cell owned by the property (a record blob or an image cell); nil when not set.
class TDMapAttrCellProperty : public TDMapAttrCustomProperty {
public:
  PCell Cell() const { return cell_.get(); }
  // A copy of the cell (nil clears).
  void SetCell(const PCell cell) { cell_.reset(cell != nullptr ? CellClone(cell) : nullptr); }
  void TakeCell(PCell cell) { cell_.reset(cell); }
  void Assign(const TDMapAttrCustomProperty& source) override;

private:
  TCellHolder cell_;
};

class TDMapAttrVisualProperty : public TDMapAttrCellProperty {
public:
  std::string GetDefaultCaption() const override { return "Визуальные свойства"; }
  std::unique_ptr<TDMapAttrCustomProperty> NewSame() const override { return std::make_unique<TDMapAttrVisualProperty>(); }
};

class TDMapAttrPictureProperty : public TDMapAttrCellProperty {
public:
  std::string GetDefaultCaption() const override { return "Изображение"; }
  std::unique_ptr<TDMapAttrCustomProperty> NewSame() const override { return std::make_unique<TDMapAttrPictureProperty>(); }
};

class TDMapAttrLogicProperty : public TDMapAttrCustomProperty {
public:
  bool Flag = false;
  std::string GetDefaultCaption() const override { return "Флаг"; }
  void Assign(const TDMapAttrCustomProperty& source) override;
  std::unique_ptr<TDMapAttrCustomProperty> NewSame() const override { return std::make_unique<TDMapAttrLogicProperty>(); }
};

// What a data element shows and how its objects are chosen and opened. Its record:
//   "Func"     INT          1-based output functional of the function manager's output list, 0 none
//   "Addr"     value cell   the displayed attribute, reached from the super class by its path steps
//   "Edit"     value cell   the reference attribute whose values are the objects to bind (when set)
//   "Setting"  object blob  the selection options (when set)
//   "Forms"    object blob  the form-load options (when set)
class TDMapAttrDataValueProperty : public TDMapAttrCustomProperty {
public:
  TDMapAttrDataValueProperty();
  ~TDMapAttrDataValueProperty() override;
  std::string GetDefaultCaption() const override { return "Значение данных"; }
  void Assign(const TDMapAttrCustomProperty& source) override;
  std::unique_ptr<TDMapAttrCustomProperty> NewSame() const override {
    return std::make_unique<TDMapAttrDataValueProperty>();
  }

  int32_t OutFunc = 0;
  // Never nil (an empty address after construction).
  TOMAttrAddr& Addr() const { return *addr_; }
  const TFormLoadOptions* Forms() const { return forms_.get(); }
  const TOMAttrAddr* Edit() const { return edit_.get(); }
  const TSettingOptions* Setting() const { return setting_.get(); }
  void SetForms(std::unique_ptr<TFormLoadOptions> value);
  void SetEdit(std::unique_ptr<TOMAttrAddr> value);
  void SetSetting(std::unique_ptr<TSettingOptions> value);

  // The chosen attribute and function: the reference attribute derived from it (DeriveReference),
  // the selection options the default ones for it when it is set, else nil.
  void ChooseDisplayed(const TOMAttrAddr& attr, int32_t out_func, bool is_relation);

  // A new record (the caller's), packed.
  PObj SaveRecord() const;
  // Replaces every part from the record; the record is validated first.
  void LoadRecord(const PObj record);

private:
  std::unique_ptr<TOMAttrAddr> addr_;
  std::unique_ptr<TFormLoadOptions> forms_;
  std::unique_ptr<TOMAttrAddr> edit_;
  std::unique_ptr<TSettingOptions> setting_;
};

// The reference attribute for a displayed attribute: the displayed one's type, its last path step
// as the attribute and the steps before it; nil for a relation end or an attribute without steps.
std::unique_ptr<TOMAttrAddr> DeriveReference(const TOMAttrAddr& displayed, bool is_relation);

// --- the kinds ---

class TCustomDMapAttr : public TScenarioEntity {
  QX_CLASS(TCustomDMapAttr, TScenarioEntity)

public:
  explicit TCustomDMapAttr(TComponent* owner);
  ~TCustomDMapAttr() override;

  // In the order of the properties dialog.
  const std::vector<std::unique_ptr<TDMapAttrCustomProperty>>& Properties() const { return properties_; }
  TDMapAttrTextProperty& NameProperty() const { return *name_; }
  TDMapAttrTextProperty& GuidProperty() const { return *guid_; }
  const std::string& GuidText() const { return guid_->Text; }

  // An empty GUID text gets a new braced GUID; "GUID не получен" when the system gives none.
  void EnsureGuid();
  // The name, or "[Название не задано]" when it is empty.
  std::string GetDisplayName() const;

  // --- virtual operations it adds, in slot order ---
  // The linked caption label (when the kind has one) takes GetDisplayName.
  virtual void ApplyProperties();
  virtual std::string GetIconName() const { return "res>help"; }

  // --- overrides ---
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void GetCaption(std::string& text) override { text = GetDisplayName(); }

protected:
  template <class T>
  T* AddProperty(const std::string& caption) {
    auto property = std::make_unique<T>();
    property->Caption = caption;
    T* raw = property.get();
    properties_.push_back(std::move(property));
    return raw;
  }

private:
  std::vector<std::unique_ptr<TDMapAttrCustomProperty>> properties_;
  TDMapAttrTextProperty* name_ = nullptr;
  TDMapAttrTextProperty* guid_ = nullptr;
};

// A kind shown as an image panel on its template form.
class TCustomPanelDMapAttr : public TCustomDMapAttr {
  QX_CLASS(TCustomPanelDMapAttr, TCustomDMapAttr)

public:
  explicit TCustomPanelDMapAttr(TComponent* owner);
  TDMapAttrVisualProperty& Visual() const { return *visual_; }
  TQXImagePanel* Panel() const { return panel_; }

  void CreateVisual() override;
  void DestroyVisual() override;
  void LoadFromMaker(TObjMaker& maker) override;
  // The panel's current record becomes the visual record first.
  void SaveToMaker(TObjMaker& maker) override;
  // The panel loads the visual record.
  void ApplyProperties() override;

private:
  TDMapAttrVisualProperty* visual_ = nullptr;
  TQXImagePanel* panel_ = nullptr;
};

class TTextDMapAttr : public TCustomPanelDMapAttr {
  QX_CLASS(TTextDMapAttr, TCustomPanelDMapAttr)

public:
  explicit TTextDMapAttr(TComponent* owner) : TCustomPanelDMapAttr(owner) {}
  std::string GetIconName() const override { return "caption"; }
  // A new kind's panel text "Текст" and its text style count as set, so that the visual record
  // carries them to the elements made from the kind.
  void CreateVisual() override;
};

class TPictureDMapAttr : public TCustomPanelDMapAttr {
  QX_CLASS(TPictureDMapAttr, TCustomPanelDMapAttr)

public:
  explicit TPictureDMapAttr(TComponent* owner);
  TDMapAttrPictureProperty& Picture() const { return *picture_; }
  TDMapAttrLogicProperty& Stretch() const { return *stretch_; }

  void CreateVisual() override;
  void AfterLoad() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void ApplyProperties() override;
  std::string GetIconName() const override { return "image"; }

private:
  void TakePanelImage();
  // An image edited on the panel becomes the picture.
  void PanelImageChanged(TObject* sender, intptr_t param);

  TDMapAttrPictureProperty* picture_ = nullptr;
  TDMapAttrLogicProperty* stretch_ = nullptr;
  bool lock_ = false;
};

class TDataValueDMapAttr : public TCustomPanelDMapAttr {
  QX_CLASS(TDataValueDMapAttr, TCustomPanelDMapAttr)

public:
  explicit TDataValueDMapAttr(TComponent* owner);
  TDMapAttrDataValueProperty& DataValue() const { return *data_value_; }

  void CreateVisual() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // The panel shows the displayed attribute's caption, "[?]" when it names no type.
  void ApplyProperties() override;
  std::string GetIconName() const override { return "attribute"; }

private:
  TDMapAttrDataValueProperty* data_value_ = nullptr;
};

class TLogicPicDMapAttr : public TPictureDMapAttr {
  QX_CLASS(TLogicPicDMapAttr, TPictureDMapAttr)

public:
  explicit TLogicPicDMapAttr(TComponent* owner);
  TDMapAttrDataValueProperty& DataValue() const { return *data_value_; }
  TDMapAttrPictureProperty& Picture2() const { return *picture2_; }
  TDMapAttrPictureProperty& PictureEmpty() const { return *picture_empty_; }

  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  std::string GetIconName() const override { return "res>ok"; }

private:
  TDMapAttrDataValueProperty* data_value_ = nullptr;
  TDMapAttrPictureProperty* picture2_ = nullptr;
  TDMapAttrPictureProperty* picture_empty_ = nullptr;
};

// The log channel "DP_MapExt"; the four kinds join the entity class registry.
void DPMapExtInitialize();

}  // namespace qx
