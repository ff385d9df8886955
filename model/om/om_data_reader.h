// The tuple reader: many derived values of one object at once. A tuple query (TCQuery) is a tree
// keyed by attribute and element that says which outgoing-functional results are wanted, also of
// the structures an object contains; the tuple reader (TCortegeReader) evaluates the whole query
// for one object into one object blob, the tuple, which the server half of a data source sends to
// the client half, where the same reader reads single values back out of it by path.
// ReadPathValue evaluates one functional at one path directly, and TCachedReader does that for the
// script modules while keeping the results alive.
//
// Tuple layout, below the route of a level: a queried attribute IDA at element E (0 the attribute
// as a whole) sits at route IDA, or IDA.E when E is not 0; under it field 1 holds the results
// (field k the value of the k-th request, empty when the functional gave nothing or failed) and
// field 2 the same layout one level down for the structure value at that element. Fields 1 and 2
// are only made when the element has requests or nested attributes. Elements 1 and 2 would thus
// share routes with the fields of the attribute as a whole; a query refuses to hold both.
//
// Everything runs in the calling thread's session; the data engine computes the functionals
// (IDataEngine::EvaluateOutFunc).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "model/atoms/atoms_path.h"
#include "model/values/shared_obj.h"
#include "model/values/values.h"

namespace qx {

class TSysLog;
class TType;

// The log channel "omDataReader".
const TSysLog& DataReaderLog();

// One request: the outgoing functional FuncID (0: the attribute's default) with a key of the
// caller's that tells apart requests of the same functional, and two optional parameter values.
struct TCFunc {
  int32_t FuncID = 0;
  intptr_t Key = 0;
  std::unique_ptr<TCustomVal> FarValue;
  std::unique_ptr<TCustomVal> NearValue;
};

// The requests of one element, in the order added; positions are 1-based.
class TCFuncs {
public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TCFunc& Item(int32_t position) { return *items_.at(static_cast<size_t>(position - 1)); }
  // 1-based position of the request (FuncID, Key); 0 when none.
  int32_t IndexOf(int32_t func_id, intptr_t key) const;
  // Replaces the values of an existing request (FuncID, Key), else appends one; takes the values.
  void AddOrUpdate(int32_t func_id, intptr_t key, std::unique_ptr<TCustomVal> far_value,
                   std::unique_ptr<TCustomVal> near_value);

private:
  std::vector<std::unique_ptr<TCFunc>> items_;
};

class TCAttr;

// The attributes of one level by IDA; missing IDAs are empty slots.
class TCAttrs {
public:
  // The number of slots (the highest IDA made).
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Nil beyond the slots and for an empty slot.
  TCAttr* Find(int32_t ida) const;
  // Makes the slot and the attribute when missing.
  TCAttr& Get(int32_t ida);

private:
  std::vector<std::unique_ptr<TCAttr>> items_;
};

// What is wanted of one element: results and the query one level down. With UseCurrentElem the
// reader reads the element the caller sets as its CurrentElem instead of the element's number.
class TCElem {
public:
  TCElem();
  virtual ~TCElem();
  TCElem(const TCElem&) = delete;
  TCElem& operator=(const TCElem&) = delete;

  bool IsUsed() const { return Funcs.Count() > 0 || Attrs->Count() > 0; }

  std::unique_ptr<TCAttrs> Attrs;
  TCFuncs Funcs;
  bool UseCurrentElem = false;
};

// An attribute: element 0 is the attribute itself, elements 1..n its elements.
class TCAttr : public TCElem {
public:
  // The highest element number made.
  int32_t ElemCount() const { return static_cast<int32_t>(elems_.size()); }
  // Element 0 is this; nil beyond the elements and for an empty slot.
  TCElem* FindElem(int32_t element);
  TCElem& GetElem(int32_t element);

private:
  std::vector<std::unique_ptr<TCElem>> elems_;
};

class TCQuery {
public:
  TCAttrs Attrs;

  // The element of the path: step i picks attribute IDA and its element, the next step continues in
  // that element's attributes. With create what is missing is made; without it nil as soon as
  // something is missing. A path without steps gives nil.
  TCElem* FindElem(const TAtomCustomPath& path, bool create);
  // Adds the request (or replaces the values of the same FuncID and Key) at the path's element;
  // the query takes the values.
  void AddFunc(const TAtomCustomPath& path, int32_t func_id, std::unique_ptr<TCustomVal> far_value,
               std::unique_ptr<TCustomVal> near_value, intptr_t key);
  // Whether the query requests (FuncID, Key) at the path's element: its tuples carry that field.
  bool HasFunc(const TAtomCustomPath& path, int32_t func_id, intptr_t key);
  // Nothing when the path's element does not exist.
  void SetUseCurrentElem(const TAtomCustomPath& path, bool flag);

