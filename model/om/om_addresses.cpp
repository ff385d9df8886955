/*
 * Turns addresses of types, attributes, sockets, forms, objects and variables into values that can
 * be stored, compared, printed and converted to and from the model's own address classes. Each
 * class extends its base: WriteData, ReadData and Assign call the base version first and then
 * handle their own fields, so the write and read orders must stay the same. Writing does not check
 * the buffer, which has to be sized beforehand; reading checks against the end before it takes
 * bytes. Names in the texts come from one installed facade. OMAddressesInitialize has to run
 * before the general clone is used.
 */
#include "model/om/om_addresses.h"

#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/format.h"

namespace qx {

namespace {

// Not owned: whoever installs the facade has to set nil again before destroying it.
IOMAddrTexts* g_texts = nullptr;

void PutInt(uint8_t*& place, int32_t value) {
  // Little-endian on every platform: 1 is stored as 01 00 00 00. The caller's pointer moves past
  // the bytes, so successive calls lay the fields end to end.
  PutLE32(place, static_cast<uint32_t>(value));
  place += 4;
}

int32_t GetInt(const uint8_t*& place, const uint8_t* end) {
  // The check comes before the read, so a short buffer fails without being read past its end.
  TCustomValue::CheckRead(place, end, 4);
  const auto value = static_cast<int32_t>(GetLE32(place));
  place += 4;
  return value;
}

// A new instance of the value's own class filled by Assign, typed as T.
template <class T>
std::unique_ptr<T> CloneAs(const T& value) {
  // The cast holds because the clone has the same class as its source; release hands ownership to
  // the typed pointer.
  std::unique_ptr<TCustomValue> copy = TCustomValue::Clone(&value);
  return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

void CheckStepCount(size_t count) {
  // WriteData stores the count in one byte, so the limit has to stay within 255. Without the check
  // 300 steps would be written as 44, followed by the data of all 300.
  if (count > static_cast<size_t>(kMaxOMPathSteps))
    RaiseException(Format("Слишком длинный путь адреса: %d шагов", static_cast<int32_t>(count)));
}

// A text-only address prints its portable text where a resolved one asks the facade.
std::string WrapperPart(const TOMAddr& addr, bool is_attr) {
  if (addr.IsText) return addr.Text;
  if (g_texts == nullptr) return "[nil]";
  // The cast is unchecked, so is_attr may be true only for an address that really is a TOMAttrAddr
  // or derived from it.
  return is_attr ? g_texts->AttrText(static_cast<const TOMAttrAddr&>(addr))
                 : g_texts->TypeText(static_cast<const TOMTypeAddr&>(addr));
}

}  // namespace

void SetOMAddrTexts(IOMAddrTexts* texts) { g_texts = texts; }
IOMAddrTexts* OMAddrTexts() { return g_texts; }

// --- TOMAddr ---

int32_t TOMAddr::DataSize() const { return 4 + static_cast<int32_t>(Utf8ToCp1251(Text).size()); }

void TOMAddr::WriteData(uint8_t*& place) const {
  // The length counts code page bytes, not UTF-8 ones. A Russian word of 5 letters takes 10 bytes
  // in Text but 5 here, so with its length it fills 9. DataSize must convert in the same way.
  const std::string bytes = Utf8ToCp1251(Text);
  PutInt(place, static_cast<int32_t>(bytes.size()));
  bytes.copy(reinterpret_cast<char*>(place), bytes.size());
  place += bytes.size();
}

void TOMAddr::ReadData(const uint8_t*& place, const uint8_t* end) {
  const int32_t length = GetInt(place, end);
  // Asking for one byte of an empty range always fails, so this reports the same error as data
  // that is too short.
  if (length < 0) CheckRead(place, place, 1);  // a negative length is damaged data
  CheckRead(place, end, static_cast<size_t>(length));
  Text = Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(place), static_cast<size_t>(length)));
  // The flag is not stored but derived: a non-empty text means a text-only address, an empty one a
  // resolved address.
  IsText = length > 0;
  place += length;
}

void TOMAddr::Assign(const TCustomValue& source) {
  // A source of another class changes nothing at this level. Assigning a TOMTypeAddr to a
  // TOMAttrAddr therefore copies the text, the steps and IDT, and leaves IDA and Elem as they
  // were.
  if (const auto* s = dynamic_cast<const TOMAddr*>(&source)) {
    IsText = s->IsText;
    Text = s->Text;
  }
}

// --- TOMPathAddr ---

TOMPathStep& TOMPathAddr::NewStep() {
  Steps.emplace_back();
  // The reference points into Steps itself, so the step should be filled in before another is
  // added.
  return Steps.back();
}

