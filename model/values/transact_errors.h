// Errors of write transactions: the data engine and the attribute functionals raise ETransactError
// (or one of its two kinds) with the context of the failure: the object's data address, the
// attribute and the element number. Code the error passes through may add context while it
// propagates (catch by reference, set, rethrow); every change rebuilds the message and the longer
// Details text that the transaction engine logs when an action fails.
//
// An error belongs to the thread that raised it. Building the texts never fails on missing context:
// each part is appended only when its field is set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cells/errors.h"

namespace qx {

class TAttr;
class TAtomDataAddr;
class TAtomValue;

class ETransactError : public EQXException {
public:
  // Takes the address.
  ETransactError(std::string text, bool quiet = false, int32_t element = 0, TAttr* attr = nullptr,
                 std::unique_ptr<TAtomDataAddr> address = nullptr);
  // Throwing copies: the copy owns clones of the atoms.
  ETransactError(const ETransactError& other);
  ETransactError& operator=(const ETransactError&) = delete;
  ~ETransactError() override;

  const std::string& Text() const { return text_; }
  TAttr* Attr() const { return attr_; }
  const TAtomDataAddr* Address() const { return address_.get(); }
  int32_t Element() const { return element_; }
  const std::string& Details() const { return details_; }

  // Each replaces its field and refreshes the texts.
  void SetText(std::string text);
  void SetAttr(TAttr* attr);
  // The previous address is freed.
  void SetAddress(std::unique_ptr<TAtomDataAddr> address);
  void SetElement(int32_t element);

  // A batch of changes goes between BeginUpdate and EndUpdate and is followed by one Refresh.
  void BeginUpdate() { ++update_count_; }
  // Rebuilds nothing.
  void EndUpdate() { --update_count_; }
  bool IsUpdating() const { return update_count_ > 0; }
  // Nothing while updating; otherwise UpdateMessage, then UpdateDetails.
  void Refresh();

protected:
  // The message becomes Text.
  virtual void UpdateMessage();
  // Text, then " / объект = " and the address (with " / тип = " and the object's type name when the
  // thread has a session context), then " / атрибут = " and the attribute's full name (with
  // " / элемент = " and the element number when it is not 0).
  virtual void UpdateDetails();
  void SetDetails(std::string details) { details_ = std::move(details); }
  // Text without a refresh.
  void StoreText(std::string text) { text_ = std::move(text); }

private:
  std::string text_;
  TAttr* attr_ = nullptr;
  std::unique_ptr<TAtomDataAddr> address_;
  int32_t element_ = 0;
  int32_t update_count_ = 0;
  std::string details_;
};

// A value that does not fit the narrowed domain of its attribute.
class ETransactValueDomain : public ETransactError {
public:
  // Text "Несоответствие типа значения сужению домена атрибута".
  ETransactValueDomain(std::string domain_text, bool quiet = false, int32_t element = 0, TAttr* attr = nullptr,
                       std::unique_ptr<TAtomDataAddr> address = nullptr);

  const std::string& DomainText() const { return domain_text_; }
  void SetDomainText(std::string domain_text);

protected:
  // The base details, then " / " and the domain text.
  void UpdateDetails() override;

private:
  std::string domain_text_;
};

// A keyed list with unique keys refused an element whose key it holds already.
class TTR_List_Unique_Violation : public ETransactError {
public:
  // Takes the key and the data.
  TTR_List_Unique_Violation(std::unique_ptr<TAtomValue> key, bool quiet, std::unique_ptr<TAtomValue> data);
  TTR_List_Unique_Violation(const TTR_List_Unique_Violation& other);
  ~TTR_List_Unique_Violation() override;

  const TAtomValue* Key() const { return key_.get(); }
  const TAtomValue* Data() const { return data_.get(); }
  // Each frees the atom it replaces and refreshes.
  void SetKey(std::unique_ptr<TAtomValue> key);
  void SetData(std::unique_ptr<TAtomValue> data);

protected:
  // "Объект [<name of the attribute's declared type>] со значением [<key>] уже существует" when the
  // attribute and the key are set, else "Повтор значения"; Text becomes the message too.
  void UpdateMessage() override;

private:
  std::unique_ptr<TAtomValue> key_;
  std::unique_ptr<TAtomValue> data_;
};

}  // namespace qx
