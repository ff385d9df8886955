// The icons of what the designers show (object-model addresses, model entities and data sources),
// and putting an entity on a control: its icon and caption on an image panel or a tree item, its
// address bound to a panel or a tree item, the tree item that shows an entity found again.
//
// Icons are composite images built from image addresses of store 2; an overlay part's rectangle is
// in thousandths of the image's size. Stock icons:
//   type without an image  "unit" (atomic, enumeration, unbounded), "classes" (any other kind)
//   main socket "move_left", constant socket "const"; global, local and reference variables
//   "globalvar", "localvar", "refvar"; a data source without a class image "ds"
//   text-only address by class code: 1 "classes:res>help", 2 "list:res>help",
//   4 "form:res>help", any other "res>help" (a form address, code 10, among them)
// Captions come from GetEntityCaption (metaedit/persist/entity_captions.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/images/qx_image.h"
#include "model/forms/form_decls.h"
#include "model/om/om_addresses.h"
#include "platform/object.h"

namespace qx {

class TOMType;
class TQXCustomTree;
class TQXCustomTreeItem;

// Bits of SetControlEntity's flags.
enum : uint8_t {
  kEntityIcon = 1,     // the icon
  kEntityCaption = 2,  // the caption
  kEntityBind = 4,     // the entity's address (a data source: the source itself, not owned)
};

// The icon by form type and purpose: types 1 and 2 "form:…"/"list:…" with "object" (purpose 1)
// or "list2" (purpose 2) and none for another purpose; 3 "desktop:", 4 "desktop:classes", 5
// "form:classes", 6 "folder:" whatever the purpose; none for another type.
std::unique_ptr<TQXImage> FormDeclIcon(const TFormDecl& decl);
// The type's own image (an image cell of its declaration), else its stock icon.
std::unique_ptr<TQXImage> TypeIcon(const TOMType& type);

// A new icon of an address, a model entity or a data source; nil for nil and for what has none.
// - a text-only address: its stock icon; any other address: the icon of its entity;
// - a type: TypeIcon; a form: FormDeclIcon;
// - a relation attribute: its value type's icon with "ref16" (the direct end) or "scroll" (the
//   backward end) over its lower right part (400, 400)-(1000, 1000); any other attribute: its value
//   type's icon shrunk to 60 % about the centre behind a new first part "list";
// - a socket or variable: its stock icon;
// - a data source: its class's image or "ds", with "scroll" (a list) or "object" over the lower
//   right part.
// Another kind of model entity raises "Недопустимый тип сущности"; an object that is none of
// these, or an address that names no entity, raises "Недопустимый тип сущности Ent".
std::unique_ptr<TQXImage> GetEntityIcon(const TObject* entity);

// Puts the entity on the control by the flags (kEntityIcon, kEntityCaption, kEntityBind), in that
// order. The icon and the caption go to an image panel's image and text containers or to the
// first column of a tree item; on any other control either raises "Компонент не имеет иконки".
// Binding gives a panel or a tree item its own copy of the address (an entity: of the entity's
// address), replacing what it owned; a data source clears what it owned and is kept by reference:
// in a panel's Tag, in a tree item's entity. Binding another kind of object raises "Недопустимый
// тип сущности Ent", binding to another control "Компонент не имеет иконки".
void SetControlEntity(TObject* control, const TObject* entity, uint8_t flags);
// The address a panel or a tree item owns (an owned model entity: its address); nil otherwise.
const TOMAddr* GetControlEntity(const TObject* control);
// The first item depth-first (an item before its children, collapsed or not) whose bound address
// equals the entity's address (an entity's own address); nil when none. An object that is neither
// address nor model entity raises "Неизвестный тип сущности".
TQXCustomTreeItem* FindTreeItemOfEntity(const TQXCustomTree& tree, const TObject* entity);

}  // namespace qx
