/*
 * Turns values into templated text and templated text back into values. Each conversion opens a
 * TTemplateCall, parses its template into the shared engine and branches on the kind that parse
 * left there, so the parse has to come first. The engine's parse outlives the call, and
 * LastTemplateParse reads it later.
 */
#include "script/masks/template_masks.h"

#include <vector>

#include "foundation/cells/errors.h"
#include "platform/codepage.h"
#include "script/masks/mask_engine.h"

namespace qx {

TCriticalSection& TemplateLock() {
  static TCriticalSection lock;
  return lock;
}

TTemplateCall::TTemplateCall() : engine_(MaskEngine()) {
  TemplateLock().Enter();
  saved_set_ = engine_.DecimalSepSet;
}

TTemplateCall::~TTemplateCall() {
  // Put back while the lock is still held, so the next holder starts from the set this call found.
  engine_.DecimalSepSet = std::move(saved_set_);
  TemplateLock().Leave();
}

namespace {

std::string WithoutBlanks(std::u32string text) {
  std::erase(text, kBlank);
  return CharsToUtf8(text);
}

}  // namespace

void ValueToTemplateText(std::string_view value_text, std::string_view template_text, std::string& text) {
  TTemplateCall call;
  TMaskEngine& engine = call.Engine();
  engine.Parse(template_text);
  const std::u32string value = Utf8ToChars(value_text);
  std::u32string body;
  switch (engine.Kind) {
    case kMaskString: body = engine.FormatString(value); break;
    case kMaskNumber: {
      TLaidNumber laid = engine.LayNumber(value, true, true);
      // Rounding has already cut the value to the mask's decimals, so this status would mean a
      // broken engine, not a bad value.
      if (laid.Status == TNumberLay::TooManyDecimals) RaiseError("Это никогда не должно было случиться!");
      if (laid.Status != TNumberLay::Ok) RaiseError("Не удалось перевести из числа в шаблон");
      body = std::move(laid.Text);
      break;
    }
    default: body = engine.FormatDate(value); break;
  }
  text = WithoutBlanks(engine.Prefix + body + engine.Suffix);
}

void TemplateToValueText(std::string_view text, std::string_view template_text, std::string& value_text) {
  TTemplateCall call;
  TMaskEngine& engine = call.Engine();
  engine.Parse(template_text);
  std::u32string rest = engine.InnerText(Utf8ToChars(text));
  switch (engine.Kind) {
    case kMaskString: {
      // Matching may cut the text, so it works on a copy and a failure can still hand back the
      // whole rest.
      std::u32string matched = rest;
      std::vector<int32_t> places;
      if (!engine.MatchTextToMask(matched, places)) {
        value_text = WithoutBlanks(rest);
        RaiseError("Строка не коректна для данного шаблона");
      }
      value_text = WithoutBlanks(matched);
      break;
    }
    case kMaskNumber: {
      std::u32string number = engine.NumberFromTemplateText(rest, true).Text;
      // The search also finds nothing in an empty rest: with no number read, "" and "000" give
      // "0", while "abc" stays empty.
      if (number.empty() && rest.find_first_not_of(U'0') == std::u32string::npos) number = U"0";
      value_text = WithoutBlanks(number);
      break;
    }
    default:
      if (!engine.DateFromTemplateText(rest, value_text)) {
        // Replaces whatever the failed read left in value_text, before the error leaves.
        value_text = WithoutBlanks(rest);
        RaiseError("Не удалось перевести шаблона в дату");
      }
      break;
  }
}

int32_t TemplateKind(std::string_view template_text) {
  TTemplateCall call;
  call.Engine().Parse(template_text);
  return call.Engine().Kind + 1;
}

// Parses nothing itself; another thread's operation may have parsed since the caller's own. The
// copies are made before the lock goes.
TTemplateParse LastTemplateParse() {
  TTemplateCall call;
  const TMaskEngine& engine = call.Engine();
  return {CharsToUtf8(engine.Prefix), CharsToUtf8(engine.Suffix), CharsToUtf8(engine.Mask), engine.Width,
          engine.Kind};
}

}  // namespace qx
