#include "platform/ui/common_dialogs.h"

#include <cmath>

#include <QColor>
#include <QColorDialog>
#include <QFont>
#include <QFontDialog>
#include <QString>

#include "platform/ui/graphics.h"
#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

std::function<bool(TColor&)>& ColorResponder() {
  static std::function<bool(TColor&)> responder;
  return responder;
}

std::function<bool(TFont&)>& FontResponder() {
  static std::function<bool(TFont&)> responder;
  return responder;
}

bool ShowColorDialog(TColor& color) {
  const uint32_t rgb = ColorToRGB(color);
  const QColor chosen = QColorDialog::getColor(QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)), nullptr,
                                               QString(), QColorDialog::DontUseNativeDialog);
  if (!chosen.isValid()) return false;
  color = static_cast<TColor>(RGB(chosen.red(), chosen.green(), chosen.blue()));
  return true;
}

bool ShowFontDialog(TFont& font) {
  const std::string family = ui_internal::ScreenFontFamily(font.Name());
  QFont initial(QString::fromStdString(family));
  initial.setPixelSize(std::max(1, std::abs(font.Height())));
  const TFontStyles style = font.Style();
  initial.setBold(style.Contains(fsBold));
  initial.setItalic(style.Contains(fsItalic));
  initial.setUnderline(style.Contains(fsUnderline));
  initial.setStrikeOut(style.Contains(fsStrikeOut));
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, initial, nullptr, QString(), QFontDialog::DontUseNativeDialog);
  if (!ok) return false;
  // The stored name stays the Windows one while its family was kept.
  const std::string chosen_family = chosen.family().toStdString();
  if (chosen_family != family) font.SetName(chosen_family);
  if (chosen.pixelSize() > 0)
    font.SetHeight(-chosen.pixelSize());
  else
    font.SetSize(static_cast<int32_t>(std::lround(chosen.pointSizeF())));
  TFontStyles chosen_style;
  if (chosen.bold()) chosen_style.Include(fsBold);
  if (chosen.italic()) chosen_style.Include(fsItalic);
  if (chosen.underline()) chosen_style.Include(fsUnderline);
  if (chosen.strikeOut()) chosen_style.Include(fsStrikeOut);
  font.SetStyle(chosen_style);
  return true;
}

}  // namespace

bool TColorDialog::Execute() {
  TColor color = Color;
  const bool ok = ColorResponder() ? ColorResponder()(color) : ShowColorDialog(color);
  if (ok) Color = color;
  return ok;
}

TFontDialog::TFontDialog() : font_(std::make_unique<TFont>()) {}

TFontDialog::~TFontDialog() = default;

bool TFontDialog::Execute() {
  TFont font;
  font.Assign(font_.get());
  const bool ok = FontResponder() ? FontResponder()(font) : ShowFontDialog(font);
  if (ok) font_->Assign(&font);
  return ok;
}

void SetColorDialogResponder(std::function<bool(TColor&)> responder) { ColorResponder() = std::move(responder); }

void SetFontDialogResponder(std::function<bool(TFont&)> responder) { FontResponder() = std::move(responder); }

}  // namespace qx
