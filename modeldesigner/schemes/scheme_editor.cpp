/*
 * Keeps one scheme document open and works out which scheme actions can run on it. A load reads
 * into a fresh root, which ReplaceRoot then swaps in; RefreshActions rebuilds the parameters first
 * and tests the registered actions against them, and FindActionNamed searches the result. The
 * parameters hold raw pointers to the root, selection, manager and store, so they have to be
 * rebuilt whenever the root changes.
 */
#include "modeldesigner/schemes/scheme_editor.h"

#include "foundation/cells/errors.h"
#include "platform/exceptions.h"

namespace qx {

void TQxschemeNavigationList::Add(const std::string& name) {
  // Compares with the last entry alone: A, B, A gives three entries and Current 3, while A, A
  // gives one.
  if (!items_.empty() && items_.back()->Name == name) return;
  items_.push_back(std::make_unique<TNavigationElement>(name));
  current_ = Count();
}

const std::string& TQxschemeNavigationList::Name(int32_t index) const {
  if (index < 1 || index > Count()) RaiseListIndexError(index);
  return items_[static_cast<size_t>(index - 1)]->Name;
}

TQxschemeEditorCustom::TQxschemeEditorCustom(TComponent* owner, std::unique_ptr<TQxschemeManager> manager,
                                             std::unique_ptr<TQxschemeStore> store)
    : TComponent(owner), store_(std::move(store)), manager_(std::move(manager)) {
  // No parameters are built here: Params() stays nil until the first SelectionChanged.
  root_ = manager_->NewSchemeElement("Новая схема");
  navigation_.Add(root_->Text());
}

TQxschemeEditorCustom::~TQxschemeEditorCustom() = default;

void TQxschemeEditorCustom::SelectionChanged() {
  auto params = std::make_unique<TQxschActionParams>();
  params->Root = root_.get();
  params->Selection = &selection_;
  params->Manager = manager_.get();
  params->ClickPoint = ClickPoint;
  params->Store = store_.get();
  params->Target = Target;
  params_ = std::move(params);
}

void TQxschemeEditorCustom::RefreshActions() {
  actions_.clear();
  SelectionChanged();
  for (int32_t i = 1; i <= SchemeActionCount(); ++i) {
    TQxschAction* action = GetSchemeAction(i);
    if (action->CanExecute(*params_)) actions_.push_back(action);
  }
}

TQxschAction* TQxschemeEditorCustom::FindActionNamed(const std::string& class_name) const {
  for (TQxschAction* action : actions_)
    if (action->Name == class_name) return action;
  return nullptr;
}

void TQxschemeEditorCustom::ReplaceRoot(std::unique_ptr<TQXSchemeElementCustom> root) {
  // Has to come first: the old tree is still alive here, and the assignment to root_ frees it.
  RootReplacing();
  selection_.Clear();
  root_ = std::move(root);
  SelectionChanged();
}

void TQxschemeEditorCustom::LoadScheme(const std::string& name) {
  // The standard store gives an empty keeper for a missing file, so absence is caught before the
  // read.
  if (!store_->SchemeExists(name)) RaiseError("Нет такой схемы: " + name);
  std::unique_ptr<TContainerIndexKeeper> keeper = store_->LoadScheme(name);
  auto fresh = std::make_unique<TQXSchemeElementCustom>();
  fresh->LoadFromKeeper(store_.get(), *keeper);
  if (!fresh->IsScheme()) RaiseError("Повреждённый файл схемы: в корне не схема");
  fresh->SetText(name);
  ReplaceRoot(std::move(fresh));
}

void TQxschemeEditorCustom::OpenScheme(const std::string& name) {
  // A load that raises leaves the history untouched too.
  LoadScheme(name);
  navigation_.Add(name);
}

}  // namespace qx
