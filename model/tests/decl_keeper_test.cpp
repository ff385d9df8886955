/*
 * Saves a metadata declaration to an index keeper, loads it back and checks that the model, the
 * log lines and the message boxes come out as expected. Models are compared as text: Describe
 * turns a declaration into numbered lines, and ExpectSameModel names the lines that differ. A
 * hand-built model feeds either the real Save or TOldImageWriter, which writes the layouts of
 * versions 0 and 1. The saved image is copied into a new keeper before most loads. Save and Load
 * work on the global declaration, so the fixture switches SetMDecl between the built model and the
 * loaded one and clears it before they are destroyed.
 */
#include "model/declared/decl_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "model/atoms/atoms.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/declared/functional_base.h"
#include "model/meta/index_keeper.h"
#include "model/tests/standard_types.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "platform/ui_hooks.h"
#include "model/tests/test_support.h"

namespace qx {
namespace {

// --- functional classes as the data engine registers them ---

class TKeeperInFunc : public TFuncEx {
  QX_CLASS(TKeeperInFunc, TFuncEx)

public:
  int32_t PropertyCount() const override { return 2; }
  // Indexes count from 1, and anything but 1 gives the second property. The const_cast lets
  // callers set the text through the returned pointer although the method is const.
  TAtomValue* GetProperty(int32_t index) const override {
    return index == 1 ? const_cast<TAtomString*>(&p1_) : const_cast<TAtomString*>(&p2_);
  }

private:
  TAtomString p1_, p2_;
};

class TKeeperOutFunc : public TFuncEx {
  QX_CLASS(TKeeperOutFunc, TFuncEx)

public:
  int32_t PropertyCount() const override { return 1; }
  TAtomValue* GetProperty(int32_t) const override { return const_cast<TAtomString*>(&p_); }

private:
  TAtomString p_;
};

// Overrides nothing, so it adds no properties of its own. TheRenamedClassLoadsUnderItsNewName
// expects this class after loading an image that holds the older name.
class TInFunc_AtomBack : public TFuncEx {
  QX_CLASS(TInFunc_AtomBack, TFuncEx)
};

// Runs the registration once per process through the static initialiser, because both SetUp and
// BuildFixture call it. TInFunc_Gone and TSrcGone are left out on purpose: the fixture needs class
// names that loading cannot find.
void RegisterTestFuncs() {
  static const bool done = [] {
    FuncManager().RegisterFuncClass(fkIncoming, TKeeperInFunc::StaticClass());
    FuncManager().RegisterFuncClass(fkIncoming, TInFunc_AtomBack::StaticClass());
    FuncManager().RegisterFuncClass(fkOutgoing, TKeeperOutFunc::StaticClass());
    return true;
  }();
  (void)done;
}

// --- describing a model field by field ---

std::string U(const TDeclEntity* e) { return std::to_string(EntityUID(e)); }

// Describes a functional without its address, so two models can be compared. The owner is printed
// as a yes or no against the holding attribute, since owner pointers differ between the built and
// the loaded model. Stored name and texts show whether a placeholder kept what it stood for.
std::string DescribeFunc(const TFunctional* f, const TAttr* holder) {
  if (f == nullptr) return "-";
  std::string s = ClassTypeOf(f)->ClassName() + " role=" + std::to_string(f->Role) +
                  " owner-is-holder=" + std::to_string(f->Owner == holder);
  if (const auto* fx = dynamic_cast<const TFuncEx*>(f)) {
    s += " stored=" + fx->StoredClassName + " texts=[" + fx->StoredPropTexts + "]";
    for (int32_t i = 1; i <= fx->PropertyCount(); ++i) s += " p" + std::to_string(i) + "=" + fx->GetProperty(i)->GetText();
  }
  return s;
}

std::string DescribeTypeList(const TTypeList& l) {
  std::string s;
  for (int32_t i = 1; i <= l.Count(); ++i) s += U(l.Items(i)) + ",";
  return s;
}

// Writes one line per field, prefixed with the path of the socket, for example
// "T32.A1.S1.Element=2". Links are printed as UID pairs, attribute then socket, so a link to the
// wrong entity shows up as a different number.
void DescribeSocket(std::vector<std::string>& out, const std::string& at, const TSocket* s, const TAttr* holder) {
  auto add = [&](const std::string& f, const std::string& v) { out.push_back(at + "." + f + "=" + v); };
  add("Deleted", std::to_string(s->Deleted));
  add("IsHidden", std::to_string(s->IsHidden));
  add("Revision", std::to_string(s->Revision));
  add("IDS", std::to_string(s->IDS));
  add("Kind", std::to_string(s->Kind));
  add("Vector", std::to_string(s->Vector));
  add("Element", std::to_string(s->Element));
  add("Code1", std::to_string(s->Code1));
  add("Code2", std::to_string(s->Code2));
  add("Code3", std::to_string(s->Code3));
  add("SockFlags", std::to_string(s->SockFlags));
  // Entities are named by UID here and in the links below, because pointers to equal entities
  // differ from one model to the other.
  add("SocketType", U(s->SocketType));
  add("Links", U(s->GetA) + "/" + U(s->GetS) + " " + U(s->SetA) + "/" + U(s->SetS) + " " + U(s->GetCtxA) + "/" +
                   U(s->GetCtxS) + " " + U(s->GetCtxA2) + "/" + U(s->GetCtxS2));
  add("OutFunc", DescribeFunc(s->OutFunc(), holder));
  add("SrcFunc", DescribeFunc(s->SrcFunc(), holder));
}

void DescribeAttr(std::vector<std::string>& out, const std::string& at, const TAttr* a) {
  auto add = [&](const std::string& f, const std::string& v) { out.push_back(at + "." + f + "=" + v); };
  add("Deleted", std::to_string(a->Deleted));
  add("IsHidden", std::to_string(a->IsHidden));
  add("Revision", std::to_string(a->Revision));
  add("IDA", std::to_string(a->IDA));
  add("Name", a->Name);
  add("AType", U(a->AType));
  add("Exactness", std::to_string(a->Exactness));
  add("Physic", std::to_string(a->Physic));
  add("ElementCount", std::to_string(a->ElementCount));
  add("KeyType", U(a->KeyType));
  add("ElementNames", a->ElementNames.Text());
  add("AuxText", a->AuxText);
  add("KeyComplex", std::to_string(a->KeyComplex));
  add("X1", std::to_string(a->X1));
  add("KeyEtn", std::to_string(a->KeyEtn));
  add("VTL_TABOO", DescribeTypeList(a->VTL_TABOO));
  add("VTL_LEGAL", DescribeTypeList(a->VTL_LEGAL));
  add("DelTrigger", std::to_string(a->DelTrigger));
  add("RstrDelTrgr", std::to_string(a->RstrDelTrgr));
  add("RstrLackTrgr", std::to_string(a->RstrLackTrgr));
  add("IOMask", a->IOMask);
  add("Store", std::to_string(a->Store));
  add("EVisibility", std::to_string(a->EVisibility));
  add("GUID", a->GUID);
  add("Flags", std::to_string(a->Flags));
  add("InitFunc", DescribeFunc(a->InitFunc(), a));
  add("CalcFunc", DescribeFunc(a->CalcFunc(), a));
  add("LimitFunc", DescribeFunc(a->LimitFunc(), a));
  for (int32_t ids = 1; ids <= a->Sockets->Count(); ++ids) {
    const std::string sat = at + ".S" + std::to_string(ids);
    const TSocket* s = a->Sockets->ByID(ids);
    const uint8_t state = a->Sockets->StateOf(ids);
    out.push_back(sat + " state=" + std::to_string(state) + " mark=" + std::to_string(a->Sockets->MarksOf(ids)) +
                  " uid=" + U(s));
    // Only sockets that belong to this attribute are written out in full. An inherited one is
    // covered by its state, mark and UID, and its fields appear once, under the attribute that
    // owns it.
    if (state == srsBase && s != nullptr) DescribeSocket(out, sat, s, a);
  }
}

// Turns a whole declaration into text in a fixed order: header values, then types by number, with
// the resources and attributes of each type by slot number. The result holds no pointers, so it
// stays usable after the declaration is destroyed. A field added to the model is compared only
// once it has a line here.
std::vector<std::string> Describe(const TDeclaration& d) {
  std::vector<std::string> out;
  out.push_back("MetaUID=" + d.MetaUID);
  out.push_back("TaskUID=" + d.TaskUID);
  out.push_back("ConstructorLevel=" + std::to_string(d.ConstructorLevel));
  out.push_back("MetaNumber=" + std::to_string(d.MetaNumber));
  out.push_back("LastChange=" + d.LastChange);
  out.push_back("Extension=" + CellToHex(d.Extension()));
  out.push_back("Counter=" + std::to_string(d.UIDs->Counter));
  for (int32_t u = 1; u <= d.Types->Count(); ++u) {
    const TType* t = d.Types->ByID(u);
    const std::string at = "T" + std::to_string(u);
    auto add = [&](const std::string& f, const std::string& v) { out.push_back(at + "." + f + "=" + v); };
    add("UID", U(t));
    add("IDT", std::to_string(t->IDT));
    add("Name", t->Name);
    add("Kind", std::to_string(t->Kind));
    add("Revision", std::to_string(t->Revision));
    add("Deleted", std::to_string(t->Deleted));
    add("Ancestors", DescribeTypeList(t->Ancestors));
    add("Exactness", std::to_string(t->Exactness));
    add("PriorAnc", std::to_string(t->PriorAnc));
    add("Icon", CellToHex(t->Icon()));
    add("IOMask", t->IOMask);
    add("Task", t->Task);
    add("GUID", t->GUID);
    add("NameAttr", U(t->NameAttr));
    add("PrimaryAttr", U(t->PrimaryAttr));
    add("Forms", U(t->FormCreate) + " " + U(t->FormModify) + " " + U(t->FormList) + " " + U(t->FormSelect));
    for (int32_t f = 1; f <= t->Resources->Count(); ++f) {
      const TResource* r = t->Resources->ByID(f);
      const uint8_t state = t->Resources->StateOf(f);
      std::string line = at + ".R" + std::to_string(f) + " state=" + std::to_string(state) + " uid=" + U(r);
      // A hole has no resource to describe, and an inherited resource is described at its owner,
      // so those slots give just the state and UID.
      if ((state == rrsBase || state == rrsRedefined) && r != nullptr)
        line += " IDF=" + std::to_string(r->IDF) + " name=" + r->Name + " codes=" + std::to_string(r->Code1) + "," +
                std::to_string(r->Code2) + " value=" + std::to_string(r->Value) + " deleted=" + std::to_string(r->Deleted);
      out.push_back(line);
    }
    for (int32_t ida = 1; ida <= t->Attrs->Count(); ++ida) {
      const TAttr* a = t->Attrs->ByID(ida);
      const uint8_t state = t->Attrs->StateOf(ida);
      const std::string aat = at + ".A" + std::to_string(ida);
      out.push_back(aat + " state=" + std::to_string(state) + " source=" + std::to_string(t->Attrs->SourceIDT(ida)) +
                    " uid=" + U(a));
      // Base and redefined attributes carry their own data and are expanded. An inherited slot
      // shows its source type and UID, which is enough to tell that it was filled with the right
      // attribute.
      if ((state == amrsBase || state == amrsRedefined) && a != nullptr) DescribeAttr(out, aat, a);
    }
  }
  return out;
}

// Compares two descriptions line by line, naming the lines that differ.
void ExpectSameModel(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  EXPECT_EQ(got.size(), want.size());
  // One missing line shifts all the lines after it, so the report stops after ten differences. The
  // size check above still tells of missing or extra lines when the common part is equal.
  int reported = 0;
  for (size_t i = 0; i < std::min(got.size(), want.size()) && reported < 10; ++i) {
    if (got[i] == want[i]) continue;
    ADD_FAILURE() << "line " << i << ": got \"" << got[i] << "\", want \"" << want[i] << "\"";
    ++reported;
  }
}

// --- the fixture model: every field of the image set ---

TAttr* AddAttr(TType* t, uint8_t state, TAttr* a, int32_t source = 0) {
  t->Attrs->AddSlot(state, a, source);
  return a;
}

TSocket* AddSocket(TAttr* a, uint8_t kind, uint8_t vector = svOut, uint8_t mark = 0) {
  auto* s = new TSocket;
  s->Kind = kind;
  s->Vector = vector;
  // The slot number returned by AddSlot is what the mark is set by: marks are kept in the slot
  // list, not in the socket itself.
  const int32_t ids = a->Sockets->AddSlot(srsBase, s);
  a->Sockets->SetMarks(ids, mark);
  return s;
}

// Types are later found by number, so the order of the calls matters. After the standard types the
// first call gives type 32, the next 33, and so on.
TType* AddType(TDeclaration& d, const std::string& name, uint8_t kind, std::vector<TType*> parents) {
  auto* t = new TType;
  t->Name = name;
  t->Kind = kind;
  for (TType* p : parents) t->Ancestors.Add(p);
  d.Types->Add(t);
  return t;
}

// Fills the declaration (the global one) with the standard types and a small application.
void BuildFixture(TDeclaration& d) {
  RegisterTestFuncs();
  test::BuildStandardTypes(d);
  TTypes& types = *d.Types;
  d.MetaUID = "{11111111-2222-3333-4444-555555555555}";
  d.TaskUID = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
  d.ConstructorLevel = 14;
  d.MetaNumber = 7;
  d.LastChange = "17.12.2024 10:00:00";
  {
    TObjMaker ext(ObjNew(0), true);
    ext.PutStr(1, "расширение");
    ext.PutInt(2, 5);
    d.SetExtension(ext.ExtractObj(true));
  }
  // Changes a standard type too. Loading starts from an empty declaration, so these values can
  // only come from the image.
  types.ByID(10)->Revision = 3;
  types.ByID(10)->GUID = "{std-string}";

  // 32: a class with every kind of slot.
  TType* goods = AddType(d, "Товар", tkcClass, {types.ClassRoot()});
  goods->GUID = "{C0000000-0000-0000-0000-000000000032}";
  goods->Revision = 5;
  goods->Exactness = -1;
  goods->PriorAnc = kIDTClassRoot;
  goods->SetIcon(StrCell("std>box:1"));  // any cell: the keeper stores it as it is
  goods->IOMask = "маска";
  goods->Task = "задача";
  // 33: the type the relation of 32 leads to.
  TType* store = AddType(d, "Склад", tkcClass, {types.ClassRoot()});

  auto* r1 = new TResource;
  r1->Name = "Форма";
  // The two codes differ because the older layouts store them in reverse order, Code2 in value 5
  // and Code1 in value 6. Equal values would hide a mix-up.
  r1->Code1 = 3;
  r1->Code2 = 4;
  r1->Value = 99;
  goods->Resources->AddSlot(rrsBase, r1);
  // The hole takes number 2, so the next resource becomes number 3. Numbers must survive saving,
  // since forms and child types refer to resources by slot.
  goods->Resources->AddSlot(rrsHole, nullptr);
  auto* r3 = new TResource;
  r3->Name = "Старая";
  r3->Deleted = true;
  goods->Resources->AddSlot(rrsBase, r3);
  goods->FormCreate = r1;
  goods->FormModify = r1;
  goods->FormList = r3;
  goods->FormSelect = r1;

  // A1: every attribute field, three functionals (a placeholder among them), four socket slots.
  auto* a1 = AddAttr(goods, amrsBase, new TAttr);
  a1->Name = "Цена";
  a1->IsHidden = true;
  a1->Revision = 8;
  a1->Physic = 3;
  a1->AType = types.StringType();
  a1->Exactness = 2;
  a1->ElementCount = 2;
  // The empty second name checks that blank lines inside the list are kept and that the third name
  // does not move up to second place.
  a1->ElementNames.SetText("Первый\r\n\r\nТретий");
  a1->KeyType = types.NumberType();
  a1->KeyComplex = 4;
  // A negative value checks the sign: in the 16-bit field of the version 2 block it must appear as
  // 0xFFFD.
  a1->KeyEtn = -3;
  a1->X1 = 123456;
  a1->DelTrigger = 1;
  a1->RstrDelTrgr = 2;
  a1->RstrLackTrgr = 3;
  a1->IOMask = "##";
  a1->Store = 5;
  a1->EVisibility = 6;
  a1->GUID = "{A1A1A1A1-0000-0000-0000-000000000001}";
  a1->AuxText = "доп";
  // 0x2F sets bits 0 to 3 and 5. Bit 4 stays clear because the older layouts have no value for it,
  // and IsHidden goes into bit 6 of the version 2 flags, giving 0x6F in the block.
  a1->Flags = 0x2F;  // isDynamic, isAutoFill, isLateFill, KeyUnique, isObjHEntry
  a1->VTL_LEGAL.Add(types.StringType());
  a1->VTL_LEGAL.Add(types.NumberType());
  a1->VTL_TABOO.Add(types.DateType());
  {
    // The third argument is the role: 1 for the init function, 2 for the calc one and 3 for the
    // limit one. TOldImageWriter does not store it, so a load has to derive it from the place
    // where the function was found.
    auto f = FuncManager().CreateFuncByName(fkIncoming, "TKeeperInFunc", 1, a1);
    // The first property is left empty, so the text must come back as property 2 and not as
    // property 1.
    static_cast<TFuncEx*>(f.get())->GetProperty(2)->SetText("второй");
    a1->SetInitFunc(std::move(f));
    auto p = FuncManager().CreatePlaceholderFunc("TInFunc_Gone", a1, 2, fkIncoming);
    p->StoredPropTexts = "один\r\n\r\nтри";
    a1->SetCalcFunc(std::move(p));
    a1->SetLimitFunc(FuncManager().CreateFuncByName(fkIncoming, "TInFunc_AtomBack", 3, a1));
  }
  auto* a2 = AddAttr(goods, amrsBase, new TAttr);
  a2->Name = "Количество";
  a2->AType = types.NumberType();

  // The mark is 1 because the older layouts store it as a boolean, which can tell zero from
  // non-zero but not one non-zero mark from another.
  TSocket* s11 = AddSocket(a1, skMain, svIn, 1);
  // 0xBF sets every bit of the low byte except bit 6, which the version 2 image uses for Deleted.
  s11->SockFlags = 0xBF;
  s11->Element = 2;
  s11->Code1 = 300;
  s11->Code2 = 7;
  s11->Code3 = 9;
  s11->Revision = 12;
  s11->SocketType = goods;
  s11->SetOutFunc(FuncManager().CreateFuncByName(fkOutgoing, "TKeeperOutFunc", 0, a1));
  static_cast<TFuncEx*>(s11->OutFunc())->GetProperty(1)->SetText("выход");
  a1->Sockets->AddSlot(srsHole, nullptr);
  TSocket* s13 = AddSocket(a1, skMain);
  // Both image forms leave out the kind and vector of a deleted socket. This one therefore keeps
  // the values skMain and svOut, which must match what a socket has after loading without them.
  // Its flags are stored by version 2 only.
  s13->Deleted = true;
  s13->SockFlags = 0x03;
  TSocket* s14 = AddSocket(a1, skTrpGet);

  TSocket* s21 = AddSocket(a2, skParam);
  TSocket* s22 = AddSocket(a2, skParam);
  TSocket* s23 = AddSocket(a2, skMain, svOut);
  TSocket* s24 = AddSocket(a2, skParam);
  TSocket* s25 = AddSocket(a2, skParam);
  // Links as binding makes them from the stored numbers.
  s11->GetA = a2, s11->GetS = s21, s21->SetA = a1, s21->SetS = s11;          // main input: Get chain
  s14->GetCtxA = a2, s14->GetCtxS = s22, s22->SetA = a1, s22->SetS = s14;    // transit: context
  s23->GetCtxA = a2, s23->GetCtxS = s24, s24->SetA = a2, s24->SetS = s23;    // main output: chain 1
  s23->GetCtxA2 = a2, s23->GetCtxS2 = s25, s25->SetA = a2, s25->SetS = s23;  // and chain 2

  goods->Attrs->AddSlot(amrsHole, nullptr);

  // A4: a deleted attribute; its socket keeps no links, a placeholder with a leading empty line.
  auto* a4 = AddAttr(goods, amrsBase, new TAttr);
  a4->Name = "Старый";
  a4->Deleted = true;
  TSocket* s41 = AddSocket(a4, skParam);
  s41->SetOutFunc(FuncManager().CreateFuncByName(fkOutgoing, "TKeeperOutFunc", 0, a4));
  {
    auto p = FuncManager().CreatePlaceholderFunc("TSrcGone", a4, 0, fkSource);
    p->StoredPropTexts = "\r\nвторая";
    s41->SetSrcFunc(std::move(p));
  }

  // A5 leads to 33: a two-step Get chain through 33's attributes.
  auto* b1 = AddAttr(store, amrsBase, new TAttr);
  b1->Name = "Имя";
  b1->AType = types.StringType();
  auto* b2 = AddAttr(store, amrsBase, new TAttr);
  b2->Name = "Остаток";
  TSocket* sb11 = AddSocket(b1, skParam);
  TSocket* sb21 = AddSocket(b2, skParam);
  auto* a5 = AddAttr(goods, amrsBase, new TAttr);
  a5->Name = "Связь";
  a5->AType = store;
  TSocket* s51 = AddSocket(a5, skMain, svIn);
  TSocket* s52 = AddSocket(a5, skParam);
  // The links below lead from type 32 into type 33. The image stores just the slot numbers of b1
  // and sb11, both 1, which do not tell the type they belong to.
  s52->SocketType = store;
  s51->GetA = a5, s51->GetS = s52;
  s52->SetA = a5, s52->SetS = s51, s52->GetA = b1, s52->GetS = sb11;
  sb11->SetA = b2, sb11->SetS = sb21;
  sb21->SetA = a5, sb21->SetS = s51, sb21->GetA = b1, sb21->GetS = sb11;

  goods->NameAttr = a1;
  goods->PrimaryAttr = a2;

  // 34: a child with inherited, redefined and hole slots.
  TType* child = AddType(d, "Товар штучный", tkcClass, {goods});
  child->PriorAnc = goods->IDT;
  AddAttr(child, amrsInherited, a1, goods->IDT);
  std::unique_ptr<TAttr> a2r = a2->CreateRedefinition();
  a2r->Name = "Кол-во";
  // The socket in slot 1 is shared with a2, yet the mark is set through the redefinition's own
  // slot list. Describe prints marks for every slot, so the mark of a shared socket is compared as
  // well.
  a2r->Sockets->SetMarks(1, 1);
  // release() hands the redefinition over to the slot list; otherwise the unique_ptr would destroy
  // it at the end of the function. The source is the IDT of the parent.
  TAttr* a2c = AddAttr(child, amrsRedefined, a2r.release(), goods->IDT);
  TSocket* own = AddSocket(a2c, skConstant);
  own->Code1 = 1;
  child->Attrs->AddSlot(amrsHole, nullptr);
  AddAttr(child, amrsInherited, a4, goods->IDT);
  AddAttr(child, amrsInherited, a5, goods->IDT);
  child->Resources->AddSlot(rrsInherited, r1);
  child->Resources->AddSlot(rrsHole, nullptr);
  auto* r3c = new TResource;
  r3c->Name = "Своя";
  child->Resources->AddSlot(rrsRedefined, r3c);
  child->NameAttr = a1;
  // In the parent the primary attribute is a2, here it is the redefinition in the same slot 2.
  // Stored as a number, the reference has to be resolved in the child's own slots to give a2c.
  child->PrimaryAttr = a2c;
  child->FormCreate = r1;
  child->FormSelect = r3c;

  // 35: a grandchild whose first slot is inherited through an inherited slot; two parents.
  TType* grand = AddType(d, "Внук", tkcClass, {child, store});
  AddAttr(grand, amrsInherited, a1, child->IDT);
  AddAttr(grand, amrsInherited, a2c, child->IDT);
  grand->Attrs->AddSlot(amrsHole, nullptr);
  AddAttr(grand, amrsInherited, a4, child->IDT);
  // The source is the child, whose slot 5 is itself inherited, so the redefinition has to reach
  // through it to the sockets of the attribute in type 32.
  AddAttr(grand, amrsRedefined, a5->CreateRedefinition().release(), child->IDT);
  grand->Resources->AddSlot(rrsInherited, r1);
  grand->Resources->AddSlot(rrsHole, nullptr);
  grand->Resources->AddSlot(rrsInherited, r3c);

  // 36: a deleted type; its socket's links are not kept.
  TType* gone = AddType(d, "Удалённый", tkcClass, {types.ClassRoot()});
  gone->Deleted = true;
  auto* g1 = AddAttr(gone, amrsBase, new TAttr);
  g1->Name = "Поле";
  AddSocket(g1, skMain, svIn);
}

// --- versions 0 and 1, written field by field ---

class TOldImageWriter {
public:
  TOldImageWriter(TCustomIndexKeeper& k, int32_t version) : k_(k), version_(version) {}

