// Stable addresses of types, attributes, attribute elements and sockets, for editing code that must
// keep referring to an entity while the declaration's objects are replaced (a redefinition gives an
// attribute a new object, a cancelled session reloads the whole declaration). An address holds only
// keys (IDT, IDA, element, IDS) and an optional metadata path, and is resolved against the current
// global declaration at each use.
//
// A path is walked from the type of the type key: a step with a type key moves to that type, any
// other step to the value type of the current type's attribute with the step's attribute key. A key
// that names no type, a hole or an attribute the type does not have resolves to nil.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "platform/object.h"

namespace qx {

class TMetaPathElem : public TObject {
public:
  TMetaPathElem() = default;
  TMetaPathElem(int32_t attr_key, int32_t type_key) : AttrKey(attr_key), TypeKey(type_key) {}
  int32_t AttrKey = 0;
  int32_t TypeKey = 0;  // when not 0 the step goes to this type, whatever AttrKey says

  void Assign(const TMetaPathElem& source) { *this = source; }
  std::unique_ptr<TMetaPathElem> Clone() const { return std::make_unique<TMetaPathElem>(AttrKey, TypeKey); }
  bool SameKeys(const TMetaPathElem& other) const { return AttrKey == other.AttrKey && TypeKey == other.TypeKey; }
};

// Owns its steps, 1-based.
class TMetaPath : public TObject {
public:
  TMetaPath() = default;
  TMetaPath(const TMetaPath&) = delete;
  TMetaPath& operator=(const TMetaPath&) = delete;

  void Assign(const TMetaPath& source);
  // Nil gives nil.
  static std::unique_ptr<TMetaPath> Clone(const TMetaPath* path);
  void Add(std::unique_ptr<TMetaPathElem> elem) { items_.push_back(std::move(elem)); }
  void AddStep(int32_t attr_key, int32_t type_key) { Add(std::make_unique<TMetaPathElem>(attr_key, type_key)); }
  // Outside 1..Count the list index error.
  TMetaPathElem& Items(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 0 for nil.
  static int32_t Count(const TMetaPath* path) { return path == nullptr ? 0 : path->Count(); }

private:
  std::vector<std::unique_ptr<TMetaPathElem>> items_;
};

class TTypeAddr : public TObject {
public:
  TTypeAddr() = default;
  ~TTypeAddr() override;
  TTypeAddr(const TTypeAddr&) = delete;
  TTypeAddr& operator=(const TTypeAddr&) = delete;
  static std::unique_ptr<TTypeAddr> CreateFromKey(int32_t idt);

  // The resolved type's name, "[тип не задан]" for type key 0.
  virtual void AsText(std::string& text) const;
  // The type key and a copy of the path; a subclass copies its own key only from an address of its
  // class (or below), so assigning a less derived address keeps the target's own key.
  virtual void Assign(const TTypeAddr& source);
  // Same keys and same path, step by step. Meant between addresses of one class; an address of a
  // class that lacks this one's keys is never equal.
  virtual bool Equals(const TTypeAddr& other) const;
  // The type, attribute or socket designated now; nil when it cannot be resolved.
  virtual TDeclEntity* ResolveEntity() const;
  virtual std::unique_ptr<TTypeAddr> Clone() const;
  // Both resolve to the same (existing) type, and the own keys are equal.
  virtual bool SameTarget(const TTypeAddr& other) const;

  // 0 for a nil address.
  static int32_t TypeKey(const TTypeAddr* addr) { return addr == nullptr ? 0 : addr->type_key_; }
  int32_t TypeKey() const { return type_key_; }
  void SetTypeKey(int32_t idt) { type_key_ = idt; }
  const TMetaPath* Path() const { return path_.get(); }
  // Takes the path (nil empties it).
  void SetPath(std::unique_ptr<TMetaPath> path) { path_ = std::move(path); }

  // Nil for a nil address.
  static TType* ResolveType(const TTypeAddr* addr) { return addr == nullptr ? nullptr : addr->ResolveType(); }
  TType* ResolveType() const;
  // The IDT of the resolved type (another than the key when the path leads elsewhere); 0 for none.
  int32_t ResolvedTypeID() const { return DeclEntityID(ResolveType()); }
  // A plain type address: the type key and the path.
  std::unique_ptr<TTypeAddr> AsTypeAddr() const;

protected:
  bool SamePathAndKey(const TTypeAddr& other) const;

private:
  int32_t type_key_ = 0;
  std::unique_ptr<TMetaPath> path_;
};

class TAttrAddr : public TTypeAddr {
public:
  TAttrAddr() = default;
  static std::unique_ptr<TAttrAddr> CreateFromKeys(int32_t idt, int32_t ida);
  // The type address (its path too), then the attribute key.
  static std::unique_ptr<TAttrAddr> CreateFromTypeAddr(const TTypeAddr& type_addr, int32_t ida);

