// The object model's addresses: small value objects (value cells of class codes 1 to 6 and 10) that
// name a type, an attribute, a socket, a form, a variable or a stored data object. They are kept by
// form components, passed to the model facade to obtain wrappers and stored in form declarations.
//
// Cell data, after the class code byte, each class writing its parent's part first (little-endian):
//   text  int32 TextLength, TextLength code page 1251 bytes  (every address)
//   path  uint8 StepCount, StepCount x (int32 IDA, int32 Elem) (type, attribute, socket)
//   type  int32 IDT;  attribute int32 IDA, int32 Elem;  old form int32 IDT, int32 Index
//   form  int32 IDT, 16 GUID bytes in memory order;  data object int32 TypeID, int32 N, N bytes
//   variable int32 VarID
// A socket address stores, compares and prints exactly what an attribute address does (IDS is not
// stored), so one read back from a cell is not valid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/atoms/atoms_path.h"
#include "model/atoms/value_cells.h"
#include "model/editing/meta_addr.h"
#include "platform/guid.h"

namespace qx {

class TOMTypeAddr;
class TOMAttrAddr;

// What the addresses' texts need from the facade: the texts of the wrappers an address gives and
// the names of variables. The facade installs it when it starts; without it the texts say "[nil]".
class IOMAddrTexts {
public:
  virtual ~IOMAddrTexts() = default;
  // The text of the type (attribute) wrapper for the address, or "[nil]" when there is none.
  virtual std::string TypeText(const TOMTypeAddr& addr) = 0;
  virtual std::string AttrText(const TOMAttrAddr& addr) = 0;
  // The variable's name; empty when there is no such variable.
  virtual std::string VarName(int32_t var_id) = 0;
};
void SetOMAddrTexts(IOMAddrTexts* texts);
IOMAddrTexts* OMAddrTexts();

// The most steps a path address holds (its step count is one byte).
constexpr int32_t kMaxOMPathSteps = 255;

class TOMAddr : public TCustomValue {
public:
  bool IsText = false;
  std::string Text;  // UTF-8 in memory

  virtual bool IsValid() const = 0;
  bool IsEmpty() const override { return false; }
  int32_t DataSize() const override;
  void WriteData(uint8_t*& place) const override;
  void ReadData(const uint8_t*& place, const uint8_t* end) override;
  void Assign(const TCustomValue& source) override;
};

struct TOMPathStep {
  int32_t IDA = 0;
  int32_t Elem = 0;  // 0 = no element
};

class TOMPathAddr : public TOMAddr {
public:
  std::vector<TOMPathStep> Steps;

  int32_t StepCount() const { return static_cast<int32_t>(Steps.size()); }
  // 1-based, unchecked: callers iterate from 1 to StepCount.
  TOMPathStep& Step(int32_t n) { return Steps[static_cast<size_t>(n - 1)]; }
  const TOMPathStep& Step(int32_t n) const { return Steps[static_cast<size_t>(n - 1)]; }
  void AddStep(int32_t ida, int32_t elem) { Steps.push_back({ida, elem}); }
  TOMPathStep& NewStep();
  void SetStepCount(int32_t count) { Steps.resize(static_cast<size_t>(count < 0 ? 0 : count)); }
  // "A=5, A=7:2"; empty for no steps.
  void PathText(std::string& text) const;
  std::string PathText() const;

  // Raises "Слишком длинный путь адреса: <n> шагов" above 255 steps (the count is one byte).
  int32_t DataSize() const override;
  void WriteData(uint8_t*& place) const override;
  void ReadData(const uint8_t*& place, const uint8_t* end) override;
  void Assign(const TCustomValue& source) override;
  bool Equals(const TCustomValue& other) const override;
};

class TOMTypeAddr : public TOMPathAddr {
public:
  static uint8_t ClassCode() { return 1; }
  TValueClass ClassType() const override { return ValueClassOf<TOMTypeAddr>(); }
  int32_t IDT = 0;

  static std::unique_ptr<TOMTypeAddr> CreateFor(int32_t idt);
  static std::unique_ptr<TOMTypeAddr> CreateFromTypeAddr(const TTypeAddr& addr);
  std::unique_ptr<TOMTypeAddr> Clone() const;
  // Type key IDT; one meta-path element per step (attribute key IDA, type key 0; Elem dropped).
  std::unique_ptr<TTypeAddr> ToTypeAddr() const;

  std::string AsText() const override;
  bool IsValid() const override { return IDT != 0; }
  bool Equals(const TCustomValue& other) const override;
  int32_t DataSize() const override { return TOMPathAddr::DataSize() + 4; }
  void WriteData(uint8_t*& place) const override;
  void ReadData(const uint8_t*& place, const uint8_t* end) override;
  void Assign(const TCustomValue& source) override;

protected:
  // "IDT=40, [A=5, A=7:2]" without the wrapper part.
  std::string TypePartText() const;
};

class TOMAttrAddr : public TOMTypeAddr {
public:
  static uint8_t ClassCode() { return 2; }
  TValueClass ClassType() const override { return ValueClassOf<TOMAttrAddr>(); }
  int32_t IDA = 0;
  int32_t Elem = 0;

