// The reference display size of the report controls, in page units (tenths of a millimetre): the
// display width and height against which the reports' screen scale is computed. The client session
// sets it at login from common\DisplaySize; until then it is 3200 x 2400 (320 x 240 mm). The
// report controls read it from here.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace qx {

void SetReportDisplaySize(int32_t width, int32_t height);
int32_t ReportDisplayWidth();
int32_t ReportDisplayHeight();

}  // namespace qx
