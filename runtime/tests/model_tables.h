// A declarative object model for the tests and benchmarks that read a model's rules: classes,
// attributes, relations, sortings, direct-reference functionals and scenario rules written as
// tables, and objects written as rows into a real personal store, over a data layer started as a
// designer's local start in a fresh working folder (the units of data_units.h must be started).
//
// Build runs three steps, each of which may also be run alone:
// - Declare: the classes (below "Стандартный класс" unless a parent is named, each with its
//   "суперобъект" and the Superclass's list of its objects), attributes, relations (the direct
//   end on From, the back end, the list of the objects referring, on To) and sorting attributes, in
//   one alteration session, saved;
// - Write: the objects, each value by a journalled action (a reference "@key", a list "@a @b", a
//   literal otherwise; "Name[2]" for element 2), in write transactions committed to the store. The
//   fixture keeps the other side of what it writes as the relations' connections would: the back
//   end of every relation (a kept relation's back end the engine fills itself) and every sorting
//   over a list (the Superclass's list of every class is
//   kept by the back connection the model's start-up gives it);
// - Wire: the rules, in one alteration session: the back connections of the relations (through
//   which the metadata constructor finds opposites), the
//   sortings' connections, the sockets and TInFunc_Direct functionals of the direct rows, the
//   scenario-rule sockets, and the run-time bytes the constructor computes (hierarchy attributes
//   and their partners).
// The rules are wired after the objects are written, so no functional computes a value: the store
// holds what the rows say, the values a model's functionals would have left there; nor are those
// back ends kept by later writes, but a kept relation's (KeptRelation).
//
// Routes of the direct rows and the rules: one attribute of the class itself, or a reference of
// the class and an attribute of the class it refers to.
//
// Start and Stop make and remove the working folder and start and stop the data layer; a fixture
// that starts the data layer itself (srv_source_fixture.h) may leave them out and Build on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/incoming/ref_in_funcs.h"
#include "engine/functionals/func_services.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/tests/relation_sockets.h"
#include "model/atoms/value_physic.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/editing/alteration_intf.h"
#include "model/om/om_global.h"
#include "model/om/om_startup.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"
#include "model/values/session_context.h"
#include "model/values/values.h"
#include "platform/files.h"
#include "platform/format.h"
#include "runtime/starter/data_starter.h"

