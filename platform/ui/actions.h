// The class library's actions: a named command with caption, hint, category, shortcut, enabled,
// visible and checked states and an execute event, and the links that bind clients (controls,
// menu items) to it. Shortcuts are 16-bit: the virtual key in the low byte, scShift, scCtrl and
// scAlt above it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"

namespace qx {

using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
constexpr TShortCut scNone = 0;
TShortCut ShortCut(uint16_t key, TShiftState shift);

class TBasicAction;

// Binds one client to an action; the action tells its links of every change.
class TBasicActionLink : public TObject {
  QX_CLASS(TBasicActionLink, TObject)

public:
  explicit TBasicActionLink(TObject* client) : client_(client) {}
  ~TBasicActionLink() override;
  TBasicActionLink(const TBasicActionLink&) = delete;
  TBasicActionLink& operator=(const TBasicActionLink&) = delete;

  TObject* Client() const { return client_; }
  TBasicAction* Action() const { return action_; }
  void SetAction(TBasicAction* action);
  virtual void Change() {}

private:
  TObject* client_;
  TBasicAction* action_ = nullptr;
};

// The link of clients that show the action's properties; each setter does nothing here.
class TActionLink : public TBasicActionLink {
  QX_CLASS(TActionLink, TBasicActionLink)

public:
  using TBasicActionLink::TBasicActionLink;
  virtual void SetCaption(const std::string&) {}
  virtual void SetHint(const std::string&) {}
  virtual void SetEnabled(bool) {}
  virtual void SetVisible(bool) {}
  virtual void SetChecked(bool) {}
  virtual void SetShortCut(TShortCut) {}
};

class TControlActionLink : public TActionLink {
  QX_CLASS(TControlActionLink, TActionLink)

public:
  using TActionLink::TActionLink;
};

class TWinControlActionLink : public TControlActionLink {
  QX_CLASS(TWinControlActionLink, TControlActionLink)

public:
  using TControlActionLink::TControlActionLink;
};

// Shows the action on a client menu item (menus.cpp); a client of another class is left alone.
class TMenuActionLink : public TActionLink {
  QX_CLASS(TMenuActionLink, TActionLink)

public:
  using TActionLink::TActionLink;
  void SetCaption(const std::string& value) override;
  void SetHint(const std::string& value) override;
  void SetEnabled(bool value) override;
  void SetVisible(bool value) override;
  void SetChecked(bool value) override;
  void SetShortCut(TShortCut value) override;
  // The action changed: the item copies it again.
  void Change() override;
};

class TBasicAction : public TComponent {
  QX_CLASS(TBasicAction, TComponent)

public:
  explicit TBasicAction(TComponent* owner) : TComponent(owner) {}
  ~TBasicAction() override;

  // Runs the execute event; false when there is none.
  virtual bool Execute();
  TComponent* ActionComponent() const { return action_component_; }
  void SetActionComponent(TComponent* component) { action_component_ = component; }
  const std::vector<TBasicActionLink*>& Clients() const { return clients_; }
  void RegisterChanges(TBasicActionLink* link);
  void UnRegisterChanges(TBasicActionLink* link);

  TNotifyEvent OnExecute;
  TNotifyEvent OnChange;

protected:
  // Tells every client link and the change event.
  virtual void Change();

private:
  std::vector<TBasicActionLink*> clients_;
  TComponent* action_component_ = nullptr;
};

class TCustomAction : public TBasicAction {
  QX_CLASS(TCustomAction, TBasicAction)

public:
  explicit TCustomAction(TComponent* owner) : TBasicAction(owner) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value);
  const std::string& Category() const { return category_; }
  void SetCategory(const std::string& value) { category_ = value; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  TShortCut ShortCut() const { return shortcut_; }
  void SetShortCut(TShortCut value);

private:
  std::string caption_;
  std::string hint_;
  std::string category_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  TShortCut shortcut_ = 0;
};

}  // namespace qx