  // Paths of references whose objects key a link between two sources (the slave's reference of a
  // link by a relation of kind 8); the query keeps copies, in the order added, each path once.
  std::vector<std::unique_ptr<TAtomPath>> KeyPaths;
  void AddKeyPath(const TAtomCustomPath& path);

private:
  // Elements 1 and 2 of an attribute sit where the fields of the attribute as a whole do: a request
  // that would use both raises "запрос кортежа: атрибут %d запрошен и целиком, и по элементу %d".
  void CheckNoOverlap(const TAtomCustomPath& path);
};

class TCortegeReader {
public:
  TCortegeReader();
  ~TCortegeReader();
  TCortegeReader(const TCortegeReader&) = delete;
  TCortegeReader& operator=(const TCortegeReader&) = delete;

  // Frees the old query and takes the new one.
  void SetQuery(std::unique_ptr<TCQuery> query);
  TCQuery* Query() const { return query_.get(); }
  // The tuple held (nil before one is read or set). The reader owns a tuple it read itself; a new
  // reader owns none.
  PObj Result() const { return result_; }
  bool OwnsResult() const { return owns_result_; }

  // Evaluates the query for the object into a new tuple, which the reader then holds (and owns);
  // a functional that fails leaves its field empty and logs "Ошибка при получении значения".
  void Read(TStructVal& value);
  // The tuple, which the caller then owns; the reader forgets it.
  PObj ExtractResult();
  // Read, then ExtractResult.
  PObj ReadTuple(TStructVal& value);
  // Holds the blob for reading values back (the same blob: nothing). The old tuple is freed when
  // owned; whether the new one is owned stays as it was.
  void SetResult(PObj blob);
  // Lets the value load itself from the field of request (FuncID, Key) at the path's element; the
  // path's attributes are looked up from type. A request or attribute the query does not have
  // raises "некорректный индекс для маршрута (для Route)".
  void ReadValue(TType* type, TCustomVal& value, intptr_t key, int32_t func_id, const TAtomCustomPath& path);

  // The element read for an element marked UseCurrentElem.
  int32_t CurrentElem = 0;

private:
  void ReadTupleAttrs(TStructVal& value, TCAttrs& attrs);
  void FreeResult();

  std::unique_ptr<TCQuery> query_;
  PObj result_ = nullptr;
  bool owns_result_ = false;
  TObjHolder owned_;  // holds result_ when the reader owns it
  std::unique_ptr<HDSPPtr> point_;
};

// The route of request (FuncID, Key) at the path's element in a tuple of the query (a new route,
// the caller's); raises "некорректный индекс для маршрута (для Route)" for a step or request the
// query or the types do not have.
PRoute TupleFuncRoute(TCQuery& query, TType* type, const TAtomCustomPath& path, int32_t func_id, intptr_t key);

// The value (the caller's) that functional func_id derives at the path below the value, with the
// parameters borrowed; nil when a structure on the way is missing, and for the users' password,
// which no reader but TOMUsers gets (the tuple reader leaves its fields empty too). A path whose attribute is
// missing raises "Attr = nil"; any failure is logged as "Obj=%s Path=%s" on the channel " " and
// passed on.
std::unique_ptr<TCustomVal> ReadPathValue(TStructVal& value, const TAtomCustomPath& path, int32_t func_id,
                                          const TCustomVal* far_value, const TCustomVal* near_value);

// Results of ReadPathValue on stored objects for the script modules, each in a shared holder that
// the reader keeps until Clear (or its end); a script value holding a holder of the same record keeps
// the result alive after that.
class TCachedReader {
public:
  // ReadPathValue on a temporary structure value of the addressed object, in a new holder that the
  // reader keeps (nil, and nothing kept, when the functional derives nothing).
  TSharedObj* ReadShared(const TAtomDataAddr& address, const TAtomCustomPath& path, const TCustomVal* far_value,
                         const TCustomVal* near_value, int32_t func_id);
  void Clear() { results_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(results_.size()); }

private:
  std::vector<std::unique_ptr<TSharedObj>> results_;
};

}  // namespace qx
