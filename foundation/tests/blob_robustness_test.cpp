// Randomly damaged packed blobs, seeded so a failure repeats: every loader either gives a blob
// that all operations can walk, copy and change, or raises EQXException. The sanitizers watch
// for any read or write outside the bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/blob.h"
#include "foundation/cells/errors.h"
#include "foundation/cells/zstream.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/streams.h"

namespace qx {
namespace {

struct R {
  PRoute r;
  explicit R(const std::vector<int32_t>& i) : r(MakeRoute(i.data(), static_cast<int>(i.size()))) {}
  R(std::initializer_list<int32_t> i) : r(MakeRoute(i)) {}
  ~R() { RouteFree(r); }
  operator PRoute() const { return r; }
};

// The packed bytes of the blob, which it takes.
std::string Packed(PObj obj) {
  TObjHolder o(obj);
  TObjHolder c(ObjCopy(o.get()));
  return std::string(reinterpret_cast<const char*>(c.get()), CellSize(c.get()));
}

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  PObj flat = ObjNew(0);
  for (int i = 1; i <= 40; i += (i % 5 == 0) ? 2 : 1) {
    switch (i % 6) {
      case 0: ObjPut(flat, R{i}, IntCell(i)); break;
      case 1: ObjPut(flat, R{i}, StrCell("поле " + std::to_string(i))); break;
      case 2: ObjPut(flat, R{i}, FloatCell(0xFF, i / 3.0L)); break;
      case 3: { PRoute r = MakeRoute({i, 1, 2}); ObjPut(flat, R{i}, RouteCell(r)); RouteFree(r); break; }
      case 4: ObjPut(flat, R{i}, BoolCell(i % 4 == 0)); break;
      default: ObjPut(flat, R{i}, GUIDCell(NewGUID())); break;
    }
  }
  seeds.push_back(Packed(flat));

  PObj deep = ObjCreate(100, 20);
  std::vector<int32_t> path;
  for (int d = 0; d < 25; ++d) {
    path.push_back(d % 3 + 1);
    ObjPut(deep, R(path), nullptr);
    std::vector<int32_t> leaf = path;
    leaf.push_back(4);
    ObjPut(deep, R(leaf), IntCell(d));
  }
  seeds.push_back(Packed(deep));

  PObj nested = ObjNew(4);
  TObjHolder inner(ObjNew(0));
  ObjPut(inner.get(), R{1, 1}, StrCell("внутри"));
  ObjPut(nested, R{1}, ObjCopy(inner.get()));
  ObjPut(nested, R{2, 3}, IntCell(5));
  ObjPut(nested, R{3}, CellCreate(ctNone, nullptr, 0));
  seeds.push_back(Packed(nested));
  return seeds;
}

uint32_t HeaderLike(std::mt19937& rng) {
  static const uint8_t kTypes[] = {0, 5, 6, 7, 8, 9, 10, 18, 100, 254};
  return (rng() % 64) | (uint32_t{kTypes[rng() % sizeof kTypes]} << 24);
}

std::string Damage(std::string bytes, std::mt19937& rng) {
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    size_t n = bytes.size();
    switch (rng() % 8) {
      case 0:
        if (n) bytes[rng() % n] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        if (n) bytes[rng() % n] = static_cast<char>(rng());
        break;
      case 2:
      case 3: {  // a plausible word: an offset near the block, zero, or a cell header
        if (n < 4) break;
        size_t at = (rng() % (n / 4)) * 4;
        uint32_t v;
        switch (rng() % 4) {
          case 0: v = static_cast<uint32_t>(rng() % (n + 16)); break;
          case 1: v = 0; break;
          case 2: v = HeaderLike(rng); break;
          default: v = static_cast<uint32_t>(rng()); break;
        }
        PutLE32(&bytes[at], v);
        break;
      }
      case 4:
        bytes.resize(rng() % (n + 1));
        break;
      case 5:
        for (int k = static_cast<int>(rng() % 9); k > 0; --k) bytes += static_cast<char>(rng());
        break;
      default:
        break;
    }
  }
  // Often keep the header size in step with the length, so the damage reaches the tree.
  if (bytes.size() >= 4 && rng() % 3 != 0)
    PutLE32(&bytes[0], static_cast<uint32_t>(bytes.size()) | (GetLE32(bytes.data()) & 0xFF000000u));
  return bytes;
}

