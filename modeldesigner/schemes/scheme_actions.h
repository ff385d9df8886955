// Scheme actions: what a designer does to a scheme document apart from moving and styling its
// boxes. Each action is registered once under its class name; the editor asks every registered
// action, in registration order, whether it applies to the current parameters and runs the ones
// the user picks with a fresh parameter object.
//
// The seventeen actions of the schemes window (RegisterSchemeActions) place classes, attributes,
// texts, scheme references and relations, create classes and attributes in the model, open the
// class and attribute dialogs or a class's constructor form, delete, save, open, and follow a
// reference. Cancelling a dialog ends an action without change; an error reaches the caller with
// whatever the action placed before it left in the document. The actions that change the model
// (creating classes and attributes, the two property dialogs) run only in a designer's session.
//
// Scheme files are named by bare file names inside the store's folder (IsBareSchemeName): a
// reference naming anything else is refused before anything is saved or read, and a loaded
// scheme's root takes the name it was opened under, so a file cannot steer a later save elsewhere.
//
// The registry is one process-wide owning list, main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modeldesigner/schemes/scheme_document.h"
#include "platform/object.h"

namespace qx {

class TClientSession;
class TQxschemeStore;
class TControl;
class TWinControl;

struct TQxschPoint3 {
  float X = 0;
  float Y = 0;
  float Z = 0;
};

// What one action run gets from the editor.
class TQxschActionParams : public TObject {
public:
  TQXSchemeElementCustom* Root = nullptr;
  const TQXSchemeElementRefs* Selection = nullptr;  // not owned
  const TQxschemeManager* Manager = nullptr;
  TQxschPoint3 ClickPoint;
  TQXSchemeElementRefs Placed;  // the elements the action placed; the editor shows them after
  TQxschemeStore* Store = nullptr;
  TObject* Target = nullptr;  // the control dialogs appear next to, or nil
  bool Reload = false;        // the action replaced or removed elements: the editor rebuilds

  int32_t SelectedCount() const { return Selection == nullptr ? 0 : Selection->Count(); }
  // The element of the index-th (1-based) selected id; nil when it is gone.
  TQXSchemeElementCustom* SelectedElement(int32_t index) const;
  TQXSchemeElementCustom* FirstSelected() const { return SelectedCount() >= 1 ? SelectedElement(1) : nullptr; }
  TQXSchemeElementCustom* SecondSelected() const { return SelectedCount() >= 2 ? SelectedElement(2) : nullptr; }
  // The selected elements still found, each counted with its descendants.
  int32_t DeleteCount() const;
  int32_t PlacedCount() const { return Placed.Count(); }
  TQXSchemeElementCustom* PlacedElement(int32_t index) const;
  void AddPlaced(const TQXSchemeElementCustom& element) { Placed.Add(element.Id()); }
  void ClearPlaced() { Placed.Clear(); }
  void SetReload() { Reload = true; }
};

class TQxschAction : public TObject {
public:
  std::string Name;  // the class name it is registered under
  std::string Caption;
  std::string Group;

