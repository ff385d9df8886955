// The object map's packet as an attribute value or a layout file hands it over (the input, the
// bytes of one cell): checked, read part by part, its background decoded and every element's
// record read by an attribute view (its bound object and its label's record). A damaged packet
// gives the map's or the cell routines' error, never a read outside the bytes.
#include <cstdint>
#include <memory>
#include <string>

#include "controls/images/qx_image.h"
#include "fuzz/fuzz_support.h"
#include "model/om/om_addresses.h"
#include "reports/map/map_control.h"
#include "reports/map/object_map.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    OMAddressesInitialize();
    return true;
  }();
  (void)registered;
  if (size > static_cast<size_t>(kMaxCellSize)) return 0;
  fuzz::Guarded([&] {
    TCellHolder packet = CheckedMapPacket(data, static_cast<int32_t>(size));
    int32_t elements = 0;
    ReadMapPacket(packet.get(), {[](int32_t, int32_t) {},
                                 [](const PCell background) {
                                   if (background != nullptr) TQXImage::CreateFromCell(background);
                                 },
                                 [&](const std::string&, TObjMaker& element) {
                                   ++elements;
                                   TDMapAttrView view(nullptr);
                                   view.LoadValues(element);
                                   // What was read writes again.
                                   TObjMaker again = TObjMaker::CreateNew();
                                   view.SaveValues(again);
                                 }});
    (void)elements;
  });
  return 0;
}