  void Write(const TDeclaration& d) {
    // The version goes in before the mode is switched. A load picks the mode from the version, so
    // it has to be able to read this value first.
    k_.SetValue(6, TKeeperVariant(version_));
    k_.SetMode(version_ >= 1 ? 1 : 0);
    k_.SetValue(1, TKeeperVariant(d.MetaUID));
    k_.SetValue(3, TKeeperVariant(CellToHex(d.Extension())));
    k_.SetValue(4, TKeeperVariant(d.TaskUID));
    k_.SetValue(5, TKeeperVariant(d.ConstructorLevel));
    k_.SetValue(7, TKeeperVariant(d.MetaNumber));
    k_.SetValue(8, TKeeperVariant(d.LastChange));
    for (int32_t u = 1; u <= d.Types->Count(); ++u) {
      // While this object lives, value and child numbers refer to type item u; its destructor
      // steps back out. The writer uses the same pattern at every level, so value 1 means
      // something different in each scope.
      TKeeperChild item(k_, 1, u);
      WriteType(d.Types->ByID(u));
    }
  }

private:
  void V(int32_t i, const TKeeperVariant& v) { k_.SetValue(i, v); }
  void I(int32_t i, int64_t v) { k_.SetValue(i, TKeeperVariant(static_cast<int32_t>(v))); }
  void B(int32_t i, bool v) { k_.SetValue(i, TKeeperVariant(v)); }

