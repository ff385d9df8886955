// Memory blocks of one size kept for reuse by the thread that frees them. The data engine makes and
// frees a modification record and a modifier for every change of a value, tens of thousands a
// second inside one wave; a class that states it takes its memory from here (its own operator new
// and delete) skips the general allocator for them. A block larger than the size goes to the
// general allocator as usual. Under AddressSanitizer a kept block is poisoned, so that a use after
// free is still reported.
#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QX_POISON_BLOCK(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QX_UNPOISON_BLOCK(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QX_POISON_BLOCK(p, n) ((void)(p), (void)(n))
#define QX_UNPOISON_BLOCK(p, n) ((void)(p), (void)(n))
#endif

namespace qx {

template <std::size_t BlockSize>
class TRecycledBlocks {
public:
  // The most blocks a thread keeps; the ones freed beyond go back to the general allocator.
  static constexpr std::size_t kKeep = 256;

  static void* Take(std::size_t size) {
    TKept& kept = Kept();
    if (size > BlockSize || kept.count == 0) return ::operator new(size > BlockSize ? size : BlockSize);
    void* block = kept.blocks[--kept.count];
    QX_UNPOISON_BLOCK(block, BlockSize);
    return block;
  }

  static void Give(void* block, std::size_t size) {
    if (block == nullptr) return;
    TKept& kept = Kept();
    if (size > BlockSize || kept.closed || kept.count >= kKeep) {
      ::operator delete(block);
      return;
    }
    if (!kept.armed) Arm(kept);
    QX_POISON_BLOCK(block, BlockSize);
    kept.blocks[kept.count++] = block;
  }

private:
  // Plain data, so that it stays usable while the thread's other variables are destroyed: a block
  // freed after the reaper ran goes straight back to the general allocator (closed).
  struct TKept {
    void* blocks[kKeep];
    std::size_t count;
    bool armed;
    bool closed;
  };
  // Frees the kept blocks when the thread ends.
  struct TReaper {
    TKept* kept;
    ~TReaper() {
      while (kept->count > 0) {
        void* block = kept->blocks[--kept->count];
        QX_UNPOISON_BLOCK(block, BlockSize);
        ::operator delete(block);
      }
      kept->closed = true;
    }
  };
  static TKept& Kept() {
    thread_local TKept kept{};
    return kept;
  }
  static void Arm(TKept& kept) {
    thread_local TReaper reaper{&kept};
    kept.armed = true;
  }
};

}  // namespace qx
