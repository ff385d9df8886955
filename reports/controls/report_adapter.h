// The report controls' start-up: registers the report items with the control library
// (IReportItemAdapter of controls/core/control_interface.h), so that the control interface, the
// visual-properties editor and the main window reach report items, their look and the screen
// scale; the finalization takes the registration back.
//
// Main thread only.
#pragma once

namespace qx {

class IReportItemAdapter;

// The adapter over TQXReportItem and its labels.
IReportItemAdapter& ReportControlsAdapter();

void ReportControlsInitialize();
void ReportControlsFinalize();

}  // namespace qx
