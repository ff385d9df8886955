// The part of a scheme editor that does not depend on how elements are drawn: the document's root,
// the store, the manager, the selection, the history of shown schemes and the parameters handed to
// the scheme actions (scheme_actions.h).
//
// Loading a scheme reads the file into a fresh root and takes it only when the whole file read;
// the root's text then becomes the name the scheme was opened under, so a later save writes the
// file that was opened, whatever name the file itself holds.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modeldesigner/schemes/scheme_actions.h"
#include "modeldesigner/schemes/scheme_document.h"
#include "modeldesigner/schemes/scheme_store.h"
#include "platform/classes.h"

namespace qx {

class TNavigationElement : public TObject {
public:
  explicit TNavigationElement(std::string name) : Name(std::move(name)) {}
  std::string Name;
};

// The history of the scheme names an editor showed; Current is 1-based, 0 when empty.
class TQxschemeNavigationList : public TObject {
public:
  // Nothing when the last entry has exactly this name; otherwise appended and made current.
  void Add(const std::string& name);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::string& Name(int32_t index) const;  // 1-based
  int32_t Current() const { return current_; }

private:
  std::vector<std::unique_ptr<TNavigationElement>> items_;
  int32_t current_ = 0;
};

class TQxschemeEditorCustom : public TComponent {
  QX_CLASS(TQxschemeEditorCustom, TComponent)

public:
  // Takes the manager and the store over; the root is a new scheme "Новая схема", which starts the
  // history.
  TQxschemeEditorCustom(TComponent* owner, std::unique_ptr<TQxschemeManager> manager,
                        std::unique_ptr<TQxschemeStore> store);
  ~TQxschemeEditorCustom() override;

  TQxschemeNavigationList& Navigation() { return navigation_; }
  TQxschemeStore* Store() const { return store_.get(); }
  TQXSchemeElementCustom* Root() const { return root_.get(); }
  TQXSchemeElementRefs& Selection() { return selection_; }
  TQxschemeManager* Manager() const { return manager_.get(); }
  TQxschActionParams* Params() const { return params_.get(); }
  const TQxschActionRefList& Actions() const { return actions_; }
  TQxschPoint3 ClickPoint;
  TObject* Target = nullptr;  // not owned

  // New parameters over the root, the selection, the manager, the click point, the store and the
  // target.
  virtual void SelectionChanged();
  // The registered actions whose CanExecute holds now, in registration order.
  void RefreshActions();
  // The executable action of exactly that class, or nil.
  template <class A>
  A* FindAction() const {
    for (TQxschAction* action : actions_)
      if (typeid(*action) == typeid(A)) return static_cast<A*>(action);
    return nullptr;
  }
  // The executable action registered under the class name, or nil.
  TQxschAction* FindActionNamed(const std::string& class_name) const;
  std::string GetSchemeName() const { return root_->Text(); }
  // "Нет такой схемы: " and the name when the store has no such scheme; a damaged file raises its
  // error. Either way the document is unchanged.
  void LoadScheme(const std::string& name);
  // LoadScheme, then the name joins the history.
  void OpenScheme(const std::string& name);

protected:
  // The root is about to be replaced: whatever points into the old document lets go of it.
  virtual void RootReplacing() {}
  // Takes a new root (for "Новая схема" and the load).
  void ReplaceRoot(std::unique_ptr<TQXSchemeElementCustom> root);

private:
  TQxschemeNavigationList navigation_;
  std::unique_ptr<TQxschemeStore> store_;
  std::unique_ptr<TQXSchemeElementCustom> root_;
  TQXSchemeElementRefs selection_;
  std::unique_ptr<TQxschemeManager> manager_;
  std::unique_ptr<TQxschActionParams> params_;
  TQxschActionRefList actions_;
};

}  // namespace qx
