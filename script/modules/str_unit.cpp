/*
 * Implements the text functions of scripts, one declaration class for each, whose Execute
 * evaluates the parameters it uses and returns a new value. The classes have no fields, so a call
 * leaves nothing behind in them for the next. FORMAT and JOIN evaluate list elements inside their
 * loops: FORMAT takes the ones its placeholders name and puts a marker where one fails, while JOIN
 * goes through the list in order and lets an ordinary failure end the call.
 */
#include "script/modules/str_unit.h"

#include <memory>
#include <string>
#include <string_view>

#include "foundation/identifiers/guid_text.h"
#include "foundation/text/string_tools.h"
#include "model/atoms/float_engine.h"
#include "platform/codepage.h"
#include "platform/regexpr.h"
#include "platform/sysutils.h"
#include "script/core/typed_decl.h"
#include "script/masks/template_masks.h"

namespace qx {

namespace {

const TValuePhys kText = AtomType("TAtomString");

// The text of element n (counted from 1) of the list, evaluated in the context; "#ошибка#" when
// there is no list, no such element, or the element is no atom value with an atom.
std::string PlaceholderText(TValueListCustom* list, std::string_view number, TContext* context) {
  static const std::string kFailed = "#ошибка#";
  int32_t n = 0;
  // The null test stands first because Count is called on the list. With two elements, "%0" and
  // "%3" both give the marker, and so do digits too long for an int32_t. Item counts from 0, so
  // "%2" reads Item(1).
  if (list == nullptr || !TryStrToInt(number, n) || n < 1 || n > list->Count()) return kFailed;
  try {
    TValuePtr<> element = TFunctionDecl::EvalArg(list->Item(n - 1), context);
    TValueAtomCustom* atom = element == nullptr ? nullptr : element->AsAtomValue();
    if (atom == nullptr || atom->GetAtom() == nullptr) return kFailed;
    return atom->GetAtom()->GetText();
  } catch (const EScriptHidden&) {
    // Passed on ahead of the general handler below, which would put the marker in its place and
    // let FORMAT carry on.
    throw;
  } catch (const Exception&) {
    // One failing element spoils just its own placeholder; the rest of the text is still
    // formatted.
    return kFailed;
  }
}

class TFD_StrFormat : public TTypedFunctionDecl {
public:
  TFD_StrFormat()
      : TTypedFunctionDecl("FORMAT",
                           "Форматирование строки текста STR. Вместо символа \"%n\" подставляется n-тый элемент из "
                           "списка LIST. Для ввода символа \"%\" используйте комбинацию \"%%\". Например: "
                           "format(\"Hello, %1!\", [\"Vasja\"]) = \"Hello, Vasja!\"",
                           {"STR", "LIST"}, {{"STR", kText}, {"LIST", ListType()}}, NoType(), kText) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    std::string text = GetParamText(params, context, "STR");
    TValuePtr<> list = EvalParam(params, "LIST", context);
    // Without a list, items stays null: numbered placeholders become the marker, and "%%" still
    // gives "%".
    TValueListCustom* items = list == nullptr ? nullptr : ListValueOf(list.get());
    // A call of its own: a placeholder's element may run FORMAT again.
    TRegExpr pattern("%(%|\\d+)");
    // The search goes on after each replacement, so a replacement is never searched again.
    size_t from = 1;
    // Positions here count characters from 1, not bytes, hence Utf8Length for the bound. The
    // digits match greedily, so "%12" asks for element 12, not for element 1 followed by "2".
    while (from <= Utf8Length(text) && pattern.Exec(text, from)) {
      const size_t at = pattern.MatchPos(0);
      const std::string group = pattern.Match(1);
      const std::string replacement = group == "%" ? "%" : PlaceholderText(items, group, context);
      // For "Hello, %1!" with "Vasja", at is 8 and the match is 2 long: characters 1 to 7 are
      // kept, the name is put in and the tail is copied from 10. The byte size serves as the
      // tail's count because it is never less than the number of characters.
      text = Utf8Copy(text, 1, static_cast<ptrdiff_t>(at) - 1) + replacement +
             Utf8Copy(text, static_cast<ptrdiff_t>(at + pattern.MatchLen(0)), static_cast<ptrdiff_t>(text.size()));
      // In the same example from becomes 13, the "!". For "%%1" the text becomes "%1" and from is
      // 2, past the "%", so the new "%1" is not taken for a placeholder.
      from = at + Utf8Length(replacement);
    }
    return NewStringValue(text);
  }
};

class TFD_StrJoin : public TTypedFunctionDecl {
public:
  TFD_StrJoin()
      : TTypedFunctionDecl("JOIN",
                           "Объединение значений из списка LIST в строку с разделителем DELIM. Если условие COND "
                           "возвращает true то значение включается в функцию. Текущее значение сидит в переменной "
                           "$CUR. Функция BREAK может прервать исполнение цикла.",
                           {"LIST", "DELIM", "COND"},
                           {{"LIST", ListType()}, {"DELIM", kText}, {"COND", AtomType("TAtomLogic")}}, NoType(), kText) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    TValuePtr<> list = EvalParam(params, "LIST", context);
    TValueListCustom* items = ListValueOf(list.get());
    const std::string delimiter = GetParamText(params, context, "DELIM");
    // Fetched unevaluated, since it has to be evaluated anew for each element, after CUR is set.
    TValue* cond = params.Find("COND");
    // Elements and the condition are evaluated in this child context, which lasts for this call.
    TContext child(context);
    static const TVarKey cur("CUR");
    std::string joined;
    std::unique_ptr<TValueListIteratorCustom> it = items->CreateIterator();
    // The outer handler ends the loop on a break and keeps what is joined so far; the inner one
    // drops the current element and goes on to the next. Swapping them would make a continue end
    // the whole join.
    try {
      while (it->MoveNext()) {
        try {
          TValuePtr<> value = EvalArg(it->Current(), &child);
          if (cond != nullptr) {
            SetScriptVar(&child, cur, value, true);
            TValuePtr<> holds = cond->Evaluate(&child);
            // Skipped before the type check below, so a condition can filter out elements that
            // could not be joined. With "-" and a condition false for "b", the list "a", "b", "c"
            // gives "a-c".
            if (!ScriptValueLogic(holds.get())) continue;
          }
          // Only an atom value that owns its atom: not a view of a model value, not a list.
          TValueAtomCustom* atom = value == nullptr ? nullptr : value->AsAtomValue();
          if (atom == nullptr || dynamic_cast<TValueAtomOM*>(atom) != nullptr) RaiseInvalidCast();
          AppendWithSep(joined, ScriptValueText(atom), delimiter);
        } catch (const EScriptContinue&) {
        }
      }
    } catch (const EScriptBreak&) {
    }
    return NewStringValue(joined);
  }
};

