/*
 * Turns a mangled type name into the bare class name; ClassName passes the run-time type, so a
 * derived object reports its own class even through a base reference.
 */
#include "platform/object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace qx {

std::string DemangledClassName(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  // A name that cannot be demangled is used as it stands.
  std::string name = (status == 0 && text) ? text.get() : mangled;
  // Keep the last component only: "qx::personal::TState" -> "TState".
  const auto template_at = name.find('<');
  // Searching back from "<" ignores namespaces inside template arguments: "qx::TList<qx::TItem>"
  // gives "TList<qx::TItem>".
  const auto colon = name.rfind("::", template_at);
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

std::string TObject::ClassName() const { return DemangledClassName(typeid(*this).name()); }

}  // namespace qx
