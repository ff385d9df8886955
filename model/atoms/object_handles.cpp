#include "model/atoms/object_handles.h"

#include <limits>
#include <mutex>
#include <unordered_map>

#include "foundation/cells/errors.h"

namespace qx {

namespace {

struct THandleTable {
  std::mutex mutex;
  std::unordered_map<int32_t, const TObject*> objects;
  std::unordered_map<const TObject*, int32_t> handles;
  int32_t last = 0;
};

// Never destroyed: objects with a handle may outlive the static objects of the program.
THandleTable& Handles() {
  static THandleTable* table = new THandleTable;
  return *table;
}

}  // namespace

int32_t TObjectHandles::Register(const TObject* object) {
  if (object == nullptr) RaiseError("Объект не зарегистрирован в таблице ссылок");
  THandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.objects.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max() - 1))
    RaiseError("Таблица ссылок на объекты переполнена");
  // Counting up keeps a handle that was let go from naming a newer object until the counter has
  // gone round; after that the handles in use are skipped.
  do {
    t.last = t.last == std::numeric_limits<int32_t>::max() ? 1 : t.last + 1;
  } while (t.objects.contains(t.last));
  t.objects.emplace(t.last, object);
  t.handles[object] = t.last;
  return t.last;
}

void TObjectHandles::Unregister(int32_t handle) {
  THandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto it = t.objects.find(handle);
  if (it == t.objects.end()) return;
  const auto back = t.handles.find(it->second);
  if (back != t.handles.end() && back->second == handle) t.handles.erase(back);
  t.objects.erase(it);
}

TObject* TObjectHandles::Resolve(int32_t handle) {
  if (handle == 0) return nullptr;
  THandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : const_cast<TObject*>(it->second);
}

bool TObjectHandles::IsRegistered(int32_t handle) { return Resolve(handle) != nullptr; }

int32_t TObjectHandles::HandleOf(const TObject* object) {
  if (object == nullptr) return 0;
  THandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto it = t.handles.find(object);
  return it == t.handles.end() ? 0 : it->second;
}

}  // namespace qx
