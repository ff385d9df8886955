// A report run over 100,000 rows of a personal store in a local designer session (run mode), on
// Qt's offscreen platform: a table whose data line holds three text fields (the attribute value
// source over three text attributes) and whose footer holds a page sum of a number attribute,
// cleared on every page. The peer is the same table with static labels in their places, in the
// same program: the same rows read by the same report pass, the same pages laid out and written.
// Each side: TReportForm::Run of its form loaded for the run (the load untimed), the file written
// and handed to a viewer that does nothing. Alternating rounds, real time, per row; the ratio
// (peer time / ours) is the static table's share of the run, so 1 - ratio is the fields' share.
// The files are checked outside the timing: the same number of pages on both sides, ours with the
// last row's three texts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/alternate.h"
#include "bench/local_session_support.h"
#include "forms/design/action_buttons.h"
#include "forms/design/design_forms.h"
#include "forms/fields/attr_source.h"
#include "forms/fields/data_fields.h"
#include "forms/tests/form_kinds.h"
#include "model/om/om_forms.h"
#include "model/om/om_global.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ui/forms.h"
#include "reports/controls/report_adapter.h"
#include "reports/controls/report_form.h"
#include "reports/controls/report_label.h"
#include "reports/controls/report_page.h"
#include "reports/design/report_button.h"
#include "reports/design/reports_plugin.h"
#include "reports/graphic/print_values.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_fields.h"
#include "reports/graphic/report_form_entity.h"
#include "reports/graphic/report_generation.h"
#include "reports/text/quick_print.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/core/class_registries.h"
#include "runtime/tests/model_tables.h"

namespace qx {
namespace {

constexpr int32_t kRows = 100000;
constexpr int kRounds = 5;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "report_fields_bench: %s\n", what.c_str());
  std::abort();
}

std::string Text(const char* column, int32_t row) { return std::string(column) + " " + std::to_string(row); }

template <class T>
T* Put(TCustomScenarioEntity* parent, TClientSession* session, const std::function<void(T*)>& prepare = nullptr) {
  auto* entity = static_cast<T*>(TCustomScenarioEntity::CreateEntity(T::StaticClass(), parent));
  entity->SetParent(parent);
  entity->SetSession(session);
  if (prepare) prepare(entity);
  entity->Activate();
  entity->ShowVisual();
  return entity;
}

