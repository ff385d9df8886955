// Script values: every node of a parsed script and every result a script computes. A value is
// reference-counted; the parser's tree is a value whose children (call arguments, list elements) are
// values too. Atom values wrap one model atom, list values hold elements that are themselves
// (usually unevaluated) values, and calls (TValueFunction) name a declared function and carry their
// arguments unevaluated. TValueAtomOM and TValueListOM show model values to scripts without
// copying them.
//
// Ownership: Evaluate, Clone and the argument evaluation of contexts.h answer a TValuePtr that owns
// one reference; Item, Current, GetAtom and TParams::Find answer borrowed pointers; Add, Insert and
// TParams::Put take a TValuePtr over. Reference counts are plain counters: a value tree and the
// contexts it runs in belong to one thread at a time.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/atoms/atoms.h"
#include "model/values/shared_obj.h"
#include "platform/object.h"

namespace qx {

class TCallPlan;
class TContext;
class TFunctionDecl;
class TListVal;
class TValueListIteratorCustom;

// Base of every script run-time object with a text form.
class TObjectInfo : public TObject {
public:
  virtual void AsText(std::string& text) const { text.clear(); }
};

class TValue;

// An owning reference to a value (or nil): one count of the value's RefCount.
template <class T = TValue>
class TValuePtr {
public:
  TValuePtr() = default;
  TValuePtr(std::nullptr_t) {}
  // Takes over a reference the caller already holds (a new value starts with one).
  static TValuePtr Adopt(T* value) {
    TValuePtr p;
    p.value_ = value;
    return p;
  }
  // Adds a reference of its own.
  static TValuePtr Share(T* value);
  template <class U>
  TValuePtr(TValuePtr<U>&& other) : value_(other.Detach()) {}
  template <class U>
  TValuePtr(const TValuePtr<U>& other) : value_(other.get()) {
    AddRefRaw();
  }
  TValuePtr(const TValuePtr& other) : value_(other.value_) { AddRefRaw(); }
  TValuePtr(TValuePtr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  TValuePtr& operator=(TValuePtr other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~TValuePtr() { reset(); }

  T* get() const { return value_; }
  T* operator->() const { return value_; }
  T& operator*() const { return *value_; }
  explicit operator bool() const { return value_ != nullptr; }
  friend bool operator==(const TValuePtr& p, std::nullptr_t) { return p.value_ == nullptr; }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(value_, nullptr); }
  void reset();

private:
  void AddRefRaw();
  T* value_ = nullptr;
};

// Byte-wise equality of two short texts (names, keys) without a library call: the interpreter
// compares such names on every call.
[[gnu::always_inline]] inline bool SameName(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  auto load8 = [](const char* at) {
    uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
  };
  auto load4 = [](const char* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
  };
  if (n >= 8) {
    // Whole words, the last one overlapping the one before where the length is no multiple of 8;
    // most names take one or two.
    if (n <= 16) return ((load8(p) ^ load8(q)) | (load8(p + n - 8) ^ load8(q + n - 8))) == 0;
    for (size_t i = 0; i + 8 < n; i += 8)
      if (load8(p + i) != load8(q + i)) return false;
    return load8(p + n - 8) == load8(q + n - 8);
  }
  if (n >= 4) return ((load4(p) ^ load4(q)) | (load4(p + n - 4) ^ load4(q + n - 4))) == 0;
  if (n == 0) return true;
  // One to three bytes: the first, the middle and the last cover them all.
  return p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1];
}

// The type of a value, or the type a function accepts for a parameter.
struct TValuePhys {
  static constexpr uint8_t kAtom = 1;
  static constexpr uint8_t kList = 2;
  static constexpr uint8_t kAny = 7;
  uint8_t Kind = 0;  // bits: 1 atom, 2 list; 0 no type, 7 any
  std::string ClassName;
};
void SetValueType(TValuePhys& type, uint8_t kind, std::string_view class_name);
void SetAnyType(TValuePhys& type);
void SetNoType(TValuePhys& type);
// Required kind 0 takes anything; no shared kind bit refuses; two class names that are both given
// must be equal (case-sensitive).
bool ValueTypeFits(const TValuePhys& required, const TValuePhys& given);

class TValue : public TObjectInfo {
public:
  TValue() = default;
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;