// Everything a caller may do with a blob that was accepted.
void Exercise(PObj& o) {
  int32_t size = ObjSize(o);
  TObjHolder copy(ObjCopy(o));
  EXPECT_EQ(CellSize(copy.get()), size);
  ObjValidate(copy.get());  // a copy of an accepted blob is always sound

  std::vector<std::vector<int32_t>> pending{{}};
  int visits = 0;
  while (!pending.empty() && visits < 5000) {
    std::vector<int32_t> path = pending.back();
    pending.pop_back();
    ++visits;
    R r(path);
    PCell c = ObjGet(o, r);
    std::string text = CellDescribe(c);
    (void)text;
    try {
      CellCompare(c, c);  // a damaged FLOAT may be NaN, unequal to itself
      CellToStr(CellType(c) == ctStr ? c : nullptr);
    } catch (const EQXException&) {
    }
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

class BlobRobustness : public ::testing::Test {
protected:
  void SetUp() override { dir_ = MakePrivateTempDir("qxrobust"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(BlobRobustness, DamagedBlobsLoadSoundlyOrRaise) {
  std::mt19937 rng(20240611);
  const std::vector<std::string> seeds = Seeds();
  for (const auto& s : seeds) {
    TCellHolder raw(static_cast<PCell>(std::malloc(s.size())));
    std::memcpy(raw.get(), s.data(), s.size());
    ObjValidate(raw.get());
  }
  int loaded = 0, refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes = Damage(seeds[round % seeds.size()], rng);
    TCellHolder raw;  // bytes not yet validated: freed as a plain cell
    TObjHolder o;
    try {
      if (round % 10 == 0) {
        std::string name = dir_ + "damaged.qxo";
        {
          TFileStream f(name, fmCreate);
          f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        }
        o.reset(ObjLoadFromFile(name));
        if (o.get() == nullptr) continue;
      } else {
        TMemoryStream ms;
        ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        ms.SetPosition(0);
        raw.reset(CellLoadFromStream(ms));
        ObjValidate(raw.get());
        o.reset(raw.release());
      }
      Exercise(o.ref());
      ++loaded;
    } catch (const EQXException&) {
      ++refused;
    } catch (const EReadError&) {
      ++refused;  // fewer than 4 bytes: the stream's own error
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

// Odd rounds damage the compressed stream (zlib's checks refuse it), even rounds pack damaged blob
// bytes whole (the stream is sound; the blob's own checks decide). Every way out is counted.
TEST_F(BlobRobustness, DamagedPackedCellsUnpackSoundlyOrRaise) {
  std::mt19937 rng(77);
  const std::vector<std::string> seeds = Seeds();
  int tried = 0, loaded = 0, refused_blob = 0, refused_stream = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string plain_bytes = seeds[round % seeds.size()];
    if (round % 2 == 0) plain_bytes = Damage(plain_bytes, rng);
    if (plain_bytes.size() < 4) continue;
    ++tried;
    // A cell of whatever size the damaged header announces: CellUnpack must see the mismatch.
    TCellHolder plain(CellCreate(ctNone, plain_bytes.data() + 4, static_cast<int32_t>(plain_bytes.size() - 4)));
    std::memcpy(plain.get(), plain_bytes.data(), 4);
    std::string bytes;
    {
      TZBuffer z = ZCompressBuf(plain.get(), static_cast<int32_t>(plain_bytes.size()), zcDefault);
      bytes.assign(reinterpret_cast<const char*>(z.data()), static_cast<size_t>(z.size()));
    }
    if (round % 2 == 1) {
      int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] ^= static_cast<char>(1 + rng() % 255);
    }
    TCellHolder packed(CellCreate(ctPacked, bytes.data(), static_cast<int32_t>(bytes.size())));
    TCellHolder raw;
    TObjHolder o;
    try {
      raw.reset(CellUnpack(packed.get()));
      ObjValidate(raw.get());
      o.reset(raw.release());
      Exercise(o.ref());
      ++loaded;
    } catch (const EQXException&) {
      ++refused_blob;
    } catch (const EZDecompressionError&) {
      ++refused_stream;
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused_blob, 0);
  EXPECT_GT(refused_stream, 0);
  EXPECT_EQ(loaded + refused_blob + refused_stream, tried);
  EXPECT_GT(tried, 1400);
}

}  // namespace
}  // namespace qx
