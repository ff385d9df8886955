/*
 * Builds composite icons for model entities, addresses and data sources, and puts an entity's
 * icon, caption and address on a control. GetEntityIcon resolves an address to its entity and then
 * chooses by the entity's dynamic type, adding parts to a base image where a relation or a list
 * has to be marked. SetControlEntity runs the icon, caption and binding steps, and
 * GetControlEntity and FindTreeItemOfEntity read back the address that binding stored. No state is
 * kept here: what is bound lives in the control.
 */
#include "forms/core/entity_icons.h"

#include <cmath>

#include "controls/core/image_container.h"
#include "controls/core/image_panel.h"
#include "controls/core/text_container.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "foundation/cells/errors.h"
#include "metaedit/persist/entity_captions.h"
#include "model/om/om_entities.h"
#include "model/om/om_forms.h"
#include "model/om/om_vars.h"
#include "runtime/datasource/data_source.h"

namespace qx {

namespace {

// The lower right part that an overlay covers.
constexpr TImageRect kOverlayRect{400, 400, 1000, 1000};

[[noreturn]] void RaiseBadEntity() { RaiseError("Недопустимый тип сущности Ent"); }
// Shared by the icon, caption and binding steps, so the same text also reports a control that
// cannot take a caption or a binding.
[[noreturn]] void RaiseNoIcon() { RaiseError("Компонент не имеет иконки"); }

// A new last part of store 2 in the rectangle.
void AddOverlay(TQXImage& image, const std::string& name, const TImageRect& rect) {
  TImagePart& part = image.AddPart();
  part.SetAddress({2, name});
  part.Rect = rect;
}

const char* StockTextOnlyIcon(uint8_t class_code) {
  switch (class_code) {
    case 1: return "classes:res>help";
    case 2: return "list:res>help";
    case 4: return "form:res>help";
    default: return "res>help";
  }
}

// The icon of a plain attribute: the value type's icon at 60 % about the centre behind "list".
std::unique_ptr<TQXImage> PlainAttrIcon(std::unique_ptr<TQXImage> value_icon) {
  // Without a value icon the work goes on with an empty image, and the result is just the "list"
  // part.
  auto image = value_icon ? std::move(value_icon) : std::make_unique<TQXImage>();
  // Maps thousandths c to 0.6 c + 200, which keeps the centre fixed: 0 becomes 200, 500 stays 500
  // and 1000 becomes 800. Rounding is to the nearest, so 333 gives 199.8, then 200, and ends at
  // 400.
  auto shrink = [](int32_t c) { return static_cast<int32_t>(std::lround(c * 600 / 1000.0)) + 200; };
  for (int32_t i = 0; i < image->PartCount(); ++i) {
    TImageRect& r = image->Parts(i).Rect;
    r = {shrink(r.Left), shrink(r.Top), shrink(r.Right), shrink(r.Bottom)};
  }
  // Inserted after the loop, so that "list" keeps its full size while the parts above it are
  // shrunk.
  image->InsertPart(0).SetAddress({2, "list"});
  return image;
}

std::unique_ptr<TQXImage> AttrIcon(TOMAttr& attr) {
  // Nil both for an attribute without a value type and for a type whose icon could not be made;
  // both branches below cope with that.
  std::unique_ptr<TQXImage> value_icon = attr.ValueType == nullptr ? nullptr : TypeIcon(*attr.ValueType);
  if (!attr.IsRelation()) return PlainAttrIcon(std::move(value_icon));
  // The overlay needs an image to be added to, so a missing value icon leaves the overlay standing
  // alone.
  if (!value_icon) value_icon = std::make_unique<TQXImage>();
  AddOverlay(*value_icon, attr.IsDirect() ? "ref16" : "scroll", kOverlayRect);
  return value_icon;
}

std::unique_ptr<TQXImage> DataSourceIcon(const TCustomDataSource& source) {
  std::unique_ptr<TQXImage> image;
  if (const PCell class_image = source.GetClassImage()) image = TQXImage::CreateFromCell(class_image);
  // Falls back step by step, from the class's image to "ds" and then to an empty image, because
  // the overlay below is added in every case.
  if (!image) image = CreateImageOrNil("ds");
  if (!image) image = std::make_unique<TQXImage>();
  AddOverlay(*image, source.IsList() ? "scroll" : "object", kOverlayRect);
  return image;
}

std::unique_ptr<TQXImage> ModelEntityIcon(TOMEntity& entity) {
  if (auto* type = dynamic_cast<TOMType*>(&entity)) return TypeIcon(*type);
  if (auto* form = dynamic_cast<TOMForm*>(&entity)) {
    const TFormDecl* decl = form->Decl();
    return decl == nullptr ? nullptr : FormDeclIcon(*decl);
  }
  if (auto* attr = dynamic_cast<TOMAttr*>(&entity)) return AttrIcon(*attr);
  if (auto* socket = dynamic_cast<TOMSocket*>(&entity)) {
    // A socket without a declaration, or one that is neither main nor constant, has no icon; that
    // is a nil result and not an error.
    if (socket->Decl == nullptr) return nullptr;
    if (socket->Decl->IsMain()) return CreateImageOrNil("move_left");
    if (socket->Decl->IsConstant()) return CreateImageOrNil("const");
    return nullptr;
  }
  if (dynamic_cast<TOMGlobalVar*>(&entity) != nullptr) return CreateImageOrNil("globalvar");
  if (dynamic_cast<TOMLocalVar*>(&entity) != nullptr) return CreateImageOrNil("localvar");
  if (dynamic_cast<TOMRefVar*>(&entity) != nullptr) return CreateImageOrNil("refvar");
  // RaiseError does not return, so no value is needed after it. A new kind of entity needs its own
  // branch above to avoid ending here.
  RaiseError("Недопустимый тип сущности");
}

// The address that stands for the object: an address itself, an entity's own; nil otherwise.
const TOMAddr* AddressOf(const TObject* object) {
  if (const auto* addr = dynamic_cast<const TOMAddr*>(object)) return addr;
  // The const_cast serves just to call GetAddr. A data source is neither an address nor a model
  // entity, so it gives nil.
  if (const auto* entity = dynamic_cast<const TOMEntity*>(object))
    return dynamic_cast<const TOMAddr*>(const_cast<TOMEntity*>(entity)->GetAddr());
  return nullptr;
}

// The image and text containers of the first column of a tree item.
TQXItemValue* FirstColumn(TObject* control) {
  auto* item = dynamic_cast<TQXCustomTreeItem*>(control);
  // Nil also when column 0 holds another kind of value; the callers turn that into an error.
  return item == nullptr ? nullptr : dynamic_cast<TQXItemValue*>(item->GetValue(0));
}

void SetControlIcon(TObject* control, const TObject* entity) {
  // Made before the control is touched, so an entity that raises leaves the old icon in place.
  std::unique_ptr<TQXImage> icon = GetEntityIcon(entity);
  TQXImageContainer* container = nullptr;
  if (auto* panel = dynamic_cast<TQXCustomImagePanel*>(control)) {
    container = panel->Image();
  } else if (TQXItemValue* column = FirstColumn(control)) {
    container = column->GetImageContainer(0);
  }
  if (container == nullptr) RaiseNoIcon();
  container->SetImage(std::move(icon));
}

void SetControlCaption(TObject* control, const TObject* entity) {
  // Fetched first for the same reason as the icon: if it raises, the control keeps its text.
  const std::string caption = GetEntityCaption(entity);
  TQXTextContainer* text = nullptr;
  if (auto* panel = dynamic_cast<TQXCustomImagePanel*>(control)) {
    text = panel->Text();
  } else if (TQXItemValue* column = FirstColumn(control)) {
    text = column->GetTextContainer();
  }
  if (text == nullptr) RaiseNoIcon();
  text->SetText(caption);
}

void BindControl(TObject* control, const TObject* entity) {
  auto* panel = dynamic_cast<TQXCustomPanel*>(control);
  auto* item = dynamic_cast<TQXCustomTreeItem*>(control);
  if (panel == nullptr && item == nullptr) RaiseNoIcon();
  // Data sources are handled before AddressOf, which gives nil for them and would end in an error.
  // The control keeps a plain pointer, so the source must outlive its use there.
  if (const auto* source = dynamic_cast<const TCustomDataSource*>(entity)) {
    auto* reference = const_cast<TCustomDataSource*>(source);
    if (panel != nullptr) {
      // Drops an address bound earlier; otherwise GetControlEntity would go on returning it for
      // this panel.
      panel->SetOwnedObject(nullptr);
      // The Tag holds the TObject pointer, so reading it back has to go through TObject* before
      // casting down to the data source; the two addresses may differ.
      panel->SetTag(reinterpret_cast<intptr_t>(static_cast<TObject*>(reference)));
    } else {
      item->SetOwnedObject(nullptr);
      item->SetEntity(reference);
    }
    return;
  }
  const TOMAddr* addr = AddressOf(entity);
  if (addr == nullptr) RaiseBadEntity();
  // The control gets its own clone and takes it over through release, so the binding does not
  // depend on the lifetime of the entity passed in.
  std::unique_ptr<TCustomValue> copy = addr->Clone();
  if (panel != nullptr) {
    panel->SetOwnedObject(copy.release());
  } else {
    item->SetOwnedObject(copy.release());
  }
}

TQXCustomTreeItem* FindInList(const TQXTreeItemList& list, const TOMAddr& addr) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    TQXCustomTreeItem* item = list.GetItem(i);
    // Compares by value, since each item owns a clone and pointers would not match. With
    // duplicates the first one in the walk wins.
    if (CustomValuesEqual(GetControlEntity(item), &addr)) return item;
    if (item->Children() != nullptr && item->Children()->Count() > 0)
      if (TQXCustomTreeItem* found = FindInList(*item->Children(), addr)) return found;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TQXImage> FormDeclIcon(const TFormDecl& decl) {
  const bool object = decl.FormKind == fkObject;
  const bool list = decl.FormKind == fkList;
  switch (decl.FormType) {
    case ftClass: return object ? CreateImageOrNil("form:object") : list ? CreateImageOrNil("form:list2") : nullptr;
    case ftReport: return object ? CreateImageOrNil("list:object") : list ? CreateImageOrNil("list:list2") : nullptr;
    case ftDesktop: return CreateImageOrNil("desktop:");
    case ftConstructDesktop: return CreateImageOrNil("desktop:classes");
    case ftConstruct: return CreateImageOrNil("form:classes");
    case ftFolder: return CreateImageOrNil("folder:");
    default: return nullptr;
  }
}

std::unique_ptr<TQXImage> TypeIcon(const TOMType& type) {
  // The result is returned as it is, without falling back to a stock icon, so callers have to
  // allow for nil.
  if (const PCell own = type.Decl->Icon()) return TQXImage::CreateFromCell(own);
  return CreateImageOrNil(type.Decl->IsScalar() ? "unit" : "classes");
}

std::unique_ptr<TQXImage> GetEntityIcon(const TObject* entity) {
  if (entity == nullptr) return nullptr;
  if (const auto* source = dynamic_cast<const TCustomDataSource*>(entity)) return DataSourceIcon(*source);
  TOMEntity* model_entity = const_cast<TOMEntity*>(dynamic_cast<const TOMEntity*>(entity));
  if (const auto* addr = dynamic_cast<const TOMAddr*>(entity)) {
    // A text-only address is answered from its class code alone, before any lookup of an entity.
    if (addr->IsText) return CreateImageOrNil(StockTextOnlyIcon(addr->ClassCode()));
    model_entity = EntityOfAddrOrNil(*addr);
  }
  // Reached with nil in two cases: an object of a foreign kind, and an address whose entity was
  // not found.
  if (model_entity == nullptr) RaiseBadEntity();
  return ModelEntityIcon(*model_entity);
}

void SetControlEntity(TObject* control, const TObject* entity, uint8_t flags) {
  // The bits combine: 1 + 4 = 5 sets the icon and binds but leaves the caption. If a later step
  // raises, the earlier ones are not undone.
  if ((flags & kEntityIcon) != 0) SetControlIcon(control, entity);
  if ((flags & kEntityCaption) != 0) SetControlCaption(control, entity);
  if ((flags & kEntityBind) != 0) BindControl(control, entity);
}

// The pointer returned for a bound address belongs to the control, and rebinding the control frees
// it. A control bound to a data source gives nil, because nothing is owned then.
const TOMAddr* GetControlEntity(const TObject* control) {
  const TObject* owned = nullptr;
  if (const auto* panel = dynamic_cast<const TQXCustomPanel*>(control)) {
    owned = panel->OwnedObject();
  } else if (const auto* item = dynamic_cast<const TQXObject*>(control)) {
    owned = item->OwnedObject();
  }
  return AddressOf(owned);
}

TQXCustomTreeItem* FindTreeItemOfEntity(const TQXCustomTree& tree, const TObject* entity) {
  const TOMAddr* addr = AddressOf(entity);
  // Data sources end here as well, since they have no address to search by.
  if (addr == nullptr) RaiseError("Неизвестный тип сущности");
  return tree.Items() == nullptr ? nullptr : FindInList(*tree.Items(), *addr);
}

}  // namespace qx
