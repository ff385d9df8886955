// XML files as the keepers read them: the document loaded through the file keeper (its encoding
// found from the content), walked and changed through the keeper interface, saved and loaded again.
// What the keeper saves always loads again with the same elements at the top.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "metaedit/persist/keepers.h"
#include "platform/streams.h"

using namespace qx;

namespace {

std::string Saved(TCustomStreamKeeper& keeper) {
  TMemoryStream out;
  keeper.SaveToStream(out);
  return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

void Load(TCustomStreamKeeper& keeper, const std::string& bytes) {
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  in.SetPosition(0);
  keeper.LoadFromStream(in);
}

// Every operation of the interface on up to 500 nodes, breadth first.
void Walk(TKeeper& root) {
  std::vector<std::unique_ptr<TKeeper>> pending;
  pending.push_back(root.AddChild("fuzz"));
  pending.push_back(root.FindChild("fuzz"));
  std::unique_ptr<TKeeper> first = root.GetChild(1);
  if (first != nullptr) pending.push_back(std::move(first));
  for (size_t i = 0; i < pending.size() && i < 500; ++i) {
    TKeeper& node = *pending[i];
    std::string name;
    node.GetName(name);
    (void)node.AttrCount();
    (void)node.GetValue().AsString();
    (void)node.GetAttr(name).IsEmpty();
    (void)node.HasAttr("a");
    (void)node.GetChildValue(name).AsString();
    const int32_t count = node.ChildCount();
    if (node.HasChild(name) && node.FindChild(name) == nullptr) std::abort();
    for (int32_t k = 1; k <= count + 1 && pending.size() < 500; ++k) {
      std::unique_ptr<TKeeper> child = node.GetChild(k);
      if ((child == nullptr) != (k > count)) std::abort();
      if (child != nullptr) pending.push_back(std::move(child));
    }
    if (i % 7 == 0) {
      node.SetAttr("a", TKeeperVariant(static_cast<int32_t>(i)));
      node.SetChildValue("v", TKeeperVariant(name));
    }
    if (i % 11 == 0) node.SetValue(TKeeperVariant());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TXMLFileKeeper keeper;
  bool loaded = false;
  fuzz::Guarded([&] {
    Load(keeper, bytes);
    loaded = true;
  });
  if (!loaded) return 0;
  fuzz::Guarded([&] { Walk(*keeper.Root()); });
  const std::string saved = Saved(keeper);
  TXMLFileKeeper again;
  try {
    Load(again, saved);
  } catch (...) {
    std::abort();
  }
  std::unique_ptr<TKeeper> root = keeper.Root();
  std::unique_ptr<TKeeper> root_again = again.Root();
  std::string name, name_again;
  root->GetName(name);
  root_again->GetName(name_again);
  if (name != name_again || root->ChildCount() != root_again->ChildCount()) std::abort();
  return 0;
}