  int32_t RefCount = 1;  // the creator owns the first reference
  int32_t StartPos = 0;  // 1-based start of the parsed expression; 0 for run-time values
  int32_t EndPos = 0;    // 1-based position just past it; run-time errors report it
  uint8_t IsConst = 0;   // set by the parser on every expression it reads
  // What the value is when that can be told without a virtual call: kInlineFloat, kInlineLogic and
  // kInlineString for a TValueAtomIn of a float, logic or string atom (the atom inside for the
  // value's life; evaluating it answers the value itself), kCall for a TValueFunction, kSimpleList
  // for a TValueListSimple, else 0.
  static constexpr uint8_t kInlineFloat = 1;
  static constexpr uint8_t kInlineLogic = 2;
  static constexpr uint8_t kInlineString = 3;
  static constexpr uint8_t kCall = 4;
  static constexpr uint8_t kSimpleList = 5;
  bool IsInlineAtom() const { return Inline != 0 && Inline <= kInlineString; }
  uint8_t Inline = 0;
  // For a value made by the parser: the values on the longest path down from it (1 for a leaf).
  // The parser bounds it, and with it the recursion of evaluating and freeing the tree.
  int32_t Height = 1;

  // A new independent value of the same meaning: RefCount 1, IsConst 0, no positions.
  virtual TValuePtr<> Clone() const = 0;
  // The value in the context; nil is a valid result.
  virtual TValuePtr<> Evaluate(TContext* context) = 0;
  // The static type (of a call: of its result).
  virtual void GetType(TContext* context, TValuePhys& type) = 0;
  // The value as an atom value or a list value, nil when it is none (casts without RTTI walks).
  virtual class TValueAtomCustom* AsAtomValue() { return nullptr; }
  virtual class TValueListCustom* AsListValue() { return nullptr; }

  // Nil-safe; AddRef answers its argument. Inline: every step of a script takes and drops some.
  static TValue* AddRef(TValue* value) {
    if (value != nullptr) ++value->RefCount;
    return value;
  }
  static void Release(TValue* value) {
    if (value != nullptr && --value->RefCount <= 0) delete value;
  }
  // "Недопустимо изменение константного значения" when IsConst is set.
  void CheckWritable() const;

protected:
  // Values go through Release.
  ~TValue() override = default;
};

template <class T>
TValuePtr<T> TValuePtr<T>::Share(T* value) {
  TValue::AddRef(value);
  return Adopt(value);
}
template <class T>
void TValuePtr<T>::reset() {
  TValue::Release(std::exchange(value_, nullptr));
}
template <class T>
void TValuePtr<T>::AddRefRaw() {
  TValue::AddRef(value_);
}

// A new reference to a new value of the class, built from the arguments.
template <class T, class... A>
TValuePtr<T> MakeValue(A&&... args) {
  return TValuePtr<T>::Adopt(new T(std::forward<A>(args)...));
}

// Nil for nil, else Clone.
TValuePtr<> CloneValue(const TValue* value);
// "<nil>" for nil; else AsText; the class name when that is empty.
std::string ValueText(const TValue* value);
// Empty for nil; the atom's text for an atom value (empty without atom); another value raises the
// invalid-cast error.
std::string ScriptValueText(const TValue* value);
// 0 for nil or no atom; the number of a float atom; another class raises the invalid-cast error.
Extended ScriptValueFloat(const TValue* value);
// ScriptValueFloat truncated toward zero: how the modules read indexes and numbers of things. A
// number beyond 32 bits gives the nearest 32-bit value (an index that then misses every list); NaN
// raises EInvalidOp.
int32_t ScriptValueInt(const TValue* value);
// False for nil or no atom; the truth of a logic atom; another class raises the invalid-cast error.
bool ScriptValueLogic(const TValue* value);

// The atom as the atom class T (exactly that class), nil for nil or another class.
template <class T>
const T* AtomAs(const TAtomValue* atom) {
  return atom != nullptr && atom->ClassType() == T::Class() ? static_cast<const T*>(atom) : nullptr;
}

// A value holding one atom.
class TValueAtomCustom : public TValue {
public:
  // Borrowed; may be nil.
  virtual TAtomValue* GetAtom() const = 0;
  // The atom's debug text, or "OMVal=nil".
  void AsText(std::string& text) const override;
  TValuePtr<> Evaluate(TContext* context) override;
  // Kind atom with the atom's class name (empty without atom).
  void GetType(TContext* context, TValuePhys& type) override;
  TValueAtomCustom* AsAtomValue() override { return this; }
};

// Owns its atom.
class TValueAtom : public TValueAtomCustom {
public:
  explicit TValueAtom(std::unique_ptr<TAtomValue> atom) : Atom(std::move(atom)) {}
  std::unique_ptr<TAtomValue> Atom;
  TAtomValue* GetAtom() const override { return Atom.get(); }
  TValuePtr<> Clone() const override;
};

// A run of memory that TBlockCache carves blocks of one size from, aligned to its size so that a
// block finds its slab by its address. Its head counts the blocks taken from it and not yet given
// back (a block waiting in a thread's reuse list counts as taken), plus one while a thread still
// carves from it: the slab goes when the count falls to zero, whichever thread gives the last block.
struct TBlockSlab {
  static constexpr size_t kBytes = 64 * 1024;
  static constexpr size_t kHead = 64;  // blocks start after the head, on a cache line
  std::atomic<size_t> live{0};

