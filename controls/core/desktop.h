// The form manager, the desktop panel and the desktop painters.
//
// TQXFormManager is the one list of internal forms in front-to-back order: it knows the active
// form, brings a form to the front of the list when it is activated (a form enters the list on its
// first activation), hands the focus to the front-most remaining form when one leaves, follows the
// program's activation and signals every change with a TFormManagerChange: code 1 the form came to
// the front, code 0 it left the list.
//
// TQXDesktopPanel is the frameless form that fills a window or a page and hosts internal forms;
// a desktop painter draws its background. TDesktopPainterImage paints a vertical gradient of two
// colours with an optional picture over it into a bitmap as large as the screen, and copies the
// part a rectangle needs from there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/core/internal_form.h"
#include "foundation/components/signals.h"

namespace qx {

struct TFormManagerChange {
  TQXCustomForm* Form = nullptr;
  int32_t Code = 0;  // 1 came to the front, 0 left the list
};

class TQXFormManager : public TObject {
public:
  TQXFormManager();
  ~TQXFormManager() override;

  int32_t Count() const { return static_cast<int32_t>(forms_.size()); }
  // 0 is the front.
  TQXCustomForm* GetForm(int32_t index) const { return forms_.at(static_cast<size_t>(index)); }
  TQXCustomForm* ActiveForm() const { return active_form_; }
  bool ApplicationActive() const { return application_active_; }
  // Emitted with a pointer to a TFormManagerChange.
  TSignal* ChangeSignal() const { return signal_.get(); }

  void BringToFront(TQXCustomForm* form);
  void SetActiveForm(TQXCustomForm* form);
  void RemoveForm(TQXCustomForm* form);
  void SetApplicationActive(bool value);
  void FocusFrontForm();

private:
  void Signal(TQXCustomForm* form, int32_t code);

  std::vector<TQXCustomForm*> forms_;
  bool application_active_ = true;
  TQXCustomForm* active_form_ = nullptr;
  std::unique_ptr<TSignal> signal_;
};

// The manager of the control library (made on first use when the unit's start-up has not run).
TQXFormManager& FormManager();

class TDesktopPainterCustom : public TObject {
public:
  TDesktopPainterCustom();
  ~TDesktopPainterCustom() override;
  TDesktopPainterCustom(const TDesktopPainterCustom&) = delete;
  TDesktopPainterCustom& operator=(const TDesktopPainterCustom&) = delete;

  TSignal* ChangeSignal() const { return signal_.get(); }
  virtual void Changed();
  virtual void SaveToRecord(TObjMaker& record) = 0;
  virtual void LoadFromRecord(TObjMaker& record) = 0;
  virtual void Assign(const TDesktopPainterCustom&) {}
  virtual void Paint(TCanvas& canvas, const TRect& r) = 0;

  // Nil does nothing.
  void LoadFromCell(const PCell cell);
  // A new field-record cell; the caller owns it.
  TCellHolder SaveToCell();

private:
  std::unique_ptr<TSignal> signal_;
};

// Picture modes: 0 stretched over the screen area, 1 scaled to fit inside it, 2 scaled to cover
// it (both keeping proportions, drawn from the top-left corner).
class TDesktopPainterImage : public TDesktopPainterCustom {
public:
  TDesktopPainterImage();
  ~TDesktopPainterImage() override;

  TColor Color1() const { return color1_; }
  TColor Color2() const { return color2_; }
  void SetColor1(TColor colour);
  void SetColor2(TColor colour);
  TQXImage* Image() const { return image_.get(); }
  // Takes the picture over (nil: none); the old one is freed.
  void SetImage(std::unique_ptr<TQXImage> image);
  uint8_t PictureMode = 2;
  // The cached bitmap (nil until the first paint after a change).
  const TBitmap* CachedBitmap() const { return bitmap_.get(); }

  void Changed() override;
  void Assign(const TDesktopPainterCustom& source) override;
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  void Paint(TCanvas& canvas, const TRect& r) override;

private:
  void BuildBitmap();

  std::unique_ptr<TQXImage> image_;
  std::unique_ptr<TBitmap> bitmap_;
  TColor color1_ = static_cast<TColor>(8541440);
  TColor color2_ = static_cast<TColor>(11045460);
};

class TQXDesktopPanel : public TQXSimpleForm {
  QX_CLASS(TQXDesktopPanel, TQXSimpleForm)

public:
  explicit TQXDesktopPanel(TComponent* owner);
  ~TQXDesktopPanel() override;

  TDesktopPainterCustom* Painter() const { return painter_; }
  // Nil does nothing; a second painter raises "Нельзя переназначить Painter".
  void SetPainter(TDesktopPainterCustom* painter);

  void PaintBackground(TCanvas& canvas) override;
  TSize GetContentExtent() override { return {0, 0}; }
  void SetSkinState(uint8_t state) override;

private:
  void PainterChanged(TObject* sender, intptr_t param);

  TDesktopPainterCustom* painter_ = nullptr;
  TSignalConnections* connections_ = nullptr;
};

// The core of the control library's unit (controls_units.h): makes the form manager and links the
// panel layer to the internal forms, the image panels and drag and drop; the finalization undoes both.
void DesktopInitialize();
void DesktopFinalize();

}  // namespace qx
