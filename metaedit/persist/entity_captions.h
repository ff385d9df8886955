// Captions of what the designers and forms show: object-model addresses, the model's entities
// (types, attributes, sockets, forms, variables) and data sources. An address is shown by the
// entity it names, except a text-only (portable) address, which shows its own text. Also the forms
// of a class that the form components open by default, forms made in a class, and the kinds of
// atom classes and read options that the designers show.
//
// Data sources live in the runtime above this folder: they take part through IEntityDataSource.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/atoms/atoms.h"
#include "model/forms/form_decls.h"
#include "model/om/om_addresses.h"
#include "platform/object.h"

namespace qx {

// What the captions need of a data source; the runtime's data-source base implements it.
class IEntityDataSource {
public:
  virtual ~IEntityDataSource() = default;
  // The source's name, or its class's caption when the name is empty.
  virtual void GetCaption(std::string& text) const = 0;
};

class TOMEntity;

// The entity the address names; nil when the model has none (also for an identifier outside the
// type table, which the facade's lookups would refuse with a list error).
TOMEntity* EntityOfAddrOrNil(const TOMAddr& addr);

// The form's name; for an unnamed form of type 1, 2, 5 or 6 and purpose 1 or 2 a text with the
// name of class idt ("Объект класса \"%s\"", "Списковый отчет класса \"%s\"" …); else empty.
std::string FormDeclCaption(int32_t idt, const TFormDecl& decl);

// The caption of an address, a model entity or a data source; nil gives the empty text.
// - a text-only address: its stored text; any other address: the caption of its entity;
// - an attribute: the caption text of its path (of the address passed in, which keeps its steps
//   and element); a type: its name; a form: FormDeclCaption; a variable: its name;
// - a socket: a main socket the text of its metadata route (RouteText of the route the metadata
//   constructor reads from the socket), a constant socket its constant's text, others empty;
// - a data source: its GetCaption.
// An object that is none of these, or an address that names no entity, raises "Недопустимый тип
// сущности Ent"; another kind of model entity raises "Недопустимая сущность".
void GetEntityCaption(const TObject* entity, std::string& text);
std::string GetEntityCaption(const TObject* entity);

class TOMForm;

// The first live form of the class (in the class's form order) whose form type and purpose match;
// 0 matches any. Nil when none, and for an address that is not valid.
TOMForm* FindClassForm(const TOMTypeAddr& class_addr, uint8_t form_type, uint8_t purpose);
// The default form for purpose 0 (creating), 1 (modifying), 2 (listing) or 3 (selecting an object):
// the class's own, else the first of its parents' (depth first in declared order, a parent before
// its own parents); else the first object form (type 1, purpose 1) for purposes 0 and 1, the first
// list form (type 1, purpose 2) for 2 and 3. Nil for another purpose.
TOMForm* FindDefaultClassForm(const TOMTypeAddr& class_addr, int32_t purpose);

class TOMType;

// A new form of the class made through a form modifier and applied; a copy of its address.
std::unique_ptr<TOMFormAddr> CreateClassForm(TOMType& type, const std::string& name, uint8_t form_type,
                                             uint8_t purpose);

// 1 a string atom class (TAtomString or a descendant), 2 TAtomFloat, 3 TAtomDate, TAtomTime or
// TAtomEvent, 0 any other class or none; tested in that order.
int32_t AtomClassKind(TAtomClass cls);
// AtomClassKind of the type's atom class; 0 for none.
int32_t TypeAtomClassKind(const TType* type);

// The ValuePhysic byte a value of an outgoing functional is read with, from its option byte: the
// flag when option bit 0x80 is clear, multiplicity 1 when bit 0x20 is clear (else 0), the method
// inside, the interval complexity when bit 0x08 is clear.
uint8_t OutFuncFlagsToReadOptions(uint8_t options);

}  // namespace qx
