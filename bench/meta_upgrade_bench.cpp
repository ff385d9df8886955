// The upgrade of an old model and the socket compaction at application size: a model of 1,000
// classes below "Класс", each with two string attributes of its own, one of them carrying ten
// sockets, saved at constructor level 0 with the system entities under their old names. The
// upgrade runs every step over it; each round gets a fresh model (untimed). Its peer is the save of
// the same model into an image, which every upgrade ends with anyway. The compaction runs on the
// same model with one socket in ten deleted (the fifth of each attribute); its peer is the
// declaration's index check, which it ends with. Rounds alternate; ratio = peer / ours.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/alternate.h"
#include "bench/alteration_session.h"
#include "metaedit/alteration/struct_alteration.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_keeper.h"
#include "model/tests/standard_types.h"

namespace qx {
namespace {

constexpr int32_t kTypes = 1000;
constexpr int32_t kSocketsPerType = 10;
constexpr int32_t kDeletedSlot = 5;

using bench::StringAttr;

// The model of a round, made anew each time inside the open session of the benchmark.
class TOldModel {
public:
  explicit TOldModel(TMetaStructAlteration& alt) : alt_(alt) {}
  TDeclaration* Decl() const { return decl_.get(); }

  // A fresh level-0 model as the global declaration; with Deleted one socket in ten deleted.
  void BuildModel(bool deleted) {
    SetMDecl(nullptr);
    decl_ = std::make_unique<TDeclaration>();
    SetMDecl(decl_.get());
    test::BuildStandardTypes(*decl_);
    TMetaStructAlteration& alt = alt_;
    TType* class_root = decl_->Types->ClassRoot();
    for (const char* name : {"Тип", "Удален", "Объект"}) alt.CreateAttr(class_root->IDT, *StringAttr(name), 0);
    const auto add_class = [&](const std::string& name, TType* parent) {
      TTypeProps props;
      props.Init(name, tkcClass, 0, parent->IDT, parent);
      TType* type = alt.CreateType(props)->ResolveType();
      for (int32_t ida = 1; ida <= parent->AttrCount(); ++ida) alt.PropagateAttr(ida, parent, type, nullptr);
      return type;
    };
    TType* super = decl_->Types->SuperclassType();
    for (int32_t ida = 1; ida <= class_root->AttrCount(); ++ida) alt.PropagateAttr(ida, class_root, super, nullptr);
    for (const char* name : {"_____dobjtrash", "текущий пользователь"}) alt.CreateAttr(super->IDT, *StringAttr(name), 0);
    TType* users = add_class("_____user", class_root);
    for (const char* name : {"_____name", "_____password", "_____localvars"})
      alt.CreateAttr(users->IDT, *StringAttr(name), 0);
    add_class("Локальные переменные", class_root);
    TType* internal = add_class("_____InternalData", class_root);
    for (const char* name : {"ID", "Keys"}) alt.CreateAttr(internal->IDT, *StringAttr(name), 0);
    TSocketProps socket;
    socket.Init(skParam, 0, false, false, false, false, svOut, 4, 0, nullptr, 0);
    for (int32_t i = 0; i < kTypes; ++i) {
      TType* type = add_class("Класс " + std::to_string(i), class_root);
      const int32_t ida = alt.CreateAttr(type->IDT, *StringAttr("значение"), 0)->AttrKey();
      alt.CreateAttr(type->IDT, *StringAttr("имя"), 0);
      for (int32_t s = 0; s < kSocketsPerType; ++s) alt.CreateSocket(type->IDT, ida, 0, socket);
      if (deleted) alt.DeleteSocket(type, ida, true, kDeletedSlot);
    }
    decl_->ConstructorLevel = 0;
  }

private:
  TMetaStructAlteration& alt_;
  std::unique_ptr<TDeclaration> decl_;
};

void BM_UpgradeOfALevelZeroModel(benchmark::State& state) {
  bench::TBenchSession session;
  TOldModel model(session.Alt());
  MetaConstructorInitialize();
  bench::AlternateWithSetup(
      state, static_cast<int>(state.range(0)), [&] { model.BuildModel(false); },
      [&] {
        RequireMetaConstructor().UpgradeMetadata();
        if (MDecl()->ConstructorLevel != kCurrentConstructorLevel) state.SkipWithError("not upgraded");
        return 1;
      },
      [&] { model.BuildModel(false); },
      [&] {
        std::unique_ptr<TContainerIndexKeeper> keeper = NewContainerKeeper();
        DeclarationKeeper().Save(*keeper);
        bench::Keep(keeper->Maker().Obj());
        return 1;
      });
  MetaConstructorFinalize();
  session.End(model.Decl());
}
BENCHMARK(BM_UpgradeOfALevelZeroModel)->Arg(6)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SocketCompactionWithATenthDeleted(benchmark::State& state) {
  bench::TBenchSession session;
  TOldModel model(session.Alt());
  MetaConstructorInitialize();
  bench::AlternateWithSetup(
      state, static_cast<int>(state.range(0)), [&] { model.BuildModel(true); },
      [&] {
        RequireMetaConstructor().OptimizeSockets();
        const TType* last = MDecl()->Types->ByID(MDecl()->Types->Count());
        if (last->Attrs->ByID(4)->SocketCount() != kSocketsPerType - 1) state.SkipWithError("not compacted");
        return 1;
      },
      [&] { model.BuildModel(true); },
      [&] {
        int32_t errors = -1;
        MDecl()->CheckConsistency(false, &errors);
        bench::Keep(errors);
        return 1;
      });
  MetaConstructorFinalize();
  session.End(model.Decl());
}
BENCHMARK(BM_SocketCompactionWithATenthDeleted)->Arg(6)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx
