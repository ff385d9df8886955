// A re-entrance guard, a growable memory block and a thread that names itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/object.h"
#include "platform/thread.h"

namespace qx {

// A re-entrance guard for one thread: locked while the counter is above 0.
class TLocker : public TObject {
public:
  void Lock() { ++count_; }
  void Unlock() { --count_; }
  bool IsLocked() const { return count_ > 0; }

private:
  int32_t count_ = 0;
};

// A growable memory block.
class TAutoBuffer : public TObject {
public:
  TAutoBuffer() = default;
  ~TAutoBuffer() override;
  TAutoBuffer(const TAutoBuffer&) = delete;
  TAutoBuffer& operator=(const TAutoBuffer&) = delete;

  // 0 frees the block; a first block is zero-filled, a later size keeps the old bytes only.
  void SetSize(size_t size);
  // Only ever grows.
  void EnsureSize(size_t size);
  void* Memory() const { return memory_; }
  size_t Size() const { return size_; }

private:
  void* memory_ = nullptr;
  size_t size_ = 0;
};

// A thread that names itself (or takes its class name) for debuggers and system tools; derived
// threads call TNamedThread::Execute first.
class TNamedThread : public TThread {
public:
  explicit TNamedThread(std::string name = {}) : thread_name_(std::move(name)) {}
  const std::string& ThreadName() const { return thread_name_; }

protected:
  void Execute() override;

private:
  std::string thread_name_;
};

}  // namespace qx