  virtual bool CanExecute(const TQxschActionParams& params) = 0;
  virtual void Execute(TQxschActionParams& params) = 0;
  // The action F3 runs on a single selected element.
  virtual bool IsDefaultAction() { return false; }
};

// A list of actions that owns none.
using TQxschActionRefList = std::vector<TQxschAction*>;

// Adds the action to the registry, named by its class.
void RegisterSchemeAction(std::unique_ptr<TQxschAction> action, const std::string& caption, const std::string& group);
template <class A>
A* RegisterSchemeAction(const std::string& caption, const std::string& group) {
  auto action = std::make_unique<A>();
  A* kept = action.get();
  RegisterSchemeAction(std::move(action), caption, group);
  return kept;
}
// Frees every registered action (the unit's finalization; tests).
void ClearSchemeActions();
int32_t SchemeActionCount();
// 1-based; outside 1..Count the list index error.
TQxschAction* GetSchemeAction(int32_t index);

// The filter of the scheme files' dialogs.
inline constexpr const char* kSchemeFileFilter = "Quorvantis scheme (*.qxs)|*.qxs|All Files (*.*)|*.*";
// The client application's session; nil without one.
TClientSession* CurrentClientSession();
// Where the schemes window and the actions' dialogs open: the visual of the session's start
// desktop (the desktop the user sees), else the main window.
TWinControl* SchemesWindowParent();

// The base of the actions that work on the document and the model (every one but placing a class
// and opening a file). Shared steps:
class TQxschActionSaveCustom : public TQxschAction {
public:
  // A box of the class under the root, placed.
  static void PutClassElement(TQxschActionParams& params, int32_t class_id);
  // A box of the attribute under the first selected element (the root when none), placed.
  static void PutAttrElement(TQxschActionParams& params, int32_t class_id, int32_t attr_id);
  // A folder part of the name becomes the store's folder; the root is named by the rest, with
  // ".qxs" when it has no extension, and written to the store under that name. An empty name is
  // refused by the save ("Имя не назначено").
  static void SaveSchemeAs(TQxschActionParams& params, const std::string& file_name);
  // The scheme of that name read into the root, named by the name without its folder; a reload.
  // "Нет такой схемы: " and the name when the store has none; a damaged file raises its error.
  // Either way the document is unchanged.
  static void LoadSchemeFile(TQxschActionParams& params, const std::string& name);
  // The two points of the relation of attribute attr_id of class class_id, the begin point in
  // first and the end point in second, both placed. An attribute whose relation runs backward is
  // shown from its counterpart: the boxes exchange and the begin point shows the counterpart, so
  // that the begin point is always on the relation's direct side.
  static void PutRelationPoints(TQxschActionParams& params, TQXSchemeElementCustom* first,
                                TQXSchemeElementCustom* second, int32_t class_id, int32_t attr_id, int32_t elem_no);
};

// The actions run their modal dialogs through the model designer's runner (dialog_support.h),
// which tests replace; the attribute dialog is shown without waiting.

// "Разместить класс": a class from the hierarchy dialog, its box under the root.
class TQxschActionPutClass : public TQxschAction {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Сохранить": the scheme under its root's name.
class TQxschActionSave : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Загрузить": a scheme file chosen in the open dialog; its folder becomes the store's.
class TQxschActionOpen : public TQxschAction {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Сохранить как": the scheme under a name chosen in the save dialog.
class TQxschActionSaveAs : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Свойства класса": the class dialog of the selected class box, modal.
class TQxschActionClassPropperties : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Конструкторская форма": the selected class's constructor form, brought forward when open.
class TQxschActionClassConstructorForm : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
  bool IsDefaultAction() override { return true; }
};
// "Разместить атрибут": the attributes chosen in the place dialog, boxes under the class box.
class TQxschActionPutAttr : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Разместить текст".
class TQxschActionPutText : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Удалить": the selection with its subtrees, asked first when more than one element goes.
class TQxschActionDeleteSelection : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Свойства атрибута": the attribute dialog of the selected attribute box, shown without waiting.
class TQxschActionAttrPropperties : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
  bool IsDefaultAction() override { return true; }
};
// "Разместить ссылку на схему": a reference to a file chosen in the open dialog (its name, cut to
// 38 characters, resolved later in the store's folder).
class TQxschActionPutSchemeRef : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Перейти": the current scheme saved, the referenced one loaded.
class TQxschActionSchemeRefGo : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
  bool IsDefaultAction() override { return true; }
};
// "Создать класс": a subclass of the standard class, its box under the root.
class TQxschActionMakeClass : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;

protected:
  // The creation dialog with kind 2 (subclass) over the context class; its box placed on Ok.
  static void MakeSubclass(TQxschActionParams& params, int32_t context_class);
};
// "Создать наследника": a subclass of the selected box's class.
class TQxschActionMakeClassOffspring : public TQxschActionMakeClass {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Создать атрибут": a new attribute of the selected box's class, its box under the class box.
class TQxschActionMakeAttr : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Разместить отношение": relations of the first selected box's class chosen in the place dialog,
// drawn to the second selected box.
class TQxschActionPutRelation : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};
// "Выложить все отношения класса": every relation between the selected class box and the other
// class boxes of the scheme that its points do not show yet.
class TQxschActionShowAllClassRelation : public TQxschActionSaveCustom {
public:
  bool CanExecute(const TQxschActionParams& params) override;
  void Execute(TQxschActionParams& params) override;
};

// Registers the seventeen actions in the order the editor offers them; nothing when they are
// registered already.
void RegisterSchemeActions();

}  // namespace qx
