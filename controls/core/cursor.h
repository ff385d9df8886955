// TQXCursor: the cursor a panel (or a size editor) shows over its client area, chosen by name or
// by kind and shown at once when it changes while the pointer is over the window or the window
// holds the capture.
//
// Kinds: 0 by name ("sizew", "sizeh", "hand", "help", anything else the arrow), 1 arrow, 2 hand,
// 3 move, 4 west-east, 5 north-south, 6 north-west/south-east, 7 north-east/south-west.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/controls.h"

namespace qx {

class TQXCursor : public TObject {
public:
  // The control owns the cursor; named "arrow", kind 0.
  explicit TQXCursor(TWinControl* control);
  ~TQXCursor() override;

  const std::string& Name() const { return name_; }
  uint8_t Kind() const { return kind_; }
  HCURSOR Handle() const { return handle_; }
  TWinControl* Control() const { return control_; }
  // Nothing when unchanged (names compare case-sensitively); else reload and tell a panel owner.
  void SetName(const std::string& name);
  void SetKind(uint8_t kind);
  void Assign(const TQXCursor& other) { SetName(other.name_); }
  // Loads the system cursor and shows it at once when the window is under the pointer or holds
  // the capture.
  void Reload();
  void SetOwnedObject(TObject* object) { owned_.reset(object); }

  // The system cursor of a kind and name.
  static uint32_t CursorId(uint8_t kind, const std::string& name);

private:
  void Changed();

  std::string name_ = "arrow";
  uint8_t kind_ = 0;
  HCURSOR handle_ = 0;
  std::unique_ptr<TObject> owned_;
  TWinControl* control_;
};

}  // namespace qx
