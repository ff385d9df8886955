// The model analysis over models built through the metadata constructor in a designer's local
// start over a temporary personal store.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "admin/tests/analysis_session.h"
#include "admin/tools/model_analysis.h"
#include "foundation/cells/errors.h"
#include "foundation/tests/test_support.h"
#include "platform/format.h"
#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/connections.h"
#include "metaedit/constructor/meta_constructor.h"
#include "model/declared/decl_attrs.h"
#include "model/editing/alteration_intf.h"
#include "platform/string_list.h"

namespace qx::test {
namespace {

class ModelAnalysisTest : public AnalysisSessionFixture {
protected:
  // (caption, subject) of every sign of the run, in order.
  std::vector<std::pair<std::string, std::string>> RunSigns() {
    analyser_.Run();
    std::vector<std::pair<std::string, std::string>> found;
    for (int32_t i = 1; i <= analyser_.Signs().Count(); ++i)
      found.emplace_back(analyser_.Signs().Item(i)->GetCaption(), analyser_.Signs().Item(i)->GetSubject());
    return found;
  }
  template <class T>
  T* First() {
    analyser_.Run();
    for (int32_t i = 1; i <= analyser_.Signs().Count(); ++i)
      if (auto* sign = dynamic_cast<T*>(analyser_.Signs().Item(i))) return sign;
    return nullptr;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
      lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
  }
  static bool ModelConsistent() {
    bool has_issues = true;
    RequireMetaConstructor().CheckConsistency(false, has_issues);
    return !has_issues;
  }
  // The attribute redefined in the child with the uniqueness flag.
  void Redefine(const std::string& child, const std::string& parent, const std::string& attr, bool unique) {
    TAlterationBlock session(*MetaAlteration());
    std::unique_ptr<TVAttr> copy =
        TVAttr::CreateFromAddr(*TAttrAddr::CreateFromKeys(model_.Type(child)->IDT, model_.IDA(parent, attr)), true);
    copy->Props().KeyUnique = unique;
    copy->Apply();
  }

