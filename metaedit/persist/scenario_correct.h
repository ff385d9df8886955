// The corrections of form configurations converted from older versions, and the run state they
// share with the scenario conversion (scenario_convert.h). Converted configurations start at version
// 1; correction 2 moves the forms that redefine an inherited form to the GUID of the form they
// redefine (with their history and resource), rewrites the form addresses in every resource
// accordingly and gives forms without an order stamp one (version 2); correction 3 does the same
// renaming for the classes' default forms (version 3). Configurations of version 3 are left alone.
//
// The convert map records which GUID each old form (class, form number, unique number) received; it
// lives in the current store as "\conv_map", is read on first use in a run and written back at its
// end. The override map (which converted form redefines which) is built for each run anew.
// Log channels "ScenarioCorrectCommon", "ScenarioCorrect2" and "ScenarioCorrect3". Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "metaedit/persist/form_conf_store.h"
#include "platform/guid.h"
#include "platform/object.h"

namespace qx {

class TType;
class TCustomValue;

// The state of one run of the conversion.
struct TCorrectGlobalConf {
  double Time = 0;            // the run's start; the time of the history records it writes
  std::string UserName;       // the operating-system user
  std::string ScenarioFile;   // the old registry file of the scenario
  std::string SectionKey;     // its key of the old store
  std::string StoreFile;      // the current store
  std::unique_ptr<TFRStoreGPSS> Store;  // open on StoreFile from OpenCurrentStore to the run's end
  std::string FormsFolder;    // further stores and external forms
};
TCorrectGlobalConf& CorrectGlobalConf();
// The live classes of the global declaration, in IDT order.
std::vector<TType*> LiveClasses();

class TCVMapRec : public TObject {
public:
  int32_t IDT = 0;
  int32_t UID = 0;
  TGUID GUID{};
  int32_t IDF = 0;
};

class TConvertMap : public TObject {
public:
  std::vector<std::unique_ptr<TCVMapRec>> Items;

  TCVMapRec* FindByForm(int32_t idt, int32_t idf) const;
  TCVMapRec* FindByUID(int32_t uid) const;
  TCVMapRec* FindByGUID(const TGUID& guid) const;
  TCVMapRec* Add(int32_t idt, const TGUID& guid, int32_t uid, int32_t idf);
  // Appends the stored records.
  void LoadFromBlob(const PCell blob);
  PCell SaveToBlob() const;
};

// The run's map, read from the current store's "\conv_map" on first use.
TConvertMap& GetConvertMap();
// Writes a map that was used back and frees it (also when writing fails); nothing otherwise.
void SaveConvertMap();
TFRStoreGPSS& OpenCurrentStore();
// Ends the run: the map and the current store are freed unsaved, the paths cleared.
void ResetCorrectGlobalConf();

class TC2MapRec : public TObject {
public:
  TGUID FormGUID{};
  TCVMapRec* MapRec = nullptr;
  TGUID BaseGUID{};
};
class TC2Map : public TObject {
public:
  std::vector<std::unique_ptr<TC2MapRec>> Items;
  TC2MapRec* FindByGUID(const TGUID& guid) const;
};
// From the convert map and the declaration's form slots; unexpected states are logged.
std::unique_ptr<TC2Map> BuildOverrideMap();
// The class in which the redefined slot was first declared; nil when none is found.
TType* RedefinitionRoot(TType* type, int32_t idf);

// The current store's configurations (with a new "Forms" one, "Базовая конфигурация" at version 1,
// when it has none), then those of every "*.stg" file of FormsFolder; each is freed after the call.
void ForEachConfiguration(const std::function<void(TFRConfiguration&)>& callback);

void RunCorrection2();
void RunCorrection3();

// The value walker's form-address rewrite of correction 2: a valid form address whose form GUID
// the map knows gets the base GUID.
void RemapOverriddenFormAddr(const TC2Map& map, TCustomValue& value, PCell& replacement);

}  // namespace qx