  void WriteType(const TType* t) {
    I(1, t->UID);
    V(2, TKeeperVariant(t->Name));
    I(3, t->Kind);
    I(4, t->Revision);
    B(5, t->Deleted);
    I(6, t->PriorAnc);
    // Exactness is written as a Smallint variant, while VersionTwoLayout finds the same value as
    // the string "-1". Loading has to accept either.
    V(7, TKeeperVariant::Smallint(t->Exactness));
    V(8, TKeeperVariant(CellToHex(t->Icon())));
    I(9, DeclEntityID(t->NameAttr));
    I(10, DeclEntityID(t->FormCreate));
    I(11, DeclEntityID(t->FormModify));
    I(12, DeclEntityID(t->FormList));
    I(13, DeclEntityID(t->FormSelect));
    V(14, TKeeperVariant(t->IOMask));
    V(15, TKeeperVariant(t->Task));
    V(16, TKeeperVariant(t->GUID));
    I(17, DeclEntityID(t->PrimaryAttr));
    for (int32_t j = 1; j <= t->Ancestors.Count(); ++j) {
      // Without a child scope of its own, the value 1 written next would overwrite the UID of the
      // type.
      TKeeperChild p(k_, 1, j);
      I(1, EntityUID(t->Ancestors.Items(j)));
    }
    for (int32_t f = 1; f <= t->Resources->Count(); ++f) {
      TKeeperChild item(k_, 3, f);
      const uint8_t state = t->Resources->StateOf(f);
      I(1, state);
      const TResource* r = t->Resources->ByID(f);
      // The state is already written at this point, and for these slots it is all there is: the
      // resource of an inherited one comes from the parent type.
      if (state == rrsInherited || state == rrsHole) continue;
      I(2, r->UID);
      B(3, r->Deleted);
      V(4, TKeeperVariant(r->Name));
      // Code2 comes before Code1 here, and again in values 18 and 19 of a socket.
      I(5, r->Code2);
      I(6, r->Code1);
      I(7, r->Value);
    }
    for (int32_t ida = 1; ida <= t->Attrs->Count(); ++ida) {
      TKeeperChild item(k_, 2, ida);
      WriteAttr(t, ida);
    }
  }

