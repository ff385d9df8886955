// Top-level windows of our own making. TQXStdForm is a class library form filled with one client
// panel; it takes its minimal tracking size from that panel and Escape closes it. TQXMainForm is the
// program's one main window: its client panel (TMainPanel) is painted by a desktop painter and hosts
// the desktop, tool bars and dock hosts. By default (setting "common\FullScreen") it runs borderless
// over the work area and follows its changes; otherwise it keeps its bounds and maximized state per
// user in the configuration store section "MainForm" ("BoundsRect", "Maximized").
#pragma once

#include <cstdint>

#include "controls/core/desktop.h"
#include "controls/core/image_panel.h"
#include "platform/ui/forms.h"

namespace qx {

class TQXStdForm : public TForm {
  QX_CLASS(TQXStdForm, TForm)

public:
  explicit TQXStdForm(TComponent* owner) : TQXStdForm(owner, true) {}
  ~TQXStdForm() override;

  TQXCustomPanel* ClientPanel() const { return client_panel_; }
  // Bit 0: Escape closes the window.
  uint8_t Behaviour = 1;

  void Dispatch(TMessage& message) override;

protected:
  // Derived windows that make their own client panel pass false and call CreateClientPanel in
  // their constructor (a constructor cannot reach an override).
  TQXStdForm(TComponent* owner, bool make_client_panel);
  virtual TQXCustomPanel* CreateClientPanel();
  virtual void BeforeFirstShow() {}
  void SetClientPanel(TQXCustomPanel* panel) { client_panel_ = panel; }
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void VisibleChanging() override;

private:
  TQXCustomPanel* client_panel_ = nullptr;
  bool first_show_done_ = false;
};

class TMainPanel : public TQXCustomPanel {
  QX_CLASS(TMainPanel, TQXCustomPanel)

public:
  explicit TMainPanel(TComponent* owner) : TQXCustomPanel(owner) {}
  ~TMainPanel() override;
  TDesktopPainterCustom* Painter() const { return painter_; }
  // Nil does nothing; a second painter raises "FPainter нельзя переназначить".
  void SetPainter(TDesktopPainterCustom* painter);

protected:
  void Paint() override;

private:
  void PainterChanged(TObject* sender, intptr_t param);

  TDesktopPainterCustom* painter_ = nullptr;
  TSignalConnections* connections_ = nullptr;
};

class TQXMainForm : public TQXStdForm {
  QX_CLASS(TQXMainForm, TQXStdForm)

public:
  explicit TQXMainForm(TComponent* owner);
  ~TQXMainForm() override;

  bool FullScreen() const { return full_screen_; }
  TMainPanel* GetClientPanel() const { return static_cast<TMainPanel*>(ClientPanel()); }
  TDesktopPainterCustom* DesktopPainter() const { return painter_; }
  void SetDesktopPainter(TDesktopPainterCustom* painter);
  void LoadBounds();
  void SaveBounds();
  void FitToWorkArea();

  void Dispatch(TMessage& message) override;

protected:
  TQXCustomPanel* CreateClientPanel() override;
  void BeforeFirstShow() override;

private:
  bool full_screen_ = true;
  TDesktopPainterCustom* painter_ = nullptr;
};

}  // namespace qx
