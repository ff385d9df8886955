// The conversion of a scenario's older form data at session start: forms numbered by class and form
// number in the old stores (old_conf_stores.h) and in loose external form files become forms named by
// GUID in the current stores, once; then the two corrections of scenario_correct.h run and the
// convert map is stored.
//
//   step 1: the old registry-file store ("Scenario.qxr" or "ScenarioUser.qxr") into the current store
//           ("ScenarioDesigner.stg" or "Scenario.stg"), only while the current store does not exist;
//   step 2: every old-format "*.stg" of the forms folder rewritten in place through a ".tmp" beside
//           it (the old file kept as ".old"; both moves checked, and a ".tmp" whose moves a crash
//           parted is put in place first);
//   step 3: every external form "<name><digits>.fr" of the forms folder into "extforms.stg" (the file
//           renamed to ".fr.old"); its errors end the step silently;
//   steps 4 and 5: the corrections.
// A failing step 1 or 2 leaves no half-written target and passes on. Log channel "ScenarioConvert1"
// for addresses that cannot be converted. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "foundation/cells/cells.h"
#include "metaedit/persist/form_conf_store.h"
#include "metaedit/persist/old_conf_stores.h"
#include "metaedit/persist/scenario_correct.h"
#include "platform/guid.h"

namespace qx {

class TType;
class TResource;
class TCustomValue;

void RunScenarioConversion(bool designer);
// Fills the run state for a designer's or another start (paths below scenario\path).
void PrepareScenarioConversion(bool designer);
void RunConversionSteps();
void ConvertRegistryStore();
void ConvertOldStructuredStores();
void ConvertExternalForms();

void ConvertOldConfiguration(TFROldStoreCustom& old_store, TFRStoreCustom& new_store, const std::string& guid);
void ConvertConfiguration(TFROldConfiguration& old_conf, TFRConfiguration& new_conf);
// The store's first listed configuration has no version.
bool IsOldFormatStore(TFRStoreCustom& store);
// The live class and form slot whose form has the unique number; {nil, nil} when none.
std::pair<TType*, TResource*> FindFormByUID(int32_t uid);
// The GUID the convert map gives the class's old form; the null GUID without form or record.
TGUID OldDefaultFormGUID(int32_t idt, const TResource* old_form);
// The value walker's callback: an old form address becomes the form address of the convert map,
// an empty one for a dummy, or is removed (logged with context) when it cannot be converted.
void ConvertOldFormAddr(TCustomValue& value, const std::string& context, PCell& replacement);

}  // namespace qx