  // Stores the class name in one value and the property texts as numbered items of a group. A
  // missing functional writes nothing. Role and owner are not stored, so they must follow from the
  // attribute or socket and the value numbers used. A functional passed here must derive from
  // TFuncEx.
  void WriteFunc(int32_t value, int32_t group, const TFunctional* f) {
    if (f == nullptr) return;
    const auto* fx = dynamic_cast<const TFuncEx*>(f);
    if (fx->IsPlaceholder()) {
      // A placeholder writes the name and texts it stands for, not its own class, so the image
      // looks as if the class were still known.
      V(value, TKeeperVariant(fx->StoredClassName));
      TStringList lines;
      lines.SetText(fx->StoredPropTexts);
      for (int32_t i = 1; i <= lines.Count(); ++i) {
        TKeeperChild item(k_, group, i);
        // An empty line writes no value, but the counter still moves on. For the three lines of
        // TInFunc_Gone, items 1 and 3 get text and item 3 keeps its number.
        if (!lines[i - 1].empty()) V(1, TKeeperVariant(lines[i - 1]));
      }
      return;
    }
    V(value, TKeeperVariant(ClassTypeOf(f)->ClassName()));
    for (int32_t i = 1; i <= fx->PropertyCount(); ++i) {
      TKeeperChild item(k_, group, i);
      const std::string text = fx->GetProperty(i)->GetText();
      if (!text.empty()) V(1, TKeeperVariant(text));
    }
  }

