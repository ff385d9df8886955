// The declaration side of attribute functionals and their registry. A functional is bound to the
// attribute that owns it and sits in one of its places (role 1 initialising, 2 calculating,
// 3 limiting; 0 for the outgoing and source functionals of a socket). Each functional class has one
// declaration (TFuncDecl: captions, sign, the class, its registry position), made once when the
// registry is filled. The registry keeps, per kind (0 incoming, 1 outgoing, 2 source), the
// declarations in registration order: the 1-based position is the class's run-time index, by which
// designers pick functionals and the data engine compares them. The metadata stores class names,
// never positions or pointers; the registry makes functionals by class name. A stored name whose
// class is not registered becomes a placeholder of the kind's bare base class that keeps the name
// and the stored property texts, so nothing is lost on saving.
//
// A position may be registered by name before its class exists: its declaration names no class,
// and the registry makes the kind's bare base for it, as a placeholder that keeps the position's
// name, until the class is plugged in (PlugFuncClass). Positions and stored names therefore never
// depend on which classes are built.
//
// Class operations of the class library (CreateDecl, FillDecl, CheckProperty, DefaultProperty and
// the like) are virtual members here that read no instance state; the registry calls them on a
// prototype made without owner.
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

class TFuncDecl;

class TFunctional : public TObject {
public:
  // The class's meta-class; descendants declare theirs with QX_CLASS.
  static TClass StaticClass();

  TFunctional() = default;
  TFunctional(const TFunctional&) = delete;
  TFunctional& operator=(const TFunctional&) = delete;

  // The incoming place: 1 initialising, 2 calculating, 3 limiting; 0 for socket functionals.
  uint8_t Role = 0;
  // The attribute the functional belongs to (for a socket functional, the socket's attribute).
  TAttr* Owner = nullptr;

  // The virtual constructor: a new object of cls, which must be TFunctional or a descendant with
  // its own QX_CLASS, with the owner and the role set, then AfterConstruction.
  static std::unique_ptr<TFunctional> Create(TClass cls, TAttr* owner, uint8_t role);

  // Runs once when the instance is complete (after the constructors, owner and role set).
  virtual void AfterConstruction() {}
  // The class name.
  virtual void GetText(std::string& text) const;
  // GetText, or "[nil]" for no functional.
  static std::string Text(const TFunctional* func);
  // Copies Role and Owner; descendants add their own fields.
  virtual void AssignFrom(const TFunctional& source);
  // A class-specific byte for the data engine (its engine code); 0 here.
  virtual uint8_t Category() const { return 0; }
  // A new object of the same class with AssignFrom; nil for nil.
  std::unique_ptr<TFunctional> Clone() const;
  static std::unique_ptr<TFunctional> Clone(const TFunctional* func);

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

// The declaration of one functional class, owned by the registry's list of its kind. The kind
// bases derive the declarations of their kinds from it.
class TFuncDecl : public TObject {
public:
  TFuncDecl() = default;
  TFuncDecl(const TFuncDecl&) = delete;
  TFuncDecl& operator=(const TFuncDecl&) = delete;

  // A fixed identifier text of the class (such as "func_analytic_add"); empty for most.
  std::string Identifier;
  // The long explanation shown to the designer.
  std::string Description;
  // The user-visible name of the class.
  std::string Caption;
  // The class described; nil for a position whose class is not plugged in yet.
  TClass FuncClass = nullptr;
  // The 1-based position in the registry list of its kind; 0 until registered.
  int32_t RegIndex = 0;
  // A short label for drawing the functional as a symbol.
  std::string Sign;
  // The class name the position is registered under, compared byte for byte: FuncClass's name once
  // a class is plugged in. Stored metadata names functionals by it.
  std::string RegName;
};

// The declarations of one kind, owned, addressed by 1-based position.
class TFuncDelcList {
public:
  TFuncDelcList() = default;
  TFuncDelcList(const TFuncDelcList&) = delete;
  TFuncDelcList& operator=(const TFuncDelcList&) = delete;

  // Appends, sets the declaration's RegIndex to its position and returns it.
  int32_t Add(std::unique_ptr<TFuncDecl> decl);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Outside 1..Count the list index error.
  TFuncDecl* GetItem(int32_t index) const;
  // Puts the declaration at an existing position (which it takes as its RegIndex) and frees the
  // one it replaces. Only while the registry is filled: functionals keep their declarations.
  void Replace(int32_t index, std::unique_ptr<TFuncDecl> decl);

private:
  std::vector<std::unique_ptr<TFuncDecl>> items_;
};

// Base of every registered functional class: the declaration, numbered properties (atoms owned
// by the concrete class, read and written as text when the metadata is loaded and saved) and the
// placeholder state.
class TFuncEx : public TFunctional {
public:
  static TClass StaticClass();