  // The type text, then "." and the attribute's name, or ".[атрибут не занан]" for key 0, when the
  // type resolves.
  void AsText(std::string& text) const override;
  void Assign(const TTypeAddr& source) override;
  bool Equals(const TTypeAddr& other) const override;
  TDeclEntity* ResolveEntity() const override { return ResolveAttr(); }
  std::unique_ptr<TTypeAddr> Clone() const override;
  bool SameTarget(const TTypeAddr& other) const override;

  int32_t AttrKey() const { return attr_key_; }
  void SetAttrKey(int32_t ida) { attr_key_ = ida; }
  // Nil for key 0, a slot beyond the type's table or a hole.
  TAttr* ResolveAttr() const;
  std::unique_ptr<TAttrAddr> AsAttrAddr() const;

private:
  int32_t attr_key_ = 0;
};

class TElemAddr : public TAttrAddr {
public:
  TElemAddr() = default;
  static std::unique_ptr<TElemAddr> Create(int32_t idt, int32_t ida, int32_t element);
  static std::unique_ptr<TElemAddr> CreateFromAttrAddr(const TAttrAddr& attr_addr, int32_t element);

  void Assign(const TTypeAddr& source) override;
  bool Equals(const TTypeAddr& other) const override;
  std::unique_ptr<TTypeAddr> Clone() const override;
  bool SameTarget(const TTypeAddr& other) const override;

  int32_t Element() const { return element_; }
  void SetElement(int32_t element) { element_ = element; }
  // Element 0 of an array attribute (ValuePhysic bit 7).
  bool IsHeadElement() const;
  std::unique_ptr<TElemAddr> Copy() const;

private:
  int32_t element_ = 0;  // 0: the attribute as a whole
};

class TSocketAddr : public TAttrAddr {
public:
  TSocketAddr() = default;
  static std::unique_ptr<TSocketAddr> Create(int32_t idt, int32_t ida, int32_t ids);
  static std::unique_ptr<TSocketAddr> CreateFromAttrAddr(const TAttrAddr& attr_addr, int32_t ids);

  void Assign(const TTypeAddr& source) override;
  bool Equals(const TTypeAddr& other) const override;
  TDeclEntity* ResolveEntity() const override { return ResolveSocket(); }
  std::unique_ptr<TTypeAddr> Clone() const override;
  bool SameTarget(const TTypeAddr& other) const override;

  int32_t SocketKey() const { return socket_key_; }
  void SetSocketKey(int32_t ids) { socket_key_ = ids; }
  // Nil when the attribute does not resolve, for a slot beyond its table or a hole.
  TSocket* ResolveSocket() const;
  std::unique_ptr<TSocketAddr> Copy() const;

private:
  int32_t socket_key_ = 0;
};

// Owns its addresses, 1-based.
class TTypeAddrL : public TObject {
public:
  TTypeAddrL() = default;
  TTypeAddrL(const TTypeAddrL&) = delete;
  TTypeAddrL& operator=(const TTypeAddrL&) = delete;

  void Add(std::unique_ptr<TTypeAddr> addr) { items_.push_back(std::move(addr)); }
  // 0 is ignored.
  void AddKey(int32_t idt);
  // Nil is ignored.
  void AddType(const TType* type);
  void Clear() { items_.clear(); }
  // Clones of every address of the source.
  void Assign(const TTypeAddrL& source);
  std::unique_ptr<TTypeAddrL> Clone() const;
  TTypeAddr* First() const { return items_.empty() ? nullptr : items_.front().get(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TTypeAddr& Items(int32_t index) const;
  // One address per type of the list; nil leaves the list empty.
  void FillFromTypeList(const TTypeList* type_list);
  // Same count, and every address resolves to a member of the list (order aside). Nil is empty.
  bool SameTypes(const TTypeList* type_list) const;
  // The list := the types of the type keys, in order.
  void ApplyToTypeList(TTypeList& type_list) const;

private:
  std::vector<std::unique_ptr<TTypeAddr>> items_;
};

// Owns its socket addresses, 1-based.
class TAddrList : public TObject {
public:
  TAddrList() = default;
  TAddrList(const TAddrList&) = delete;
  TAddrList& operator=(const TAddrList&) = delete;

  void Add(std::unique_ptr<TSocketAddr> addr) { items_.push_back(std::move(addr)); }
  // False, and the caller keeps addr, when an equal address is listed; otherwise the list takes it
  // (addr becomes nil) and the answer is true.
  bool AddUnique(std::unique_ptr<TSocketAddr>& addr);
  void Delete(int32_t index);
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TSocketAddr& Items(int32_t index) const;
  // The first equal address.
  bool IndexOf(const TSocketAddr& addr, int32_t& index) const;
  // From the last address to the first: the one whose socket has the entity number (its UID).
  bool FindByEntityNumber(uint32_t number, int32_t& index) const;

private:
  void CheckIndex(int32_t index) const;
  std::vector<std::unique_ptr<TSocketAddr>> items_;
};

}  // namespace qx