  void WriteAttr(const TType* t, int32_t ida) {
    const uint8_t state = t->Attrs->StateOf(ida);
    I(1, state);
    I(2, t->Attrs->SourceIDT(ida));
    // Stops after state and source type. The UID and fields of an inherited attribute are those of
    // the parent's slot, and a hole has none.
    if (state == amrsInherited || state == amrsHole) return;
    const TAttr* a = t->Attrs->ByID(ida);
    I(3, a->UID);
    V(4, TKeeperVariant(a->Name));
    I(5, a->Physic);
    I(6, EntityUID(a->AType));
    I(7, a->Exactness);
    // Flags are spread over separate booleans: bits 0 to 2 here, bit 3 in value 22 and bit 5 in
    // value 33.
    B(8, a->Flag(0));
    B(9, a->Flag(1));
    B(10, a->Flag(2));
    WriteFunc(11, 12, a->InitFunc());
    WriteFunc(13, 14, a->CalcFunc());
    WriteFunc(15, 16, a->LimitFunc());
    I(17, a->ElementCount);
    V(18, TKeeperVariant(a->ElementNames.Text()));
    I(19, EntityUID(a->KeyType));
    I(20, a->KeyComplex);
    I(21, a->KeyEtn);
    B(22, a->Flag(3));
    V(23, TKeeperVariant(a->AuxText));
    I(24, a->X1);
    I(25, a->Revision);
    B(26, a->Deleted);
    I(27, a->DelTrigger);
    I(28, a->RstrDelTrgr);
    I(29, a->RstrLackTrgr);
    V(30, TKeeperVariant(a->IOMask));
    I(31, a->Store);
    I(32, a->EVisibility);
    B(33, a->Flag(5));
    B(34, a->IsHidden);
    V(35, TKeeperVariant(a->GUID));
    for (int32_t i = 1; i <= a->VTL_LEGAL.Count(); ++i) {
      TKeeperChild item(k_, 1, i);
      I(1, EntityUID(a->VTL_LEGAL.Items(i)));
    }
    for (int32_t i = 1; i <= a->VTL_TABOO.Count(); ++i) {
      TKeeperChild item(k_, 2, i);
      I(1, EntityUID(a->VTL_TABOO.Items(i)));
    }
    for (int32_t ids = 1; ids <= a->Sockets->Count(); ++ids) {
      TKeeperChild item(k_, 3, ids);
      WriteSocket(t, a, ids);
    }
  }

  void WriteSocket(const TType* t, const TAttr* a, int32_t ids) {
    const uint8_t state = a->Sockets->StateOf(ids);
    I(1, state);
    B(2, a->Sockets->MarksOf(ids) != 0);
    if (state == srsInherited || state == srsHole) return;
    const TSocket* s = a->Sockets->ByID(ids);
    // Deleted is written ahead of its numeric order because a deleted socket ends two lines below,
    // with just its state, mark, UID and this value.
    B(28, s->Deleted);
    I(3, s->UID);
    if (s->Deleted) return;
    I(4, s->Kind);
    I(5, s->Element);
    B(6, s->Flag(0));
    B(7, s->Flag(1));
    B(14, s->Flag(3));
    B(15, s->Flag(4));
    I(16, s->Vector);
    B(17, s->Flag(2));
    I(18, s->Code2);
    I(19, s->Code1);
    B(20, s->Flag(5));
    WriteFunc(21, 22, s->OutFunc());
    WriteFunc(23, 24, s->SrcFunc());
    I(25, s->Code3);
    I(26, EntityUID(s->SocketType));
    // Sockets of a deleted type or attribute are written without links, in line with the fixture,
    // which gives them none.
    if (!t->Deleted && !a->Deleted) {
      const TDeclEntity* links[8] = {s->GetA, s->GetS, s->SetA, s->SetS, s->GetCtxA, s->GetCtxS, s->GetCtxA2, s->GetCtxS2};
      // Pairs each link with its value number. The second context chain uses 30 and 31, away from
      // the other six, so the numbers cannot be computed from the array index.
      const int32_t at[8] = {8, 9, 10, 11, 12, 13, 30, 31};
      for (int i = 0; i < 8; ++i)
        if (links[i] != nullptr) I(at[i], DeclEntityID(links[i]));
    }
    I(27, s->Revision);
    B(29, s->Flag(7));
  }

  TCustomIndexKeeper& k_;
  int32_t version_;
};

// --- the test fixture ---

class DeclKeeperTest : public ::testing::Test {
protected:
  // Points the startup folder, the configuration and the log at a private folder, so a test
  // neither reads nor changes the settings of the machine. DoneAppConfig comes after the folder
  // change, so that the configuration is read again from the new place.
  void SetUp() override {
    RegisterTestFuncs();
    dir_ = MakePrivateTempDir("qxdk") + "/";
    old_startup_ = StartupDir();
    SetStartupDir(dir_);
    DoneAppConfig();
    SysLogShutdown();
    SysLogInit(kSysLogToFile, dir_ + "keeper.log", "");
    TUIHooks hooks;
    // Collects the texts of message boxes in boxes_ instead of showing them, which would block the
    // test run. Tests compare the list to see what the user would have been told.
    hooks.ShowMessageBox = [this](const std::string& text, const std::string&, uint32_t) {
      boxes_.push_back(text);
      return 1;
    };
    hooks_ = std::make_unique<TScopedUIHooks>(hooks);
    // The keeper object is shared by all the tests, so a cancel left over from one would stop the
    // saves of the next.
    DeclarationKeeper().Cancel = false;
  }
  void TearDown() override {
    hooks_.reset();
    // The global pointer is cleared before the declarations go, so it does not point to a
    // destroyed object.
    SetMDecl(nullptr);
    loaded_.reset();
    fixture_.reset();
    SysLogShutdown();
    DoneAppConfig();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
  }

  // The fixture, made as the global declaration.
  TDeclaration& MakeFixture(const std::function<void(TDeclaration&)>& build = BuildFixture) {
    fixture_ = std::make_unique<TDeclaration>();
    SetMDecl(fixture_.get());
    build(*fixture_);
    return *fixture_;
  }
  // Saves the global declaration into a new keeper.
  std::unique_ptr<TContainerIndexKeeper> SaveImage() {
    auto k = NewContainerKeeper();
    DeclarationKeeper().Save(*k);
    return k;
  }
  // Loads the image into a new empty global declaration, as the structure alteration does.
  TDeclaration& LoadImage(TCustomIndexKeeper& k) {
    loaded_ = std::make_unique<TDeclaration>();
    SetMDecl(loaded_.get());
    DeclarationKeeper().Load(k);
    return *loaded_;
  }
  // A plain keeper over a copy of the image, as a file would bring it.
  static std::unique_ptr<TContainerIndexKeeper> Reopen(TContainerIndexKeeper& k) {
    return ContainerKeeperOn(std::make_unique<TObjMaker>(ObjCopy(k.Maker().Obj()), true));
  }

  // Closes the log before reading it and opens it again afterwards, so the test can go on logging.
  // Other channels are skipped by the search for the keeper's prefix.
  std::vector<std::string> LoggedTexts() {
    SysLogShutdown();
    std::vector<std::string> texts;
    std::ifstream in(dir_ + "keeper.log");
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("omDeclarationKeeper: ");
      // 21 is the length of the prefix: 19 letters, the colon and the space.
      if (at != std::string::npos) texts.push_back(line.substr(at + 21));
    }
    SysLogInit(kSysLogToFile, dir_ + "keeper.log", "");
    return texts;
  }

