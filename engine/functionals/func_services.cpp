/*
 * Hands out the installed data services and template engine, loading each atomic pointer once per
 * call so that the pointer tested is the one returned, and makes object addresses that the caller
 * owns.
 */
#include "engine/functionals/func_services.h"
#include "engine/functionals/template_text.h"

#include "foundation/cells/errors.h"

namespace qx {

std::unique_ptr<TAtomDataAddr> AddressOf(const TStructVal& obj) {
  if (obj.Address() != nullptr) return CloneDataAddr(obj.Address());
  return TAtomDataAddr::CreateFor(obj.ObjectID());
}

IFuncServices& FuncServices() {
  IFuncServices* services = func_services_detail::installed.load();
  if (services == nullptr) RaiseError("Ядро данных не подключено");
  return *services;
}

ITemplateText& TemplateText() {
  ITemplateText* engine = template_text_detail::installed.load();
  if (engine == nullptr) RaiseError("Шаблоны не подключены");
  return *engine;
}

}  // namespace qx