  static TBlockSlab* Of(void* block) {
    return reinterpret_cast<TBlockSlab*>(reinterpret_cast<uintptr_t>(block) & ~(kBytes - 1));
  }
  // A new slab with a zero count; std::bad_alloc when there is no memory.
  static TBlockSlab* New();
  static void Free(TBlockSlab* slab);
  // How many slabs the process holds now.
  static size_t Count();
};

// Memory blocks of one size kept for reuse by this thread: the values a script computes are made
// and freed at every step, and a block taken from here costs no trip to the allocator. At most
// kMaxKept freed blocks wait for reuse; the rest go back to their slabs, and all of them when the
// thread ends. New blocks are carved from slabs one after the other, so that a tree the parser
// makes lies in few pages and costs one allocation per slab; a few slabs left empty stay for the
// next carving. A sanitizer build bypasses it (Cached false), so that a value used after its end is
// still caught; blocks too large to share a slab with many others come from the allocator one by
// one.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kBlockCacheOn = false;
#else
constexpr bool kBlockCacheOn = true;
#endif
template <size_t Size, bool Cached = kBlockCacheOn>
class TBlockCache {
public:
  static constexpr size_t kMaxKept = 1024;
  static constexpr size_t kStride = (Size + 7) & ~static_cast<size_t>(7);
  static constexpr size_t kPerSlab = (TBlockSlab::kBytes - TBlockSlab::kHead) / kStride;
  static constexpr bool kCached = Cached;
  static constexpr bool kSlabbed = kCached && kStride <= 4096;
  static constexpr size_t kSpareSlabs = 2;

  static void* Take() {
    if constexpr (kCached) {
      TList& list = Kept();
      if (list.head != nullptr) {
        TBlock* block = list.head;
        list.head = block->next;
        --list.count;
        return block;
      }
      if constexpr (kSlabbed) return list.Carve();
    }
    return ::operator new(Size);
  }
  static void Give(void* memory) {
    if constexpr (kCached) {
      TList& list = Kept();
      if (list.count < kMaxKept && !list.closed) {
        auto* block = static_cast<TBlock*>(memory);
        block->next = list.head;
        list.head = block;
        ++list.count;
        return;
      }
      if constexpr (kSlabbed) {
        list.Drop(TBlockSlab::Of(memory), 1);
        return;
      }
    }
    ::operator delete(memory);
  }

private:
  struct TBlock {
    TBlock* next;
  };
  struct TList {
    TBlock* head = nullptr;
    size_t count = 0;
    bool closed = false;  // the thread is ending: what is freed from now on goes straight back
    TBlockSlab* carving = nullptr;  // the slab new blocks come from
    size_t carved = 0;              // how many blocks of it are taken
    TBlockSlab* spare[kSpareSlabs] = {};
    size_t spare_count = 0;

    TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;
    ~TList() {
      closed = true;
      while (head != nullptr) {
        void* block = std::exchange(head, head->next);
        if constexpr (kSlabbed) Drop(TBlockSlab::Of(block), 1);
        else ::operator delete(block);
      }
      if (carving != nullptr) Drop(std::exchange(carving, nullptr), kPerSlab - carved + 1);
      while (spare_count > 0) TBlockSlab::Free(spare[--spare_count]);
    }
    void* Carve() {
      if (carving == nullptr || carved == kPerSlab) {
        TBlockSlab* slab = spare_count > 0 ? spare[--spare_count] : TBlockSlab::New();
        // Every block counts as taken from the start, and the carver once more; what is never
        // carved is given back with the carver's count when the carving moves on.
        slab->live.store(kPerSlab + 1, std::memory_order_relaxed);
        if (carving != nullptr) Drop(carving, 1);
        carving = slab;
        carved = 0;
      }
      return reinterpret_cast<char*>(carving) + TBlockSlab::kHead + kStride * carved++;
    }
    void Drop(TBlockSlab* slab, size_t blocks) {
      if (slab->live.fetch_sub(blocks, std::memory_order_acq_rel) != blocks) return;
      if (!closed && spare_count < kSpareSlabs) spare[spare_count++] = slab;
      else TBlockSlab::Free(slab);
    }
  };
  static TList& Kept() {
    thread_local TList list;
    return list;
  }
};

// A base that makes the class T (and only T itself, not a larger descendant) live in blocks of
// TBlockCache: for the objects a script makes and frees at every step.
template <class T>
class TCachedBlocks {
public:
  static void* operator new(size_t size) {
    return size == sizeof(T) ? TBlockCache<sizeof(T)>::Take() : ::operator new(size);
  }
  static void operator delete(void* memory, size_t size) {
    if (size == sizeof(T)) TBlockCache<sizeof(T)>::Give(memory);
    else ::operator delete(memory);
  }
};

// An allocator for containers whose first allocation is usually of N elements (a context's first
// table): that size comes from TBlockCache.
template <class T, size_t N>
struct TCachedAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = TCachedAllocator<U, N>;
  };
  TCachedAllocator() = default;
  template <class U>
  TCachedAllocator(const TCachedAllocator<U, N>&) {}
  T* allocate(size_t n) {
    if (n == N) return static_cast<T*>(TBlockCache<N * sizeof(T)>::Take());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (n == N) TBlockCache<N * sizeof(T)>::Give(p);
    else ::operator delete(p);
  }
  friend bool operator==(const TCachedAllocator&, const TCachedAllocator&) { return true; }
};

// Holds its atom inside itself: a value and its atom in one allocation, for the numbers, truths
// and strings that scripts compute.
template <class T>
class TValueAtomIn final : public TValueAtomCustom, public TCachedBlocks<TValueAtomIn<T>> {
public:
  TValueAtomIn() {
    if constexpr (std::is_same_v<T, TAtomFloat>) Inline = kInlineFloat;
    if constexpr (std::is_same_v<T, TAtomLogic>) Inline = kInlineLogic;
    if constexpr (std::is_same_v<T, TAtomString>) Inline = kInlineString;
  }
  using TCachedBlocks<TValueAtomIn<T>>::operator new;
  using TCachedBlocks<TValueAtomIn<T>>::operator delete;
  T Atom;
  TAtomValue* GetAtom() const override { return const_cast<T*>(&Atom); }
  TValuePtr<> Clone() const override { return MakeValue<TValueAtom>(TAtomValue::Clone(&Atom)); }
};

// New values of the kinds a script computes, each a fresh atom as CreateFrom makes it.
TValuePtr<> NewFloatValue(Extended value);
TValuePtr<> NewLogicValue(bool value);
TValuePtr<> NewStringValue(std::string_view utf8);
// From the code page 1251 characters as a string atom keeps them (no conversion).
TValuePtr<> NewStringValueRaw(std::string_view cp1251);

// Refers to an object it does not own.
class TRefObj : public TObject {
public:
  explicit TRefObj(TObject* obj) : Obj(obj) {}
  TObject* Obj;
};

// Reads an atom that lives in a model atom value (TAtomVal) held through the holder: later changes
// of the model value show through; Clone is a snapshot.
class TValueAtomOM : public TValueAtomCustom {
public:
  explicit TValueAtomOM(std::unique_ptr<TSharedObj> holder) : Holder(std::move(holder)) {}
  std::unique_ptr<TSharedObj> Holder;
  TAtomValue* GetAtom() const override;
  TValuePtr<> Clone() const override;
};

// A list value; elements are 0-based and may be nil.
class TValueListCustom : public TValue {
public:
  virtual int32_t Count() const = 0;
  // Borrowed.
  virtual TValue* Item(int32_t index) = 0;
  virtual std::unique_ptr<TValueListIteratorCustom> CreateIterator() = 0;
  virtual void Add(TValuePtr<> value) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Insert(int32_t index, TValuePtr<> value) = 0;

  // "<class: element; element>".
  void AsText(std::string& text) const override;
  // The list itself: its elements are not evaluated.
  TValuePtr<> Evaluate(TContext* context) override;
  TValueListCustom* AsListValue() override { return this; }
  // The list as a simple list, nil for another kind (walks without an iterator object).
  virtual class TValueListSimple* AsSimpleList() { return nullptr; }
};

class TValueListIteratorCustom : public TObject {
public:
  // Borrowed.
  virtual TValue* Current() = 0;
  // A new iterator stands before the first element.
  virtual bool MoveNext() = 0;
};

class TValueListSimple : public TValueListCustom, public TCachedBlocks<TValueListSimple> {
public:
  TValueListSimple() { Inline = kSimpleList; }
  ~TValueListSimple() override;

  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  // Outside 0..Count-1: EListError "List index out of bounds (N)".
  TValue* Item(int32_t index) override;
  std::unique_ptr<TValueListIteratorCustom> CreateIterator() override;
  void Add(TValuePtr<> value) override;
  void Delete(int32_t index) override;
  // Index Count appends; into an empty list any index appends.
  void Insert(int32_t index, TValuePtr<> value) override;
  TValuePtr<> Clone() const override;
  // Kind list with the element class name: the one class of all non-nil elements, "var" when they
  // differ; cached until the next Add or Insert.
  void GetType(TContext* context, TValuePhys& type) override;

  const std::vector<TValue*>& Items() const { return items_; }
  TValueListSimple* AsSimpleList() override { return this; }

private:
  void CheckIndex(int32_t index) const;

  std::vector<TValue*> items_;  // one reference each
  std::string elem_class_name_;
  bool elem_class_known_ = false;
  friend class TValueListIteratorSimple;
};

class TValueListIteratorSimple : public TValueListIteratorCustom {
public:
  // Holds a reference to the list while it lives.
  explicit TValueListIteratorSimple(TValueListSimple* list);
  // "Список пуст или достигнут его конец" off the elements.
  TValue* Current() override;
  bool MoveNext() override;

private:
  TValuePtr<TValueListSimple> list_;
  int32_t index_ = -1;
};

// A read-only view of a model list value (TListVal) held through the holder. Item answers a fresh
// atom value over a copy of the element and keeps it until the next Item call or the view's end.
class TValueListOM : public TValueListCustom {
public:
  explicit TValueListOM(std::unique_ptr<TSharedObj> holder);
  ~TValueListOM() override;

  std::unique_ptr<TSharedObj> Holder;

  int32_t Count() const override;
  TValue* Item(int32_t index) override;
  std::unique_ptr<TValueListIteratorCustom> CreateIterator() override;
  // "Запрещено добавление в списки OM".
  void Add(TValuePtr<> value) override;
  // "Запрещено удаление из списков OM напрямую".
  void Delete(int32_t index) override;
  void Insert(int32_t index, TValuePtr<> value) override;
  // A simple list of copies of the elements.
  TValuePtr<> Clone() const override;
  void GetType(TContext* context, TValuePhys& type) override;

  TListVal* ListVal() const { return list_val_; }

private:
  TListVal* list_val_ = nullptr;
  std::string elem_class_;
  TValuePtr<> item_;  // the element Item answered last
};

// Walks the model list with the list's own cursor; Current is owned by the iterator until it moves.
class TValueListIteratorOM : public TValueListIteratorCustom {
public:
  explicit TValueListIteratorOM(TListVal* list_val) : list_val_(list_val) {}
  TValue* Current() override;
  bool MoveNext() override;

private:
  TListVal* list_val_;
  bool started_ = false;
  TValuePtr<> current_;
};

