// Opens an object form of the scenario for a placed entity (a grid, a button, a tree item): to create
// an object (mode 0), to modify the current one or the one at the end of an attribute path (mode 1),
// or to view it (any other mode). It chooses the class, finds the form for the class and purpose
// (the caller's form-load options first, then the class's default forms, in design mode a new
// form), loads it through the client session as the caller's own, links the form's sources to the
// caller's source, begins the new object's modification and, with Modal, disables the calling form
// until the opened one starts closing. When the opened form's source goes away the result comes
// back through the loop-back transport, after the message that freed it: OnResult hears whether the
// modification was applied, and an applied result puts the caller's list on the object.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/components/obj_maker.h"
#include "model/om/om_addresses.h"
#include "runtime/core/app_base.h"

namespace qx {

class TClDataSource;
class TControl;
class TFormLoadOptions;
class TOMType;
class TScenarioEntity;

class TSCModalFormCaller : public TCoreComponent {
  QX_CLASS(TSCModalFormCaller, TCoreComponent)

public:
  // Joins the client application's loop-back transport under its own name.
  explicit TSCModalFormCaller(TComponent* owner);
  // Leaves the loop-back transport.
  ~TSCModalFormCaller() override;

  // Set by the owner before each Execute (none owned here but the path).
  TClDataSource* Source = nullptr;
  uint8_t Mode = 0;  // 0 create, 1 modify, other: view
  TScenarioEntity* Entity = nullptr;
  bool Modal = false;
  TFormLoadOptions* Options = nullptr;
  TControl* PlaceControl = nullptr;
  std::function<void(TSCModalFormCaller* caller, bool applied)> OnResult;

  const TOMAttrAddr* ObjPath() const { return obj_path_.get(); }
  // Frees the old path.
  void SetObjPath(std::unique_ptr<TOMAttrAddr> path) { obj_path_ = std::move(path); }
  // The form entity the last Execute opened; nil once it is gone.
  TScenarioEntity* FormEntity() const { return form_entity_; }
  bool Applied() const { return applied_; }
  // The opened form's current object when its source went away; nil when none.
  const TOMDObjAddr* ResultAddr() const { return result_addr_.get(); }

  // Opens the form: "Недопустимо создание по пути", "Отсутствует форма ввода. Обратитесь к
  // разработчику.", "Форма не назначена и не найдено ни одной доступной у класса"; a cancelled
  // class choice aborts silently. In design mode a form already open comes to the front.
  void Execute();
  // The class to open the form for; nil when the user cancelled the choice.
  TOMType* ChooseClass();
  // The form for the class and the purpose of the mode (a copy).
  std::unique_ptr<TOMFormAddr> FindForm(TOMType* cls);
  // Enables or disables the control of the nearest entity from Entity up that owns a directory.
  void SetCallerEnabled(bool enabled);

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  int32_t Purpose() const { return Mode == 0 ? 0 : Mode == 1 ? 1 : 4; }
  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);
  void DoResult(bool applied);
  void ModifyEnding(TObject* sender, intptr_t param);
  void SourceDestroying(TObject* sender, intptr_t param);
  void FormClosing(TObject* sender, intptr_t param);

  std::unique_ptr<TOMAttrAddr> obj_path_;
  TScenarioEntity* form_entity_ = nullptr;
  TClDataSource* form_source_ = nullptr;  // the opened form's source of the class, watched
  bool applied_ = false;
  std::unique_ptr<TOMDObjAddr> result_addr_;
};

}  // namespace qx
