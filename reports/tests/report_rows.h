// For the tests and the bench of report generation: the print part of a data line's label that
// writes the row its source stands on, and a scripted server half's answer to a report start (one
// report answer a row, then the end of the report for a list).
#pragma once

#include <memory>
#include <string>

#include "platform/format.h"
#include "reports/graphic/report_entities.h"
#include "reports/graphic/report_stream.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/tests/recording_server.h"
#include "runtime/transport/transport.h"

namespace qx::test {

// "строка N" with N the row's AbsIndex.
class TRowPart : public TPrintPartCustom {
public:
  explicit TRowPart(TClDataSource* source) : source_(source) {}
  std::unique_ptr<TRepStreamRect> MakeStreamRect(const TRect& rect) override {
    auto node = std::make_unique<TRepStreamRect>();
    node->Text = Format("строка %d", source_->Selection().AbsIndex);
    node->Rect = rect;
    return node;
  }

private:
  TClDataSource* source_;
};

// Posts rows report answers to the slot's client source (AbsIndex counting from 1), then, for a
// list, the end of the report.
inline void PostReportRows(TCustomTransport& transport, int32_t slot, int32_t rows, bool list) {
  const std::string client = Format("TClDataSource%d", slot);
  for (int32_t i = 1; i <= rows; ++i) {
    TDSSelection page;
    page.RowCount = 1;
    page.SetRowEntryCount(1);
    page.AbsIndex = i;
    transport.Post(client, dscReportPage, {PageCell(page)});
  }
  if (list) transport.Post(client, dscReportPage, {});
}

}  // namespace qx::test