  std::string dir_;
  std::string old_startup_;
  std::unique_ptr<TScopedUIHooks> hooks_;
  std::vector<std::string> boxes_;
  std::unique_ptr<TDeclaration> fixture_;
  std::unique_ptr<TDeclaration> loaded_;
};

TEST_F(DeclKeeperTest, TheFixtureSavesAndLoadsBackFieldByField) {
  // The description is taken before saving and is plain text, so it can serve for both round trips
  // below.
  const std::vector<std::string> want = Describe(MakeFixture());
  auto image = SaveImage();
  auto reopened = Reopen(*image);
  const TDeclaration& back = LoadImage(*reopened);
  ExpectSameModel(Describe(back), want);
  EXPECT_TRUE(boxes_.empty());
  // Unregistered classes are reported and kept as placeholders.
  const std::vector<std::string> log = LoggedTexts();
  EXPECT_EQ(log, (std::vector<std::string>{"Функционал [TInFunc_Gone] для атрибута [[U] Цена] не найден.",
                                           "Функционал [TSrcGone] для атрибута [Attr_Старый] не найден."}));
  // A second round trip gives the same image again.
  auto again = SaveImage();
  const TDeclaration& twice = LoadImage(*Reopen(*again));
  ExpectSameModel(Describe(twice), want);
}

// Equal UIDs in the descriptions would not reveal a copy made where an entity should be shared.
// These checks compare pointers instead, within the loaded model alone.
TEST_F(DeclKeeperTest, LoadedReferencesAreTheLoadedEntities) {
  MakeFixture();
  auto image = SaveImage();
  const TDeclaration& d = LoadImage(*Reopen(*image));
  const TType* goods = d.Types->ByID(32);
  const TType* child = d.Types->ByID(34);
  const TType* grand = d.Types->ByID(35);
  // Filled from the grandparent through a parent whose slot is inherited too.
  EXPECT_EQ(grand->Attrs->ByID(1), goods->Attrs->ByID(1));
  EXPECT_EQ(grand->Attrs->StateOf(1), amrsInherited);
  EXPECT_EQ(grand->Attrs->ByID(2), child->Attrs->ByID(2));
  EXPECT_EQ(child->Resources->ByID(1), goods->Resources->ByID(1));
  EXPECT_EQ(grand->Resources->ByID(3), child->Resources->ByID(3));
  // A redefinition shares its parent's sockets.
  EXPECT_EQ(child->Attrs->ByID(2)->Sockets->ByID(1), goods->Attrs->ByID(2)->Sockets->ByID(1));
  EXPECT_EQ(grand->Attrs->ByID(5)->Sockets->ByID(2), goods->Attrs->ByID(5)->Sockets->ByID(2));
  EXPECT_EQ(child->NameAttr, goods->Attrs->ByID(1));
  EXPECT_EQ(child->FormSelect, child->Resources->ByID(3));
  const TSocket* s11 = goods->Attrs->ByID(1)->Sockets->ByID(1);
  EXPECT_EQ(s11->GetS, goods->Attrs->ByID(2)->Sockets->ByID(1));
  EXPECT_EQ(s11->GetS->SetS, s11);
  const auto* calc = dynamic_cast<const TFuncEx*>(goods->Attrs->ByID(1)->CalcFunc());
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->StoredPropTexts, "один\r\n\r\nтри");
  // New entities take their numbers from the counter, so after loading it must stand at the
  // highest UID in use.
  EXPECT_EQ(d.UIDs->Counter, d.MaxUID());
}

TEST_F(DeclKeeperTest, HandWrittenOlderVersionsLoadToTheSameModel) {
  MakeFixture();
  // Versions 0 and 1 keep no flags of a deleted socket.
  fixture_->Types->ByID(32)->Attrs->ByID(1)->Sockets->ByID(3)->SockFlags = 0;
  const std::vector<std::string> want = Describe(*fixture_);
  for (int32_t version : {0, 1}) {
    SCOPED_TRACE(version);
    // The previous round left its loaded model as the global one. LoadImage destroys that model
    // when it makes the next, so the global pointer is moved back to the fixture first.
    SetMDecl(fixture_.get());
    auto k = NewContainerKeeper();
    TOldImageWriter(*k, version).Write(*fixture_);
    auto reopened = Reopen(*k);
    // The keeper is kept in a variable because its mode is checked after the load, which must have
    // chosen it from the version.
    ExpectSameModel(Describe(LoadImage(*reopened)), want);
    EXPECT_EQ(DeclarationKeeper().Version, version);
    EXPECT_EQ(reopened->Mode(), version >= 1 ? 1 : 0);
  }
}

