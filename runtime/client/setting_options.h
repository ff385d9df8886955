// The route of a reference choice: the steps a user walks to choose the value of a reference
// attribute. Each step (TSettingOption) names the class of the objects chosen in it, the forms in
// which objects of that class or of its descendants are chosen (TSettingForm) and the reference
// attribute that leads to it. The attribute value source stores a route with its own state, the
// client half of a selection setting opens the forms by it, and the server half runs its steps
// with one execution record (TSettingExecRec) per step.
//
// The route's record (an object blob; an absent field leaves its address unset):
//   route  entry k      the record of step k, in order
//   step   1 value cell ClassAddr (only when valid)   2 entry i: the record of form choice i
//          3 value cell AttrAddr (only when valid)    4 BOOL Checked   5 BOOL Flag
//   form   1 value cell ClassAddr (only when valid)   2 value cell FormAddr (only when valid)
//          3 INT DSIndex
// Records come from stored forms and from the peer: each value cell is read back as the class it
// must be ("Несовпадение типов" otherwise) and counts come from the validated blob's own nodes.
//
// Main thread only; the execution records live inside the server session's handling of the
// setting's commands.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "model/atoms/atoms_path.h"
#include "model/om/om_addresses.h"
#include "runtime/dataread/ref_choice.h"

namespace qx {

class TSrvDataSource;
class TSettingExecRecs;

// A form in which objects of a class are chosen.
class TSettingForm : public TObject {
public:
  TSettingForm() = default;
  TSettingForm(const TSettingForm&) = delete;
  TSettingForm& operator=(const TSettingForm&) = delete;

  const TOMTypeAddr* ClassAddr() const { return class_addr_.get(); }
  const TOMFormAddr* FormAddr() const { return form_addr_.get(); }
  // Each frees the previous value.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> value) { class_addr_ = std::move(value); }
  void SetFormAddr(std::unique_ptr<TOMFormAddr> value) { form_addr_ = std::move(value); }
  // The 1-based slot of the form's directory whose source supplies the object; 0: the first source
  // whose class the wanted class is or descends from.
  int32_t DSIndex = 0;

  // Copies of both addresses and DSIndex.
  void Assign(const TSettingForm& source);
  static std::unique_ptr<TSettingForm> Clone(const TSettingForm& source);
  void LoadFromMaker(const TObjMaker& maker);
  void SaveToMaker(TObjMaker& maker) const;

private:
  std::unique_ptr<TOMTypeAddr> class_addr_;
  std::unique_ptr<TOMFormAddr> form_addr_;
};

// One step of a route.
class TSettingOption : public TObject {
public:
  TSettingOption() = default;
  TSettingOption(const TSettingOption&) = delete;
  TSettingOption& operator=(const TSettingOption&) = delete;

  const TOMTypeAddr* ClassAddr() const { return class_addr_.get(); }
  const TOMAttrAddr* AttrAddr() const { return attr_addr_.get(); }
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> value) { class_addr_ = std::move(value); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> value) { attr_addr_ = std::move(value); }
  // The step is ticked in the designer's route tree.
  bool Checked = false;
  // Stored and copied; nothing else reads it.
  bool Flag = false;

  // Takes the form choice over.
  void AddForm(std::unique_ptr<TSettingForm> form);
  int32_t FormCount() const { return static_cast<int32_t>(forms_.size()); }
  // 0-based, unchecked: callers iterate below FormCount.
  TSettingForm* GetForm(int32_t index) const { return forms_[static_cast<size_t>(index)].get(); }
  // Copies of the addresses and the flags; the form choices replaced by copies of the source's.
  void Assign(const TSettingOption& source);
  // Nil for nil.
  static std::unique_ptr<TSettingOption> Clone(const TSettingOption* source);
  // Reads a step's record; its form choices are appended to those present.
  void LoadFromMaker(const TObjMaker& maker);
  void SaveToMaker(TObjMaker& maker) const;

private:
  std::unique_ptr<TOMTypeAddr> class_addr_;
  std::vector<std::unique_ptr<TSettingForm>> forms_;
  std::unique_ptr<TOMAttrAddr> attr_addr_;
};

// A route: its steps in order.
class TSettingOptions : public TObject {
public:
  TSettingOptions() = default;
  TSettingOptions(const TSettingOptions&) = delete;
  TSettingOptions& operator=(const TSettingOptions&) = delete;