  static std::unique_ptr<TOMAttrAddr> CreateFor(int32_t idt, int32_t ida, int32_t elem);
  static std::unique_ptr<TOMAttrAddr> CreateFromAttrAddr(const TAttrAddr& addr);
  std::unique_ptr<TOMAttrAddr> Clone() const;
  std::unique_ptr<TAttrAddr> ToAttrAddr() const;

  std::string AsText() const override;
  bool IsValid() const override { return IDT != 0 && IDA != 0; }
  bool Equals(const TCustomValue& other) const override;
  int32_t DataSize() const override { return TOMTypeAddr::DataSize() + 8; }
  void WriteData(uint8_t*& place) const override;
  void ReadData(const uint8_t*& place, const uint8_t* end) override;
  void Assign(const TCustomValue& source) override;
};

class TOMSocketAddr : public TOMAttrAddr {
public:
  static uint8_t ClassCode() { return 3; }
  TValueClass ClassType() const override { return ValueClassOf<TOMSocketAddr>(); }
  int32_t IDS = 0;  // memory only

  static std::unique_ptr<TOMSocketAddr> CreateFor(int32_t idt, int32_t ida, int32_t ids);
  static std::unique_ptr<TOMSocketAddr> CreateFromSocketAddr(const TSocketAddr& addr);
  std::unique_ptr<TSocketAddr> ToSocketAddr() const;

  bool IsValid() const override { return TOMAttrAddr::IsValid() && IDS != 0; }
  void Assign(const TCustomValue& source) override;
};

class TOMFormAddrOld : public TOMAddr {
public:
  static uint8_t ClassCode() { return 4; }
  TValueClass ClassType() const override { return ValueClassOf<TOMFormAddrOld>(); }
  int32_t IDT = 0;
  int32_t Index = 0;

  std::string AsText() const override;
  bool IsValid() const override { return IDT != 0 && Index != 0; }
  bool Equals(const TCustomValue& other) const override;
  int32_t DataSize() const override { return TOMAddr::DataSize() + 8; }
  void WriteData(uint8_t*& place) const override;
  void ReadData(const uint8_t*& place, const uint8_t* end) override;
  void Assign(const TCustomValue& source) override;
};

class TOMDObjAddr final : public TOMAddr {
public:
  static uint8_t ClassCode() { return 5; }
  TValueClass ClassType() const override { return ValueClassOf<TOMDObjAddr>(); }
  // The IDT of the object's class, set by callers; 0 until then.
  int32_t TypeID = 0;

  static std::unique_ptr<TOMDObjAddr> CreateForObject(uint32_t ido);
  static std::unique_ptr<TOMDObjAddr> CreateWithDataAddr(std::unique_ptr<TAtomDataAddr> data_addr);
  std::unique_ptr<TOMDObjAddr> Clone() const;
  // Created empty (null) on first use; never nil.
  TAtomDataAddr& DataAddr();
  const TAtomDataAddr* HeldDataAddr() const { return data_addr_.get(); }
  void SetDataAddr(std::unique_ptr<TAtomDataAddr> data_addr) { data_addr_ = std::move(data_addr); }

  std::string AsText() const override;
  bool IsValid() const override { return data_addr_ && data_addr_->ObjectID() != 0; }
  bool Equals(const TCustomValue& other) const override;
  int32_t DataSize() const override;
  void WriteData(uint8_t*& place) const override;
  void ReadData(const uint8_t*& place, const uint8_t* end) override;
  void Assign(const TCustomValue& source) override;

private:
  std::unique_ptr<TAtomDataAddr> data_addr_;
};

class TOMVarAddr : public TOMAddr {
public:
  static uint8_t ClassCode() { return 6; }
  TValueClass ClassType() const override { return ValueClassOf<TOMVarAddr>(); }
  int32_t VarID = 0;

  static std::unique_ptr<TOMVarAddr> CreateFor(int32_t var_id);
  std::unique_ptr<TOMVarAddr> Clone() const;

  std::string AsText() const override;
  bool IsValid() const override { return VarID != 0; }
  bool IsEmpty() const override { return VarID == 0; }
  bool Equals(const TCustomValue& other) const override;
  int32_t DataSize() const override { return TOMAddr::DataSize() + 4; }
  void WriteData(uint8_t*& place) const override;
  void ReadData(const uint8_t*& place, const uint8_t* end) override;
  void Assign(const TCustomValue& source) override;
};

class TOMFormAddr : public TOMAddr {
public:
  static uint8_t ClassCode() { return 10; }
  TValueClass ClassType() const override { return ValueClassOf<TOMFormAddr>(); }
  int32_t IDT = 0;
  TGUID FormGUID;

  static std::unique_ptr<TOMFormAddr> CreateFor(int32_t idt, const TGUID& form_guid);
  std::unique_ptr<TOMFormAddr> Clone() const;

  std::string AsText() const override;
  bool IsValid() const override { return IDT != 0 && FormGUID != GUID_NULL; }
  bool Equals(const TCustomValue& other) const override;
  int32_t DataSize() const override { return TOMAddr::DataSize() + 20; }
  void WriteData(uint8_t*& place) const override;
  void ReadData(const uint8_t*& place, const uint8_t* end) override;
  void Assign(const TCustomValue& source) override;
};

// Assigned, not text-only, and valid.
bool IsValidAddr(const TCustomValue* value);

// Registers the seven concrete classes for re-creation from value cells, in the unit's order.
void OMAddressesInitialize();

}  // namespace qx
