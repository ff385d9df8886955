// Reading values along socket routes. A socket is a link of a route: its next link goes towards the
// sources (GetA/GetS), its previous link towards the changed side (SetA/SetS), its side links are
// read at the link's own object (GetCtxA/GetCtxS, GetCtxA2/GetCtxS2). A get iterator walks forward
// from a reading object to every source object and yields each source value passed through the last
// link's transfer functional; a set iterator walks backwards from a changed object to every object
// that reads it. Links filter the objects they reach by class and by root tag.
//
// A value whose modification is pending (value state 3) is seen through its modifier: by the wave's
// pass and by whether the reader's socket was served already the reader gets the old value, the new
// one or nothing, and learns whether what it read is actual (ReaderView).
//
// Everything here runs in the calling thread's session and takes no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/functionals/outgoing_base.h"
#include "engine/functionals/param_sockets.h"
#include "model/declared/decl_attrs.h"
#include "model/values/modifiers.h"
#include "foundation/system/recycled_blocks.h"
#include "model/values/values.h"

namespace qx {

class TFuncManager;

// The two values stand on the same object or nested structure (root tags aside).
bool SameObject(const TStructVal* a, const TStructVal* b);
// An owning reference to the value; nil for nil.
std::unique_ptr<TValRef> OwnedValRef(std::unique_ptr<TCustomVal> value);
// An owning reference to a copy of the referenced value; nil for nil or an empty reference.
std::unique_ptr<TValRef> CopyValRef(const TValRef* ref);

// What a reader sees of a pending modifier. Seen: 1 nothing, 2 the old value, 3 the new value.
struct TReaderView {
  uint8_t Seen = 1;
  bool NotActual = false;
};
// By the pass and (index) 2 × (the socket is a parameter or transit socket) + (the modifier's
// current socket ≥ the socket's IDS, the socket was served). Not actual: in wpResetNil for a served
// parameter or transit socket, in wpUnsetNil for an unserved one, otherwise when nothing is seen.
TReaderView ReaderView(TWavePhase phase, const TSocket& socket, int32_t current_socket);
// The value (a copy, the caller's) the socket's reader sees of the modifier; nil for nothing.
std::unique_ptr<TCustomVal> ReadThroughModifier(TModifier& modifier, const TSocket& socket, bool* out_not_actual);

// The value of the attribute as the reader through the socket sees it (the caller's). A pending
// modifier answers by ReaderView, without a socket a copy of its new value; otherwise nil for a
// transit socket on a hidden value, else the storage method's value.
std::unique_ptr<TCustomVal> ReadAttrValue(TStructVal& obj, TAttr& attr, bool* out_not_actual, const TSocket* socket,
                                          int32_t element);
// The first value a get iterator from obj along the link yields; nil when attr is nil or none.
std::unique_ptr<TCustomVal> ReadRouteValue(TStructVal& obj, TAttr* attr, bool* out_not_actual, int32_t element,
                                           TSocket* link);
// The first value a get iterator yields that is not empty (a copy); nil when none.
std::unique_ptr<TCustomVal> FirstRouteValue(TStructVal& obj, TAttr* attr, TSocket* link, int32_t element);
// The value the outgoing functional at position func_index (0: the equality for the attribute's
// shape) derives from the attribute IDA of obj; near and far parameters are borrowed. Nil when it
// derives none.
std::unique_ptr<TCustomVal> EvaluateOutFunc(TStructVal& obj, int32_t ida, const TCustomVal* far_value,
                                            const TCustomVal* near_value, int32_t func_index, int32_t element);
std::unique_ptr<TCustomVal> EvaluateOutFunc(const TFuncManager& registry, TStructVal& obj, int32_t ida,
                                            const TCustomVal* far_value, const TCustomVal* near_value,
                                            int32_t func_index, int32_t element);
// The socket is an active source: the socket at the start of its route emits on set.
bool IsActiveSourceSocket(TSocket& socket);
// The attribute at the far end of the first such socket's route, with the element of the last link
// in out_element; nil when the attribute has none.
TAttr* ParamSourceAttr(uint8_t place, int32_t& out_element, int32_t param_index, int32_t element, const TAttr& attr);
// Gives a data-address atom value the root tag; other values stay as they are.
void SetRootTag(TCustomVal* value, int32_t tag);

// --- route iterators ---

class TCustomIterator : public TObject {
public:
  TCustomIterator(TStructVal* start_obj, int32_t element, TSocket* link, TAttr* link_attr);
  ~TCustomIterator() override;
  // A walk makes a sub-iterator for every object it passes: their memory is recycled by the thread.
  static constexpr std::size_t kBlockSize = 384;
  static void* operator new(std::size_t size) { return TRecycledBlocks<kBlockSize>::Take(size); }
  static void operator delete(void* block, std::size_t size) { TRecycledBlocks<kBlockSize>::Give(block, size); }
  TCustomIterator(const TCustomIterator&) = delete;
  TCustomIterator& operator=(const TCustomIterator&) = delete;

  // The next object of the route's far end; false when done.
  bool Next();

  TAttr* CurAttr = nullptr;
  TStructVal* StartObj;  // not owned
  int32_t Element;
  TSocket* CurSocket = nullptr;
  TSocket* Link;
  TStructVal* CurObj = nullptr;  // the yielding step's object
  std::unique_ptr<TCustomIterator> Sub;
  TCustomVal* Preset = nullptr;  // read instead of the link's attribute (not owned)
  TAttr* LinkAttr;
  uint8_t State = 0;  // 0 start, 1 inside a list, 2 done
  // The step's object: one the iterator made, or the start object itself where BorrowStart lets
  // the iterator yield it instead of a copy.
  TStructVal* StepObj = nullptr;
  // Set by a set walk on its sub-iterators: their start object is the parent's step object, made
  // for them alone and replaced only after they are done.
  bool BorrowStart = false;
  bool NotActual = false;

protected:
  virtual TSocket* NextLink() = 0;
  virtual std::unique_ptr<TCustomIterator> MakeSub() = 0;
  virtual void OnYield(bool& accept);
  virtual bool Skip() { return false; }

  // The next link's attribute as the step object's own attribute.
  TAttr* OwnAttr(TAttr* attr) const;
  void SetStep(std::unique_ptr<TStructVal> obj) {
    step_owned_ = std::move(obj);
    StepObj = step_owned_.get();
  }

private:
  bool Advance();
  bool Enumerate();
  bool Filter();
  bool StepToObjectOf(const TAtomValue* atom);

  std::unique_ptr<TValRef> enumed_;
  // The link enumerates the start object itself (a main or parameter link), held in no reference.
  bool start_only_ = false;
  // The enumerated value when it is a list, known from the first step on.
  TListVal* enumed_list_ = nullptr;
  int32_t list_index_ = 0;
  std::unique_ptr<TStructVal> step_owned_;
};

// A get iterator evaluates the last link's transfer functional: a plain one by Calculate; one with
// iterative memory by IterateBegin and an IterateStep per reader of the source (walked backwards
// with a set iterator) until the far object is reached. The memory record carries the source
// value in Refs[0], the near values in Refs[1] and Refs[2], the current reader's value in Refs[3]
// and the derived value in its second value (its first value is the companion).
class TGetIterator : public TCustomIterator {
public:
  // The impulse (optional, not owned) names the source object the walk skips.
  TGetIterator(TStructVal* start_obj, TIncomingImpulse* impulse, const TCustomVal* far_value, TStructVal* far_obj,
               int32_t element, TSocket* link, TAttr* link_attr);

  std::unique_ptr<TValRef> Value;
  const TCustomVal* FarValue;  // not owned
  TStructVal* FarObj;          // not owned
  std::unique_ptr<TValRef> Second;
  TIncomingImpulse* Impulse;
  bool RootTagByte = false;
  int32_t RootTag = 0;
  bool NoEval = false;
  TAttr* RouteStartAttr;  // the attribute at the start of the route (its precision)
  std::unique_ptr<TValRef> Near;
  std::unique_ptr<TValRef> Near2;

protected:
  TSocket* NextLink() override { return Link->GetS; }
  std::unique_ptr<TCustomIterator> MakeSub() override;
  void OnYield(bool& accept) override;
  bool Skip() override;

private:
  void IterateMemory(TOutgoingFunc& out, std::unique_ptr<TCustomVal> source);
};

class TSetIterator : public TCustomIterator {
public:
  using TCustomIterator::TCustomIterator;

  int32_t RootTag = 0;
  std::unique_ptr<TValRef> Value;
  int32_t SocketElementOf() const;

protected:
  TSocket* NextLink() override { return Link->IsMain() ? nullptr : Link->SetS; }
  std::unique_ptr<TCustomIterator> MakeSub() override;
  void OnYield(bool& accept) override;
};

// --- value iterators ---

// The values of one attribute element by element (1..N with elements, else element 0 once).
class TAttrElmValsIterator : public TObject {
public:
  TAttrElmValsIterator(TStructVal& obj, int32_t ida);
  bool Next();
  TCustomVal* Current() const { return current_.get(); }
  int32_t CurrentElement() const { return element_; }

private:
  TStructVal& obj_;
  TAttr* attr_;
  int32_t element_ = -1;
  std::unique_ptr<TCustomVal> current_;
};

class TValsIteratorCustom : public TObject {
public:
  virtual TValRef* Current() = 0;
  virtual bool Next() = 0;
};

// One value: a list yields each element's value atom, another value itself once.
class TValueValsIterator : public TValsIteratorCustom {
public:
  explicit TValueValsIterator(TCustomVal* value) : value_(value) {}
  TValRef* Current() override { return current_.get(); }
  bool Next() override;

private:
  TCustomVal* value_;  // not owned
  bool started_ = false;
  int32_t index_ = 0;
  std::unique_ptr<TValRef> current_;
};

// Every value of every element of one attribute.
class TAllAttrValsIterator : public TValsIteratorCustom {
public:
  TAllAttrValsIterator(TStructVal& obj, int32_t ida) : elements_(obj, ida) {}
  TValRef* Current() override { return values_ == nullptr ? nullptr : values_->Current(); }
  bool Next() override;

private:
  TAttrElmValsIterator elements_;
  std::unique_ptr<TValueValsIterator> values_;
};

// The data objects the values refer to (nil and null addresses skipped).
class TDObjIterator : public TObject {
public:
  explicit TDObjIterator(std::unique_ptr<TValsIteratorCustom> values) : values_(std::move(values)) {}
  bool Next();
  TStructVal* Current() const { return current_; }
  int32_t Count = 0;

private:
  std::unique_ptr<TValsIteratorCustom> values_;
  std::unique_ptr<TStructVal> made_;
  TStructVal* current_ = nullptr;
};

}  // namespace qx