// The report form of the list: an A4 page (1 cm margins), a main panel, the table with its data
// line and footer; with_fields: three text fields and the page sum, else static labels there.
void DesignReport(TReportForm* form, TClientSession* session, const test::TModelFixture& model, bool with_fields) {
  TCustomDataSource* source = form->DataSource();
  TReportPage* page = form->AddReportPage();
  page->PageControl()->SetPageSize(2100, 2980);
  page->PageControl()->SetPrintSpace({100, 100, 2000, 2880});
  auto* main = Put<TReportPanel>(page, session, [](TReportPanel* p) { p->SetPanelType(rptMain); });
  main->Item()->SetBoundsRect({0, 0, 1900, 100});
  auto* table = Put<TReportTable>(main, session, [&](TReportTable* t) { t->SetDataSource(source); });
  TReportPanel* line = table->AddPanel(rptLine);
  TReportPanel* footer = table->AddPanel(rptFooter);
  table->Item()->SetBoundsRect({0, 0, 1900, 100});
  const int32_t idt = model.Type("Строка")->IDT;
  auto attr = [&](const char* name) { return TOMAttrAddr::CreateFor(idt, model.IDA("Строка", name), 0); };
  auto place = [&](TReportPanel* panel, const TRect& bounds, std::unique_ptr<TCustomDataPart> part, const char* text) {
    if (with_fields) {
      auto* field = Put<TReportField>(panel, session, [&](TReportField* f) {
        f->SetDataSource(source);
        f->SetDataPart(std::move(part));
      });
      field->Label()->SetBoundsRect(bounds);
    } else {
      auto* decor = Put<TReportDecor>(panel, session, [](TReportDecor* d) { d->SetDecorType(dtText); });
      TQXTextContainer* container = decor->Label()->Text();
      container->SetText(text);
      container->SetModifyFlags(static_cast<uint8_t>(container->ModifyFlags() | kTextModifyText));
      decor->Label()->SetFrameWidth(1);
      decor->Item()->SetBoundsRect(bounds);
    }
  };
  place(line, {0, 0, 600, 40}, TDPAttr::CreateFor(attr("А")), "А");
  place(line, {600, 0, 1200, 40}, TDPAttr::CreateFor(attr("Б")), "Б");
  place(line, {1200, 0, 1800, 40}, TDPAttr::CreateFor(attr("В")), "В");
  auto sum = std::make_unique<TDPPrintAttrSumm>(nullptr);
  sum->SetAttrAddr(attr("Сумма"));
  sum->SetClearOnPageChange(true);
  place(footer, {1200, 0, 1800, 50}, std::move(sum), "Итого");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
int32_t Count(const std::string& text, const std::string& what) {
  int32_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void BM_ReportFieldsAgainstStaticLabels(benchmark::State& state) {
  bench::TLocalSessionUnits session_units(/*personal_store=*/true);
  if (!session_units.Ready()) {
    state.SkipWithError("no registry file");
    return;
  }
  EntityClasses()->RegisterClasses({test::TCoreTestForm::StaticClass(), test::TCoreTestField::StaticClass()});
  RegisterPluginClass<test::TConstructDesktopStandIn>();
  DesignFormsInitialize();
  ActionButtonsInitialize();
  DataPartClassesInitialize();
  EditableFieldClassesInitialize();
  AttrPartInitialize();
  QuickPrintInitialize();
  ReportControlsInitialize();
  ReportEntitiesInitialize();
  ReportGenerationInitialize();
  ReportButtonInitialize();
  ReportsPluginInitialize();
  ReportFieldsInitialize();
  PrintValuesInitialize();
  {
    auto app = bench::StartDesignerApplication();
    auto* session = static_cast<TClientSession*>(app->GetSession());
    if (session == nullptr) Fail("no session");

    test::TModelFixture model;
    test::TModelTables tables;
    tables.Classes = {{"Строка"}};
    tables.Attrs = {{"Строка", "А", "строка"}, {"Строка", "Б", "строка"}, {"Строка", "В", "строка"}, {"Строка", "Сумма", "Число"}};
    std::vector<test::TObjectRow> objects;
    objects.reserve(kRows);
    for (int32_t i = 1; i <= kRows; ++i)
      objects.push_back({"r" + std::to_string(i), "Строка",
                         {{"А", Text("а", i)}, {"Б", Text("б", i)}, {"В", Text("в", i)}, {"Сумма", std::to_string(i % 100)}}});
    model.Build(tables, objects);
    {
      std::ofstream viewer(StartupDir() + kReportViewerName, std::ios::trunc);
      viewer << "#!/bin/sh\nexit 0\n";
    }
    std::filesystem::permissions(StartupDir() + kReportViewerName, std::filesystem::perms::owner_all);

    auto new_form = [&](const char* name) {
      std::unique_ptr<TFormModifier> modifier = TFormModifier::CreateNew();
      modifier->IDT = model.Type("Строка")->IDT;
      modifier->Decl.Name = name;
      modifier->Decl.FormType = ftReport;
      modifier->Decl.FormKind = fkList;
      modifier->Apply();
      return modifier->Address()->Clone();
    };
    auto load = [&](const TOMFormAddr& addr) {
      TFormLoadParams params;
      params.SetObjectAddr(addr.Clone());
      session->LoadForm(params);
      auto* form = dynamic_cast<TReportForm*>(params.Entity);
      if (form == nullptr) Fail("no report form");
      return form;
    };
    const std::unique_ptr<TOMFormAddr> fields_addr = new_form("Поля");
    const std::unique_ptr<TOMFormAddr> labels_addr = new_form("Метки");
    session->SetDesignMode(true);
    for (const auto& [addr, with_fields] : {std::pair{fields_addr.get(), true}, std::pair{labels_addr.get(), false}}) {
      TReportForm* form = load(*addr);
      DesignReport(form, session, model, with_fields);
      TCustomScenarioEntity::FreeEntity(form);  // saved: design mode
      Application->ProcessMessages();
    }
    session->SetDesignMode(false);

    const std::string folder = StartupDir() + "reports";
    auto written = [&](const char* name) { return folder + "/" + ReportFileName(name); };
    TReportForm* form = nullptr;
    auto setup = [&](const TOMFormAddr& addr) {
      if (form != nullptr) TCustomScenarioEntity::FreeEntity(form);
      Application->ProcessMessages();
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
      form = load(addr);
    };
    int32_t ours_pages = -1, peer_pages = -1;
    auto check = [&] {
      if (ours_pages >= 0 && peer_pages >= 0 && ours_pages != peer_pages)
        Fail("pages: " + std::to_string(ours_pages) + " with fields, " + std::to_string(peer_pages) + " with labels");
    };
    bench::AlternateWithSetup(
        state, kRounds, [&] { setup(*fields_addr); },
        [&] {
          form->Run();
          return static_cast<int64_t>(kRows);
        },
        [&] {
          // Ours checked here, outside the timing.
          if (form != nullptr && FileExists(written("Поля"))) {
            const std::string file = Cp1251ToUtf8(ReadAll(written("Поля")));
            ours_pages = Count(file, "page size=");
            for (const char* column : {"а", "б", "в"})
              if (file.find(Text(column, kRows)) == std::string::npos) Fail("the last row's " + std::string(column) + " not printed");
            check();
          }
          setup(*labels_addr);
        },
        [&] {
          form->Run();
          return static_cast<int64_t>(kRows);
        });
    if (FileExists(written("Метки"))) peer_pages = Count(Cp1251ToUtf8(ReadAll(written("Метки"))), "page size=");
    check();
    if (form != nullptr) TCustomScenarioEntity::FreeEntity(form);
    state.counters["rows"] = kRows;
    state.counters["pages"] = ours_pages;
    app->EndSession();
    Application->ProcessMessages();
  }
  ReportEntitiesFinalize();
  ReportControlsFinalize();
  ReportGenerationFinalize();
  EditableFieldClassesFinalize();
  DataPartClassesFinalize();
}

BENCHMARK(BM_ReportFieldsAgainstStaticLabels)->Iterations(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx
