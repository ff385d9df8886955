/*
 * Manages a memory block through the C allocator and names a thread at the start of its run.
 */
#include "foundation/system/small_classes.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qx {

TAutoBuffer::~TAutoBuffer() { std::free(memory_); }

void TAutoBuffer::SetSize(size_t size) {
  if (size == 0) {
    std::free(memory_);
    memory_ = nullptr;
    size_ = 0;
    return;
  }
  void* block = memory_ == nullptr ? std::calloc(size, 1) : std::realloc(memory_, size);
  if (block == nullptr) throw std::bad_alloc();
  // A failed realloc leaves the old block allocated, so the members change only after the check
  // and still describe it when bad_alloc is thrown.
  memory_ = block;
  size_ = size;
}

void TAutoBuffer::EnsureSize(size_t size) {
  if (size > size_) SetSize(size);
}

void TNamedThread::Execute() {
  try {
    NameThreadForDebugging(thread_name_.empty() ? ClassName() : thread_name_);
  } catch (...) {
    // Naming is a courtesy to debuggers; the thread runs on without it.
  }
}

}  // namespace qx