  TOmAnalyser analyser_;
};

using TSigns = std::vector<std::pair<std::string, std::string>>;

TEST_F(ModelAnalysisTest, KindsRunInTheirRegisteredOrder) {
  StartWithModel({}, {});
  const std::vector<std::string> expected = {
      "TOMSignStatistics",  "TOMSignUnusedClass", "TOMSignEqualWithLogicBlockInClass", "TOMSign_HierListUniqueDifference",
      "TOMSignDataInfo",    "TOMSignDObjCreated", "TOMSignAttrModify"};
  ASSERT_EQ(SignRegList().Count(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(SignRegList().Item(static_cast<int32_t>(i) + 1).Name, expected[i]);
}

TEST_F(ModelAnalysisTest, StandardTypesOnlyGiveTheTwoStatistics) {
  StartWithModel({}, {});
  // The start-up's own classes (users, local variables, internal data) lie above the standard
  // types and are judged like any class; no standard type is ever reported.
  analyser_.Run();
  TSigns statistics;
  for (int32_t i = 1; i <= analyser_.Signs().Count(); ++i) {
    TOMSign* sign = analyser_.Signs().Item(i);
    if (auto* about = dynamic_cast<TOMSignWithAddr*>(sign)) {
      EXPECT_GT(about->Addr()->TypeKey(), kStandardTypeCount) << sign->GetSubject();
    } else {
      statistics.emplace_back(sign->GetCaption(), sign->GetSubject());
    }
  }
  EXPECT_EQ(statistics, (TSigns{{"Статистика метаданных", "Статистика метаданных"}, {"Статистика данных", "Статистика данных"}}));
  const std::vector<std::string> lines = Lines(First<TOMSignStatistics>()->GetText());
  ASSERT_GE(lines.size(), 30u);
  const std::vector<std::string> headings = {"ТИПЫ", "АТРИБУТЫ", "СОЕДИНИТЕЛИ", "ФОРМЫ"};
  EXPECT_EQ(lines[0], "ТИПЫ");
  EXPECT_EQ(lines[1], Format("- всего: %d", MDecl()->Types->Count()));
  EXPECT_EQ(lines[3].rfind("- икон : ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[3].substr(lines[3].size() - 5), " Кб");
  EXPECT_EQ(lines[5], "АТРИБУТЫ");
  EXPECT_EQ(lines[12], "СОЕДИНИТЕЛИ");
  EXPECT_EQ(lines[18], "ФОРМЫ");
  EXPECT_EQ(lines[24], "");
  EXPECT_EQ(lines[25], "");
  EXPECT_EQ(lines[26], "ВХОДЯЩИЕ ФУНКЦИОНАЛЫ: ");
  EXPECT_EQ(lines[27], "- 1 " + FuncManager().IncomingDecls().GetItem(1)->RegName);
  // The three lists follow one another, each after two empty lines.
  const std::string text = First<TOMSignStatistics>()->GetText();
  EXPECT_NE(text.find("\r\n\r\n\r\nИСХОДЯЩИЕ ФУНКЦИОНАЛЫ: \r\n- 1 "), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\n\r\nФУНКЦИОНАЛЫ \"внешний источник\": "), std::string::npos);
}

TEST_F(ModelAnalysisTest, OnlyReferencesToOtherClassesCountAsRelations) {
  TModelTables tables;
  tables.Classes = {{"Склад"}, {"Заказ"}, {"Клиент"}};
  // The store's attributes of the Superclass and its own object do not relate it to anything.
  tables.Attrs = {{"Склад", "Имя", "строка"}, {"Склад", "Корень", "Суперкласс"}};
  tables.Relations = {{"Заказ", "Клиент", "Клиент"}};
  StartWithModel(tables, {});
  const TSigns found = RunSigns();
  const TSigns unused = [&] {
    TSigns only;
    for (const auto& sign : found)
      if (sign.first == "Неиспользуемый класс") only.push_back(sign);
    return only;
  }();
  // The classes the model's start-up makes are judged by the same rule; of the table's only the store.
  for (const char* name : {"Склад", "Заказ", "Клиент"}) {
    const bool reported = std::find(unused.begin(), unused.end(), std::make_pair(std::string("Неиспользуемый класс"), std::string(name))) != unused.end();
    EXPECT_EQ(reported, std::string(name) == "Склад") << name;
  }
  auto* sign = First<TOMSignUnusedClass>();
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->GetLevel(), "hint");
  EXPECT_EQ(sign->GetText(), "Класс, не имеющий отношений с другими классами\r\n\r\n\r\n\r\n");
  EXPECT_EQ(sign->Actions().Count(), 0);
}

TEST_F(ModelAnalysisTest, UniquenessDifferenceIsFixedFromTheNearestDefiningParent) {
  TModelTables tables;
  tables.Classes = {{"Документ"}, {"Накладная", "Документ"}, {"Счёт", "Накладная"}, {"Возврат", "Счёт"}};
  tables.Attrs = {{"Документ", "Номер", "строка"}};
  StartWithModel(tables, {});
  const int32_t ida = model_.IDA("Документ", "Номер");
  auto unique = [&](const char* type) { return (model_.Type(type)->Attrs->ByID(ida)->Flags >> kAttrKeyUnique & 1) != 0; };
  // A redefinition with the parent's uniqueness: no sign.
  Redefine("Накладная", "Документ", "Номер", false);
  EXPECT_EQ(First<TOMSign_HierListUniqueDifference>(), nullptr);
  // The bill only inherits the waybill's unique key; the return redefines it without.
  Redefine("Накладная", "Документ", "Номер", true);
  Redefine("Возврат", "Документ", "Номер", false);
  ASSERT_TRUE(unique("Счёт"));
  TSigns differences;
  for (const auto& sign : RunSigns())
    if (sign.first == "Наличие уникальности ключа списка в предке и отсутствие её у потомка") differences.push_back(sign);
  // The waybill differs from the document too.
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_EQ(differences[0].second, "Накладная.[U] Номер");
  EXPECT_EQ(differences[1].second, "Возврат.Номер");

  TOMSign_HierListUniqueDifference* sign = nullptr;
  for (int32_t i = 1; i <= analyser_.Signs().Count(); ++i)
    if (auto* found = dynamic_cast<TOMSign_HierListUniqueDifference*>(analyser_.Signs().Item(i));
        found != nullptr && found->GetSubject() == "Возврат.Номер")
      sign = found;
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->GetLevel(), "hint");
  ASSERT_EQ(sign->Actions().Count(), 1);
  EXPECT_EQ(sign->Actions().Item(1).Caption, "Исправить");
  sign->Fix(sign->Actions().Item(1).ActionID);
  // The waybill's flag, not the document's at the root.
  EXPECT_TRUE(unique("Возврат"));
  EXPECT_FALSE(unique("Документ"));
  EXPECT_TRUE(ModelConsistent());
  // A second fix of the same sign finds no difference any more, and changes nothing.
  ExpectQX([&] { sign->Fix(TOMSign::ActionID()); }, "ожидалось наличие отличия");
  EXPECT_TRUE(unique("Возврат"));
  differences.clear();
  for (const auto& found : RunSigns())
    if (found.first == "Наличие уникальности ключа списка в предке и отсутствие её у потомка") differences.push_back(found);
  EXPECT_EQ(differences, (TSigns{{differences.empty() ? "" : differences[0].first, "Накладная.[U] Номер"}}));
}

// A value of a class fed from another value of the same class through the logic locker keeps its
// value when the source goes: the sign says so, and its fix gives the target the equality that
// empties itself.
TEST_F(ModelAnalysisTest, EqualityFedThroughTheLogicLockerIsFixedToTheEmptyingEquality) {
  TModelTables tables;
  tables.Classes = {{"Клиент"}};
  tables.Attrs = {{"Клиент", "имя", "строка"}, {"Клиент", "флаг", "строка"}, {"Клиент", "копия", "строка"}};
  StartWithModel(tables, {});
  const int32_t flag = model_.IDA("Клиент", "флаг");
  const int32_t copy = model_.IDA("Клиент", "копия");
  auto calc_func = [&](int32_t ida) { return StoredFuncName(model_.Type("Клиент")->Attrs->ByID(ida)->CalcFunc()); };
  // The flag through the locker, the copy through the plain source: only the flag is a finding.
  FeedWithinClass("Клиент", "имя", "флаг", "TOutFunc_EqualWithLogicLocker");
  FeedWithinClass("Клиент", "имя", "копия", "");
  ASSERT_EQ(calc_func(flag), "TInFunc_AnySimpleEqualWithoutUnset");
  std::vector<TOMSignEqualWithLogicBlockInClass*> signs;
  analyser_.Run();
  for (int32_t i = 1; i <= analyser_.Signs().Count(); ++i)
    if (auto* sign = dynamic_cast<TOMSignEqualWithLogicBlockInClass*>(analyser_.Signs().Item(i))) signs.push_back(sign);
  ASSERT_EQ(signs.size(), 1u);
  TOMSignEqualWithLogicBlockInClass* sign = signs[0];
  EXPECT_EQ(sign->GetCaption(), "Передача значения с логической блокировкой внутри класса");
  EXPECT_EQ(sign->GetSubject(), "Клиент.флаг");
  EXPECT_EQ(sign->GetLevel(), "warn");
  EXPECT_EQ(sign->SocketAddr().AttrKey(), flag);
  EXPECT_EQ(sign->GetText().substr(sign->GetText().size() - 4), "\r\n\r\n");
  ASSERT_EQ(sign->Actions().Count(), 1);
  EXPECT_EQ(sign->Actions().Item(1).Caption, "Исправить");
  sign->Fix(sign->Actions().Item(1).ActionID);
  EXPECT_EQ(calc_func(flag), "TInFunc_AnySimpleEqual");
  EXPECT_EQ(calc_func(copy), "TInFunc_AnySimpleEqualWithoutUnset");
  EXPECT_TRUE(ModelConsistent());
  EXPECT_EQ(First<TOMSignEqualWithLogicBlockInClass>(), nullptr);
}

TEST_F(ModelAnalysisTest, ResetStatisticsZeroesTheDataCounters) {
  TModelTables tables;
  tables.Classes = {{"Товар"}, {"Поставщик"}};
  tables.Attrs = {{"Товар", "Имя", "строка"}};
  tables.Relations = {{"Товар", "Поставщик", "Поставщик"}};
  StartWithModel(tables, {{"p", "Поставщик"}, {"a", "Товар", {{"Имя", "гвозди"}, {"Поставщик", "@p"}}}});
  // Counted as the engine counts them, whatever the fixture's writes left there.
  model_.Type("Товар")->CreatedCount = 2;
  TAttr* supplier = model_.Type("Товар")->Attrs->ByID(model_.IDA("Товар", "Поставщик"));
  supplier->SetStatCount1(3);
  supplier->SetStatCount2(2);
  TSigns found = RunSigns();
  EXPECT_NE(std::find(found.begin(), found.end(), std::make_pair(std::string("Создано объектов по классам"), std::string("Товар: 2"))), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), std::make_pair(std::string("Модификации атрибута"), "Товар." + supplier->FullName() + " 3/2")), found.end());

