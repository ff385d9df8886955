/*
 * Builds transaction errors whose short message and longer details are derived from the fields
 * they carry: text, object address, attribute and element. Setters store a field and call Refresh,
 * which rebuilds the message first and the details after it. An update counter shared by these
 * steps makes Refresh return at once while an update is open, so several fields can change before
 * one rebuild. The more specific errors add a domain text to the details or compose the message
 * from a duplicate key, and refresh again once their own fields are set.
 */
#include "model/values/transact_errors.h"

#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/declared/declaration.h"
#include "model/values/session_context.h"

namespace qx {

namespace {

std::unique_ptr<TAtomDataAddr> CloneAddress(const TAtomDataAddr* address) {
  return address == nullptr ? nullptr : CloneDataAddr(address);
}

// Lowers the update counter on every path out of Refresh.
class TUpdateGuard {
public:
  // Holding the counter up during a rebuild keeps a setter called from inside it from starting
  // Refresh again.
  explicit TUpdateGuard(ETransactError& error) : error_(error) { error_.BeginUpdate(); }
  ~TUpdateGuard() { error_.EndUpdate(); }
  TUpdateGuard(const TUpdateGuard&) = delete;
  TUpdateGuard& operator=(const TUpdateGuard&) = delete;

private:
  ETransactError& error_;
};

}  // namespace

// --- ETransactError ---

ETransactError::ETransactError(std::string text, bool quiet, int32_t element, TAttr* attr,
                               std::unique_ptr<TAtomDataAddr> address)
    : EQXException(std::string(), quiet) {
  // The fields are filled inside an open update, and the Refresh after EndUpdate builds the texts
  // from the complete set.
  BeginUpdate();
  text_ = std::move(text);
  address_ = std::move(address);
  attr_ = attr;
  element_ = element;
  EndUpdate();
  Refresh();
}

// The address is cloned because each error owns its own, while the attribute pointer is shared.
// The finished details are copied, not rebuilt.
ETransactError::ETransactError(const ETransactError& other)
    : EQXException(other),
      text_(other.text_),
      attr_(other.attr_),
      address_(CloneAddress(other.address_.get())),
      element_(other.element_),
      update_count_(other.update_count_),
      details_(other.details_) {}

ETransactError::~ETransactError() = default;

void ETransactError::SetText(std::string text) {
  text_ = std::move(text);
  Refresh();
}

void ETransactError::SetAttr(TAttr* attr) {
  attr_ = attr;
  Refresh();
}

void ETransactError::SetAddress(std::unique_ptr<TAtomDataAddr> address) {
  address_ = std::move(address);
  Refresh();
}

void ETransactError::SetElement(int32_t element) {
  element_ = element;
  Refresh();
}

void ETransactError::Refresh() {
  if (IsUpdating()) return;
  TUpdateGuard guard(*this);
  UpdateMessage();
  UpdateDetails();
}

void ETransactError::UpdateMessage() { SetMessage(text_); }

void ETransactError::UpdateDetails() {
  std::string details = text_;
  if (address_ != nullptr) {
    details += " / объект = " + address_->AsText();
    std::string type_name;
    // The type name is added only when the session can find it; otherwise the details go on
    // without that part.
    if (ObjectTypeNameInSession(*address_, type_name)) details += " / тип = " + type_name;
  }
  if (attr_ != nullptr) {
    details += " / атрибут = " + attr_->FullName();
    // The element is named only together with an attribute and only when it is not 0, as in " /
    // атрибут = X / элемент = 3".
    if (element_ != 0) details += " / элемент = " + std::to_string(element_);
  }
  details_ = std::move(details);
}

// --- ETransactValueDomain ---

ETransactValueDomain::ETransactValueDomain(std::string domain_text, bool quiet, int32_t element, TAttr* attr,
                                           std::unique_ptr<TAtomDataAddr> address)
    : ETransactError("Несоответствие типа значения сужению домена атрибута", quiet, element, attr,
                     std::move(address)) {
  SetDomainText(std::move(domain_text));
}

void ETransactValueDomain::SetDomainText(std::string domain_text) {
  domain_text_ = std::move(domain_text);
  Refresh();
}

void ETransactValueDomain::UpdateDetails() {
  // The base part is built first because the next line appends the domain text to what Details
  // returns.
  ETransactError::UpdateDetails();
  SetDetails(Details() + " / " + domain_text_);
}

// --- TTR_List_Unique_Violation ---

TTR_List_Unique_Violation::TTR_List_Unique_Violation(std::unique_ptr<TAtomValue> key, bool quiet,
                                                     std::unique_ptr<TAtomValue> data)
    : ETransactError(std::string(), quiet) {
  key_ = std::move(key);
  data_ = std::move(data);
  // The base constructor refreshed before key_ and data_ were set, so the texts are built once
  // more with them.
  Refresh();
}

TTR_List_Unique_Violation::TTR_List_Unique_Violation(const TTR_List_Unique_Violation& other)
    : ETransactError(other), key_(TAtomValue::Clone(other.key_.get())), data_(TAtomValue::Clone(other.data_.get())) {}

TTR_List_Unique_Violation::~TTR_List_Unique_Violation() = default;

void TTR_List_Unique_Violation::SetKey(std::unique_ptr<TAtomValue> key) {
  key_ = std::move(key);
  Refresh();
}

void TTR_List_Unique_Violation::SetData(std::unique_ptr<TAtomValue> data) {
  data_ = std::move(data);
  Refresh();
}

void TTR_List_Unique_Violation::UpdateMessage() {
  std::string message;
  // Naming the duplicate object takes both the attribute, for its type's name, and the key. If
  // either is missing, the general text is used and nothing nil is dereferenced.
  if (Attr() != nullptr && key_ != nullptr)
    message = Format("Объект [%s] со значением [%s] уже существует", EntityName(Attr()->AType), key_->AsText());
  else
    message = "Повтор значения";
  SetMessage(message);
  // Comes after SetMessage because it moves the string away.
  StoreText(std::move(message));
}

}  // namespace qx