void TOMPathAddr::PathText(std::string& text) const {
  text.clear();
  for (const TOMPathStep& step : Steps) {
    if (!text.empty()) text += ", ";
    text += Format("A=%d", step.IDA);
    // Element 0 is left out: the steps {5, 0} and {7, 2} give "A=5, A=7:2".
    if (step.Elem != 0) text += Format(":%d", step.Elem);
  }
}

std::string TOMPathAddr::PathText() const {
  std::string text;
  PathText(text);
  return text;
}

int32_t TOMPathAddr::DataSize() const {
  // Checked here as well as in WriteData, so an over-long path fails before a buffer is made for
  // it. An empty text and two steps need 4 + 1 + 16 = 21 bytes.
  CheckStepCount(Steps.size());
  return TOMAddr::DataSize() + 1 + 8 * StepCount();
}

void TOMPathAddr::WriteData(uint8_t*& place) const {
  CheckStepCount(Steps.size());
  TOMAddr::WriteData(place);
  *place++ = static_cast<uint8_t>(Steps.size());
  for (const TOMPathStep& step : Steps) {
    PutInt(place, step.IDA);
    PutInt(place, step.Elem);
  }
}

void TOMPathAddr::ReadData(const uint8_t*& place, const uint8_t* end) {
  TOMAddr::ReadData(place, end);
  CheckRead(place, end, 1);
  const uint8_t count = *place++;
  // Covers all the steps at once, 24 bytes for 3, before Steps is touched, so a damaged count does
  // not replace the old steps.
  CheckRead(place, end, 8u * count);
  Steps.assign(count, TOMPathStep{});
  for (TOMPathStep& step : Steps) {
    step.IDA = GetInt(place, end);
    step.Elem = GetInt(place, end);
  }
}

void TOMPathAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TOMPathAddr*>(&source)) Steps = s->Steps;
}

bool TOMPathAddr::Equals(const TCustomValue& other) const {
  // The cast is unchecked, so the caller must pass an address of the same class. Text and IsText
  // take no part in the comparison.
  const auto& o = static_cast<const TOMPathAddr&>(other);
  if (Steps.size() != o.Steps.size()) return false;
  for (size_t i = 0; i < Steps.size(); ++i)
    if (Steps[i].IDA != o.Steps[i].IDA || Steps[i].Elem != o.Steps[i].Elem) return false;
  return true;
}

// --- TOMTypeAddr ---

std::unique_ptr<TOMTypeAddr> TOMTypeAddr::CreateFor(int32_t idt) {
  auto addr = std::make_unique<TOMTypeAddr>();
  addr->IDT = idt;
  return addr;
}

namespace {
void StepsFromTypeAddr(TOMTypeAddr& target, const TTypeAddr& addr) {
  const TMetaPath* path = addr.Path();
  target.SetStepCount(TMetaPath::Count(path));
  // The meta path counts from 1 and supplies just the attribute key, so Elem becomes 0. Attribute
  // and socket addresses come through here too, for the part they share with type addresses.
  for (int32_t i = 1; i <= target.StepCount(); ++i) target.Step(i) = {path->Items(i).AttrKey, 0};
  target.IDT = addr.TypeKey();
}
}  // namespace

std::unique_ptr<TOMTypeAddr> TOMTypeAddr::CreateFromTypeAddr(const TTypeAddr& addr) {
  auto result = std::make_unique<TOMTypeAddr>();
  StepsFromTypeAddr(*result, addr);
  return result;
}

std::unique_ptr<TOMTypeAddr> TOMTypeAddr::Clone() const { return CloneAs<TOMTypeAddr>(*this); }

std::unique_ptr<TTypeAddr> TOMTypeAddr::ToTypeAddr() const {
  auto addr = TTypeAddr::CreateFromKey(IDT);
  // Without steps no path object is set at all. Elem is not passed on: a step {7, 2} taken there
  // and back returns as {7, 0}.
  if (!Steps.empty()) {
    auto path = std::make_unique<TMetaPath>();
    for (const TOMPathStep& step : Steps) path->AddStep(step.IDA, 0);
    addr->SetPath(std::move(path));
  }
  return addr;
}

std::string TOMTypeAddr::TypePartText() const {
  std::string text = Format("IDT=%d", IDT);
  // For IDT 12 with the steps {5, 0} and {7, 2} the text is "IDT=12, [A=5, A=7:2]".
  if (!Steps.empty()) text += ", [" + PathText() + "]";
  return text;
}

std::string TOMTypeAddr::AsText() const {
  return "TypeAddr: " + TypePartText() + " (" + WrapperPart(*this, false) + ")";
}

