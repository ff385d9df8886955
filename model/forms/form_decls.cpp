/*
 * Converts form declarations, a type's form GUIDs and form history to and from maker records.
 * Fields are identified by number, so each LoadFromBlob and its ToBlob must agree on index and
 * value kind. Form GUIDs can also come from a parent: MergeFromParent marks what it fills in, and
 * CopyOwn reads those marks to leave inherited values behind.
 */
#include "model/forms/form_decls.h"

#include "foundation/components/obj_maker.h"

namespace qx {

namespace {

// Indexed by the form type's value, so the order must follow the enumeration; a value added after
// ftFolder also needs the bound in FormTypeName raised.
const char* const kFormTypeNames[] = {"ftNone", "ftClass", "ftReport", "ftDesktop", "ftConstructDesktop",
                                      "ftConstruct", "ftFolder"};
const char* const kFormKindNames[] = {"fkNone", "fkObject", "fkList"};

void PutGUIDField(TObjMaker& maker, int32_t index, const TGUID& guid) {
  // A null GUID leaves the field absent, and GUIDField reads an absent field back as null.
  if (guid != GUID_NULL) maker.PutCell(index, GUIDCell(guid));
}

TGUID GUIDField(const TObjMaker& maker, int32_t index) {
  TGUID guid{};
  if (PCell cell = maker.GetCell(index)) CellToGUID(cell, guid);
  return guid;
}

}  // namespace

std::string FormTypeName(uint8_t form_type) { return form_type <= ftFolder ? kFormTypeNames[form_type] : "?"; }
std::string FormKindName(uint8_t form_kind) { return form_kind <= fkList ? kFormKindNames[form_kind] : "?"; }

void TFormDecl::LoadFromBlob(const PCell blob) {
  TObjMaker maker = TObjMaker::CreateOn(blob, false);
  Deleted = maker.GetBool(1);
  // An absent field keeps the GUID the object already has, while the other members are
  // overwritten.
  if (maker.GetCell(2) != nullptr) GUID = GUIDField(maker, 2);
  Name = maker.GetStr(3);
  FormType = static_cast<uint8_t>(maker.GetInt(4));
  FormKind = static_cast<uint8_t>(maker.GetInt(5));
  CreateTime = maker.GetFloat(6);
}

PCell TFormDecl::ToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutBool(1, Deleted);
  maker.PutCell(2, GUIDCell(GUID));
  maker.PutStr(3, Name);
  maker.PutInt(4, FormType);
  maker.PutInt(5, FormKind);
  maker.PutFloat(6, CreateTime);
  return maker.ExtractObj(true);
}

void TFormTypeDecl::LoadFromBlob(const PCell blob) {
  TObjMaker maker = TObjMaker::CreateOn(blob, false);
  NewFormGUID = GUIDField(maker, 1);
  EditFormGUID = GUIDField(maker, 2);
  ListFormGUID = GUIDField(maker, 3);
  ViewFormGUID = GUIDField(maker, 4);
}

PCell TFormTypeDecl::ToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  PutGUIDField(maker, 1, NewFormGUID);
  PutGUIDField(maker, 2, EditFormGUID);
  PutGUIDField(maker, 3, ListFormGUID);
  PutGUIDField(maker, 4, ViewFormGUID);
  return maker.ExtractObj(true);
}

bool TFormTypeDecl::IsEmpty() const {
  return NewFormGUID == GUID_NULL && EditFormGUID == GUID_NULL && ListFormGUID == GUID_NULL &&
         ViewFormGUID == GUID_NULL;
}

void TFormTypeDecl::MergeFromParent(const TFormTypeDecl& parent) {
  auto take = [this](TGUID& own, const TGUID& from, uint8_t bit) {
    // Only empty slots are filled, so when several ancestors are merged in turn, the nearest must
    // come first.
    if (own == GUID_NULL && from != GUID_NULL) {
      own = from;
      InheritedFlags |= bit;
    }
  };
  take(NewFormGUID, parent.NewFormGUID, kNew);
  take(EditFormGUID, parent.EditFormGUID, kEdit);
  take(ListFormGUID, parent.ListFormGUID, kList);
  take(ViewFormGUID, parent.ViewFormGUID, kView);
}

void TFormTypeDecl::CopyOwn(const TFormTypeDecl& source) {
  // The source's flags decide. An unflagged GUID is copied even when null, clearing the target's;
  // if only kEdit is set, EditFormGUID stays and the other three are copied.
  if ((source.InheritedFlags & kNew) == 0) NewFormGUID = source.NewFormGUID;
  if ((source.InheritedFlags & kEdit) == 0) EditFormGUID = source.EditFormGUID;
  if ((source.InheritedFlags & kList) == 0) ListFormGUID = source.ListFormGUID;
  if ((source.InheritedFlags & kView) == 0) ViewFormGUID = source.ViewFormGUID;
}

void TFormHistory::LoadFromBlob(const PCell blob) {
  Items.clear();
  TObjMaker maker = TObjMaker::CreateOn(blob, false);
  // Records sit under field 1, numbered from 1: the user name of record 2 is field 2 of entry 2
  // there.
  TMakerLevel list(maker, 1);
  const int32_t count = maker.FieldCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    TMakerLevel level(maker, i);
    TFormHistoryRec rec;
    rec.Time = maker.GetFloat(1);
    rec.UserName = maker.GetStr(2);
    rec.Checksum = maker.GetInt(3);
    Items.push_back(std::move(rec));
  }
}

PCell TFormHistory::ToBlob() const {
  TObjMaker maker = TObjMaker::CreateNew();
  {
    // The enclosing block ends this level before ExtractObj takes the record.
    TMakerLevel list(maker, 1);
    for (int32_t i = 1; i <= Count(); ++i) {
      const TFormHistoryRec& rec = Items[static_cast<size_t>(i - 1)];
      TMakerLevel level(maker, i);
      maker.PutFloat(1, rec.Time);
      maker.PutStr(2, rec.UserName);
      maker.PutInt(3, rec.Checksum);
    }
  }
  return maker.ExtractObj(true);
}

}  // namespace qx
