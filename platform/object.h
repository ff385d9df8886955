// TObject: the root of every class that stands where the class library's object stood.
// It gives a virtual destructor and the class name; meta-classes build on it later.
#pragma once

#include <string>

namespace qx {

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;

  // The class's own name without namespaces ("TStringList"), taken from the run-time type.
  virtual std::string ClassName() const;
};

// The unqualified name of a C++ type, as ClassName gives it.
std::string DemangledClassName(const char* mangled);

}  // namespace qx
