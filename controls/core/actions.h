// Actions of the desktop, the dialogs, the designer and the form components: the class library's
// action with an image address, further shortcuts and the component it was invoked for; action
// lists that find actions by name or shortcut and run them; and a disabler that keeps an action
// disabled while a form lives.
//
// An action's shortcuts are numbered from 0: shortcut 0 is ShortCut(), shortcut k is extra shortcut
// k - 1.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ui/actions.h"

namespace qx {

class TQXImage;

// The link of panels; the panel layer overrides what it shows.
class TQXCustomActionLink : public TWinControlActionLink {
  QX_CLASS(TQXCustomActionLink, TWinControlActionLink)

public:
  using TWinControlActionLink::TWinControlActionLink;
  virtual void SetImageName(const std::string&) {}
  virtual void SetImage(TQXImage*) {}
};

// The link of menu items; the menu layer overrides what it shows.
class TQXCustomMenuActionLink : public TMenuActionLink {
  QX_CLASS(TQXCustomMenuActionLink, TMenuActionLink)

public:
  using TMenuActionLink::TMenuActionLink;
  virtual void SetImageName(const std::string&) {}
};

class TQXCustomAction : public TCustomAction {
  QX_CLASS(TQXCustomAction, TCustomAction)

public:
  explicit TQXCustomAction(TComponent* owner) : TCustomAction(owner) {}

  // A hidden or disabled action runs no handler and answers false; Target is nil afterwards in
  // every case. The target is whatever the action was invoked for: a component or a windowless
  // element (a grid cell's button).
  bool Execute() override;
  bool ExecuteFor(TObject* target);
  TObject* Target() const { return target_; }

  const std::string& ImageName() const { return image_name_; }
  void SetImageName(const std::string& value);

  void AddShortCut(TShortCut shortcut) { extra_shortcuts_.push_back(shortcut); }
  int32_t ShortCutCount() const { return 1 + static_cast<int32_t>(extra_shortcuts_.size()); }
  // Raises the list's index error outside 0 .. ShortCutCount - 1.
  TShortCut ShortCutAt(int32_t index) const;
  // Shortcut 0 counts even when it is 0.
  bool HasShortCut(TShortCut shortcut) const;
  const std::vector<TShortCut>& ExtraShortCuts() const { return extra_shortcuts_; }

private:
  std::string image_name_;
  TObject* target_ = nullptr;
  std::vector<TShortCut> extra_shortcuts_;
};

class TQXAction : public TQXCustomAction {
  QX_CLASS(TQXAction, TQXCustomAction)

public:
  explicit TQXAction(TComponent* owner) : TQXCustomAction(owner) {}
  static TQXAction* CreateCategorized(TComponent* owner, const std::string& category, const std::string& caption,
                                      const std::string& hint, const std::string& image_name, TNotifyEvent on_execute);
  static TQXAction* CreateNamed(TComponent* owner, const std::string& name, const std::string& category,
                                const std::string& caption, const std::string& hint, const std::string& image_name,
                                TNotifyEvent on_execute);
  static TQXAction* CreateWithShortCut(TComponent* owner, const std::string& caption, const std::string& image_name,
                                       TShortCut shortcut, TNotifyEvent on_execute);
  static TQXAction* CreateNamedWithShortCut(TComponent* owner, const std::string& name, const std::string& caption,
                                            const std::string& image_name, TShortCut shortcut, TNotifyEvent on_execute);
};

// A plain list of actions; it owns none and forgets an action that is freed.
class TQXActionList : public TComponent {
  QX_CLASS(TQXActionList, TComponent)

public:
  explicit TQXActionList(TComponent* owner) : TComponent(owner) {}
  ~TQXActionList() override;

  // With CheckNames, a second action of an existing name raises "Совпадение имени".
  void AddAction(TQXCustomAction* action);
  void AddActions(std::initializer_list<TQXCustomAction*> actions);
  // As AddAction, at the index (clamped to 0 .. Count); an action in the list already moves there.
  void InsertAction(int32_t index, TQXCustomAction* action);
  void RemoveAction(TQXCustomAction* action);
  void Clear() { actions_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(actions_.size()); }
  TQXCustomAction* GetAction(int32_t index) const { return actions_.at(static_cast<size_t>(index)); }
  TQXCustomAction* FindByName(const std::string& name) const;
  TQXCustomAction* FindByShortCut(TShortCut shortcut) const;
  // Runs the actions with the shortcut in list order until one reports true.
  bool ExecuteShortCut(TShortCut shortcut, TComponent* target);

  bool CheckNames = false;

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  std::vector<TQXCustomAction*> actions_;
};

// Belongs to the form; disables the action at once and enables it again when the form frees it.
class TQXActionDisabler : public TComponent {
  QX_CLASS(TQXActionDisabler, TComponent)

public:
  TQXActionDisabler(TCustomAction* action, TComponent* owner_form);
  ~TQXActionDisabler() override;
  TCustomAction* Action() const { return action_; }

protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

private:
  TCustomAction* action_;
};

// The unit's start-up: the panel layer learns whom an action was invoked for (popups of an action
// open at its target). The finalization takes the hook back.
void ActionsInitialize();
void ActionsFinalize();

}  // namespace qx