TEST_F(DeclKeeperTest, VersionTwoLayout) {
  MakeFixture();
  auto k = SaveImage();
  EXPECT_EQ(k->Mode(), 1);
  EXPECT_EQ(k->GetValue(6).VarType(), varInteger);
  EXPECT_EQ(k->GetValue(6).AsInteger(), 2);
  EXPECT_EQ(k->GetValue(1).AsString(), "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(k->GetValue(3).AsString(), CellToHex(fixture_->Extension()));
  EXPECT_EQ(k->GetValue(4).AsString(), "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
  EXPECT_EQ(k->GetValue(5).AsInteger(), 14);
  EXPECT_EQ(k->GetValue(7).AsInteger(), 7);
  EXPECT_EQ(k->GetValue(8).AsString(), "17.12.2024 10:00:00");
  EXPECT_EQ(k->ChildCount(1), 36);
  std::string uid;
  DeclarationKeeper().ImageMetaUID(*k, uid);
  EXPECT_EQ(uid, "{11111111-2222-3333-4444-555555555555}");

  // Type items are packed: raw cells at the root.
  k->Maker().Enter(2);
  EXPECT_EQ(CellType(k->Maker().GetCell(32)), ctNone);
  k->Maker().LeaveLevel();

  // From here to the end of the test, value and child numbers are relative to type item 32.
  TKeeperChild goods(*k, 1, 32);
  TKeeperVariant exactness = k->GetValue(7);
  EXPECT_EQ(exactness.VarType(), varOleStr);
  EXPECT_EQ(exactness.AsString(), "-1");
  const TType* t32 = fixture_->Types->ByID(32);
  const TAttr* a1 = t32->Attrs->ByID(1);
  const TSocket* s11 = a1->Sockets->ByID(1);
  // Little-endian fields of a block at the offsets of the format.
  struct Field {
    int offset, width;
    uint64_t value;
  };
  // Reads a whole block and checks its size first, since a changed size would shift the offsets. A
  // failed ASSERT leaves only this lambda, so the blocks after it are still checked.
  auto check_block = [&](int32_t index, int32_t size, const std::vector<Field>& fields) {
    ASSERT_EQ(k->ValueSize(index), size);
    std::vector<uint8_t> b(static_cast<size_t>(size));
    k->ReadBytes(index, b.data(), size);
    for (const Field& f : fields) {
      uint64_t v = 0;
      // Goes from the highest byte down, shifting by eight bits each time. The bytes FD FF give
      // first 0xFF and then 0xFFFD, which is -3 in 16 bits.
      for (int i = f.width - 1; i >= 0; --i) v = v << 8 | b[static_cast<size_t>(f.offset + i)];
      EXPECT_EQ(v, f.value) << "value " << index << " offset " << f.offset;
    }
  };
  {
    TKeeperChild attr(*k, 2, 1);
    check_block(1, 3, {{0, 1, amrsBase}, {1, 2, 0}});
    // The listed fields cover the 39 bytes without a gap: the last one is a single byte at offset
    // 38.
    check_block(2, 39,
                {{0, 2, 0x2F | 0x40},  // flags, IsHidden in bit 6
                 {2, 4, a1->UID},
                 {6, 1, 3},
                 {7, 4, EntityUID(a1->AType)},
                 {11, 2, 2},
                 {13, 2, 2},
                 {15, 4, EntityUID(a1->KeyType)},
                 {19, 1, 4},
                 {20, 2, 0xFFFD},
                 {22, 8, 123456},
                 {30, 4, 8},
                 {34, 1, 1},
                 {35, 1, 2},
                 {36, 1, 3},
                 {37, 1, 5},
                 {38, 1, 6}});
    EXPECT_EQ(k->GetValue(3).AsString(), "Цена");
    // The text was set without a final line break; the string list ends its last line with one
    // when asked for its text.
    EXPECT_EQ(k->GetValue(11).AsString(), "Первый\r\n\r\nТретий\r\n");
    EXPECT_EQ(k->GetValue(7).AsString(), "TInFunc_Gone");
    EXPECT_EQ(k->ChildCount(8), 3);  // the placeholder's three lines
    {
      TKeeperChild s1(*k, 3, 1);
      check_block(1, 8, {{0, 1, srsBase}, {1, 1, 1}, {2, 2, 0xBF}, {4, 4, s11->UID}});
      check_block(2, 32,
                  {{0, 1, skMain},
                   {1, 2, 2},
                   {3, 2, 2},  // GetA: IDA of Количество
                   {5, 2, 1},  // GetS
                   {7, 2, 0},
                   {9, 2, 0},
                   {11, 2, 0},
                   {13, 2, 0},
                   {15, 2, 0},
                   {17, 2, 0},
                   {19, 1, svIn},
                   {20, 1, 7},
                   {21, 2, 300},
                   {23, 1, 9},
                   {24, 4, t32->UID},
                   {28, 4, 12}});
      EXPECT_EQ(k->GetValue(3).AsString(), "TKeeperOutFunc");
    }
    {
      TKeeperChild hole(*k, 3, 2);
      EXPECT_EQ(k->ValueCount(), 1);
    }
    TKeeperChild deleted(*k, 3, 3);
    EXPECT_EQ(k->ValueCount(), 1);
    uint8_t slot[8] = {};
    // The 8-byte slot block holds the state, the mark, two bytes of flags and the UID. Index 2 is
    // thus the low byte of the flags, and for a deleted socket no second block follows.
    k->ReadBytes(1, slot, 8);
    EXPECT_EQ(slot[2] & 0x40, 0x40);  // Deleted in bit 6 of the flags
  }
  TKeeperChild hole(*k, 2, 3);
  EXPECT_EQ(k->ValueCount(), 1);
}

// An image without a single value counts as empty and loads without an error. One that has other
// values but no version is refused, as the "no version" case of DamagedAndIncompleteImages shows.
TEST_F(DeclKeeperTest, AnEmptyImageLoadsAnEmptyDeclaration) {
  auto k = NewContainerKeeper();
  const TDeclaration& d = LoadImage(*k);
  EXPECT_EQ(d.Types->Count(), 0);
  EXPECT_EQ(d.MetaUID, "");
}

TEST_F(DeclKeeperTest, ACancelledSaveStopsBeforeTheFirstAttribute) {
  MakeFixture();
  DeclarationKeeper().Cancel = true;
  auto k = SaveImage();
  // Reset at once, since the keeper object is shared and the flag would affect later saves.
  DeclarationKeeper().Cancel = false;
  EXPECT_EQ(k->ChildCount(1), 32);  // the standard types, then the first type with attributes
  TKeeperChild goods(*k, 1, 32);
  // The type's own values are already written when the save stops, but none of its attributes is.
  EXPECT_EQ(k->GetValue(2).AsString(), "Товар");
  EXPECT_EQ(k->ChildCount(2), 0);
}

TEST_F(DeclKeeperTest, TheRenamedClassLoadsUnderItsNewName) {
  MakeFixture([](TDeclaration& d) {
    test::BuildStandardTypes(d);
    TType* t = AddType(d, "Т", tkcClass, {d.Types->ClassRoot()});
    auto* a = AddAttr(t, amrsBase, new TAttr);
    a->Name = "А";
    // No class is registered here under the older name, so a placeholder is the way to get that
    // name into the image.
    auto p = FuncManager().CreatePlaceholderFunc(kRenamedFuncClass, a, 1, fkIncoming);
    a->SetInitFunc(std::move(p));
  });
  auto k = SaveImage();
  const TDeclaration& d = LoadImage(*Reopen(*k));
  const TFunctional* f = d.Types->ByID(32)->Attrs->ByID(1)->InitFunc();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ClassTypeOf(f)->ClassName(), "TInFunc_AtomBack");
  EXPECT_FALSE(dynamic_cast<const TFuncEx*>(f)->IsPlaceholder());
  EXPECT_EQ(f->Role, 1);
}

// An attribute with a main input socket whose Get link names socket 9, which does not exist.
void BuildUnboundLink(TDeclaration& d) {
  test::BuildStandardTypes(d);
  TType* t = AddType(d, "Т", tkcClass, {d.Types->ClassRoot()});
  auto* a = AddAttr(t, amrsBase, new TAttr);
  a->Name = "А";
  TSocket* s = AddSocket(a, skMain, svIn);
  s->GetA = a;
  // Static because Save reads the slot number through the pointer after this function has
  // returned. The attribute has two sockets, so number 9 leads nowhere.
  static TSocket ghost;
  ghost.IDS = 9;
  s->GetS = &ghost;
  // A transit socket whose context link names the same missing socket.
  TSocket* transit = AddSocket(a, skTrpGet);
  transit->GetCtxA = a;
  transit->GetCtxS = &ghost;
}

// Removes the pointers to the ghost from the built model. It has to run after saving, when the
// image already holds the number 9.
void ForgetGhost(TDeclaration& d) {
  TAttr* a = d.Types->ByID(32)->Attrs->ByID(1);
  a->Sockets->ByID(1)->GetS = nullptr;
  a->Sockets->ByID(2)->GetCtxS = nullptr;
}

TEST_F(DeclKeeperTest, UnboundLinksAreReported) {
  MakeFixture(BuildUnboundLink);
  auto k = SaveImage();
  ForgetGhost(*fixture_);
  const TDeclaration& d = LoadImage(*Reopen(*k));
  const TSocket* s = d.Types->ByID(32)->Attrs->ByID(1)->Sockets->ByID(1);
  EXPECT_FALSE(s->Deleted);
  // Attribute 1 does exist, but a link is valid only as a pair, so a missing socket clears the
  // attribute half too. That is why the log below names both GetA and GetS.
  EXPECT_EQ(s->GetA, nullptr);
  EXPECT_EQ(LoggedTexts(), (std::vector<std::string>{
                               "Найден несвязанный указатель ... Т.А ids=1 kind=skMain GetA  svIn  PtrVal = 1",
                               "Найден несвязанный указатель ... Т.А ids=1 kind=skMain GetS  svIn  PtrVal = 9",
                               "Найден несвязанный указатель ... Т.А ids=2 kind=skTrpGet GetCtxA  PtrVal = 1",
                               "Найден несвязанный указатель ... Т.А ids=2 kind=skTrpGet GetCtxS  PtrVal = 9"}));
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Внимание, при загрузке метаданных обнаружены ошибки."}));
}

TEST_F(DeclKeeperTest, WithClearSocketErrorsUnboundSocketsAreDeleted) {
  // The temporary stream closes at the end of this statement, so the setting is on disk before
  // DoneAppConfig drops the configuration and makes it be read again.
  std::ofstream(dir_ + "config.ini") << "[debug]\nClearSocketErrors=1\n";
  DoneAppConfig();
  MakeFixture(BuildUnboundLink);
  auto k = SaveImage();
  ForgetGhost(*fixture_);
  const TDeclaration& d = LoadImage(*Reopen(*k));
  EXPECT_TRUE(d.Types->ByID(32)->Attrs->ByID(1)->Sockets->ByID(1)->Deleted);
  EXPECT_TRUE(d.Types->ByID(32)->Attrs->ByID(1)->Sockets->ByID(2)->Deleted);
  EXPECT_EQ(LoggedTexts(), (std::vector<std::string>{
                               "Несвязанный сокет удаляется: Т.Attr_А.1", "Несвязанный сокет удаляется: Т.Attr_А.1",
                               "Несвязанный сокет удаляется: Т.Attr_А.2", "Несвязанный сокет удаляется: Т.Attr_А.2"}));
  // N counts unbound pointers, not sockets: two sockets with two pointers each give 4, matching
  // the four log lines.
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Внимание, при загрузке метаданных обнаружены ошибки.\r\n"
                                              "Несвязанные сокеты были удалены. (N=4)\r\n"
                                              "Исправления вступят в силу после первой модификации метаданных."}));
}

