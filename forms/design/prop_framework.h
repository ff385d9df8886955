// Typed properties of placed components: the designer edits the look of a component (a scenario
// entity's visual, a report item, a Gantt band) through these rather than through published
// properties. Three kinds of object meet here:
//   - a property (TComPropCustom and its kinds, std_props.h): one value with an Id, a caption, a
//     category and an image; it makes the editors that show it;
//   - an adapter (TComPropAdapter): knows one kind of component, makes the properties that apply
//     to it, reads their values from the component and writes changed values back;
//   - an editor (TComPropEditor): a control bound to one property, an inspector row
//     (TListPropEditor) or a tool-bar editor (TTBPropEditor).
// The one manager (PropMan) keeps the registry of adapter classes, in class-name order, and
// builds for one component the merged list of what its adapters offer (PropsForComponent) and for
// several the properties they all share, a change of one copied to the others (SelectionProps).
//
// Ownership, which everything above relies on:
//   - A property belongs to the TPropList it was put into; it dies with the list, when another
//     property of the same Id replaces it, or when the selection drops it. Freeing a property
//     calls its OnDestroy first, then clears the Prop of every bound editor.
//   - An adapter lives as long as it holds a property: when its last property goes it frees
//     itself, and its OnDestroy takes it out of its maker's adapter list. An adapter freed directly
//     (its maker's list at shut-down) frees the properties it still holds without being freed again
//     through them; a list must not hold such properties any more (lists are freed first).
//   - A failed build frees the adapter being made and the partly built list, then the error goes on.
//   - An editor belongs to whoever shows it; freeing it unbinds it, and a property that dies first
//     clears the editor's Prop, after which the editor shows nothing and changes nothing.
//   - A property freed while its own Changed signal runs (a handler changed the selection) keeps
//     the signal alive until that emission ends; the adapters and selections that die with it
//     disconnect first, so no later handler of that emission runs for them. A selection freed from
//     inside its own change handler stops copying at once.
//
// Signals call their handlers from the last connected to the first, so on a property of a
// selection of several components the selection's copy (connected last) runs before the first
// component's adapter writes the value.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/components/class_list.h"
#include "foundation/components/signals.h"
#include "foundation/containers/containers.h"
#include "platform/classes.h"

namespace qx {

class TComPropCustom;
class TListPropEditor;
class TTBPropEditor;
class TControl;

using TPropEvent = std::function<void(TObject* sender)>;

// An editor of one property, made without owner; its control is made with the editor as owner.
class TComPropEditor : public TComponent {
  QX_CLASS(TComPropEditor, TComponent)

public:
  explicit TComPropEditor(TComponent* owner = nullptr) : TComponent(owner) {}
  // Unbinds from the property.
  ~TComPropEditor() override;

  // Nil once the property was freed.
  TComPropCustom* Prop() const { return prop_; }
  // Calls the property's Changed when bound; every editor calls it after it stored a new value.
  void PropChanged();
  // The bound property's Enabled; false without one.
  bool IsPropEnabled() const;

  virtual void UpdateEnabled() {}
  virtual void UpdateFromProp() {}
  // The control that shows the value, owned by the editor.
  virtual TControl* GetControl() = 0;

private:
  friend class TComPropCustom;
  TComPropCustom* prop_ = nullptr;
};

class TListPropEditor : public TComPropEditor {
  QX_CLASS(TListPropEditor, TComPropEditor)

public:
  using TComPropEditor::TComPropEditor;
};

class TTBPropEditor : public TComPropEditor {
  QX_CLASS(TTBPropEditor, TComPropEditor)

public:
  using TComPropEditor::TComPropEditor;
};

class TComPropCustom : public TObject {
  QX_CLASS(TComPropCustom, TObject)

public:
  // Enabled, and the Changed signal whose sender is the property.
  TComPropCustom();
  // OnDestroy, then every bound editor's Prop cleared, then the signal freed (later, when it is
  // emitting just now).
  ~TComPropCustom() override;
  TComPropCustom(const TComPropCustom&) = delete;
  TComPropCustom& operator=(const TComPropCustom&) = delete;

