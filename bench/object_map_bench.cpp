// Loading an object map of 500 bound elements (half attribute views showing a good's name, half
// logic pictures showing its flag, each bound to its own good of a personal store) in a local
// session in run mode, on Qt's offscreen platform, against unpacking the same packet cell alone, in
// the same run (alternating rounds):
//   ours  TDMap::ShowValue: the packet checked and read, every element's view made from its kind of
//         the template form and laid out, the bound objects' 500 values read in one request of the
//         direct selection and shown;
//   peer  the same bytes through CheckedMapPacket and ReadMapPacket (the cell checked, unpacked
//         and walked element by element), nothing made or read.
// ours_ns and peer_ns are per element; ratio = peer / ours is the unpacking's share of a load.
// Outside the timing each round's map is checked: 500 elements, the first and the last attribute
// views show their goods' names and the logic views their flags' pictures; the peer walked 500
// elements of the kinds written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/local_session_support.h"
#include "forms/design/action_buttons.h"
#include "forms/design/design_forms.h"
#include "forms/design/form_list.h"
#include "forms/design/std_actions.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "forms/tests/form_kinds.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/ui/forms.h"
#include "reports/map/map_kinds.h"
#include "reports/map/object_map.h"
#include "reports/tests/map_template.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/model_tables.h"
#include "views/map/direct_selection.h"
#include "views/map/list_data_reader.h"
#include "views/tests/external_value_probe.h"

namespace qx {
namespace {

constexpr int32_t kElements = 500;
constexpr int kRounds = 10;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "object_map_bench: %s\n", what.c_str());
  std::abort();
}

std::string GoodName(int32_t i) { return "Товар " + std::to_string(i); }
bool GoodFlag(int32_t i) { return i % 3 != 0; }

class TMapBench {
public:
  explicit TMapBench(TClientSession* session) : session_(session) {}

  template <class T>
  T* Place(TCustomScenarioEntity* form, bool show = true) {
    auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), form));
    entity->SetParent(form);
    entity->SetSession(session_);
    entity->SetDataSource(form->DataSource());
    entity->Activate();
    if (show) entity->ShowVisual();
    return entity;
  }
  template <class T>
  T* Load(const TOMFormAddr& addr) {
    TFormLoadParams params;
    params.SetObjectAddr(addr.Clone());
    session_->LoadForm(params);
    auto* form = dynamic_cast<T*>(params.Entity);
    if (form == nullptr) Fail("a form did not load");
    return form;
  }
  static std::unique_ptr<TOMFormAddr> NewForm(int32_t idt, const char* name, uint8_t purpose) {
    std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
    modifier->IDT = idt;
    modifier->Decl.Name = name;
    modifier->Decl.FormType = ftClass;
    modifier->Decl.FormKind = purpose;
    modifier->Apply();
    return modifier->Address()->Clone();
  }

  // The goods, the template form with the four kinds (map_template.h, stored in design mode),
  // and the map on the goods' list form in run mode holding the packet of 500 bound elements.
  void Prepare() {
    test::TModelTables tables;
    tables.Classes = {{"Товар"}};
    tables.Attrs = {{"Товар", "Имя", "строка"}, {"Товар", "Есть", "Логика"}};
    std::vector<test::TObjectRow> goods;
    for (int32_t i = 0; i < kElements; ++i)
      goods.push_back({"g" + std::to_string(i), "Товар", {{"Имя", GoodName(i)}, {"Есть", GoodFlag(i) ? "true" : "false"}}});
    model_.Build(tables, goods);
    const int32_t idt = model_.Type("Товар")->IDT;
    list_form_ = NewForm(idt, "Список", fkList);
    template_form_ = NewForm(OMGlobal()->SuperclassType()->Decl->IDT, "Шаблон карты", fkObject);

    session_->SetDesignMode(true);
    auto* form = Load<TDesignForm>(*template_form_);
    test::PutMapKinds(form, model_);
    TCustomScenarioEntity::FreeEntity(form);
    Application->ProcessMessages();
    session_->SetDesignMode(false);

    list_ = Load<TDesignForm>(*list_form_);
    dynamic_cast<TClDataSource*>(list_->DataSource())->SetPageSize(20);
    list_->StartData();
    map_ = Place<TDMap>(list_, false);
    auto part = std::make_unique<test::TExternalProbe>(nullptr);
    part->ValueClass = TAtomExternal::Class();
    map_->SetDataPart(std::move(part));
    map_->Props().SetTemplateForm(template_form_->Clone());
    map_->ShowVisual();
    map_->Control()->SetBounds(0, 0, 800, 600);
    map_->SetMapSize(20 * 60, 50 * 60);
    std::vector<TCustomDMapAttr*> kinds = map_->Props().Kinds();
    // The template's name kind and flag kind (map_template.h).
    if (kinds.size() != 4) Fail("the template's kinds did not load");
    auto* logic = dynamic_cast<TLogicPicDMapAttr*>(kinds[3]);
    if (logic == nullptr) Fail("the template's fourth kind is no flag");
    attr_guid_ = kinds[2]->GuidText();
    logic_guid_ = kinds[3]->GuidText();
    // The map's own kinds: they live as long as the map.
    true_picture_ = logic->Picture().Cell();
    false_picture_ = logic->Picture2().Cell();
    for (int32_t i = 0; i < kElements; ++i) {
      TDMapViewCustom* view = map_->CreateView(dynamic_cast<TCustomPanelDMapAttr*>(kinds[static_cast<size_t>(2 + i % 2)]));
      view->SetPageBounds({(i % 20) * 60, (i / 20) * 50, (i % 20) * 60 + 50, (i / 20) * 50 + 40});
      auto object = TOMDObjAddr::CreateWithDataAddr(model_.Address("g" + std::to_string(i)));
      object->TypeID = idt;
      view->Binding(1)->SetObject(std::move(object));
    }
    map_->SaveState();
    TAtomExternal* stored = Probe()->Atom();
    bytes_.assign(stored->Data(), stored->Data() + stored->Size());
  }

  int64_t Load() {
    map_->ShowValue();
    return kElements;
  }
  int64_t Unpack() {
    walked_.clear();
    TCellHolder packet = CheckedMapPacket(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    ReadMapPacket(packet.get(), {[&](int32_t, int32_t) {}, [](const PCell) {},
                                 [&](const std::string& guid, TObjMaker&) { walked_.push_back(guid); }});
    return kElements;
  }

  void CheckLoaded() {
    if (map_->Control()->GetItemCount() != kElements) Fail("elements loaded: " + std::to_string(map_->Control()->GetItemCount()));
    for (int32_t i : {0, 1, kElements - 2, kElements - 1}) {
      auto* view = dynamic_cast<TDMapViewCustom*>((*map_->Control()->Items())[i]);
      if (view == nullptr) Fail("no view " + std::to_string(i));
      if (i % 2 == 0) {
        if (view->Text()->Text() != GoodName(i)) Fail("element " + std::to_string(i) + " shows " + view->Text()->Text());
      } else {
        if (view->Image()->Image() == nullptr) Fail("element " + std::to_string(i) + " shows no picture");
        TCellHolder shown(view->Image()->Image()->SaveToCell());
        if (!CellEqual(shown.get(), GoodFlag(i) ? true_picture_ : false_picture_)) Fail("element " + std::to_string(i) + " shows the other picture");
      }
    }
  }
  void CheckWalked() const {
    if (walked_.size() != static_cast<size_t>(kElements)) Fail("elements walked: " + std::to_string(walked_.size()));
    for (size_t i = 0; i < walked_.size(); ++i)
      if (walked_[i] != (i % 2 == 0 ? attr_guid_ : logic_guid_)) Fail("element " + std::to_string(i) + " of another kind");
  }
  void ClearPage() {
    // Both sides start from an empty page: ours makes every element anew.
    if (map_ == nullptr) return;
    map_->Control()->SetHoverItem(nullptr);
    map_->Control()->ClearSelection();
    while (map_->Control()->GetItemCount() > 0) delete (*map_->Control()->Items())[map_->Control()->GetItemCount() - 1];
  }
  size_t PacketSize() const { return bytes_.size(); }

  void Free() {
    if (list_ != nullptr) TCustomScenarioEntity::FreeEntity(list_);
    list_ = nullptr;
    map_ = nullptr;
    Application->ProcessMessages();
  }

private:
  test::TExternalProbe* Probe() const { return dynamic_cast<test::TExternalProbe*>(map_->DataPart()); }

  TClientSession* session_;
  test::TModelFixture model_;
  std::unique_ptr<TOMFormAddr> list_form_;
  std::unique_ptr<TOMFormAddr> template_form_;
  TDesignForm* list_ = nullptr;
  TDMap* map_ = nullptr;
  std::vector<uint8_t> bytes_;
  std::string attr_guid_;
  std::string logic_guid_;
  PCell true_picture_ = nullptr;
  PCell false_picture_ = nullptr;
  std::vector<std::string> walked_;
};

