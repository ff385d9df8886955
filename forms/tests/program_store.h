// A store made by the designer's side of a test session, handed to the real program as its working
// folder: the tools of the program's runs on a real X server (the data tree's and the placed
// field's) make their stores through these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "forms/core/form_entity.h"
#include "forms/design/design_forms.h"
#include "platform/files.h"
#include "model/om/meta_manager.h"
#include "model/om/om_forms.h"
#include "platform/ui/forms.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/datasource/cl_data_source.h"

namespace qx::test {

// Every file and folder of from into to, but the logs, the registry files (the program's first
// start makes its own, with the pictures the controls draw) and, unless asked, the configuration.
inline void CopyStoreFolder(const std::filesystem::path& from, const std::filesystem::path& to, bool with_config) {
  namespace fs = std::filesystem;
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if ((name == "config.ini" && !with_config) || ext == ".log" || ext == ".qxr") continue;
    fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

// A new list source of the class on the desktop (in design mode), named; nil when the desktop
// made no client source.
inline TClDataSource* AddListSource(TDesignDesktop& desktop, int32_t idt, const std::string& name) {
  auto* source = dynamic_cast<TClDataSource*>(desktop.AddDataSource(true));
  if (source == nullptr) return nullptr;
  source->SetClassAddr(TOMTypeAddr::CreateFor(idt));
  source->SetIsList(true);
  source->SetName(name);
  return source;
}

// The end of the designer's session that made the store, as the designer's publishing would end
// it: the model applied to the store, the session ended (its forms written), the designer's
// scenario and forms given to the users, and the whole working folder copied to folder.
inline void PublishStore(TClientApplication& app, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  GlobalMetaManager()->ApplyLocalToDB(true);
  app.EndSession();
  Application->ProcessMessages();
  const fs::path here = StartupDir();
  fs::copy_file(here / "ScenarioDesigner.stg", here / "Scenario.stg", fs::copy_options::overwrite_existing);
  if (fs::exists(here / "FormsDesigner"))
    fs::copy(here / "FormsDesigner", here / "Forms", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  CopyStoreFolder(here, folder, true);
}

// PublishStore for a session whose start desktop is the tests' stand-in for the constructor
// desktop, which the program cannot load: the stand-in goes first (the program makes its own at the
// designer's first login). False, and nothing published, without a start desktop.
inline bool PublishWithoutStandIn(TClientApplication& app, const std::filesystem::path& folder) {
  auto* session = static_cast<TClientSession*>(app.GetSession());
  auto* start = session != nullptr ? dynamic_cast<TCustomFormEntity*>(session->StartEntity()) : nullptr;
  if (start == nullptr) return false;
  start->SetSkipNextSave(true);
  TFormModifier::CreateFor(*start->FormAddr())->Delete();
  PublishStore(app, folder);
  return true;
}

}  // namespace qx::test