bool TOMTypeAddr::Equals(const TCustomValue& other) const {
  return TOMPathAddr::Equals(other) && IDT == static_cast<const TOMTypeAddr&>(other).IDT;
}

void TOMTypeAddr::WriteData(uint8_t*& place) const {
  TOMPathAddr::WriteData(place);
  // IDT follows the steps, so its offset depends on the path length and it cannot be read without
  // going through the base part.
  PutInt(place, IDT);
}

void TOMTypeAddr::ReadData(const uint8_t*& place, const uint8_t* end) {
  TOMPathAddr::ReadData(place, end);
  IDT = GetInt(place, end);
}

void TOMTypeAddr::Assign(const TCustomValue& source) {
  TOMPathAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TOMTypeAddr*>(&source)) IDT = s->IDT;
}

// --- TOMAttrAddr ---

std::unique_ptr<TOMAttrAddr> TOMAttrAddr::CreateFor(int32_t idt, int32_t ida, int32_t elem) {
  auto addr = std::make_unique<TOMAttrAddr>();
  addr->IDT = idt;
  addr->IDA = ida;
  addr->Elem = elem;
  return addr;
}

std::unique_ptr<TOMAttrAddr> TOMAttrAddr::CreateFromAttrAddr(const TAttrAddr& addr) {
  auto result = std::make_unique<TOMAttrAddr>();
  StepsFromTypeAddr(*result, addr);
  // Elem keeps its default, as the source address is asked for no element.
  result->IDA = addr.AttrKey();
  return result;
}

std::unique_ptr<TOMAttrAddr> TOMAttrAddr::Clone() const { return CloneAs<TOMAttrAddr>(*this); }

// The temporary type address lives until the end of this expression, so the new address may not
// keep a reference to it. Elem is not carried over.
std::unique_ptr<TAttrAddr> TOMAttrAddr::ToAttrAddr() const { return TAttrAddr::CreateFromTypeAddr(*ToTypeAddr(), IDA); }

std::string TOMAttrAddr::AsText() const {
  return "AttrAddr: " + TypePartText() + Format(", IDA=%d, Elem=%d", IDA, Elem) + " (" + WrapperPart(*this, true) + ")";
}

bool TOMAttrAddr::Equals(const TCustomValue& other) const {
  const auto& o = static_cast<const TOMAttrAddr&>(other);
  return TOMTypeAddr::Equals(other) && IDA == o.IDA && Elem == o.Elem;
}

void TOMAttrAddr::WriteData(uint8_t*& place) const {
  TOMTypeAddr::WriteData(place);
  // Continues the type address's layout, which lets TOMTypeAddr::ReadData read the front part
  // unchanged.
  PutInt(place, IDA);
  PutInt(place, Elem);
}

void TOMAttrAddr::ReadData(const uint8_t*& place, const uint8_t* end) {
  TOMTypeAddr::ReadData(place, end);
  IDA = GetInt(place, end);
  Elem = GetInt(place, end);
}

void TOMAttrAddr::Assign(const TCustomValue& source) {
  TOMTypeAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TOMAttrAddr*>(&source)) {
    IDA = s->IDA;
    Elem = s->Elem;
  }
}

// --- TOMSocketAddr ---

std::unique_ptr<TOMSocketAddr> TOMSocketAddr::CreateFor(int32_t idt, int32_t ida, int32_t ids) {
  auto addr = std::make_unique<TOMSocketAddr>();
  addr->IDT = idt;
  addr->IDA = ida;
  addr->IDS = ids;
  return addr;
}

std::unique_ptr<TOMSocketAddr> TOMSocketAddr::CreateFromSocketAddr(const TSocketAddr& addr) {
  auto result = std::make_unique<TOMSocketAddr>();
  // Fills the steps and IDT; the two keys below complete the address.
  StepsFromTypeAddr(*result, addr);
  result->IDA = addr.AttrKey();
  result->IDS = addr.SocketKey();
  return result;
}

std::unique_ptr<TSocketAddr> TOMSocketAddr::ToSocketAddr() const {
  // Built in stages, type address, then attribute address, then socket; each stage is a temporary
  // that is gone when the call returns.
  return TSocketAddr::CreateFromAttrAddr(*ToAttrAddr(), IDS);
}

void TOMSocketAddr::Assign(const TCustomValue& source) {
  TOMAttrAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TOMSocketAddr*>(&source)) IDS = s->IDS;
}

// --- TOMFormAddrOld ---

std::string TOMFormAddrOld::AsText() const { return Format("Formddr: IDT=%d, Index=%d", IDT, Index); }

