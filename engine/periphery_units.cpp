/*
 * Adds four units of incoming functionals to a unit list, each as a name with its own initialize
 * and finalize functions, which must be kept paired in each call.
 */
#include "engine/periphery_units.h"

#include "engine/incoming/additive_analytic.h"
#include "engine/incoming/blob_funcs.h"
#include "engine/incoming/detalization.h"
#include "engine/incoming/system_in_funcs.h"

namespace qx {

void AddPeripheryUnits(TUnitList& list) {
  list.Add("omInFunc_AdditiveAnalytic", AdditiveAnalyticInitialize, AdditiveAnalyticFinalize);
  list.Add("omInFuncDetalization", DetalizationInitialize, DetalizationFinalize);
  list.Add("omInFuncBlob", BlobFuncsInitialize, BlobFuncsFinalize);
  list.Add("omInFuncSystem", SystemInFuncsInitialize, SystemInFuncsFinalize);
}

}  // namespace qx