// A parent with an attribute (one socket) and a resource, and a child that redefines the attribute
// and inherits the resource.
void BuildParentAndChild(TDeclaration& d) {
  test::BuildStandardTypes(d);
  TType* p = AddType(d, "Родитель", tkcClass, {d.Types->ClassRoot()});
  auto* a = AddAttr(p, amrsBase, new TAttr);
  a->Name = "А";
  AddSocket(a, skParam);
  AddAttr(p, amrsBase, new TAttr)->Name = "Б";
  p->Resources->AddSlot(rrsBase, new TResource);
  TType* c = AddType(d, "Потомок", tkcClass, {p});
  AddAttr(c, amrsRedefined, a->CreateRedefinition().release(), p->IDT);
  AddAttr(c, amrsInherited, p->Attrs->ByID(2), p->IDT);
  c->Resources->AddSlot(rrsInherited, p->Resources->ByID(1));
}

// Runs f inside root item `type` of the image (packed).
std::function<void(TContainerIndexKeeper&)> InType(int32_t type, std::function<void(TCustomIndexKeeper&)> f) {
  return [type, f](TContainerIndexKeeper& k) {
    // Type items of a version 2 image are packed, so the mode must be set before one is entered.
    k.SetMode(1);
    TKeeperChild item(k, 1, type);
    f(k);
  };
}

// Deletion keeps entities in their slots: a deleted child of a deleted parent still inherits the
// parent's attributes once loaded again.
TEST_F(DeclKeeperTest, ATypeBelowADeletedParentKeepsItsInheritedSlots) {
  TDeclaration& d = MakeFixture(BuildParentAndChild);
  TType* parent = d.Types->FindByName("Родитель");
  TType* child = d.Types->FindByName("Потомок");
  parent->Deleted = true;
  child->Deleted = true;
  // The built model stays alive in fixture_ next to the loaded one, so parent and child still give
  // the numbers to look up.
  const TDeclaration& back = LoadImage(*Reopen(*SaveImage()));
  const TType* p = back.TypeByID(parent->IDT);
  const TType* c = back.TypeByID(child->IDT);
  ASSERT_TRUE(p->Deleted && c->Deleted);
  EXPECT_EQ(c->Attrs->StateOf(2), amrsInherited);
  EXPECT_EQ(c->Attrs->ByID(2), p->Attrs->ByID(2));
  // Starts at -1 so that a check that did not set the result could not pass for zero mismatches.
  int32_t mismatches = -1;
  back.CheckConsistency(false, &mismatches);
  EXPECT_EQ(mismatches, 0);
}

TEST_F(DeclKeeperTest, DamagedAndIncompleteImages) {
  struct Case {
    const char* name;
    std::function<void(TContainerIndexKeeper&)> spoil;
    std::string error;                // "<no error>" when the load succeeds
    std::vector<std::string> logged;  // lines of the keeper's channel
  };
  const uint8_t hole_socket[8] = {srsHole, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<Case> cases = {
      {"no version",
       [](TContainerIndexKeeper& k) {
         auto fresh = NewContainerKeeper();
         fresh->SetValue(1, TKeeperVariant("x"));
         // Replaces the whole image with one that holds a single value other than the version.
         k.Maker().SetObj(fresh->ExtractObject());
       },
       "CASE OUT OF RANGE: CellGetType(ACell)",
       {}},
      {"a newer version", [](TContainerIndexKeeper& k) { k.SetValue(6, TKeeperVariant(3)); },
       "Неподдерживаемая версия образа метаданных: 3", {}},
      {"the child's parent is unknown",  // UID 0 names no type
       InType(33,
              [](TCustomIndexKeeper& k) {
                TKeeperChild parent(k, 1, 1);
                k.SetValue(1, TKeeperVariant(int32_t{0}));
              }),
       "предок ресурса не найден",
       {}},
      {"the parent's socket became a hole",
       InType(32,
              [&](TCustomIndexKeeper& k) {
                TKeeperChild attr(k, 2, 1);
                TKeeperChild socket(k, 3, 1);
                // Overwrites just the slot block of the parent's socket. The child's redefinition
                // still expects to inherit it, finds nothing and is reported, but the load goes
                // on.
                k.WriteBytes(1, hole_socket, 8);
              }),
       "<no error>",
       {"незаполненный унаследованный сокет ... type=Потомок attr=А socket=1"}},
      {"the inherited attribute's slot became a hole",
       InType(32,
              [](TCustomIndexKeeper& k) {
                TKeeperChild attr(k, 2, 2);
                const uint8_t hole[3] = {amrsHole, 0, 0};
                k.WriteBytes(1, hole, 3);
              }),
       "<no error>",
       {"незаполненный унаследованный атрибут"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFixture(BuildParentAndChild);
    auto image = SaveImage();
    auto k = Reopen(*image);
    c.spoil(*k);
    // Copied once more after the damage, because InType has switched the mode of the first keeper
    // and a load should start from an untouched one.
    auto reopened = Reopen(*k);
    // Only this case's lines in the log.
    SysLogShutdown();
    std::filesystem::remove(dir_ + "keeper.log");
    SysLogInit(kSysLogToFile, dir_ + "keeper.log", "");
    EXPECT_EQ(ErrorText([&] { LoadImage(*reopened); }), c.error);
    EXPECT_EQ(LoggedTexts(), c.logged);
    // Clears both models before the next case, including one left half filled by a load that ended
    // in an error.
    SetMDecl(nullptr);
    loaded_.reset();
    fixture_.reset();
  }
}

TEST_F(DeclKeeperTest, AMissingRequiredValueEndsTheLoad) {
  // Version 0, written by hand: a type item with its UID and nothing else.
  auto k = NewContainerKeeper();
  // Version 0 makes the load read plain values, so the first missing one is met as an empty cell
  // and gives the same error as a missing version.
  k->SetValue(6, TKeeperVariant(0));
  k->SetValue(1, TKeeperVariant("{uid}"));
  {
    TKeeperChild type(*k, 1, 1);
    k->SetValue(1, TKeeperVariant(1));
  }
  EXPECT_EQ(ErrorText([&] { LoadImage(*k); }), "CASE OUT OF RANGE: CellGetType(ACell)");
  EXPECT_EQ(k->Mode(), 0);
}

}  // namespace
}  // namespace qx
