// Blocks of one size kept per thread for reuse, for small objects made and freed at a high rate
// (the access objects of every read). Blocks come from and go back to the global operator new and
// delete, so a block may be freed by plain delete as well, and a block freed on another thread
// simply joins that thread's list. A thread keeps at most Keep blocks; the rest are deleted.
#pragma once

#include <cstddef>
#include <new>

namespace qx {

template <size_t Size, size_t Keep = 64>
class TBlockPool {
public:
  static void* Take() {
    if (!Dead()) {
      List& list = Blocks();
      if (list.count > 0) return list.blocks[--list.count];
    }
    return ::operator new(Size);
  }

  static void Give(void* block) noexcept {
    if (block == nullptr) return;
    if (!Dead()) {
      List& list = Blocks();
      if (list.count < Keep) {
        list.blocks[list.count++] = block;
        return;
      }
    }
    ::operator delete(block);
  }

private:
  struct List {
    void* blocks[Keep];
    size_t count = 0;
    ~List() {
      Dead() = true;  // blocks given back while the thread ends go straight to delete
      while (count > 0) ::operator delete(blocks[--count]);
    }
  };

  static List& Blocks() {
    thread_local List list;
    return list;
  }
  static bool& Dead() {
    thread_local bool dead = false;
    return dead;
  }
};

}  // namespace qx