class TFD_StrSplit : public TTypedFunctionDecl {
public:
  TFD_StrSplit()
      : TTypedFunctionDecl("SPLIT",
                           "Разделение строки STR на список подстрок, используя разделитель DELIM. Логика ALLOWEMPTY "
                           "разрешает пустые подстроки.",
                           {"STR", "DELIM", "ALLOWEMPTY"},
                           {{"STR", kText}, {"DELIM", kText}, {"ALLOWEMPTY", AtomType("TAtomLogic")}}, NoType(),
                           ListType("TAtomString")) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    const std::string text = GetParamText(params, context, "STR");
    const std::string delimiter = GetParamText(params, context, "DELIM");
    const bool allow_empty = GetParamLogic(params, context, true, "ALLOWEMPTY");
    TValuePtr<TValueListSimple> pieces = MakeValue<TValueListSimple>();
    auto add = [&](std::string_view piece) {
      if (allow_empty || !piece.empty()) pieces->Add(NewStringValue(piece));
    };
    // A valid UTF-8 delimiter is only ever found at a character's start.
    size_t start = 0;
    // An empty delimiter would be found at start again and again without moving it, and the loop
    // would never end. The whole text becomes the one piece instead.
    if (!delimiter.empty()) {
      // For "a,,b" and ",", the finds at 1 and 2 add "a" and an empty piece, and start ends at 3,
      // leaving "b" for the line after the loop.
      for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
        add(std::string_view(text).substr(start, at - start));
        start = at + delimiter.size();
      }
    }
    // Runs even when no delimiter was found. A text ending in the delimiter, or an empty text,
    // yields an empty piece here, which add drops unless empty pieces are allowed.
    add(std::string_view(text).substr(start));
    return pieces;
  }
};

class TFD_StrDosToWin : public TTypedFunctionDecl {
public:
  TFD_StrDosToWin()
      : TTypedFunctionDecl("DOSTOWIN", "Преобразование строки STR из кодировки DOS в кодировку Windows.", {"STR"},
                           {{"STR", kText}}, NoType(), AnyType()) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    // The string atom's own characters, taken as DOS ones.
    std::string converted;
    // The text goes back to single-byte codes first, because the DOS conversion reads bytes and
    // would take a UTF-8 sequence for several characters.
    OemToAnsiText(Utf8ToCp1251(GetParamText(params, context, "STR")), converted);
    return NewStringValue(converted);
  }
};

class TFD_StrNum : public TTypedFunctionDecl {
public:
  TFD_StrNum()
      : TTypedFunctionDecl("NUM", "Преобразование строки STR в число.", {"STR"}, {}, kText, AnyType()) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    const std::string text = GetParamText(params, context, "STR");
    // Empty text counts as 0 and never reaches the conversion; a text of spaces is not empty and
    // does.
    return NewFloatValue(text.empty() ? 0 : StrToFloatAnySep(text));
  }
};

class TFD_StrTemplate : public TTypedFunctionDecl {
public:
  TFD_StrTemplate()
      : TTypedFunctionDecl("TEMPLATE",
                           "Применение шаблона TEMPL к строке STR. Пример допустимых шаблонов: |s|*...|, |n|@990.00|, "
                           "|d|D.M.YC h:m:s|.",
                           {"TEMPL", "STR"}, {}, kText, kText) {}
  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    const std::string templ = GetParamText(params, context, "TEMPL");
    const std::string value = GetParamText(params, context, "STR");
    std::string text;
    // The value comes before the template, the reverse of the script's parameter order. All are
    // strings, so a swap would still compile.
    ValueToTemplateText(value, templ, text);
    return NewStringValue(text);
  }
};

class TFD_StrGuid : public TTypedFunctionDecl {
public:
  TFD_StrGuid() : TTypedFunctionDecl("GUID", "Создать GUID.", {}, {}, NoType(), kText) {}
  TValuePtr<> Execute(TContext*, const TParams&) override { return NewStringValue(NewGUIDHex()); }
};

}  // namespace

void TFuncUnitString::RegisterFunctions(TContext* context) {
  DeclareFunction(context, std::make_unique<TFD_StrFormat>());
  DeclareFunction(context, std::make_unique<TFD_StrJoin>());
  DeclareFunction(context, std::make_unique<TFD_StrSplit>());
  DeclareFunction(context, std::make_unique<TFD_StrDosToWin>());
  DeclareFunction(context, std::make_unique<TFD_StrNum>());
  DeclareFunction(context, std::make_unique<TFD_StrTemplate>());
  DeclareFunction(context, std::make_unique<TFD_StrGuid>());
}

}  // namespace qx
