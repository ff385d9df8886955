#include "engine/functionals/func_services.h"

#include "foundation/cells/errors.h"

namespace qx {

IFuncServices& FuncServices() {
  IFuncServices* services = func_services_detail::installed.load();
  if (services == nullptr) RaiseError("Ядро данных не подключено");
  return *services;
}

}  // namespace qx