namespace qx::test {

// A class; Parent empty: "Стандартный класс". A structure (Kind tkcStructure) names its parent,
// "Структура" or one below it; it has no objects of its own, only the points embedded in them.
struct TClassRow {
  TClassRow(std::string name, std::string parent = {}, uint8_t kind = tkcClass)
      : Name(std::move(name)), Parent(std::move(parent)), Kind(kind) {}
  std::string Name;
  std::string Parent;
  uint8_t Kind = tkcClass;
};

// An attribute of plain values: Type names a standard type ("строка", "Число", "Логика") or a class.
// ElementNames: the names of its elements, the first ones in order (the rest keep "<n>").
struct TAttrRow {
  TAttrRow(std::string type, std::string name, std::string value_type, uint8_t physic = PhysicSingle,
           int32_t elements = 0, std::vector<std::string> element_names = {})
      : Class(std::move(type)), Name(std::move(name)), Type(std::move(value_type)), Physic(physic),
        Elements(elements), ElementNames(std::move(element_names)) {}
  std::string Class;
  std::string Name;
  std::string Type;
  uint8_t Physic = PhysicSingle;
  int32_t Elements = 0;
  std::vector<std::string> ElementNames;
};

// A relation: From.Name refers to a To; its back end on To holds the objects that refer to it, a
// list, or one reference with BackSingle, named Back ("<From>.<Name>" when Back is empty). Kind
// rkInternal with From = To is the class's object hierarchy: Name the parent, Back the children.
// Elements: the reference has that many elements, each written on its own (the element count only:
// the engine writes no array values). Narrowed: the reference's narrowed value types.
// Kept (made by KeptRelation): the relation the metadata constructor makes, with the back
// connection and functionals that keep the back end in step with every later write (a new
// object, a changed reference, a deletion) as a designer's relation does; only a plain single
// relation with a list end, over which no sorting is declared.
struct TRelationRow {
  TRelationRow(std::string from, std::string name, std::string to, std::string back = {}, uint8_t kind = rkSingle,
               bool back_single = false, int32_t elements = 0, std::vector<std::string> narrowed = {})
      : From(std::move(from)), Name(std::move(name)), To(std::move(to)), Back(std::move(back)), Kind(kind),
        BackSingle(back_single), Elements(elements), Narrowed(std::move(narrowed)) {}
  std::string From;
  std::string Name;
  std::string To;
  std::string Back;
  uint8_t Kind = rkSingle;
  bool BackSingle = false;
  int32_t Elements = 0;
  std::vector<std::string> Narrowed;
  bool Kept = false;
};

inline TRelationRow KeptRelation(std::string from, std::string name, std::string to, std::string back) {
  TRelationRow row(std::move(from), std::move(name), std::move(to), std::move(back));
  row.Kept = true;
  return row;
}

// A sorting Class.Name over the list Class.List (the back end of a relation), keyed by the listed
// objects' Key at KeyElement; ListElement: the element of the relation's reference it reads.
// Unwritten: the owners hold no value of it, as before the store first builds it.
struct TSortingRow {
  TSortingRow(std::string type, std::string name, std::string list, std::string key, bool unique = true,
              int32_t key_element = 0, int32_t list_element = 0, bool unwritten = false)
      : Class(std::move(type)), Name(std::move(name)), List(std::move(list)), Key(std::move(key)), Unique(unique),
        KeyElement(key_element), ListElement(list_element), Unwritten(unwritten) {}
  std::string Class;
  std::string Name;
  std::string List;
  std::string Key;
  bool Unique = true;
  int32_t KeyElement = 0;
  int32_t ListElement = 0;
  bool Unwritten = false;
};

// Class.Target is computed by TInFunc_Direct, whose parameter Param (2: the direct dependency, 3:
// the initial value) reads Route.
struct TDirectRow {
  TDirectRow(std::string type, std::string target, std::vector<std::string> route, int32_t param = 2)
      : Class(std::move(type)), Target(std::move(target)), Route(std::move(route)), Param(param) {}
  std::string Class;
  std::string Target;
  std::vector<std::string> Route;
  int32_t Param = 2;
};

// A scenario rule (parameter 4) of Class.Target: the choice among List of the object Source refers
// to, or among the holder's own list Source when List is empty. RefType: the sources it takes.
struct TRuleRow {
  TRuleRow(std::string type, std::string target, std::string source, std::string list = {}, std::string ref_type = {})
      : Class(std::move(type)), Target(std::move(target)), Source(std::move(source)), List(std::move(list)),
        RefType(std::move(ref_type)) {}
  std::string Class;
  std::string Target;
  std::string Source;
  std::string List;
  std::string RefType;
};

struct TModelTables {
  std::vector<TClassRow> Classes;
  std::vector<TAttrRow> Attrs;
  std::vector<TRelationRow> Relations;
  std::vector<TSortingRow> Sortings;
  std::vector<TDirectRow> Directs;
  std::vector<TRuleRow> Rules;
};

// An object: its key for the rows and the tests, its class, its values (attribute, value).
struct TObjectRow {
  TObjectRow(std::string key, std::string type, std::vector<std::pair<std::string, std::string>> values = {})
      : Key(std::move(key)), Class(std::move(type)), Values(std::move(values)) {}
  std::string Key;
  std::string Class;
  std::vector<std::pair<std::string, std::string>> Values;
};

class TModelFixture {
public:
  static constexpr int32_t kUser = 7;

  TModelFixture() = default;
  ~TModelFixture() {
    if (started_) Stop();
  }
  TModelFixture(const TModelFixture&) = delete;
  TModelFixture& operator=(const TModelFixture&) = delete;

