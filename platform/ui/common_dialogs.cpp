/*
 * Shows Qt's colour and font dialogs, or lets a registered responder answer for them, and stores
 * the answer if it was accepted. Both Execute methods work on a copy of the dialog's value, pass
 * it to a responder when one is set and to the Qt dialog otherwise, and write it back on true. The
 * responders sit in function-local statics shared by the whole process, so a responder stays in
 * force for later dialogs until it is replaced or cleared with an empty function.
 */
#include "platform/ui/common_dialogs.h"

#include <cmath>

#include <QColor>
#include <QColorDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontDialog>
#include <QString>

#include "platform/ui/graphics.h"
#include "platform/ui/ui_internal.h"

namespace qx {

namespace {

// Returned by reference, so the setter at the end can assign through it; the static is built on
// first use, whatever the start-up order of other globals.
std::function<bool(TColor&)>& ColorResponder() {
  static std::function<bool(TColor&)> responder;
  return responder;
}

std::function<bool(TColor&, std::vector<std::string>&)>& CustomColorResponder() {
  static std::function<bool(TColor&, std::vector<std::string>&)> responder;
  return responder;
}

constexpr int kCustomColorSlots = 16;

// The custom-colour lines into the dialog's slots (unnamed slots white), and all slots back.
void PutCustomColors(const std::vector<std::string>& lines) {
  // Qt keeps its custom colours for the whole application, so whatever an earlier dialog left in
  // the slots is wiped first.
  for (int i = 0; i < kCustomColorSlots; ++i) QColorDialog::setCustomColor(i, QColor(255, 255, 255));
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    // The test on eq makes sure that a letter stands before the equals sign: "Color=FF" has eq 5
    // and is skipped.
    if (eq == std::string::npos || eq < 6 || line.compare(0, 5, "Color") != 0) continue;
    // 'A' gives 0 and 'P' gives 15; a lower-case 'a' gives 32 and falls out at the range check.
    const int slot = line[5] - 'A';
    if (slot < 0 || slot >= kCustomColorSlots) continue;
    bool ok = false;
    // Empty or non-hexadecimal text clears ok, and the slot then keeps its earlier colour. When
    // two lines name one slot, the later valid one wins.
    const uint32_t value = QString::fromStdString(line.substr(eq + 1)).toUInt(&ok, 16);
    if (!ok) continue;
    const uint32_t rgb = ColorToRGB(static_cast<TColor>(value));
    QColorDialog::setCustomColor(slot, QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)));
  }
}

std::vector<std::string> GetCustomColors() {
  std::vector<std::string> lines;
  for (int i = 0; i < kCustomColorSlots; ++i) {
    const QColor c = QColorDialog::customColor(i);
    const uint32_t value = RGB(c.red(), c.green(), c.blue());
    // Padding keeps six digits for small values: 255 prints as FF and becomes 0000FF.
    lines.push_back("Color" + std::string(1, static_cast<char>('A' + i)) + "=" +
                    QString::number(value, 16).toUpper().rightJustified(6, '0').toStdString());
  }
  return lines;
}

std::function<bool(TFont&)>& FontResponder() {
  static std::function<bool(TFont&)> responder;
  return responder;
}

// An accepted colour comes back as a plain RGB value, even if the user pressed Ok without changing
// anything.
bool ShowColorDialog(TColor& color) {
  const uint32_t rgb = ColorToRGB(color);
  const QColor chosen = QColorDialog::getColor(QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)), nullptr,
                                               QString(), QColorDialog::DontUseNativeDialog);
  // Qt reports Cancel as an invalid colour; returning here leaves the caller's colour untouched.
  if (!chosen.isValid()) return false;
  color = static_cast<TColor>(RGB(chosen.red(), chosen.green(), chosen.blue()));
  return true;
}

bool ShowFontDialog(TFont& font) {
  const std::string family = ui_internal::ScreenFontFamily(font.Name());
  // The sign of Height is dropped and 0 counts as 1, because Qt accepts only sizes above zero: -16
  // gives 16 * 72 / 96 = 12 points.
  QFont initial(QString::fromStdString(family));
  // In points at our 96 pixels per inch, whatever the screen's own resolution.
  initial.setPointSizeF(std::max(1, std::abs(font.Height())) * 72.0 / TFont::PixelsPerInch);
  const TFontStyles style = font.Style();
  initial.setBold(style.Contains(fsBold));
  initial.setItalic(style.Contains(fsItalic));
  initial.setUnderline(style.Contains(fsUnderline));
  initial.setStrikeOut(style.Contains(fsStrikeOut));
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, initial, nullptr, QString(), QFontDialog::DontUseNativeDialog);
  // On Cancel getFont hands back the initial font, so ok is what tells the two answers apart.
  if (!ok) return false;
  // The stored name stays the Windows one while its family was kept.
  const std::string chosen_family = chosen.family().toStdString();
  if (chosen_family != family) font.SetName(chosen_family);
  // A QFont sized in pixels reports a point size of -1; its pixel size is then stored as a
  // negative height.
  if (chosen.pointSizeF() > 0)
    font.SetSize(static_cast<int32_t>(std::lround(chosen.pointSizeF())));
  else if (chosen.pixelSize() > 0)
    font.SetHeight(-chosen.pixelSize());
  // Built from an empty set, so a style the user switched off is dropped.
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
  std::vector<std::string> custom = CustomColors;
  bool ok = false;
  if (CustomColorResponder()) {
    ok = CustomColorResponder()(color, custom);
  } else if (ColorResponder()) {
    // This responder sees the colour alone, so the custom lines go back unchanged.
    ok = ColorResponder()(color);
  } else {
    PutCustomColors(custom);
    ok = ShowColorDialog(color);
    if (ok) custom = GetCustomColors();
  }
  if (ok) {
    Color = color;
    CustomColors = std::move(custom);
  }
  return ok;
}

TFontDialog::TFontDialog() : font_(std::make_unique<TFont>()) {}

TFontDialog::~TFontDialog() = default;

// The edit happens on a scratch font, so a cancelled one, even if partly made, does not reach the
// font that callers hold through Font().
bool TFontDialog::Execute() {
  TFont font;
  font.Assign(font_.get());
  const bool ok = FontResponder() ? FontResponder()(font) : ShowFontDialog(font);
  if (ok) font_->Assign(&font);
  return ok;
}

std::vector<std::string> ScreenFontNames() {
  std::vector<std::string> names;
  for (const QString& family : QFontDatabase::families()) names.push_back(family.toStdString());
  return names;
}

void SetColorDialogResponder(std::function<bool(TColor&)> responder) { ColorResponder() = std::move(responder); }

void SetColorDialogCustomResponder(std::function<bool(TColor&, std::vector<std::string>&)> responder) {
  CustomColorResponder() = std::move(responder);
}

void SetFontDialogResponder(std::function<bool(TFont&)> responder) { FontResponder() = std::move(responder); }

}  // namespace qx