// A text of up to N - 1 bytes kept in place, a longer one in a block of its own: the names that
// every node of a tree holds, nearly all of them short, cost no allocation and no second block to
// read or free. Moves leave the source empty.
template <size_t N>
class TShortText {
  static_assert(N >= 8 && N < 256 && N % 8 == 0, "a length byte and a 56-bit address fit");

public:
  TShortText() : bytes_{} {}
  ~TShortText() { FreeLong(); }
  TShortText(const TShortText&) = delete;
  TShortText& operator=(const TShortText&) = delete;
  TShortText(TShortText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, N);
    other.bytes_[0] = 0;
  }
  TShortText& operator=(TShortText&& other) noexcept {
    if (this != &other) {
      FreeLong();
      std::memcpy(bytes_, other.bytes_, N);
      other.bytes_[0] = 0;
    }
    return *this;
  }

  std::string_view View() const {
    if (!IsLong()) return {bytes_ + 1, static_cast<uint8_t>(bytes_[0])};
    return {LongData(), LongSize()};
  }
  // Whether a text of the size is kept in place (Assign cannot fail then).
  static constexpr bool FitsInPlace(size_t size) { return size < N; }
  // The prefix followed by the text; either may lie in this text. Raises std::bad_alloc only for a
  // text that does not fit in place, and the old text stays then.
  void Assign(std::string_view prefix, std::string_view text = {}) {
    const size_t size = prefix.size() + text.size();
    if (FitsInPlace(size) && !IsLong() && !Within(prefix) && !Within(text)) {
      // Straight into place: reading back a joined copy would wait for its pieces' stores.
      CopyShort(bytes_ + 1, prefix.data(), prefix.size());
      CopyShort(bytes_ + 1 + prefix.size(), text.data(), text.size());
      bytes_[0] = static_cast<char>(size);
      return;
    }
    if (FitsInPlace(size)) {
      // Joined first, as either part may lie here; every copy has a size known to the compiler.
      char joined[N];
      CopyShort(joined, prefix.data(), prefix.size());
      CopyShort(joined + prefix.size(), text.data(), text.size());
      FreeLong();
      std::memcpy(bytes_ + 1, joined, N - 1);
      bytes_[0] = static_cast<char>(size);
      return;
    }
    if (size > UINT32_MAX) throw std::bad_alloc();
    auto* block = new char[sizeof(uint32_t) + size];
    const auto long_size = static_cast<uint32_t>(size);
    std::memcpy(block, &long_size, sizeof long_size);
    if (!prefix.empty()) std::memcpy(block + sizeof long_size, prefix.data(), prefix.size());
    if (!text.empty()) std::memcpy(block + sizeof long_size + prefix.size(), text.data(), text.size());
    const auto address = reinterpret_cast<uintptr_t>(block);
    if ((address >> 56) != 0) {
      delete[] block;
      throw std::bad_alloc();
    }
    FreeLong();
    bytes_[0] = static_cast<char>(kLong);
    std::memcpy(bytes_ + 1, &address, 7);  // little-endian: the low seven bytes
  }