bool TOMFormAddrOld::Equals(const TCustomValue& other) const {
  const auto& o = static_cast<const TOMFormAddrOld&>(other);
  // Compares the two numbers only; a differing Text does not make the addresses unequal.
  return IDT == o.IDT && Index == o.Index;
}

void TOMFormAddrOld::WriteData(uint8_t*& place) const {
  TOMAddr::WriteData(place);
  PutInt(place, IDT);
  PutInt(place, Index);
}

void TOMFormAddrOld::ReadData(const uint8_t*& place, const uint8_t* end) {
  TOMAddr::ReadData(place, end);
  IDT = GetInt(place, end);
  Index = GetInt(place, end);
}

void TOMFormAddrOld::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TOMFormAddrOld*>(&source)) {
    IDT = s->IDT;
    Index = s->Index;
  }
}

// --- TOMDObjAddr ---

std::unique_ptr<TOMDObjAddr> TOMDObjAddr::CreateForObject(uint32_t ido) {
  return CreateWithDataAddr(TAtomDataAddr::CreateFor(ido));
}

std::unique_ptr<TOMDObjAddr> TOMDObjAddr::CreateWithDataAddr(std::unique_ptr<TAtomDataAddr> data_addr) {
  auto addr = std::make_unique<TOMDObjAddr>();
  // The data address moves into the new object, and the caller's pointer is empty afterwards.
  addr->SetDataAddr(std::move(data_addr));
  return addr;
}

std::unique_ptr<TOMDObjAddr> TOMDObjAddr::Clone() const {
  // The class is final: the copy is made directly, the fields as Assign copies them, without the
  // class registry and the casts of the general clone (a page copies its rows' addresses often).
  auto copy = std::make_unique<TOMDObjAddr>();
  // This list has to match Assign: a field added to the class must be copied in both places.
  copy->IsText = IsText;
  copy->Text = Text;
  copy->TypeID = TypeID;
  // The data address is created in the copy only if the source has one, so an absent one stays
  // absent.
  if (data_addr_) copy->DataAddr().Assign(data_addr_.get());
  return copy;
}

TAtomDataAddr& TOMDObjAddr::DataAddr() {
  // Created on first use, so merely asking for the reference turns an absent data address into an
  // empty one. Equals treats the two alike.
  if (!data_addr_) data_addr_ = std::make_unique<TAtomDataAddr>();
  return *data_addr_;
}

std::string TOMDObjAddr::AsText() const {
  return "DObjAddr: " + (data_addr_ ? TAtomValue::DebugText(data_addr_.get()) : std::string("[nil]"));
}

bool TOMDObjAddr::Equals(const TCustomValue& other) const {
  // Another class, or nothing in common, answers false here instead of relying on the caller as
  // the other address classes do. TypeID is not compared.
  const auto* o = dynamic_cast<const TOMDObjAddr*>(&other);
  if (o == nullptr) return false;
  // Stand in for an absent data address, so that absent and empty compare as equal.
  TAtomDataAddr empty_a, empty_b;
  const TAtomDataAddr* a = data_addr_ ? data_addr_.get() : &empty_a;
  const TAtomDataAddr* b = o->data_addr_ ? o->data_addr_.get() : &empty_b;
  return TAtomValue::CompareOp(a, coEqual, b);
}

// The 8 bytes are TypeID and the length of the data. An empty text and 6 data bytes give 4 + 8 + 6
// = 18.
int32_t TOMDObjAddr::DataSize() const { return TOMAddr::DataSize() + 8 + TAtomValue::DataSize(data_addr_.get()); }

void TOMDObjAddr::WriteData(uint8_t*& place) const {
  TOMAddr::WriteData(place);
  PutInt(place, TypeID);
  const int32_t n = TAtomValue::DataSize(data_addr_.get());
  // The length is written even when it is 0, because ReadData expects it in every record.
  PutInt(place, n);
  if (n > 0) {
    std::copy_n(TAtomValue::DataPointer(data_addr_.get()), n, place);
    place += n;
  }
}

void TOMDObjAddr::ReadData(const uint8_t*& place, const uint8_t* end) {
  TOMAddr::ReadData(place, end);
  TypeID = GetInt(place, end);
  const int32_t n = GetInt(place, end);
  if (n < 0) CheckRead(place, place, 1);
  CheckRead(place, end, static_cast<size_t>(n));
  // The data address is created even for length 0. An address written without one therefore reads
  // back with an empty one: still equal, but no longer printed as "[nil]".
  DataAddr().SetData(n > 0 ? place : nullptr, n);
  place += n;
}

void TOMDObjAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TOMDObjAddr*>(&source)) {
    TypeID = s->TypeID;
    // An absent data address in the source removes the target's own, so no old data survives the
    // assignment.
    if (s->data_addr_)
      DataAddr().Assign(s->data_addr_.get());
    else
      data_addr_.reset();
  }
}

// --- TOMVarAddr ---

std::unique_ptr<TOMVarAddr> TOMVarAddr::CreateFor(int32_t var_id) {
  auto addr = std::make_unique<TOMVarAddr>();
  addr->VarID = var_id;
  return addr;
}

std::unique_ptr<TOMVarAddr> TOMVarAddr::Clone() const { return CloneAs<TOMVarAddr>(*this); }

std::string TOMVarAddr::AsText() const {
  // Number 0 is printed without asking the facade. With no facade installed the name stays empty,
  // so variable 5 ends in: "" (5).
  if (VarID == 0) return ClassName() + ": 0";
  const std::string name = g_texts != nullptr ? g_texts->VarName(VarID) : std::string();
  return ClassName() + ": \"" + name + Format("\" (%d)", VarID);
}

bool TOMVarAddr::Equals(const TCustomValue& other) const { return VarID == static_cast<const TOMVarAddr&>(other).VarID; }

void TOMVarAddr::WriteData(uint8_t*& place) const {
  TOMAddr::WriteData(place);
  PutInt(place, VarID);
}

void TOMVarAddr::ReadData(const uint8_t*& place, const uint8_t* end) {
  // The base part moves place past the text, whatever its length, to where the number starts.
  TOMAddr::ReadData(place, end);
  VarID = GetInt(place, end);
}

void TOMVarAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TOMVarAddr*>(&source)) VarID = s->VarID;
}

// --- TOMFormAddr ---

std::unique_ptr<TOMFormAddr> TOMFormAddr::CreateFor(int32_t idt, const TGUID& form_guid) {
  auto addr = std::make_unique<TOMFormAddr>();
  addr->IDT = idt;
  addr->FormGUID = form_guid;
  return addr;
}

std::unique_ptr<TOMFormAddr> TOMFormAddr::Clone() const { return CloneAs<TOMFormAddr>(*this); }

std::string TOMFormAddr::AsText() const { return Format("Formddr: IDT=%d, UIDF=%s ()", IDT, GUIDToString(FormGUID)); }

bool TOMFormAddr::Equals(const TCustomValue& other) const {
  const auto& o = static_cast<const TOMFormAddr&>(other);
  // Both the type and the form's identifier must match; Text is again left out.
  return IDT == o.IDT && FormGUID == o.FormGUID;
}

void TOMFormAddr::WriteData(uint8_t*& place) const {
  TOMAddr::WriteData(place);
  PutInt(place, IDT);
  // The identifier follows as raw bytes without a length, which ReadData takes to be 16. With an
  // empty text the record has 4 + 4 + 16 = 24 bytes.
  const auto bytes = FormGUID.ToBytes();
  std::copy(bytes.begin(), bytes.end(), place);
  place += bytes.size();
}

void TOMFormAddr::ReadData(const uint8_t*& place, const uint8_t* end) {
  TOMAddr::ReadData(place, end);
  IDT = GetInt(place, end);
  // FromBytes gets a bare pointer and no end, so the 16 bytes have to be checked beforehand.
  CheckRead(place, end, 16);
  FormGUID = TGUID::FromBytes(place);
  place += 16;
}

void TOMFormAddr::Assign(const TCustomValue& source) {
  TOMAddr::Assign(source);
  if (const auto* s = dynamic_cast<const TOMFormAddr*>(&source)) {
    IDT = s->IDT;
    FormGUID = s->FormGUID;
  }
}

// --- helpers ---

bool IsValidAddr(const TCustomValue* value) {
  const auto* addr = dynamic_cast<const TOMAddr*>(value);
  // Nil and values of other classes fail the cast and answer false. A text-only address is never
  // valid, whatever its numbers hold; a resolved one is judged by its own class.
  return addr != nullptr && !addr->IsText && addr->IsValid();
}

void OMAddressesInitialize() {
  // Lists the concrete classes, not the bases TOMAddr and TOMPathAddr. A new address class has to
  // be added here, since the general clone behind CloneAs works through the class registry.
  RegisterValueClasses({ValueClassOf<TOMAttrAddr>(), ValueClassOf<TOMFormAddrOld>(), ValueClassOf<TOMSocketAddr>(),
                        ValueClassOf<TOMTypeAddr>(), ValueClassOf<TOMVarAddr>(), ValueClassOf<TOMDObjAddr>(),
                        ValueClassOf<TOMFormAddr>()});
}

}  // namespace qx