  auto* data = First<TOMSignDataInfo>();
  ASSERT_NE(data, nullptr);
  const std::vector<std::string> before = Lines(data->GetText());
  ASSERT_EQ(Lines(data->GetText()).size(), 8u);
  ASSERT_EQ(data->Actions().Count(), 1);
  EXPECT_EQ(data->Actions().Item(1).Caption, "Сбросить статистику");
  data->Fix(data->Actions().Item(1).ActionID);

  found = RunSigns();
  for (const auto& sign : found) {
    EXPECT_NE(sign.first, "Создано объектов по классам");
    EXPECT_NE(sign.first, "Модификации атрибута");
  }
  const std::vector<std::string> after = Lines(First<TOMSignDataInfo>()->GetText());
  ASSERT_EQ(after.size(), 8u);
  struct Row {
    size_t line;
    std::string prefix;
    bool kept;
  };
  for (const Row& row : {Row{0, "- всего объектов: ", true}, Row{1, "- Состояние базы: ", true},
                         Row{2, "- сессий модификайии: ", false}, Row{3, "- сессий чтения: ", false},
                         Row{4, "- транзакций: ", false}, Row{5, "- LastTransActionNumber: ", true},
                         Row{6, "- создано объектов: ", false}, Row{7, "- исполнено действий: ", false}}) {
    EXPECT_EQ(after[row.line].substr(0, row.prefix.size()), row.prefix) << row.prefix;
    if (row.kept) {
      EXPECT_EQ(after[row.line], before[row.line]) << row.prefix;
    } else if (row.line != 3) {
      // The analysis reads in a read block of its own: only that one read is counted again.
      EXPECT_EQ(after[row.line], row.prefix + "0") << row.prefix;
    }
  }
  EXPECT_NE(before[5], "- LastTransActionNumber: 0");
}

TEST_F(ModelAnalysisTest, UnknownSlotStatesEndTheRun) {
  TModelTables tables;
  tables.Classes = {{"Товар"}};
  tables.Attrs = {{"Товар", "Имя", "строка"}};
  StartWithModel(tables, {});
  TType* type = model_.Type("Товар");
  TAttr* attr = type->Attrs->ByID(model_.IDA("Товар", "Имя"));
  struct Row {
    std::string text;
    std::function<void(uint8_t)> set;
  };
  const int32_t ida = attr->IDA;
  const int32_t ids = attr->Sockets->AddSlot(srsHole, nullptr);
  const int32_t idf = type->Resources->AddSlot(rrsHole, nullptr);
  for (const Row& row : {Row{"AType.Attrs.State[IDA]", [&](uint8_t s) { type->Attrs->SetState(ida, s == 9 ? 9 : amrsBase); }},
                         Row{"Attr.Sockets.State[IDS]", [&](uint8_t s) { attr->Sockets->SetState(ids, s == 9 ? 9 : srsHole); }},
                         Row{"AType.Resources.State[IDF]", [&](uint8_t s) { type->Resources->SetState(idf, s == 9 ? 9 : rrsHole); }}}) {
    row.set(9);
    ExpectQX([&] { analyser_.Run(); }, "CASE OUT OF RANGE: " + row.text);
    row.set(0);
    EXPECT_NO_THROW(analyser_.Run()) << row.text;
  }
}

}  // namespace
}  // namespace qx::test
