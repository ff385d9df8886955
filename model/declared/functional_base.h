// The declaration side of attribute functionals and the least of their registry. A functional is
// bound to the attribute that owns it and sits in one of its places (role 1 initialising,
// 2 calculating, 3 limiting; 0 for the outgoing and source functionals of a socket). The registry
// keeps, per kind (0 incoming, 1 outgoing, 2 source), the functional classes in registration order
// and makes functionals by class name: the metadata stores class names, never pointers or
// positions. A stored name whose class is not registered becomes a placeholder of the kind's bare
// base class that keeps the name and the stored property texts, so nothing is lost on saving.
//
// These classes belong to the data engine, which is built on the model; they live here because
// the declared model owns functionals (see README.md). The registry is filled while the program
// starts and only read afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/object.h"

namespace qx {

class TAttr;
class TType;
class TAtomValue;
// Class references of the class library (platform/classes.h, which the units that declare
// functional classes include).
class TMetaClass;
using TClass = const TMetaClass*;

// Functional kinds of the registry.
enum TFuncKind : uint8_t { fkIncoming = 0, fkOutgoing = 1, fkSource = 2 };

class TFunctional : public TObject {
public:
  // The class's meta-class; descendants declare theirs with QX_CLASS.
  static TClass StaticClass();

  TFunctional() = default;
  TFunctional(const TFunctional&) = delete;
  TFunctional& operator=(const TFunctional&) = delete;

  // 1 initialising, 2 calculating, 3 limiting; 0 for socket functionals.
  uint8_t Role = 0;
  // The attribute the functional belongs to (for a socket functional, the socket's attribute).
  TAttr* Owner = nullptr;

  // The virtual constructor: a new object of cls, which must be TFunctional or a descendant with
  // its own QX_CLASS, with the owner and the role set.
  static std::unique_ptr<TFunctional> Create(TClass cls, TAttr* Owner, uint8_t Role);

  // The class name.
  virtual void GetText(std::string& Text) const;
  // GetText, or "[nil]" for no functional.
  static std::string Text(const TFunctional* Func);
  // Copies Role and Owner; descendants add their own fields.
  virtual void AssignFrom(const TFunctional& Source);
  // A class-specific byte for the data engine; 0 here.
  virtual uint8_t Category() const { return 0; }
  // A new object of the same class with AssignFrom; nil for nil.
  std::unique_ptr<TFunctional> Clone() const;
  static std::unique_ptr<TFunctional> Clone(const TFunctional* Func);

  // The owner attribute's properties; 0 or nil without an owner.
  uint8_t Physic() const;
  bool IsInterval() const;
  uint8_t CountKind() const;  // the multiplicity of Physic
  bool IsOutside() const;
  int16_t Exactness() const;
  uint8_t ExactnessByte() const;  // its low byte
  uint8_t KeyComplex() const;
  TType* KeyType() const;
  TType* AType() const;
  TType* ValueType() const;
  int32_t IDA() const;
};

// Base of every registered functional class: numbered properties (atoms read and written as
// text when the metadata is loaded and saved) and the placeholder state.
class TFuncEx : public TFunctional {
public:
  static TClass StaticClass();

  TFuncEx() = default;

  // Empty for a functional of a registered class; for a placeholder the stored class name.
  std::string StoredClassName;
  // Only for a placeholder: the stored property texts joined by CR LF.
  std::string StoredPropTexts;

  bool IsPlaceholder() const { return !StoredClassName.empty(); }

  virtual int32_t PropertyCount() const { return 0; }
  // The atom of property Index (1-based), owned by the functional; the base has no properties and
  // raises the abstract error.
  virtual TAtomValue* GetProperty(int32_t Index) const;

  // After the base fields: the placeholder's name and texts, and each property's value when the
  // source is a TFuncEx.
  void AssignFrom(const TFunctional& Source) override;
};

class TFuncManager {
public:
  TFuncManager() = default;
  TFuncManager(const TFuncManager&) = delete;
  TFuncManager& operator=(const TFuncManager&) = delete;

  // Appends a class (TFunctional or a descendant) to the list of a kind; its 1-based position.
  // A kind above 2 is the case error "AKind".
  int32_t RegisterFuncClass(uint8_t Kind, TClass Class);
  int32_t Count(uint8_t Kind) const;
  // The class at a 1-based position; outside the list the list index error.
  TClass FuncClass(uint8_t Kind, int32_t Index) const;
  // The position of the first class of the kind whose name equals Name exactly; 0 when none.
  int32_t IndexOfClassName(std::string_view Name, uint8_t Kind) const;

  // A new functional of the class at (Kind, Index) with its owner and role; nil for Index 0.
  std::unique_ptr<TFunctional> CreateFunc(uint8_t Kind, int32_t Index, uint8_t Role, TAttr* Owner) const;
  // Nil when no class of that name is registered in the kind.
  std::unique_ptr<TFunctional> CreateFuncByName(uint8_t Kind, std::string_view ClassName, uint8_t Role,
                                                TAttr* Owner) const;
  // The bare base class of the kind (kind 0 with Role, kinds 1 and 2 with role 0) keeping
  // ClassName as its stored name. A kind above 2 is the case error "AKind".
  std::unique_ptr<TFuncEx> CreatePlaceholderFunc(std::string_view ClassName, TAttr* Owner, uint8_t Role,
                                                 uint8_t Kind) const;

  // The bare base class of a kind: TFuncEx until the data engine names its own (a TFuncEx
  // descendant).
  void SetBaseFuncClass(uint8_t Kind, TClass Class);
  TClass BaseFuncClass(uint8_t Kind) const;

private:
  struct TKindList {
    std::vector<TClass> classes;
    std::unordered_map<std::string, int32_t> by_name;  // the first position of each name
    TClass base = nullptr;
  };
  const TKindList& List(uint8_t Kind) const;
  TKindList& List(uint8_t Kind);

  TKindList lists_[3];
};

// The one registry of the process.
TFuncManager& FuncManager();

}  // namespace qx
