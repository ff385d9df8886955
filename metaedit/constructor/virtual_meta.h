// Virtual entities: the editable copy of one model entity through which every change of the
// declared model is made. A copy is new (it describes an entity that does not exist yet) or bound
// (it describes an existing one, reached through a stable address its descendant keeps). The caller
// fills it and calls Apply, which checks it against the model's rules, writes it through the
// structure alteration and runs the follow-up work; each descendant supplies those steps for one
// kind of entity. A copy is short-lived and never stays attached to the model.
//
// Nothing is rolled back here: a failed Apply leaves IsNew as it was, so that a new copy can be
// corrected and applied again; the alteration sessions the descendant's Write opens discard a
// half-made change.
#pragma once

#include <memory>
#include <string>

#include "platform/classes.h"
#include "platform/object.h"

namespace qx {

class TVirtualMeta : public TObject {
  QX_CLASS(TVirtualMeta, TObject)

public:
  // A fresh, unbound copy: IsNew false. Descendants make their property snapshot here, so that the
  // class's virtual constructor gives a complete copy.
  TVirtualMeta() = default;
  TVirtualMeta(const TVirtualMeta&) = delete;
  TVirtualMeta& operator=(const TVirtualMeta&) = delete;

  // The copy describes an entity not written yet; cleared by a successful Apply.
  bool IsNew = false;

  // The virtual constructor of Class (TVirtualMeta or a descendant that is not abstract), then
  // IsNew set; another class raises "Класс \"%s\" не является виртуальной сущностью".
  static std::unique_ptr<TVirtualMeta> CreateWithState(TClass cls, bool is_new);
  template <class T>
  static std::unique_ptr<T> CreateWithState(bool is_new) {
    std::unique_ptr<TVirtualMeta> made = CreateWithState(T::StaticClass(), is_new);
    return std::unique_ptr<T>(static_cast<T*>(made.release()));
  }

  // The entity's current properties read into the copy; a new copy raises "виртуальная сущность не
  // может быть обновлена, так как она не применена".
  void Reload();
  // The bound entity deleted from the model; a new copy raises "попытка удаления новой сущности
  // (еще не примененной)" and changes nothing.
  void Delete();
  void Describe(std::string& text) const;

  // The slots in their order: the three the descendants must give, the description, the check and
  // the follow-up.
  virtual void Refresh() = 0;
  // Creates the entity (new) or stores the copy's properties into it (bound).
  virtual void Write() = 0;
  virtual void DeleteEntity() = 0;
  // The class name, followed by " isNew" while IsNew is set.
  virtual void GetDescription(std::string& text) const;
  // Raises on the first rule the copy breaks; the base checks nothing.
  virtual void Check() {}
  virtual void AfterApply() {}
  // Check, Write, AfterApply, then IsNew cleared; an exception of any of them passes on unchanged
  // and leaves IsNew as it was.
  virtual void Apply();
};

}  // namespace qx