void BM_LoadMapAgainstUnpackingItsPacket(benchmark::State& state) {
  bench::TLocalSessionUnits session_units(/*personal_store=*/true);
  if (!session_units.Ready()) {
    state.SkipWithError("no registry file");
    return;
  }
  EntityClasses()->RegisterClasses({test::TCoreTestForm::StaticClass(), test::TCoreTestField::StaticClass()});
  RegisterPluginClass<test::TConstructDesktopStandIn>();
  DesignFormsInitialize();
  ActionButtonsInitialize();
  StdActionsInitialize();
  DataPartClassesInitialize();
  EditableFieldClassesInitialize();
  DataFieldsInitialize();
  AttrPartInitialize();
  FormListInitialize();
  ListDataReaderInitialize();
  DirectSelectionInitialize();
  DPMapExtInitialize();
  DPMapInitialize();
  RegisterDataPartClass<test::TExternalProbe>();
  {
    auto app = bench::StartDesignerApplication();
    auto* session = static_cast<TClientSession*>(app->GetSession());
    if (session == nullptr) Fail("no session");
    {
      TMapBench run(session);
      run.Prepare();
      // Each side's result is checked in the next setup, outside the timing.
      bool load_to_check = false, walk_to_check = false;
      auto check = [&] {
        if (load_to_check) run.CheckLoaded();
        if (walk_to_check) run.CheckWalked();
        load_to_check = walk_to_check = false;
        run.ClearPage();
      };
      bench::AlternateWithSetup(
          state, kRounds, check,
          [&] {
            load_to_check = true;
            return run.Load();
          },
          check,
          [&] {
            walk_to_check = true;
            return run.Unpack();
          });
      check();
      state.counters["elements"] = kElements;
      state.counters["packet_bytes"] = static_cast<double>(run.PacketSize());
      run.Free();
    }
    app->EndSession();
    Application->ProcessMessages();
  }
  ListDataReaderFinalize();
  FormListFinalize();
  EditableFieldClassesFinalize();
  DataPartClassesFinalize();
}

BENCHMARK(BM_LoadMapAgainstUnpackingItsPacket)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