private:
  static constexpr unsigned char kLong = 0xFF;
  static_assert(std::endian::native == std::endian::little, "the address is kept by its low bytes");
  bool IsLong() const { return static_cast<unsigned char>(bytes_[0]) == kLong; }
  // Whether the text shares any byte with these.
  bool Within(std::string_view part) const {
    const auto at = reinterpret_cast<uintptr_t>(part.data());
    const auto begin = reinterpret_cast<uintptr_t>(bytes_);
    return at < begin + N && at + part.size() > begin;
  }
  // The block of a long text: its size (4 bytes), then its bytes.
  char* LongBlock() const {
    uintptr_t address = 0;
    std::memcpy(&address, bytes_ + 1, 7);
    return reinterpret_cast<char*>(address);
  }
  char* LongData() const { return LongBlock() + sizeof(uint32_t); }
  uint32_t LongSize() const {
    uint32_t size;
    std::memcpy(&size, LongBlock(), sizeof size);
    return size;
  }
  // Copies n < N bytes in whole words, the last one overlapping the one before (no library call
  // for a size known only at run time); reads and writes nothing beyond the n bytes. The compiler
  // cannot see that n stays below N at its callers and would warn of writes past the buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
  static void CopyShort(char* to, const char* from, size_t n) {
    if (n >= 8) {
      for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(to + i, from + i, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n != 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }
#pragma GCC diagnostic pop
  void FreeLong() {
    if (IsLong()) {
      delete[] LongBlock();
      bytes_[0] = 0;
    }
  }
  // Byte 0: the length of a text in place (bytes 1 on), or kLong for a text in a block of its
  // own, whose address (user space addresses take at most 56 bits) is bytes 1 to 7.
  alignas(8) char bytes_[N];
};

// The named arguments of a call, by upper-case name in the locale's order.
class TParams : public TObjectInfo {
public:
  TParams() = default;
  ~TParams() override;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  // Takes the reference over; a value stored under the name before is released.
  void Put(std::string_view name, TValuePtr<> value);
  // Borrowed; nil when absent.
  TValue* Find(std::string_view name) const;
  // The values under the names, in their order (nil where absent), found once per list and kept
  // until the arguments change: how a function reads its arguments at every run of a call. The
  // list is a function's own fixed one (static storage): its address tells the lists apart.
  TValue* const* Bind(std::span<const std::string_view> names) const {
    if (bound_key_ != names.data()) BindNow(names);
    return bound_;
  }
  static constexpr size_t kMaxBound = 4;
  // Empties, then shares every value of the source.
  void Assign(const TParams& source);
  // Empties, then takes the source's values over; the source is left empty.
  void MoveFrom(TParams& source);
  // "NAME:text, NAME:text" in name order.
  void GetText(std::string& text) const;
  int32_t Count() const { return static_cast<int32_t>(count_); }
  std::string_view NameAt(int32_t index) const { return Items()[index].name.View(); }
  TValue* ValueAt(int32_t index) const { return Items()[index].value; }
  // The block the entries lie in when there are too many to stay inside the call, else nil.
  const void* EntriesApart() const { return more_; }

  // A call plan stands on these arguments: a change of them moves TreeEdits.
  void MarkPlanned() const { planned_ = true; }

private:
  struct TItem {
    TShortText<8> name;
    TValue* value = nullptr;
  };
  // The entries, sorted by AnsiCompareStr of the names; few, so a plain array. Most calls take one
  // or two arguments: they stay in first_, inside the call itself (a tree freed or walked reads no
  // other block for them); a third moves them all to more_. What freeing reads comes first.
  static constexpr size_t kFirstItems = 2;
  static constexpr size_t kFirstMore = 2 * kFirstItems;  // the room of more_ at first
  const TItem* Items() const { return more_ != nullptr ? more_ : first_; }
  TItem* Items() { return more_ != nullptr ? more_ : first_; }
  void Clear();
  // Moves TreeEdits when a plan stands on these arguments.
  void NoteEdit();
  // Releases the values and frees the names and more_, leaving the other members as they are.
  void FreeItems();
  bool Full() const { return count_ == (more_ != nullptr ? size_t{more_room_} : kFirstItems); }
  // Room for one more entry when Full: the inline entries move to more_ (which then holds them
  // all), or more_ to a larger block. Raises std::bad_alloc with the entries as they were.
  void MakeRoom();
  static TItem* NewItems(size_t room);
  static void FreeMore(TItem* items, size_t room);
  // Adds an entry after the others (the caller keeps the order).
  void Append(std::string_view name, TValue* value);
  void BindNow(std::span<const std::string_view> names) const;

  // The members are in the order freeing reads them: the entries and Kept first.
  uint32_t count_ = 0;
  uint16_t more_room_ = 0;  // entries more_ has room for
  mutable bool planned_ = false;
  TItem* more_ = nullptr;
  TItem first_[kFirstItems];

public:
  // What the called function keeps about this call between runs (a name it resolved from a
  // constant argument); dropped whenever the arguments change.
  mutable std::unique_ptr<TObject> Kept;
  // Who made Kept (an address of the maker's own), so that it is known without a type walk.
  mutable const void* KeptBy = nullptr;

private:
  // Dropped with Kept whenever the arguments change.
  mutable const void* bound_key_ = nullptr;
  mutable TValue* bound_[kMaxBound] = {};
};

// Whether a context is seen as it was at the last look (the same context with the same own items
// and parents): what makes a call or a loop's body worth a plan (call_plan.h). Notes the context.
class TSeenTwice {
public:
  bool Again(const TContext* context);

private:
  uint64_t serial_ = 0;
  uint64_t changes_ = 0;
};

// How often the arguments or the name of a call that a plan stands on changed, in any tree of the
// process (call_plan.h): a tree is read far more often than it is changed after it was parsed.
extern std::atomic<uint64_t> tree_edits;
inline uint64_t TreeEdits() { return tree_edits.load(std::memory_order_relaxed); }
inline void NoteTreeEdit() { tree_edits.fetch_add(1, std::memory_order_relaxed); }

// A call of a declared function by its upper-case name ("NAME" or "MODULE::NAME").
class TValueFunction : public TValue, public TCachedBlocks<TValueFunction> {
public:
  TValueFunction();
  ~TValueFunction() override;
  // The name the call is found by.
  std::string_view Name() const { return DeclKey().substr(kDeclKeyPrefix.size()); }
  // Raises std::bad_alloc only for a name too long to be kept in the call itself.
  void SetName(std::string_view name) {
    decl_key_.Assign(kDeclKeyPrefix, name);
    decl_key_hashed_ = false;
    if (planned_) NoteTreeEdit();
  }
  // How many more times the quick runs of contexts.h pass this call by: one that failed is not
  // tried again for a while, so that a call that never has one costs little.
  uint8_t QuickSkips = 0;
  static constexpr uint8_t kQuickSkipsAfterMiss = 16;

private:
  bool planned_ = false;  // a plan stands on the call (its own or one above it)
  // Runs for which the plan maker had no plan: past a few it is not asked again.
  uint8_t plan_refusals_ = 0;
  static constexpr uint8_t kMaxPlanRefusals = 4;
  bool decl_key_hashed_ = false;  // decl_key_hash_ is of the key as it is

public:
  // The call made ready for the context it last ran in twice in a row (call_plan.h); nil until
  // then. Evaluate and the quick runs use it where it fits.
  std::unique_ptr<TCallPlan> Plan;

private:
  // The item key of the declaration ("funcs/" + Name) is kept as the name; its hash is made when
  // the call is first looked up after its name was set. The members up to the arguments' bind
  // cache are what a tree's freeing reads: they come first, and the rest only a run reads.
  TShortText<24> decl_key_;

public:
  TParams Params;

  // "NAME(A:..., B:...)".
  void AsText(std::string& text) const override;
  // Same name, the arguments shared.
  TValuePtr<> Clone() const override;
  // Runs the declaration found in the context. A script error without position gets this call's
  // EndPos; any other error of the error hierarchy becomes "Внутренняя ошибка скрипта" there;
  // control flow passes unchanged.
  TValuePtr<> Evaluate(TContext* context) override;
  // Evaluate without the call's own plan (its arguments may still use theirs): what a plan falls
  // back to where its quick way does not hold.
  TValuePtr<> EvaluateUnplanned(TContext* context);
  // The declaration's result type; "Использование не объявленной Функции" when there is none.
  void GetType(TContext* context, TValuePhys& type) override;
  // The holder of the declaration a run in the context calls (nil when there is none), found as
  // Evaluate finds it and kept on the call while the lookup stays right: a caller may ask it
  // without running the call. Inline in contexts.h.
  inline const TSharedObj* ResolveHolder(TContext* context);
  // The declaration of that holder (nil when there is none), kept beside it: a run reaches it
  // without going through the holder.
  inline TFunctionDecl* ResolveDecl(TContext* context);
  // The plan's quick runs where a plan fits the context (one is made as Evaluate makes it): 1 or
  // 0 for its answer, -1 where no plan fits.
  bool MayHavePlan() const { return Plan != nullptr || plan_refusals_ < kMaxPlanRefusals; }
  int PlanNumber(TContext* context, int32_t depth_left, bool only_new, Extended& number);
  int PlanTruth(TContext* context, int32_t depth_left, bool& truth);
  // A plan stands on the call: a change of its name or arguments moves TreeEdits.
  void MarkPlanned() {
    planned_ = true;
    Params.MarkPlanned();
  }

private:
  // Notes a run in the context; the second one in a row there makes the call's plan.
  void NotePlanRun(TContext* context);
  // A plan that fits the context, made now when this is the second run in a row there.
  bool FindPlan(TContext* context);
  void FindHolder(const TContext* start, uint64_t epoch);
  static constexpr std::string_view kDeclKeyPrefix = "funcs/";
  std::string_view DeclKey() const { return decl_key_.View(); }
  void MakeDeclKey();
  bool DeclKeyFits() const { return decl_key_hashed_; }
  size_t decl_key_hash_ = 0;
  TSeenTwice plan_seen_;
  // The declaration's holder as last found, with the serial of the context the lookup started at
  // and the epoch it was found in (TContext::LookupStart); 0 when none is kept.
  uint64_t found_serial_ = 0;
  uint64_t found_epoch_ = 0;
  const TSharedObj* found_holder_ = nullptr;
  TFunctionDecl* found_decl_ = nullptr;
};

// How deep calls may nest while a script runs on this thread (user functions may recurse); beyond
// it a call fails with the context nesting error instead of running the stack out.
constexpr int32_t kMaxCallNesting = 1000;
// How many more calls may nest below the ones running on this thread now.
// The calls running on this thread now (Evaluate counts them).
extern thread_local int32_t call_nesting;
inline int32_t CallDepthLeft() { return kMaxCallNesting - call_nesting; }

// Loop rounds and script-function calls this thread may still run. The program sets no limit; a
// harness that runs scripts of unknown length (a fuzz target) sets one, and a run that would go
// past it stops by TStepsSpent, which no script construct catches: it is no error of the error
// hierarchy, so calls and loops pass it on as it is.
extern thread_local int64_t steps_left;
struct TStepsSpent {};
[[noreturn]] void RaiseStepsSpent();
inline void SpendStep() {
  if (--steps_left < 0) [[unlikely]]
    RaiseStepsSpent();
}

}  // namespace qx