  int32_t Count() const { return static_cast<int32_t>(options_.size()); }
  // 0-based, unchecked.
  TSettingOption* GetOption(int32_t index) const { return options_[static_cast<size_t>(index)].get(); }
  // Takes the step over.
  void AddOption(std::unique_ptr<TSettingOption> option);
  // Clears, then appends copies of the source's steps.
  void Assign(const TSettingOptions& source);
  // Nil for nil; else a deep copy.
  static std::unique_ptr<TSettingOptions> Clone(const TSettingOptions* source);
  // Appends the steps stored in the route's blob (validated first).
  void LoadFromBlob(const PCell blob);
  // A new route blob; the caller owns it.
  PCell SaveToBlob() const;
  // The first step whose class is the type of class_addr (allow_ancestor false) or one the type
  // descends from (true); nil when none.
  TSettingOption* FindOption(const TOMTypeAddr& class_addr, bool allow_ancestor) const;
  // At least one step, and each step's class and attribute valid addresses of live entities of the
  // model; an error while checking answers false.
  bool IsUsable() const;

private:
  std::vector<std::unique_ptr<TSettingOption>> options_;
};

// One step: the class of the attribute's value type, a copy of the attribute, ticked, no forms.
std::unique_ptr<TSettingOptions> DefaultSettingOptions(const TOMAttrAddr& attr_addr);

// The state of one step while a choice runs on the server.
class TSettingExecRec : public TObject {
public:
  // The record takes the step over.
  explicit TSettingExecRec(std::unique_ptr<TSettingOption> option);
  ~TSettingExecRec() override;
  TSettingExecRec(const TSettingExecRec&) = delete;
  TSettingExecRec& operator=(const TSettingExecRec&) = delete;

  // Kept by the server half: the level's form is shown.
  bool State = false;
  TSettingOption& Option() const { return *option_; }
  // The server half of the level's source; not owned.
  TSrvDataSource* DataSource = nullptr;
  // The master link the server half made on DataSource (0-based position in its master links).
  int32_t LinkIndex = -1;
  TSettingExecRecs* Owner() const { return owner_; }
  // 0-based position in Owner.
  int32_t Index() const { return index_; }

  const TOMDObjAddr* Object() const { return object_.get(); }
  const IRefFilters* Filters() const { return filters_.get(); }
  const TOMDObjAddr* StartObject() const { return start_object_.get(); }
  const TOMAttrAddr* PathAttr() const { return path_attr_.get(); }
  // Each frees the previous value.
  void SetObject(std::unique_ptr<TOMDObjAddr> value) { object_ = std::move(value); }
  void SetFilters(std::unique_ptr<IRefFilters> value) { filters_ = std::move(value); }
  void SetStartObject(std::unique_ptr<TOMDObjAddr> value) { start_object_ = std::move(value); }
  void SetPathAttr(std::unique_ptr<TOMAttrAddr> value) { path_attr_ = std::move(value); }

  // The records of the following and the preceding step; nil at the ends.
  TSettingExecRec* Next() const;
  TSettingExecRec* Prior() const;
  // The attribute of the following step; nil for the last.
  const TOMAttrAddr* NextAttr() const;
  // With a bound source: Object := a copy of the source's current object (nil when it has none).
  void TakeSourceObject();

private:
  friend class TSettingExecRecs;
  std::unique_ptr<TOMDObjAddr> object_;
  std::unique_ptr<TSettingOption> option_;
  TSettingExecRecs* owner_ = nullptr;
  int32_t index_ = 0;
  std::unique_ptr<IRefFilters> filters_;
  std::unique_ptr<TOMDObjAddr> start_object_;
  std::unique_ptr<TOMAttrAddr> path_attr_;
};

class TSettingExecRecs : public TObject {
public:
  TSettingExecRecs() = default;
  TSettingExecRecs(const TSettingExecRecs&) = delete;
  TSettingExecRecs& operator=(const TSettingExecRecs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  // Nil outside 0..Count - 1.
  TSettingExecRec* Get(int32_t index) const;
  TSettingExecRec* First() const { return Get(0); }
  // Sets the record's owner and index.
  void Add(std::unique_ptr<TSettingExecRec> rec);
  // The present records freed, then one per step, each with a copy of the step.
  void LoadFromOptions(const TSettingOptions& options);
  // The first record bound to the source; nil when none.
  TSettingExecRec* FindBySource(const TSrvDataSource* source) const;
  // The attributes of steps 2 … n in order (empty below two steps). An attribute with path steps
  // raises "Недопустимый адрес с путями".
  std::unique_ptr<TAtomPath> BuildAttrPath() const;

private:
  std::vector<std::unique_ptr<TSettingExecRec>> records_;
};

}  // namespace qx
