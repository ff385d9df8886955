// "Выбор сущности": the designer picks a class or an attribute of the model. The tree shows the
// root class and, below it, its attributes (own and inherited, in the class's order); an attribute
// with elements shows its elements below it, and only an element of it can be chosen. Ok is
// enabled exactly while something that can be chosen is selected; Enter and a double click
// confirm. The window's state is kept per user.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/dialogs/dialogs.h"
#include "model/om/om_addresses.h"

namespace qx {

class TComponent;
class TQXCustomTreeItem;

class TOMSelectEntityDialog : public TQXCustomListDialog {
  QX_CLASS(TOMSelectEntityDialog, TQXCustomListDialog)

public:
  explicit TOMSelectEntityDialog(TComponent* owner);
  ~TOMSelectEntityDialog() override;

  // The class whose attributes are offered (taken over); nil offers nothing.
  void SetRootAddr(std::unique_ptr<TOMTypeAddr> root_addr) { root_addr_ = std::move(root_addr); }
  const TOMTypeAddr* RootAddr() const { return root_addr_.get(); }
  // The filter word of the callers (which kinds of entity the tree shows), kept with the dialog.
  uint32_t Flags = 17148;

  // The chosen class or attribute address, held by its item; nil when none.
  const TOMAddr* GetSelectedAddr() const;
  // A type address; an attribute address unless the attribute has elements and the address names
  // none.
  static bool IsItemEnabled(const TOMAddr* addr);

protected:
  void BeforeShow() override;

private:
  void Fill();
  void UpdateOk();
  TQXCustomTreeItem* AddItem(TObject* parent, const TCustomValue& addr);

  std::unique_ptr<TOMTypeAddr> root_addr_;
};

// Runs the dialog next to the target over the class, with the filter word; on Ok a copy of the
// chosen attribute address (nil when the user cancelled or chose a class).
std::unique_ptr<TOMAttrAddr> ChooseAttribute(TComponent* target, const TOMTypeAddr& class_addr,
                                             uint32_t flags = 17148);

}  // namespace qx