  // A fresh working folder with a personal store, the log written there, the data started.
  void Start() {
    previous_dir_ = StartupDir();
    dir_ = MakePrivateTempDir("qxmodel");
    if (!dir_.empty() && dir_.back() == '/') dir_.pop_back();
    SetStartupDir(dir_);
    {
      std::ofstream out(dir_ + "/config.ini", std::ios::trunc);
      out << "[object_service]\r\nPersonal=1\r\nArchiveDeep=0\r\n[users]\r\nPasswordHashLimits=min\r\n";
    }
    DoneAppConfig();
    SysLogShutdown();
    SysLogInit(kSysLogToFile, LogName(), "");
    DataStarterInitialize();
    DataStarter()->Restart(armLocal, kUserKindDesigner, 3);
    OMGlobal()->ClearCaches();
    started_ = true;
  }
  void Stop() {
    started_ = false;
    if (ThreadContext() != nullptr) TransactionEngine()->EmergencyClose();
    if (DataStarter()->Started()) DataStarter()->Stop();
    OMGlobal()->ClearCaches();
    DataStarterFinalize();
    SysLogShutdown();
    SetStartupDir(previous_dir_);
    DoneAppConfig();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void Build(const TModelTables& tables, const std::vector<TObjectRow>& objects) {
    Declare(tables);
    Write(objects);
    Wire();
  }

  // --- the model ---

  void Declare(const TModelTables& tables) {
    tables_ = tables;
    InAlteration([&] {
      IModelConstructor* constructor = ModelConstructor();
      if (constructor == nullptr) RaiseError("конструктор модели не установлен");
      TTypes& types = *MDecl()->Types;
      for (const TClassRow& row : tables_.Classes) {
        TType* parent = row.Parent.empty() ? types.StandardClassType() : Type(row.Parent);
        constructor->CreateType(row.Name, row.Kind, parent, 0, nullptr);
      }
      for (const TAttrRow& row : tables_.Attrs) {
        TAttr* attr = constructor->CreateAttr(Type(row.Class), row.Name, Type(row.Type), row.Physic);
        attr->ElementCount = row.Elements;
        for (const std::string& element_name : row.ElementNames) attr->ElementNames.Add(element_name);
      }
      for (const TRelationRow& row : tables_.Relations) {
        if (row.Kept) {
          DeclareKept(row);
          continue;
        }
        // A transfer reference holds its two ends: multiplicity 2.
        const uint8_t multiplicity = row.Kind == rkTransfer ? 2 : 1;
        TAttr* direct = constructor->CreateRelation(Type(row.From), Type(row.To), multiplicity, 0, row.Kind);
        direct->Name = row.Name;
        direct->ElementCount = row.Elements;
        for (const std::string& narrowed : row.Narrowed) direct->VTL_LEGAL.Add(Type(narrowed));
        TAttr* back = constructor->CreateRelation(Type(row.To), Type(row.From), multiplicity, 1, row.Kind);
        back->Name = BackName(row);
        back->Physic = row.BackSingle ? PhysicOutside : PhysicMulti2Outside;
      }
      for (const TSortingRow& row : tables_.Sortings) {
        const TAttr* list = Attr(row.Class, row.List);
        for (const TRelationRow& relation : tables_.Relations)
          if (relation.Kept && Type(row.Class)->ISA(Type(relation.To)) && BackName(relation) == row.List)
            RaiseError("сортировка по списку хранимой связи " + row.List);
        TAttr* sorting = constructor->CreateAttr(Type(row.Class), row.Name, list->AType, PhysicMulti2Outside);
        sorting->X1 = RelationDescriptor(1, rkSingle, 1, kSortingRole);
        sorting->KeyType = Attr(list->AType->Name, row.Key)->AType;
        sorting->SetFlag(kAttrKeyUnique, row.Unique);
      }
    });
  }

  // The rules, after the objects are written.
  void Wire() {
    InAlteration([&] {
      // The Superclass's lists of the objects of each class have their back connection from the
      // model's start-up already. A chain ends on the "Объект" attribute of the class its step
      // leads to, each class having its own: the stored links name the end by that class's
      // attribute and socket numbers.
      for (const TRelationRow& row : tables_.Relations) {
        if (row.Kept) continue;  // its back connection came with it
        TAttr* direct = Attr(row.From, row.Name);
        TAttr* back = Attr(row.To, BackName(row));
        testing::AddTestBackConnection(direct, back, Type(row.From)->ObjectAttr());
        if (row.Kind != rkInternal) continue;
        direct->PairedAttr = back;
        back->PairedAttr = direct;
        for (TType* type = nullptr; MDecl()->NextType(type);)
          if (type->ISA(Type(row.From))) type->HierarchyAttr = direct;
      }
      for (const TSortingRow& row : tables_.Sortings) {
        TAttr* list = Attr(row.Class, row.List);
        TAttr* direct = Attr(list->AType->Name, BackOf(row.Class, row.List));
        TAttr* key = Attr(list->AType->Name, row.Key);
        TAttr* object_attr = list->AType->ObjectAttr();
        TSocket* end = testing::AddTestChain(Attr(row.Class, row.Name), list, direct, object_attr);
        end->SetS->Element = row.ListElement;
        end->SetOutFunc(std::make_unique<TOutFunc_AtomEqualContext>());
        TSocket* param = testing::AddTestSocket(key, skParam, svOut);
        param->Element = row.KeyElement;
        testing::LinkTestSocket(end, 2, key, param);
        testing::LinkTestSocket(param, 1, object_attr, end);
      }
      for (const TDirectRow& row : tables_.Directs) WireDirect(row);
      for (const TRuleRow& row : tables_.Rules) WireRule(row);
    });
  }

  // The type of the name; "нет типа <name>" when there is none.
  TType* Type(const std::string& name) const {
    TType* type = MDecl()->Types->FindByName(name);
    if (type == nullptr) RaiseError("нет типа " + name);
    return type;
  }
  TAttr* Attr(const std::string& type, const std::string& name) const {
    TAttr* attr = Type(type)->FindAttrByName(name);
    if (attr == nullptr) RaiseError("нет атрибута " + type + "." + name);
    return attr;
  }
  TAttr* Attr(const std::string& type, int32_t ida) const {
    TAttr* attr = AttrOfType(Type(type), ida);
    if (attr == nullptr) RaiseError(Format("нет атрибута %s.%d", type, ida));
    return attr;
  }
  int32_t IDA(const std::string& type, const std::string& name) const { return Attr(type, name)->IDA; }
  // The path of attribute names from the class, each step in the value type of the one before;
  // "Name[2]" for element 2.
  std::unique_ptr<TAtomPath> Path(const std::string& type, const std::vector<std::string>& names) const {
    auto path = std::make_unique<TAtomPath>();
    TType* at = Type(type);
    for (const std::string& name : names) {
      const auto [attr_name, element] = SplitElement(name);
      TAttr* attr = at->FindAttrByName(attr_name);
      if (attr == nullptr) RaiseError("нет атрибута " + at->Name + "." + attr_name);
      path->AddStepOf(static_cast<uint32_t>(attr->IDA), element);
      at = attr->AType;
    }
    return path;
  }

  // --- the objects ---

  void Write(const std::vector<TObjectRow>& objects) {
    TWriter writer;
    for (const TObjectRow& row : objects) {
      TActionCreateNewObject create;
      create.SetTypeID(Type(row.Class)->IDT);
      writer.Run(create);
      keys_[row.Key] = static_cast<TIDO>(create.IDO);
      names_[static_cast<TIDO>(create.IDO)] = row.Key;
      classes_[row.Key] = row.Class;
    }
    // What the relations' other ends receive: (owner, attribute IDA, element) -> objects.
    std::map<std::tuple<std::string, int32_t, int32_t>, std::vector<std::string>> back_ends;
    for (const TObjectRow& row : objects) {
      writer.SetCurrent(Address(row.Key));
      TType* type = Type(row.Class);
      for (const auto& [name, text] : row.Values) {
        const auto [attr_name, element] = SplitElement(name);
        TAttr* attr = type->FindAttrByName(attr_name);
        if (attr == nullptr) RaiseError("нет атрибута " + row.Class + "." + attr_name);
        values_[{row.Key, attr->IDA, element}] = text;
        if (text.empty() || text[0] != '@') {
          std::unique_ptr<TAtomValue> atom = ValueEngine().NewAtom(attr->ValueType(), vcSimple, 0, nullptr);
          atom->SetText(text);
          writer.SetValue(attr->IDA, element, atom.get());
          continue;
        }
        for (const std::string& target : SplitRefs(text)) {
          std::unique_ptr<TAtomDataAddr> address = Address(target);
          if (attr->IsMulti()) {
            writer.Insert(attr->IDA, element, nullptr, address.get());
            lists_[{row.Key, attr->IDA, element}].push_back(target);
          } else {
            writer.SetValue(attr->IDA, element, address.get());
          }
          // A kept relation's back end is the engine's to fill.
          if (const TRelationRow* relation = RelationOf(type, attr); relation != nullptr && !relation->Kept)
            back_ends[{target, IDA(relation->To, BackName(*relation)), 0}].push_back(row.Key);
        }
      }
    }
    for (const auto& [end, holders] : back_ends) {
      const auto& [owner, ida, element] = end;
      writer.SetCurrent(Address(owner));
      const bool single = !Type(classes_[owner])->Attrs->ByID(ida)->IsMulti();
      for (const std::string& holder : holders) {
        std::unique_ptr<TAtomDataAddr> address = Address(holder);
        if (single) {
          writer.SetValue(ida, element, address.get());
        } else {
          writer.Insert(ida, element, nullptr, address.get());
          lists_[{owner, ida, element}].push_back(holder);
        }
      }
    }
    for (const TSortingRow& sorting : tables_.Sortings)
      if (!sorting.Unwritten) WriteSorting(writer, sorting);
    writer.Commit();
  }

  // One value of an object written after the rules are wired, so that the functionals compute
  // what follows from it: a literal, or "@key" for a single reference.
  void Set(const std::string& key, const std::string& attr_name, const std::string& text) {
    TAttr* attr = Type(classes_.at(key))->FindAttrByName(attr_name);
    if (attr == nullptr) RaiseError("нет атрибута " + classes_.at(key) + "." + attr_name);
    TWriter writer;
    writer.SetCurrent(Address(key));
    std::unique_ptr<TAtomValue> atom;
    if (!text.empty() && text[0] == '@') {
      atom = Address(text.substr(1));
    } else {
      atom = ValueEngine().NewAtom(attr->ValueType(), vcSimple, 0, nullptr);
      atom->SetText(text);
    }
    writer.SetValue(attr->IDA, 0, atom.get());
    writer.Commit();
  }
  // The text of an object's value as a read block sees it; "<none>" without a value.
  std::string Text(const std::string& key, const std::string& attr_name) const {
    TAttr* attr = Type(classes_.at(key))->FindAttrByName(attr_name);
    if (attr == nullptr) RaiseError("нет атрибута " + classes_.at(key) + "." + attr_name);
    TReadBlock read;
    std::unique_ptr<TStructVal> holder = TStructVal::CreateFor(*Address(key));
    std::unique_ptr<TCustomVal> value = holder->ReadAttr(attr->IDA, 0);
    const TAtomValue* atom = value == nullptr ? nullptr : ValAtom(value.get());
    return atom == nullptr || atom->IsNull() ? "<none>" : value->GetText();
  }

  TIDO Object(const std::string& key) const {
    auto it = keys_.find(key);
    if (it == keys_.end()) RaiseError("нет объекта " + key);
    return it->second;
  }
  std::unique_ptr<TAtomDataAddr> Address(const std::string& key) const { return TAtomDataAddr::CreateFor(Object(key)); }
  // The key of the object the address names; "" for nil or none, "#<IDO>" for an object of no row.
  std::string KeyOf(const TAtomDataAddr* address) const {
    if (address == nullptr || address->ObjectID() == 0) return {};
    auto it = names_.find(address->ObjectID());
    return it == names_.end() ? Format("#%u", address->ObjectID()) : it->second;
  }
  // The keys of the objects in the list attribute (the path's one step) of the owner, in list
  // order; "*" for the super object.
  std::vector<std::string> Listed(const TAtomDataAddr& owner, const TAtomPath& list) const {
    TReadBlock read;
    std::unique_ptr<TStructVal> holder = TStructVal::CreateFor(owner);
    std::unique_ptr<TCustomVal> value =
        holder->ReadAttr(static_cast<int32_t>(list.StepAttr(1)), list.StepElement(1));
    auto* items = dynamic_cast<TListVal*>(value.get());
    std::vector<std::string> keys;
    if (items == nullptr) return keys;
    for (int32_t i = 0; i < items->Count(); ++i) {
      items->SetPosition(i);
      keys.push_back(KeyOf(dynamic_cast<const TAtomDataAddr*>(items->CurrentValue())));
    }
    return keys;
  }
  bool IsSuperObject(const TAtomDataAddr* address) const {
    std::unique_ptr<TAtomDataAddr> super = FuncServices().SuperObjectAddr();
    return address != nullptr && address->ObjectID() == super->ObjectID();
  }

  std::string LogName() const { return dir_ + "/test.log"; }
  const std::string& Folder() const { return dir_; }

private:
  static constexpr int32_t kSuperObjectIDA = 4;

  // Journalled actions in write transactions of kUser, committed every kBatch actions.
  class TWriter {
  public:
    static constexpr int kBatch = 2000;
    ~TWriter() {
      if (open_) TransactionEngine()->EndModify(false);
    }
    void Run(TCustomTransactionAction& action) {
      if (!open_) {
        TransactionEngine()->BeginModify(kUser);
        open_ = true;
        if (current_ != nullptr) SetCurrentNow();
      }
      TransactionEngine()->ExecuteAction(action);
      if (++count_ % kBatch == 0) Commit();
    }
    void SetCurrent(std::unique_ptr<TAtomDataAddr> address) {
      current_ = std::move(address);
      if (open_) SetCurrentNow();
    }
    void SetValue(int32_t ida, int32_t element, const TAtomValue* atom) {
      TActionSetAtomValue set;
      set.SetValue(StepOf(ida, element));
      set.SetData(atom->DataPointer(), atom->DataSize());
      Run(set);
    }
    void Insert(int32_t ida, int32_t element, const TAtomValue* key, const TAtomValue* data) {
      TActionListInsert insert;
      insert.SetValue(StepOf(ida, element));
      if (key != nullptr) insert.SetKey(key->DataPointer(), key->DataSize());
      insert.SetData(data->DataPointer(), data->DataSize());
      Run(insert);
    }
    void Commit() {
      if (!open_) return;
      open_ = false;
      TransactionEngine()->EndModify(true);
    }

  private:
    static std::unique_ptr<TAtomPath> StepOf(int32_t ida, int32_t element) {
      auto path = std::make_unique<TAtomPath>();
      path->AddStepOf(static_cast<uint32_t>(ida), element);
      return path;
    }
    void SetCurrentNow() {
      TActionDObjSetCurrent set;
      set.SetAddress(CloneDataAddr(current_.get()));
      TransactionEngine()->ExecuteAction(set);
    }

    bool open_ = false;
    int count_ = 0;
    std::unique_ptr<TAtomDataAddr> current_;
  };

  template <class F>
  static void InAlteration(F&& body) {
    IMetaAlteration* alteration = MetaAlteration();
    alteration->BeginAlteration();
    try {
      body();
    } catch (...) {
      alteration->EndAlteration(false);
      throw;
    }
    alteration->EndAlteration(true);
    alteration->WaitSaveIdle();
  }

  static std::pair<std::string, int32_t> SplitElement(const std::string& name) {
    const size_t open = name.find('[');
    if (open == std::string::npos) return {name, 0};
    return {name.substr(0, open), std::stoi(name.substr(open + 1))};
  }
  static std::vector<std::string> SplitRefs(const std::string& text) {
    std::vector<std::string> keys;
    size_t at = 0;
    while ((at = text.find('@', at)) != std::string::npos) {
      const size_t end = text.find(' ', at);
      keys.push_back(text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
      at = end == std::string::npos ? text.size() : end;
    }
    return keys;
  }

  // The kept relation's two ends by the metadata constructor, named as the row says.
  void DeclareKept(const TRelationRow& row) {
    if (row.Kind != rkSingle || row.BackSingle || row.Elements != 0 || !row.Narrowed.empty())
      RaiseError("хранимая связь " + row.Name + ": только простая связь со списком");
    TAttr* direct = RequireMetaConstructor().CreateRelationGet(Type(row.From)->IDT, 0, 0, 0, 0, 1, 0, rkSingle,
                                                               BackName(row), row.Name, Type(row.To)->IDT);
    if (direct == nullptr || direct->Name != row.Name || Type(row.To)->FindAttrByName(BackName(row)) == nullptr)
      RaiseError("хранимая связь " + row.Name + " не построена");
  }
  // The relation row whose direct end the attribute of the type is.
  const TRelationRow* RelationOf(const TType* type, const TAttr* attr) const {
    for (const TRelationRow& row : tables_.Relations)
      if (type->ISA(Type(row.From)) && Attr(row.From, row.Name)->IDA == attr->IDA) return &row;
    return nullptr;
  }
  static std::string BackName(const TRelationRow& row) { return row.Back.empty() ? row.From + "." + row.Name : row.Back; }
  // The direct end of the relation whose back end is Class.List.
  std::string BackOf(const std::string& type, const std::string& list) const {
    for (const TRelationRow& row : tables_.Relations)
      if (BackName(row) == list && Type(type)->ISA(Type(row.To))) return row.Name;
    RaiseError("нет связи со списком " + type + "." + list);
  }
  // The route's sockets: the target's socket of the parameter and the links behind it, each on
  // its attribute (route_access.h). Answers the target's socket.
  TSocket* WireRoute(TAttr* target, const std::string& type, const std::vector<std::string>& route, int32_t param) {
    if (route.empty() || route.size() > 2) RaiseError("маршрут из одного или двух атрибутов");
    TSocket* in = testing::AddTestSocket(target, skMain, svIn);
    in->Code1 = param;
    in->Code2 = 2;
    TAttr* first = Attr(type, route[0]);
    if (route.size() == 1) {
      TSocket* source = testing::AddTestSocket(first, skMain, svOut);
      testing::LinkTestSocket(in, 0, first, source);
      testing::LinkTestSocket(source, 1, target, in);
      return in;
    }
    TAttr* far = Attr(first->AType->Name, route[1]);
    TSocket* step = testing::AddTestSocket(first, skTrpGet, svIn);
    TSocket* source = testing::AddTestSocket(far, skMain, svOut);
    testing::LinkTestSocket(in, 0, first, step);
    testing::LinkTestSocket(step, 0, far, source);
    testing::LinkTestSocket(step, 1, target, in);
    // Back from the source over the objects referring to it.
    if (const TRelationRow* relation = RelationOf(Type(type), first)) {
      TAttr* back = Attr(relation->To, BackName(*relation));
      TSocket* back_step = testing::AddTestSocket(back, skTrpSet, svOut);
      testing::LinkTestSocket(source, 1, back, back_step);
      testing::LinkTestSocket(back_step, 1, target, in);
    }
    return in;
  }
  void WireDirect(const TDirectRow& row) {
    TAttr* target = Attr(row.Class, row.Target);
    if (dynamic_cast<TInFunc_Direct*>(target->CalcFunc()) == nullptr)
      target->SetCalcFunc(TFunctional::Create(TInFunc_Direct::StaticClass(), target, 2));
    WireRoute(target, row.Class, row.Route, row.Param);
  }
  void WireRule(const TRuleRow& row) {
    TAttr* target = Attr(row.Class, row.Target);
    TAttr* source = Attr(row.Class, row.Source);
    TSocket* in = testing::AddTestSocket(target, skMain, svIn);
    in->Code1 = 4;
    in->Code2 = 2;
    TSocket* next = nullptr;
    if (row.List.empty()) {
      next = testing::AddTestSocket(source, skMain, svOut);
    } else {
      TAttr* list = Attr(source->AType->Name, row.List);
      next = testing::AddTestSocket(source, skTrpGet, svIn);
      testing::LinkTestSocket(next, 0, list, testing::AddTestSocket(list, skMain, svOut));
    }
    if (!row.RefType.empty()) next->SocketType = Type(row.RefType);
    testing::LinkTestSocket(in, 0, source, next);
  }

  // Every listed object of every object of the sorting's class, under its key.
  void WriteSorting(TWriter& writer, const TSortingRow& sorting) {
    const int32_t list_ida = IDA(sorting.Class, sorting.List);
    TAttr* sort_attr = Attr(sorting.Class, sorting.Name);
    TAttr* key_attr = Attr(Attr(sorting.Class, sorting.List)->AType->Name, sorting.Key);
    for (const auto& [owner, type] : classes_) {
      if (!Type(type)->ISA(Type(sorting.Class))) continue;
      auto listed = lists_.find({owner, list_ida, 0});
      if (listed == lists_.end()) continue;
      writer.SetCurrent(Address(owner));
      for (const std::string& member : listed->second) {
        auto key_text = values_.find({member, key_attr->IDA, sorting.KeyElement});
        if (key_text == values_.end()) continue;
        std::unique_ptr<TAtomValue> key;
        if (!key_text->second.empty() && key_text->second[0] == '@') {
          key = Address(SplitRefs(key_text->second).front());
        } else {
          key = ValueEngine().NewAtom(sort_attr->KeyType, vcSimple, 0, nullptr);
          key->SetText(key_text->second);
        }
        std::unique_ptr<TAtomDataAddr> address = Address(member);
        writer.Insert(sort_attr->IDA, 0, key.get(), address.get());
      }
    }
  }

  bool started_ = false;
  std::string previous_dir_;
  std::string dir_;
  TModelTables tables_;
  std::map<std::string, TIDO> keys_;
  std::map<TIDO, std::string> names_;
  std::map<std::string, std::string> classes_;  // object -> class
  std::map<std::tuple<std::string, int32_t, int32_t>, std::string> values_;
  std::map<std::tuple<std::string, int32_t, int32_t>, std::vector<std::string>> lists_;
};

}  // namespace qx::test