  TFuncEx() = default;

  // The declaration of the functional's class, set by the registry that made it; not owned. Nil
  // for a functional made outside the registry.
  TFuncDecl* Decl = nullptr;
  // Empty for a functional of a registered class; for a placeholder the stored class name.
  std::string StoredClassName;
  // Only for a placeholder: the stored property texts joined by CR LF.
  std::string StoredPropTexts;

  bool IsPlaceholder() const { return !StoredClassName.empty(); }

  // --- properties, numbered from 1 ---
  virtual int32_t PropertyCount() const { return 0; }
  // The atom of property Index, owned by the functional; abstract here (EAbstractError).
  virtual TAtomValue* GetProperty(int32_t index) const;
  // Replaces the atom of property Index by Value, freeing the old one and taking the new one; nil
  // only frees. Abstract here.
  virtual void SetPropertyObject(int32_t index, std::unique_ptr<TAtomValue> value);
  // The display name of property Index; abstract here.
  virtual void GetPropertyName(int32_t index, std::string& text) const;
  // The admissible values of property Index as a text for the designer.
  virtual void GetPropertyDomain(int32_t index, std::string& text) const;
  // Class operation: whether Value may be set into property Index; true here.
  virtual bool CheckProperty(int32_t index, const TAtomValue* value) const;
  // Class operation: a new default atom of property Index; here RaiseError "вызов абстрактной
  // функции".
  virtual std::unique_ptr<TAtomValue> DefaultProperty(int32_t index) const;
  // Sets property Index from Value, which it always takes over: a value CheckProperty refuses
  // raises "значение не может быть установлено свойтсву"; an existing atom takes a copy (Assign:
  // an atom of another class raises the atom's class error and the old value stays); without one
  // Value becomes the property's atom. Value is freed in every other outcome.
  void SetPropertyValue(int32_t index, std::unique_ptr<TAtomValue> value);
  // Sets property Index from its stored text (the metadata keeps property values as texts): the
  // atom's own set-text, except that a string property keeps the text as it is, so that a stored
  // keyword such as "*uid" stays the keyword and is not turned into a value while loading.
  void SetPropertyText(int32_t index, std::string_view text_value);

  // Class operation: a new declaration of the class, filled. The kind bases make their kind's
  // declaration; here a bare TFuncDecl (what a class made straight on TFuncEx is registered with).
  virtual std::unique_ptr<TFuncDecl> CreateDecl() const;
  // Called by the metadata constructor for each incoming functional of an attribute when it binds
  // the attribute; answers the functional itself here.
  virtual TFuncEx* BindAttr(TType* owner_type, TAttr* attr);

  // Each property without an atom yet gets its default (DefaultProperty).
  void AfterConstruction() override;
  // After the base fields: the declaration, the placeholder's name and texts, and each property's
  // value when the source has as many properties. A source that is no TFuncEx raises EInvalidCast.
  void AssignFrom(const TFunctional& source) override;
};

// The declaration's position; 0 for nil and for a functional without declaration.
int32_t FuncRegIndex(const TFunctional* func);
// Index 0 matches only nil; otherwise Func is not nil and its position is Index.
bool FuncHasRegIndex(int32_t index, const TFunctional* func);
// Both nil, or both not nil with equal positions (the kind is not compared).
bool SameFuncClass(const TFunctional* a, const TFunctional* b);
// The class name the functional is stored under: a placeholder's stored name, else its class's
// name; empty for nil.
std::string StoredFuncClassName(const TFunctional* func);

// The registry of functional classes. Filled once while the program starts (the engine's
// registration unit registers every position in its fixed order), read only afterwards.
class TFuncManager {
public:
  TFuncManager() = default;
  TFuncManager(const TFuncManager&) = delete;
  TFuncManager& operator=(const TFuncManager&) = delete;

