// The declared model at application size: building and checking a model of 1,000 user types with
// 50 attributes each, and lookups by identifier and by UID, which must not grow with the model.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
// The standard types as the tests build them; this program is one unit, so the helper comes whole.
#include "model/tests/standard_types.cpp"

namespace qx {
namespace {

constexpr int kAttrsPerType = 50;
constexpr int kSocketsPerAttr = 2;

// Standard types, then user classes in pairs: a base class with kAttrsPerType own attributes and
// a child that inherits every slot and redefines every tenth.
std::unique_ptr<TDeclaration> BuildModel(int user_types) {
  auto decl = std::make_unique<TDeclaration>();
  SetMDecl(decl.get());
  test::BuildStandardTypes(*decl);
  TType* standard = decl->Types->StandardClassType();
  TType* base = nullptr;
  for (int i = 0; i < user_types; ++i) {
    auto* type = new TType;
    type->Name = "Класс " + std::to_string(i);
    type->Kind = tkcClass;
    const bool child = i % 2 == 1;
    type->Ancestors.Add(child ? base : standard);
    decl->Types->Add(type);
    for (int32_t ida = 1; ida <= kAttrsPerType; ++ida) {
      if (child) {
        type->Attrs->AddSlot(amrsInherited, base->Attrs->ByID(ida), base->IDT);
        if (ida % 10 == 0) {
          type->Attrs->Put(ida, base->Attrs->ByID(ida)->CreateRedefinition().release());
          type->Attrs->SetState(ida, amrsRedefined);
        }
        continue;
      }
      auto* attr = new TAttr;
      attr->Name = "Атрибут " + std::to_string(ida);
      attr->AType = decl->Types->StringType();
      type->Attrs->AddSlot(amrsBase, attr);
      for (int s = 0; s < kSocketsPerAttr; ++s) attr->Sockets->AddSlot(srsBase, new TSocket);
    }
    if (!child) base = type;
  }
  return decl;
}

void BM_BuildAndCheckModel(benchmark::State& state) {
  const int user_types = static_cast<int>(state.range(0));
  int32_t types = 0;
  int32_t attrs = 0;
  for (auto _ : state) {
    std::unique_ptr<TDeclaration> decl = BuildModel(user_types);
    int32_t errors = -1;
    decl->CheckConsistency(false, &errors);
    if (errors != 0) state.SkipWithError("the model is not consistent");
    decl->CountLive(types, attrs);
    benchmark::DoNotOptimize(decl->MaxUID());
    state.PauseTiming();
    decl.reset();  // freeing is not what is measured
    state.ResumeTiming();
  }
  state.counters["types"] = types;
  state.counters["attrs"] = attrs;
  state.counters["attr_slots"] = static_cast<double>(user_types) * kAttrsPerType;
}
BENCHMARK(BM_BuildAndCheckModel)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CheckConsistency(benchmark::State& state) {
  std::unique_ptr<TDeclaration> decl = BuildModel(1000);
  for (auto _ : state) {
    int32_t errors = -1;
    decl->CheckConsistency(false, &errors);
    benchmark::DoNotOptimize(errors);
  }
  SetMDecl(nullptr);
}
BENCHMARK(BM_CheckConsistency)->Unit(benchmark::kMillisecond);

void BM_FindRevisionAndMaxUID(benchmark::State& state) {
  std::unique_ptr<TDeclaration> decl = BuildModel(1000);
  for (auto _ : state) {
    uint32_t found = 0;
    benchmark::DoNotOptimize(decl->FindRevision(1, found));
    benchmark::DoNotOptimize(decl->MaxUID());
  }
  SetMDecl(nullptr);
}
BENCHMARK(BM_FindRevisionAndMaxUID)->Unit(benchmark::kMillisecond);

// A model built as the class constructor builds it: each class made under an earlier one (or the
// standard class), then its attributes, each named through UniqueAttrName as the constructor's check
// names it (the designer's names repeat, so most get a number: "Сумма", "Сумма 1", ...). Attributes
// per second should stay about flat while the model grows (n log n in all). With `inherit` each
// class's slots are laid as the constructor lays them: first its parent's attributes as inherited
// slots, then its own; the names to check then grow with the depth of the class, and so do the
// numbered names a base already has.
void BuildWithUniqueAttrNames(benchmark::State& state, bool inherit) {
  const int classes = static_cast<int>(state.range(0));
  constexpr int kAttrs = 20;
  static const char* const kNames[] = {"Сумма", "Дата", "Наименование", "Количество"};
  int64_t slots = 0;
  for (auto _ : state) {
    auto decl = std::make_unique<TDeclaration>();
    SetMDecl(decl.get());
    test::BuildStandardTypes(*decl);
    TType* standard = decl->Types->StandardClassType();
    std::vector<TType*> made;
    std::mt19937 rng(11);
    std::string name;
    slots = 0;
    for (int i = 0; i < classes; ++i) {
      TType* parent = made.empty() || i % 4 == 0 ? standard : made[rng() % made.size()];
      auto* type = new TType;
      type->Name = "Класс " + std::to_string(i);
      type->Kind = tkcClass;
      type->Ancestors.Add(parent);
      decl->Types->Add(type);
      made.push_back(type);
      TAttr* inherited = nullptr;
      while (inherit && parent->NextAttr(inherited)) type->Attrs->AddSlot(amrsInherited, inherited, parent->IDT);
      for (int a = 0; a < kAttrs; ++a) {
        type->UniqueAttrName(kNames[a % 4], nullptr, name);
        auto* attr = new TAttr;
        attr->Name = name;
        attr->AType = decl->Types->StringType();
        type->Attrs->AddSlot(amrsBase, attr);
      }
      slots += type->Attrs->Count();
    }
    benchmark::DoNotOptimize(decl->Types->Count());
    state.PauseTiming();
    SetMDecl(nullptr);
    decl.reset();
    state.ResumeTiming();
  }
  state.counters["attrs"] = static_cast<double>(classes) * kAttrs;
  state.counters["slots"] = static_cast<double>(slots);
  state.SetItemsProcessed(state.iterations() * int64_t{classes} * kAttrs);
}
void BM_BuildWithUniqueAttrNames(benchmark::State& state) { BuildWithUniqueAttrNames(state, false); }
void BM_BuildInheritingWithUniqueAttrNames(benchmark::State& state) { BuildWithUniqueAttrNames(state, true); }
BENCHMARK(BM_BuildWithUniqueAttrNames)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildInheritingWithUniqueAttrNames)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// A lookup of a type by IDT, an attribute by IDA, a socket by IDS and an entity by UID. With
// identifiers spread over the whole model (range 1 = 4096 of them) the time grows with the model
// only as far as the caches miss; with a few identifiers (range 1 = 16) it does not grow at all.
void BM_LookupByIdentifier(benchmark::State& state) {
  std::unique_ptr<TDeclaration> decl = BuildModel(static_cast<int>(state.range(0)));
  const int32_t type_count = decl->Types->Count();
  const uint32_t uid_count = decl->UIDs->Counter;
  const size_t spread = static_cast<size_t>(state.range(1));
  std::mt19937 rng(7);
  std::vector<int32_t> idts(spread);
  std::vector<uint32_t> uids(spread);
  for (size_t i = 0; i < idts.size(); ++i) {
    idts[i] = kStandardTypeCount + 1 + static_cast<int32_t>(rng() % (type_count - kStandardTypeCount));
    uids[i] = 1 + rng() % uid_count;
  }
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % spread;
    TType* t = decl->TypeByID(idts[k]);
    TAttr* a = t->Attrs->ByID(1 + static_cast<int32_t>(k % kAttrsPerType));
    benchmark::DoNotOptimize(a->Sockets->ByIDOrNil(1));
    benchmark::DoNotOptimize(decl->EntityByUID(uids[k]));
  }
  state.counters["types"] = type_count;
  SetMDecl(nullptr);
}
BENCHMARK(BM_LookupByIdentifier)->ArgsProduct({{100, 1000, 10000}, {16, 4096}});

}  // namespace
}  // namespace qx
