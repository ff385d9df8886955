#include "runtime/starter/tillhouse_task.h"

#include <memory>
#include <utility>
#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/global_info.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/om/om_qactions.h"
#include "model/om/om_users.h"
#include "model/om/om_variants.h"
#include "platform/ansi_text.h"
#include "model/values/list_values.h"
#include "model/values/values.h"
#include "platform/format.h"
#include "platform/scope_close.h"

namespace qx {

namespace {

const TSysLog& TillhouseLog() {
  static const TSysLog log("TillhouseTaskDVAlt");
  return log;
}

// Passed to the start and finish calls at the end of the code. The steps do not use it; they get
// the task as an argument.
TTaskDVAlt* g_task = nullptr;

// Each kind is one branch of the switch in the constructor. That switch has no default, so a new
// kind without a branch would make its step do nothing.
enum TWork : uint8_t { kRecalc, kFlaggedRecalc, kContractVars, kUsers, kProductGroups, kPointer38 };

// One step as data. Recalcs holds pairs of list attribute and attribute, handled in the order
// given; the two recalculating kinds use it and the other rows leave it empty. The fields from
// Caption to Logged are copied unchanged into the step object.
struct TStepRow {
  const char* Caption;
  int32_t Version;
  int32_t MinMeta;
  bool InModify;
  bool Logged;
  TWork Work;
  std::vector<std::pair<int32_t, int32_t>> Recalcs;
};

// The number is the key and the name is the stored text. Changing a name here renames the existing
// object at the next run of the step; changing a number makes another object and leaves the old
// one; removing a row deletes nothing.
const TNumberedName kContractVariableNames[] = {
    {1, "Договор.Номер"},
    {2, "Договор.Дата Заключения"},
    {3, "Договор.Оплата.Срок Заключения (год, месяц, день)"},
    {4, "Договор.Место Заключения"},
    {5, "Договор.Дата С"},
    {6, "Договор.Дата По"},
    {7, "Договор.Оплата.Периодичность Тарифа(в день, в месяц)"},
    {8, "Договор.Торговые Места"},
    {9, "Договор.Площадь Всего"},
    {10, "Договор.Оплата.Сумма Числом"},
    {11, "Договор.Оплата.Сумма прописью"},
    {12, "Договор.Специализация"},
    {13, "Договор.Номера Мест"},
    {14, "Договор.Оплата.Периодичность Выплат Тарифа"},
    {15, "Арендатор.Сторона Договора"},
    {16, "Арендатор.Наименование"},
    {17, "Арендатор.ИНН Наименование Номер"},
    {18, "Арендатор.ОГРН Наименование Номер"},
    {19, "Арендатор.ОГРН Серия Дата Кем"},
    {20, "Арендатор.ОГРН № Дата Кем Серия"},
    {21, "Арендатор.КПП Наименование Номер"},
    {22, "Арендатор.Адрес"},
    {23, "Арендатор.Телефон"},
    {24, "Арендатор.Все ОКВЭД"},
    {25, "Арендатор.Паспорт"},
    {26, "Арендатор.Справка Фермера и тому подобное"},
    {27, "Арендатор.ОГРН Серия Дата"},
    {28, "Арендатор.ОГРН Кем"},
    {29, "Арендатор.Основания действия"},
    {30, "Договор.Расчетный Счет.Номер"},
    {31, "Договор.Расчетный Счет.Банк"},
    {32, "Арендатор.Директор.ФамилияИО"},
    {33, "Договор.Расчетный Счет Кор Счет Банка"},
    {34, "Арендатор.Основания Действия Новые"},
    {35, "Арендатор.Окончание Действующ__"},
    {36, "Арендатор.Окончание Именуем__"},
    {37, "Договор.Количество Дней в Договоре"},
    {38, "Договор.Расчетный Счет БИК Банка"},
    {39, "Договор.Площадь Торговая"},
    {40, "Договор.Площадь Складская"},
    {41, "Дополнительное соглашение.Дата"},
    {42, "Дополнительное соглашение.Дата С"},
    {43, "Дополнительное соглашение.Дата По"},
    {44, "Дополнительное соглашение.Сумма"},
    {45, "Дополнительное соглашение.Сумма Прописью"},
    {46, "Дополнительное соглашение.Номер"},
    {47, "Дополнительное соглашение.Площадь"},
    {48, "Арендатор.Директор.Должность"},
    {49, "Договор.Примечание"},
    {50, "Договор.Предоплата.Количество Дней"},
    {51, "Договор.Предоплата.Тариф за день"},
    {52, "Договор.Предоплата.Тариф за день прописью"},
    {53, "Договор.Предоплата.Сумма"},
    {54, "Договор.Предоплата.Сумма прописью"},
    {55, "Договор.Предоплата.Когда платить"},
    {56, "Договор.Предоплата.Дни недели"},
    {57, "Арендатор.Банковские реквизиты"},
    {58, "Договор.Цена за м2"},
    {59, "Договор.Предоплата.Сумма 2"},
    {60, "Договор.Предоплата.Сумма 2 прописью"},
    {61, "Договор.Дата По пролонгированная"},
    {62, "Договор.Сумма прописью + рубли/копейки"},
    {63, "Договор.Предоплата.Тариф за день прописью + рубли/копейки"},
    {64, "Договор.Предоплата.Сумма прописью + рубли/копейки"},
    {65, "Договор.Предоплата.Сумма2 прописью + рубли/копейки"},
};
// Keyed by number like the table above, here from 12 to 47 without gaps. Names are compared
// exactly, so even a changed space or letter case is written to the object.
const TNumberedName kProductGroupNames[] = {
    {12, "мясо и птица"},
    {13, "в том числе мясо птицы"},
    {14, "изделия колбасные и копчености"},
    {15, "продукция рыбная (без рыбных консервов)"},
    {16, "консервы и пресервы рыбные, мясные, мясорастительные, молочные"},
    {17, "масло животное, сыры, маргариновая продукция"},
    {18, "молоко питьевое, молочные коктейли, кефир, йогурты, сливки, сметана, творог и другие цельномолочные продукты"},
    {19, "яйцо птицы"},
    {20, "бакалейные товары (масла растительные, мука, крупа, макаронные изделия, сахар, соль, кофе, чай, сухое молоко цельное, сухие сливки и сухие смеси)"},
    {21, "кондитерские изделия, хлеб и хлебобулочные изделия"},
    {22, "пиво"},
    {23, "картофель, овощи"},
    {24, "плоды, ягоды, виноград"},
    {25, "прочие продовольственные товары"},
    {26, "папиросы и сигареты, табак, спички"},
    {27, "средства моющие синтетические, мыло туалетное, хозяйственное"},
    {28, "парфюмерно-косметические товары"},
    {29, "изделия бельевые трикотажные"},
    {30, "изделия верхние (верхний трикотаж)"},
    {31, "изделия швейные"},
    {32, "изделия чулочно-носочные"},
    {33, "обувь"},
    {34, "ткани"},
    {35, "меха и изделия из меха"},
    {36, "ковры и ковровые изделия"},
    {37, "крупные бытовые приборы (холодильники, морозильники, стиральные машины, электропылесосы)"},
    {38, "телевизоры и видеомагнитофоны радиоприемные устройства, магнитофоны"},
    {39, "мотоциклы и мотороллеры, велосипеды, мотовелосипеды, мопеды и прицепы к мотоциклам и велосипедам"},
    {40, "телефоны (включая мобильные)"},
    {41, "компьютеры"},
    {42, "мебель"},
    {43, "книги, газеты, журналы, открытки"},
    {44, "строительные, отделочные и другие материалы для ремонта жилого помещения"},
    {45, "изделия ювелирные из золота и серебра"},
    {46, "корригирующие очки, аппараты для измерения артериального давления, медицинские термометры, бинты, лейкопластыри"},
    {47, "прочие непродовольственные товары"},
};

// Steps are added in this order, with versions that never fall; gaps such as 11 and 13 are
// allowed, and several rows may share a version. Captions are no key, as one of them occurs twice.
// A pair may come back under a later version: {42, 20} stands under 5 and again under 7. InModify
// is set for the rows that write through actions and for the last recalculation. The step methods
// keep pointers to these rows, so the table must live as long as the task.
const TStepRow kSteps[] = {
    {"Переменные договора", 0, 0, true, false, kContractVars, {}},
    {"Пересчет 1", 1, 0, false, true, kRecalc, {{21, 69}, {23, 50}, {23, 44}}},
    {"Подготовка к работе с пользователями", 2, 1, true, true, kUsers, {}},
    {"Пересчеты ноябрь 1", 3, 0, false, true, kRecalc, {{21, 93}}},
    {"Пересчеты ноябрь 1.1", 3, 0, false, true, kRecalc, {{22, 43}}},
    {"Пересчеты ноябрь 1.2", 3, 0, false, true, kRecalc, {{22, 42}}},
    {"Пересчеты ноябрь 2", 4, 0, false, true, kRecalc, {{42, 19}}},
    {"Пересчеты ноябрь 3", 5, 0, false, true, kRecalc, {{42, 20}}},
    {"Пересчеты ноябрь 4", 6, 0, false, true, kRecalc, {{42, 21}}},
    {"Пересчет: Год.Номер года", 7, 0, false, true, kRecalc, {{167, 10}}},
    {"Пересчет: Статистика", 7, 0, false, true, kRecalc, {{34, 64}, {34, 65}, {34, 68}, {34, 69}}},
    {"Пересчет: Карт.продавца 1", 7, 0, false, true, kRecalc, {{23, 75}}},
    {"Пересчет: Карт.продавца 2", 7, 0, false, true, kRecalc, {{23, 76}}},
    {"Пересчет: Карт.продавца 3", 7, 0, false, true, kRecalc, {{23, 20}}},
    {"Пересчет: Договор", 7, 0, false, true, kRecalc, {{21, 84}, {21, 134}, {21, 130}}},
    {"Пересчет: Дог<>ТСМ<>Продавец", 7, 0, false, true, kRecalc, {{42, 20}}},
    {"Пересчет: Срочность договора", 7, 0, false, true, kRecalc, {{193, 14}}},
    {"Пересчет: Договор<>ТСМ", 7, 0, false, true, kRecalc, {{22, 44}}},
    {"Пересчет: Договор<>ТСМ 2", 7, 0, false, true, kFlaggedRecalc, {{22, 46}, {22, 48}, {22, 49}}},
    {"Пересчет: Актуальность мест", 8, 0, false, true, kRecalc, {{18, 50}, {34, 137}}},
    {"Группы товаров", 8, 0, true, true, kProductGroups, {}},
    {"Пересчет: ТСМ <> Месяц", 8, 0, false, true, kRecalc, {{204, 9}, {204, 13}}},
    {"Пересчет: Арендатор", 8, 0, false, true, kRecalc, {{34, 142}, {34, 145}}},
    {"Пересчет: Арендатор", 8, 0, false, true, kRecalc, {{14, 106}}},
    {"Пересчет: Месяц ТСМ<>Договора", 8, 0, false, true, kRecalc, {{205, 15}}},
    {"Пересчет: Месяц к-ки продавца", 8, 0, false, true, kRecalc, {{198, 36}, {198, 38}}},
    {"Пересчет: Месяц договора", 8, 0, false, true, kRecalc, {{197, 28}}},
    {"Пересчет: Наименование рынка", 9, 0, false, true, kRecalc, {{86, 6}}},
    {"Пересчет: Актуальность По", 9, 0, false, true, kRecalc, {{23, 76}, {197, 12}}},
    {"Пересчет: ТСМ <> Месяц.Исп-ий", 9, 0, false, true, kRecalc, {{204, 19}}},
    {"Пересчет: Мес<>Дог.Настройка", 9, 0, false, true, kRecalc, {{197, 32}}},
    {"Пересчет: Дог.SМесяца", 9, 0, false, true, kRecalc, {{21, 148}}},
    {"Пересчет: Настройка.Блоб ш-на", 10, 0, false, true, kRecalc, {{34, 168}}},
    {"Пересчет: МесяцТСМ<>Договора", 12, 0, false, true, kRecalc, {{205, 17}, {18, 53}, {205, 18}, {205, 19}, {19, 33}, {204, 21}, {204, 23}}},
    {"Пересчет: Договор.ID", 14, 0, false, true, kRecalc, {{21, 156}}},
    {"Пересчет: ФизЛицо.ID", 15, 0, false, true, kRecalc, {{8, 56}}},
    {"Пересчет: Справка", 16, 0, false, true, kRecalc, {{38, 123}}},
    {"Пересчет: UID к-ки продавца", 17, 0, false, true, kRecalc, {{23, 115}}},
    {"Пересчет: ТСМ-история тарифа", 18, 0, false, true, kRecalc, {{18, 56}}},
    {"Пересчет: 38-ой указатель", 20, 0, true, true, kPointer38, {}},
    {"Пересчет: Дата По пролонгации", 21, 0, true, true, kRecalc, {{21, 160}}},
};

// The solution's flags of its users, by their identifiers in the declaration.
constexpr uint32_t kUserFlagP = 7780;
// Given to the ordinary users and to "administrator", but not to "designer" and "admin".
constexpr uint32_t kUserFlagQ = 8927;
// Given to "administrator" alone.
constexpr uint32_t kUserFlagR = 8928;
// Step 19 recalculates with the dynamic flag of this attribute set.
constexpr int32_t kFlagType = 98;
constexpr int32_t kFlagAttr = 19;
// Shared by types 73 and 169, the two numbered lists.
constexpr int32_t kNameAttr = 5;
// LinkPointer38 starts from this object and reads its attributes 206 and 34.
constexpr TIDO kRootIDO = 1;
// The solution's own administrator, made by step 2.
constexpr char kAdministrator[] = "administrator";

// No loaded declaration, an unknown identifier and a deleted type all end in the same error, so
// callers may use the result without a null test.
TType* RequireType(int32_t idt) {
  TType* type = MDecl() == nullptr ? nullptr : MDecl()->TypeByID(idt);
  if (type == nullptr || type->Deleted) RaiseError(Format("Тип %d не найден в модели", idt));
  return type;
}

// Like RequireType, it never returns null. The type itself must not be null, because the error
// text reads its identifier.
TAttr* RequireAttr(TType* type, int32_t ida) {
  TAttr* attr = AttrOfType(type, ida);
  if (attr == nullptr || attr->Deleted) RaiseError(Format("Атрибут %d типа %d не найден в модели", ida, type->IDT));
  return attr;
}

// A flag attribute of the users class, by its identifier in the declaration; nil when absent.
TAttr* UserFlag(uint32_t uid) {
  // The cast of a null entity gives null, so a missing declaration, an unknown identifier and an
  // entity that is no attribute all come out as nil.
  TDeclEntity* entity = MDecl() == nullptr ? nullptr : MDecl()->EntityByUID(uid);
  auto* attr = dynamic_cast<TAttr*>(entity);
  return attr == nullptr || attr->Deleted ? nullptr : attr;
}

// The user's flag set, unless it is set already: a step run again writes nothing. A refused
// action fails the step.
void SetFlag(TIDO user, uint32_t uid) {
  TAttr* attr = UserFlag(uid);
  // Unlike RequireAttr, a flag absent from the model is no error: the user is left as is and the
  // step goes on.
  if (attr == nullptr) return;
  std::unique_ptr<TStructVal> object = TStructVal::CreateByID(user);
  std::unique_ptr<TCustomVal> value = object->ReadAttr(attr->IDA, 0);
  const auto* logic = dynamic_cast<const TAtomLogic*>(ValAtom(value.get()));
  // An absent value, a null one and false all count as not set and lead to the write below.
  if (logic != nullptr && !logic->IsNull() && logic->Value()) return;
  // SetAttrLogic names no object and works on the current one, so the user has to be selected
  // first.
  RequireAction(SetCurrentObjectAction(user), Format("Пользователь %d", static_cast<int32_t>(user)));
  RequireAction(SetAttrLogic(attr->IDA, 0, true), Format("Флаг пользователя %d", attr->IDA));
}

// The object of the list whose attribute ida holds the number; 0 when none.
TIDO FindNumbered(TListVal* list, int32_t ida, int32_t number) {
  // Walks the list and opens each object until one matches, so the first match wins when a number
  // occurs twice. Zero is the answer for "not found", which is why elements with identifier 0 are
  // passed over.
  if (list == nullptr || list->Count() == 0) return 0;
  for (list->First(); list->OnElement(); list->Next(false)) {
    auto* address = dynamic_cast<const TAtomDataAddr*>(list->CurrentValue());
    if (address == nullptr || address->ObjectID() == 0) continue;
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(address->ObjectID());
    std::unique_ptr<TCustomVal> value = object->ReadAttr(ida, 0);
    const TAtomValue* atom = ValAtom(value.get());
    // The number is read as a floating value, the same way FillNumberedList stores it with
    // SetAttrFloat; a stored 13 matches 13, and 13.5 does not.
    if (atom != nullptr && !atom->IsNull() && atom->AsFloat() == number) return address->ObjectID();
  }
  return 0;
}

}  // namespace

TTillhouseTaskDVAlt::TTillhouseTaskDVAlt() : TTaskDVAlt(TillhouseLog()) {
  for (const TStepRow& row : kSteps) {
    auto step = std::make_unique<TTaskDVAltFunc>();
    step->Caption = row.Caption;
    step->DataVersion = row.Version;
    step->MinMetaNumber = row.MinMeta;
    step->InModify = row.InModify;
    step->Logged = row.Logged;
    // Points into the static table and not at a local of the loop, so the method can use it long
    // after the constructor has returned.
    const TStepRow* r = &row;
    step->Method = [r](TTaskDVAlt& task) {
      // An unchecked downcast: the step must be run by the kind of task it is added to here.
      auto& t = static_cast<TTillhouseTaskDVAlt&>(task);
      switch (r->Work) {
        case kRecalc:
          // The pairs run in table order, and an exception from one leaves the later ones undone.
          for (const auto& [list_attr, attr] : r->Recalcs) t.RecalcAttr(list_attr, attr);
          break;
        case kFlaggedRecalc: t.RecalcWithFlag(kFlagType, kFlagAttr, r->Recalcs); break;
        // The arguments are the type, its number attribute and its name attribute: 73 with 7 here,
        // 169 with 22 in the next case.
        case kContractVars: t.FillNumberedList(73, 7, kNameAttr, kContractVariableNames); break;
        case kProductGroups: t.FillNumberedList(169, 22, kNameAttr, kProductGroupNames); break;
        case kUsers: t.PrepareUsers(); break;
        case kPointer38: t.LinkPointer38(); break;
      }
    };
    AddStep(std::move(step));
  }
}

// Makes sure that each table entry has an object with its number and name. For {22, "пиво"}: an
// object numbered 22 with this name is left alone; one with another name is selected and renamed;
// with none, an object is created and numbered and then passes the same name check. Objects whose
// numbers are not in the table are not touched.
void TTillhouseTaskDVAlt::FillNumberedList(int32_t idt, int32_t number_ida, int32_t name_ida,
                                           std::span<const TNumberedName> names) {
  // The type and both attributes are resolved before the loop, so a model lacking one of them
  // fails before anything is written.
  TType* type = RequireType(idt);
  TAttr* number = RequireAttr(type, number_ida);
  TAttr* name_attr = RequireAttr(type, name_ida);
  // The list is fetched and searched again for each entry. Numbers must be unique in the table:
  // with a repeated one, the later entry would rename the object of the earlier one, and each run
  // would write both names again.
  for (const TNumberedName& item : names) {
    // Without the class's list every start would make the objects again.
    std::unique_ptr<TListVal> list = ClassObjectList(type);
    if (list == nullptr) RaiseError(Format("У типа %d нет списка объектов", idt));
    TIDO ido = FindNumbered(list.get(), number->IDA, item.Number);
    if (ido == 0) {
      // Fills ido, which the name check below needs. The number is then set without a selection,
      // so the new object has to be the current one at that point.
      RequireAction(CreateObjectAction(type, ido), Format("Объект %d типа %d", item.Number, idt));
      RequireAction(SetAttrFloat(number->IDA, 0, item.Number), Format("Номер %d типа %d", item.Number, idt));
    }
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(ido);
    std::string name;
    AttrText(*object, name_attr->IDA, 0, name);
    if (name != item.Name) {
      // Needed for a found object, which is not current yet; for a new one it selects the same
      // object again.
      RequireAction(SetCurrentObjectAction(ido), Format("Объект %d типа %d", item.Number, idt));
      RequireAction(SetAttrString(name_attr->IDA, 0, item.Name), Format("Имя %d типа %d", item.Number, idt));
    }
  }
}

// Sorts the users into three groups and flags each differently. With users "designer", "admin",
// "administrator" and "cashier", the first two can get flag P, "cashier" gets P and Q, and
// "administrator" gets Q and R. If "administrator" is missing, it is created at the end with its
// flags.
void TTillhouseTaskDVAlt::PrepareUsers() {
  for (const char* name : {"designer", "admin"}) {
    // When SetDefaultPassword answers false for a name, that user gets no flag here either. The
    // loop further down does not make up for it, since it leaves both names out.
    if (!SetDefaultPassword(name)) continue;
    SetFlag(FindUserByName(name), kUserFlagP);
  }
  // Checked before the user list is read, so a model without these attributes gives a clear error.
  if (TOMUsers::UserListAttr() == nullptr || TOMUsers::NameAttr() == nullptr)
    RaiseError("not assigned(TOMUsers.UserClass)");
  // The user "administrator" is the one this step makes: a start that runs the step again (its
  // version not yet recorded) finds it and treats it as the first run left it, so a second run
  // writes nothing.
  std::vector<TIDO> others;
  TIDO administrator = 0;
  for (const auto& [ido, user_name] : ReadUsers()) {
    // This comparison ignores letter case, while the one for "designer" and "admin" is exact. Just
    // the first match is taken as the administrator; a second spelling of the name would go among
    // the others.
    if (administrator == 0 && AnsiSameText(user_name, kAdministrator)) {
      administrator = ido;
      continue;
    }
    if (user_name != "designer" && user_name != "admin") others.push_back(ido);
  }
  // Identifiers are collected first and flags written afterwards, so no user is changed while the
  // list is being walked.
  for (TIDO ido : others) {
    SetFlag(ido, kUserFlagP);
    SetFlag(ido, kUserFlagQ);
  }
  // An existing administrator gets missing flags and nothing else: the return keeps its password
  // and skips the creation.
  if (administrator != 0) {
    SetFlag(administrator, kUserFlagQ);
    SetFlag(administrator, kUserFlagR);
    return;
  }
  // Its first password is the configured one (users\administratorpassword, hashed as every stored
  // password).
  const std::string password = QXGlobalInfo().BuiltInUserPassword(kAdministrator);
  if (password.empty())
    TillhouseLog().Write("Внимание! Пользователь administrator создан с пустым паролем: задайте его "
                         "ключом users\\administratorpassword");
  OMUsers().CreateUserObject(kAdministrator, password);
  // The new user is the current object, with no flag set yet.
  for (const uint32_t flag : {kUserFlagQ, kUserFlagR})
    if (TAttr* attr = UserFlag(flag))
      RequireAction(SetAttrLogic(attr->IDA, 0, true), Format("Флаг пользователя %d", attr->IDA));
}

// Follows two attributes of the root object: 206, a list searched for the elements numbered 38 and
// 13, and 34, the settings object. It then writes two things: attribute 144 of the settings object
// refers to element 38, and attribute 30 of element 13 becomes true. Neither write compares with
// the stored value first, so a repeated run sets the same values again.
void TTillhouseTaskDVAlt::LinkPointer38() {
  TType* root_type = RequireType(kIDTSuperclass);
  TAttr* list_attr = RequireAttr(root_type, 206);
  TAttr* settings_attr = RequireAttr(root_type, 34);
  std::unique_ptr<TStructVal> root = TStructVal::CreateByID(kRootIDO);
  std::unique_ptr<TCustomVal> read = root->ReadAttr(list_attr->IDA, 0);
  // A value that is no list gives null here. FindNumbered answers that with 0, and the checks
  // below turn it into an error.
  auto* list = dynamic_cast<TListVal*>(read.get());
  TType* item_type = list_attr->AType;
  // The number attribute belongs to the type of the list's elements, so it is looked up there and
  // not on the root type.
  TAttr* number = item_type == nullptr ? nullptr : AttrOfType(item_type, 22);
  if (number == nullptr) RaiseError("Атрибут 22 списка 206 не найден в модели");
  const TIDO first = FindNumbered(list, number->IDA, 38);
  const TIDO second = FindNumbered(list, number->IDA, 13);
  // Without them the pointer would name nothing and the flag land on the settings object.
  if (first == 0) RaiseError("Элемент 38 списка 206 не найден");
  if (second == 0) RaiseError("Элемент 13 списка 206 не найден");
  // Still part of the reading half: both elements and the settings object must be found before the
  // first action, so a missing one stops the step with nothing written.
  std::unique_ptr<TCustomVal> settings = root->ReadAttr(settings_attr->IDA, 0);
  auto* settings_addr = dynamic_cast<const TAtomDataAddr*>(ValAtom(settings.get()));
  if (settings_addr == nullptr || settings_addr->ObjectID() == 0) RaiseError("Объект настройки не найден");
  RequireAction(SetCurrentObjectAction(settings_addr->ObjectID()), "Объект настройки");
  // The second argument, 0 in the other setter calls, is 38 here, the same as the number of the
  // element referred to. Attributes 144 and 30 are not looked up beforehand, so RequireAction is
  // what reports a refusal.
  RequireAction(SetAttrRef(144, 38, first), "Указатель 38 объекта настройки");
  // The selection has to move before the next line; otherwise attribute 30 would be set on the
  // settings object.
  RequireAction(SetCurrentObjectAction(second), "Элемент 13 списка 206");
  RequireAction(SetAttrLogic(30, 0, true), "Флаг элемента 13 списка 206");
}

void TTillhouseTaskDVAlt::RecalcWithFlag(int32_t flag_idt, int32_t flag_ida,
                                         std::span<const std::pair<int32_t, int32_t>> pairs) {
  TAttr* flagged = RequireAttr(RequireType(flag_idt), flag_ida);
  TValueScope<uint16_t> dynamic(flagged->Flags, static_cast<uint16_t>(flagged->Flags | (1u << kAttrIsDynamic)));
  for (const auto& [list_attr, attr] : pairs) RecalcAttr(list_attr, attr);
}

// Ownership of the new task passes into the call. The finish function gets the same g_task, so the
// two belong together as a pair.
void TillhouseTaskDVAltInitialize() { StartDVAltTaskUnit(g_task, std::make_unique<TTillhouseTaskDVAlt>()); }
void TillhouseTaskDVAltFinalize() { FinishDVAltTaskUnit(g_task); }

}  // namespace qx