  // A new property of class P: Id and Category set, Caption and Image only when not empty (an
  // empty image keeps the kind's default).
  template <class P>
  static P* CreateNamed(const std::string& id, const std::string& caption, const std::string& image,
                        const std::string& category) {
    auto* prop = new P();
    prop->Name(id, caption, image, category);
    prop->AfterConstruction();
    return prop;
  }
  // A property of source's class with its Category, Id, Caption and Image and a default value.
  static TComPropCustom* CreateCopy(const TComPropCustom& source);

  std::string Category;
  std::string Id;
  std::string Caption;
  std::string Image;
  TPropEvent OnDestroy;
  TPropEvent OnRead;

  bool Enabled() const { return enabled_; }
  // Nothing when equal; else stored, EnabledChanged, every editor's UpdateEnabled and, when it
  // became enabled, NotifyEditors.
  void SetEnabled(bool value);
  TSignal* ChangedSignal() const { return changed_->signal; }
  const std::vector<TComPropEditor*>& Editors() const { return editors_; }

  // The caption without its order key ("%03 Ширина" → "Ширина"; "%03" → "").
  std::string GetDisplayCaption() const;
  // Fires Changed with parameter 0 and the property as sender.
  void Changed();
  // OnRead when set.
  void Read();
  // UpdateFromProp of every bound editor.
  void NotifyEditors();
  void AssignAndNotify(const TComPropCustom& source);
  // Nil when the kind has no inspector editor; otherwise bound and filled. The caller owns it.
  TListPropEditor* MakeListEditor();
  // Bound, its enabled state shown. The caller owns it.
  TTBPropEditor* MakeToolbarEditor();
  void BindEditor(TComPropEditor* editor);
  void UnbindEditor(TComPropEditor* editor);

  // --- the kinds' operations ---
  virtual TListPropEditor* CreateListEditor() = 0;
  virtual TTBPropEditor* CreateToolbarEditor() = 0;
  // Takes the value of a property of the same kind.
  virtual void AssignFrom(const TComPropCustom& source) = 0;
  virtual void EnabledChanged() {}
  // Runs once a property is made and named (CreateNamed, CreateCopy).
  virtual void AfterConstruction() {}
  // A new cell holding the value; the caller owns it.
  virtual TCellHolder SaveValue() const = 0;
  virtual void LoadValue(const PCell cell) = 0;

private:
  void Name(const std::string& id, const std::string& caption, const std::string& image,
            const std::string& category);
  // The signal with what keeps it alive through an emission that outlives the property.
  struct TChangedState {
    TSignal* signal = nullptr;
    int32_t emitting = 0;
    bool orphaned = false;
    ~TChangedState();
  };
  std::shared_ptr<TChangedState> changed_;
  std::vector<TComPropEditor*> editors_;
  bool enabled_ = true;
};

// A component's adapter. Descendants make their properties in their constructor (AddProp) and
// give the class function Supports (TObject* component), which the registry calls.
class TComPropAdapter : public TObject {
  QX_CLASS(TComPropAdapter, TObject)

public:
  TComPropAdapter();
  // OnDestroy first, then the properties it still holds, then its connections.
  ~TComPropAdapter() override;
  TComPropAdapter(const TComPropAdapter&) = delete;
  TComPropAdapter& operator=(const TComPropAdapter&) = delete;

  TObject* Component() const { return component_; }
  // Stores it and calls ComponentSet when not nil.
  void SetComponent(TObject* component);
  TPropEvent OnDestroy;

  // Appended to Props; its OnDestroy and OnRead go to this adapter, and WriteProp follows its
  // Changed signal.
  void AddProp(TComPropCustom* prop);
  void AddProps(std::initializer_list<TComPropCustom*> props);
  int32_t PropCount() const { return static_cast<int32_t>(props_.size()); }
  TComPropCustom* PropAt(int32_t index) const;

  virtual void ComponentSet() {}
  virtual void ReadProp(TComPropCustom*) {}
  virtual void WriteProp(TComPropCustom*) {}

private:
  void PropDestroyed(TComPropCustom* prop);
  void PropChangedHandler(TObject* sender, intptr_t param);

