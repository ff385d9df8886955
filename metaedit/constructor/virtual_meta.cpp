/*
 * Creates editable copies from a runtime class and drives them through a fixed sequence. Apply
 * checks, writes and follows up, and clears IsNew last, while Reload and Delete refuse a copy that
 * still has IsNew set.
 */
#include "metaedit/constructor/virtual_meta.h"

#include "foundation/cells/errors.h"

namespace qx {

std::unique_ptr<TVirtualMeta> TVirtualMeta::CreateWithState(TClass cls, bool is_new) {
  if (cls == nullptr || !cls->InheritsFrom(StaticClass()))
    RaiseErrorFmt("Класс \"%s\" не является виртуальной сущностью", ClassNameOf(cls));
  std::unique_ptr<TObject> made(cls->Create());
  // made stays the owner until the cast has succeeded, so an object of another class is destroyed
  // when the error is raised.
  std::unique_ptr<TVirtualMeta> copy(dynamic_cast<TVirtualMeta*>(made.get()));
  if (copy == nullptr) RaiseAlgorithmError("made is TVirtualMeta");
  static_cast<void>(made.release());
  copy->IsNew = is_new;
  return copy;
}

void TVirtualMeta::Reload() {
  if (IsNew) RaiseError("виртуальная сущность не может быть обновлена, так как она не применена");
  Refresh();
}

void TVirtualMeta::Delete() {
  if (IsNew) RaiseError("попытка удаления новой сущности (еще не примененной)");
  DeleteEntity();
}

void TVirtualMeta::Describe(std::string& text) const { GetDescription(text); }

void TVirtualMeta::GetDescription(std::string& text) const {
  text = ClassName();
  if (IsNew) text += " isNew";
}

void TVirtualMeta::Apply() {
  Check();
  Write();
  AfterApply();
  IsNew = false;
}

}  // namespace qx
