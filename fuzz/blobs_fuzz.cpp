// Object blobs from outside bytes: a blob that validation accepts must survive everything a caller
// may do with it (walk, copy, change, pack); one it refuses raises.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/cells/route.h"
#include "fuzz/fuzz_support.h"
#include "platform/streams.h"

using namespace qx;

namespace {

struct R {
  PRoute r;
  explicit R(const std::vector<int32_t>& i) : r(MakeRoute(i.data(), static_cast<int>(i.size()))) {}
  R(std::initializer_list<int32_t> i) : r(MakeRoute(i)) {}
  ~R() { RouteFree(r); }
  operator PRoute() const { return r; }
};

void Exercise(PObj& o) {
  TObjHolder copy(ObjCopy(o));
  if (CellSize(copy.get()) != ObjSize(o)) std::abort();
  ObjValidate(copy.get());  // a copy of an accepted blob is always sound

  std::vector<std::vector<int32_t>> pending{{}};
  int visits = 0;
  while (!pending.empty() && visits < 2000) {
    std::vector<int32_t> path = pending.back();
    pending.pop_back();
    ++visits;
    R r(path);
    PCell c = ObjGet(o, r);
    (void)CellDescribe(c);
    fuzz::Guarded([&] { (void)CellCompare(c, c); });
    fuzz::Guarded([&] { (void)CellToStr(c); });
    int32_t count = ObjCount(o, r);
    for (int32_t i = count; i >= 1 && count <= 64; --i) {
      std::vector<int32_t> child = path;
      child.push_back(i);
      pending.push_back(child);
    }
  }
  TCellHolder cell(IntCell(12));  // the caller's while ObjPut raises
  ObjPut(o, R{1, 2}, cell.get());
  cell.release();
  if (ObjCount(o, R{}) > 0) ObjInsert(o, R{}, 1);
  ObjRemove(o, R{2});
  ObjSetCount(o, R{}, 3);
  ObjPack(o);
  ObjValidate(o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Guarded([&] {
    TMemoryStream in;
    in.WriteBuffer(data, static_cast<int64_t>(size));
    in.SetPosition(0);
    TCellHolder raw(CellLoadFromStream(in));  // not yet validated: freed as a plain cell
    ObjValidate(raw.get());
    TObjHolder o(raw.release());
    Exercise(o.ref());
  });
  return 0;
}