  TObject* component_ = nullptr;
  std::vector<TComPropCustom*> props_;
  std::unique_ptr<TSignalConnections> connections_;
  bool destroying_ = false;
};

// Property Id → property, in Id order, owning its properties: freeing the list, deleting an entry
// or replacing one frees the property.
class TPropList : public TStrMap {
public:
  TPropList() : TStrMap(okObject) {}
  // Puts the property under its Id; one already there is freed and replaced.
  void AddProp(TComPropCustom* prop);
  // Entry index (0-based, Id order).
  TComPropCustom* PropAt(int32_t index) const;
  TComPropCustom* FindProp(const std::string& id) const;
};

class TSelectionProps;

// Whether an adapter class applies to a component.
using TAdapterSupports = bool (*)(TObject* component);

// The adapter classes of the registry: a class-list of TComPropAdapter descendants in class-name
// order, each with its Supports.
class TAdapterClasses {
public:
  TAdapterClasses() : classes_(TComPropAdapter::StaticClass()) {}
  // The class registry's errors for a class registered twice or one that is no adapter.
  void Register(TClass cls, TAdapterSupports supports);
  int32_t Count() const { return classes_.Count(); }
  TClass GetClass(int32_t index) const { return classes_.GetClass(index); }
  bool Supports(TClass cls, TObject* component) const;

private:
  TClassList classes_;
  std::map<TClass, TAdapterSupports> supports_;
};

class TPropMan : public TComponent {
  QX_CLASS(TPropMan, TComponent)

public:
  explicit TPropMan(TComponent* owner = nullptr) : TComponent(owner) {}
  // Frees the adapters still alive.
  ~TPropMan() override;

  template <class A>
  void RegisterAdapter() {
    adapter_classes_.Register(A::StaticClass(), &A::Supports);
  }
  template <class... A>
  void RegisterAdapters() {
    (RegisterAdapter<A>(), ...);
  }
  const TAdapterClasses& AdapterClasses() const { return adapter_classes_; }
  const std::vector<TComPropAdapter*>& Adapters() const { return adapters_; }

  // New list (the caller frees it) of what every applicable adapter offers, a later class's
  // property replacing an earlier one's of the same Id.
  std::unique_ptr<TPropList> PropsForComponent(TObject* component);
  // Every property of every registered adapter, made without a component.
  std::unique_ptr<TPropList> AllProps();
  std::unique_ptr<TSelectionProps> SelectionProps(const std::vector<TObject*>& components);
  std::unique_ptr<TSelectionProps> SelectionPropsFor(TObject* component);

private:
  TAdapterClasses adapter_classes_;
  std::vector<TComPropAdapter*> adapters_;
};

// Builds one component's list: adapters go to (and leave) the given list of live adapters.
void BuildPropList(const TAdapterClasses& classes, TObject* component, bool with_component,
                   std::vector<TComPropAdapter*>& adapters, TPropList& list);

class TSelectionProps : public TObject {
public:
  // Use TPropMan::SelectionProps.
  TSelectionProps(const TAdapterClasses& classes, const std::vector<TObject*>& components);
  // Disconnects, then frees the lists (their properties and so every adapter).
  ~TSelectionProps() override;
  TSelectionProps(const TSelectionProps&) = delete;
  TSelectionProps& operator=(const TSelectionProps&) = delete;

  // The first component's list, which editors show; nil for an empty selection.
  TPropList* FirstProps() const;
  // Read of every property of FirstProps.
  void ReadAll();
  const std::vector<TObject*>& Components() const { return components_; }
  TPropList* PropsOf(int32_t index) const { return prop_lists_.at(static_cast<size_t>(index)).get(); }
  const std::vector<TComPropAdapter*>& Adapters() const { return adapters_; }

private:
  void Clear();
  void PropChanged(TObject* sender, intptr_t param);

  std::vector<std::unique_ptr<TPropList>> prop_lists_;
  std::vector<TObject*> components_;
  std::vector<TComPropAdapter*> adapters_;
  std::unique_ptr<TSignalConnections> connections_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The manager, made by PropManInitialize (the first of the property units) and freed by
// PropManFinalize; nil outside that time.
TPropMan* PropMan();
void PropManInitialize();
void PropManFinalize();

}  // namespace qx