  // --- filling ---
  // Appends a class (TFunctional or a descendant) to the list of a kind with the declaration its
  // CreateDecl makes (a bare one for a class that is no TFuncEx); its 1-based position. A kind
  // above 2 is the case error "AKind".
  int32_t RegisterFuncClass(uint8_t kind, TClass class_ref);
  // Appends a declaration (RegName set; FuncClass nil for a position whose class comes later).
  int32_t RegisterDecl(uint8_t kind, std::unique_ptr<TFuncDecl> decl);
  // Gives the position registered under the class's name its class and the declaration the class
  // makes; the position stays. A name without position raises "Функционал <name> не
  // зарегистрирован". Only while the registry is filled.
  int32_t PlugFuncClass(uint8_t kind, TClass class_ref);
  // The bare base class of a kind, which placeholders are made of: TFuncEx until the engine names
  // its own (a TFuncEx descendant).
  void SetBaseFuncClass(uint8_t kind, TClass class_ref);
  TClass BaseFuncClass(uint8_t kind) const;
  // Looks up the standard positions by their class names; run once the lists are filled.
  void RememberStandardPositions();

  // --- lists ---
  // The list of a kind; a kind above 2 raises the list index error.
  const TFuncDelcList& DeclsOfKind(uint8_t kind) const;
  const TFuncDelcList& IncomingDecls() const { return DeclsOfKind(fkIncoming); }
  const TFuncDelcList& OutgoingDecls() const { return DeclsOfKind(fkOutgoing); }
  const TFuncDelcList& SourceDecls() const { return DeclsOfKind(fkSource); }
  int32_t Count(uint8_t kind) const;
  // The class at a 1-based position (nil while it is not plugged in); outside the list the list
  // index error.
  TClass FuncClass(uint8_t kind, int32_t index) const;
  // The position whose class is exactly Class (no inheritance); 0 for nil or none.
  int32_t IndexOfClass(TClass class_ref, uint8_t kind) const;
  // The position of the first declaration registered under Name (byte for byte); 0 for an empty
  // name or none.
  int32_t IndexOfClassName(std::string_view name, uint8_t kind) const;
  // IndexOfClass in the incoming, else the outgoing, else the source list; the first non-zero
  // answer wins, so it does not tell the kind.
  int32_t IndexOfClassAnyKind(TClass class_ref) const;

  // --- making functionals ---
  // A new functional of the position (Kind, Index) with its owner and role and Decl set; nil for
  // Index 0. A position without class yet makes the kind's bare base keeping the position's name
  // (a placeholder). Outside the list the list index error.
  std::unique_ptr<TFunctional> CreateFunc(uint8_t kind, int32_t index, uint8_t role, TAttr* owner) const;
  // Nil when no position of that name is registered in the kind.
  std::unique_ptr<TFunctional> CreateFuncByName(uint8_t kind, std::string_view class_name, uint8_t role,
                                                TAttr* owner) const;
  // The bare base class of the kind (kind 0 with Role, kinds 1 and 2 with role 0), made at its own
  // position when it has one, keeping ClassName as its stored name. A kind above 2 is the case
  // error "AKind".
  std::unique_ptr<TFuncEx> CreatePlaceholderFunc(std::string_view class_name, TAttr* owner, uint8_t asked_role,
                                                 uint8_t kind) const;
  // Exactly one of the three bare bases.
  bool IsBaseFuncClass(TClass class_ref) const;

  // --- standard positions (0 until remembered) ---
  // The outgoing list equality when IsList; else the context equality when WithContext; else the
  // atom equality.
  int32_t EqualityFuncIndex(bool is_list, bool with_context) const;
  // Index, or for 0 EqualityFuncIndex(IsList, false).
  int32_t OutFuncIndexOrDefault(int32_t index, bool is_list) const;
  // 0 and the atom and list equalities, have-data, not-have-data, the logic locker and logic not;
  // not the context equality.
  bool IsStandardOutFunc(int32_t index) const;
  // The atom or list equality (a set of byte positions: above 255 false).
  bool IsPlainEqualityFunc(int32_t index) const;
  // The incoming list of values when IsList, else the simple equality without unset.
  int32_t StdIncomingIndex(bool is_list) const;
  // The deletion trigger among incoming functionals.
  int32_t DeletedTriggerIndex() const { return std_.deleted; }

private:
  struct TKindList {
    TFuncDelcList decls;
    std::unordered_map<std::string, int32_t> by_name;  // the first position of each name
    TClass base = nullptr;
  };
  struct TStdPositions {
    int32_t atom_equal = 0, list_equal = 0, atom_equal_context = 0, have_data = 0, not_have_data = 0;
    int32_t logic_locker = 0, logic_not = 0;
    int32_t simple_equal = 0, list_of_values = 0, deleted = 0;
  };
  const TKindList& List(uint8_t kind) const;
  TKindList& List(uint8_t kind);

  TKindList lists_[3];
  TStdPositions std_;
};

// The one registry of the process.
TFuncManager& FuncManager();

}  // namespace qx
