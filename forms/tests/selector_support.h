// What the selector's tests share: a started model (model_tables.h) and what a user sees of a
// selector's level, read in read blocks of their own as the session settings read it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "forms/tests/geo_model.h"
#include "runtime/tests/data_units_env.h"

namespace qx::test {

// The level, the list's owner ("*" for the super object), the listed objects, those the filters
// accept, and the cursor.
struct TLevelView {
  int32_t Level = 0;
  std::string Owner;
  std::vector<std::string> Listed;
  std::vector<std::string> Accepted;
  std::string Cursor;
  bool operator==(const TLevelView&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TLevelView& view) {
  const auto list = [&out](const std::vector<std::string>& keys) {
    out << "[";
    for (const std::string& key : keys) out << key << " ";
    out << "]";
  };
  out << "{" << view.Level << " " << view.Owner << " ";
  list(view.Listed);
  out << " ";
  list(view.Accepted);
  return out << " cursor " << view.Cursor << "}";
}

class SelectorTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureDataUnits(); }
  void TearDown() override { Stop(); }

  // A fresh store with the model; a model built before is stopped first.
  void Build(const TModelTables& tables, const std::vector<TObjectRow>& objects) {
    Stop();
    model_ = std::make_unique<TModelFixture>();
    model_->Start();
    model_->Build(tables, objects);
  }
  void Stop() {
    if (model_ != nullptr) model_->Stop();
    model_.reset();
  }
  TModelFixture& M() { return *model_; }

  TLevelView View(const TRefValSelector& selector) {
    TLevelView view;
    view.Level = selector.CurPos();
    view.Owner = M().IsSuperObject(selector.CurOA()) ? "*" : M().KeyOf(selector.CurOA());
    view.Cursor = M().KeyOf(selector.FocusAddr());
    if (selector.CurOA() == nullptr || selector.CurPath() == nullptr) return view;
    view.Listed = M().Listed(*selector.CurOA(), *selector.CurPath());
    view.Accepted = Accepted(selector.Filters(), view.Listed);
    return view;
  }
  // The objects of the keys the filters accept (all for nil filters).
  std::vector<std::string> Accepted(const TRVSFilters* filters, const std::vector<std::string>& keys) {
    TReadBlock read;
    std::vector<std::string> accepted;
    for (const std::string& key : keys) {
      std::unique_ptr<TStructVal> candidate = TStructVal::CreateByID(M().Object(key));
      if (filters == nullptr || filters->Accept(*candidate)) accepted.push_back(key);
    }
    return accepted;
  }
  static std::vector<std::string> Texts(const TRVSFilters* filters) {
    std::vector<std::string> texts;
    for (int32_t i = 1; filters != nullptr && i <= filters->Count(); ++i) texts.push_back(filters->Items(i)->GetText());
    return texts;
  }
  // The class names of the filters, in order.
  static std::vector<std::string> Kinds(const TRVSFilters* filters) {
    std::vector<std::string> kinds;
    for (int32_t i = 1; filters != nullptr && i <= filters->Count(); ++i) kinds.push_back(filters->Items(i)->ClassName());
    return kinds;
  }

  bool Begin(TRefValSelector& selector) {
    TReadBlock read;
    return selector.Exec_Begin();
  }
  bool Select(TRefValSelector& selector, const std::string& key, int32_t level) {
    TReadBlock read;
    return selector.Select_Exec(*M().Address(key), level);
  }
  bool Up(TRefValSelector& selector, const std::string& key, int32_t level) {
    TReadBlock read;
    return selector.Up_Exec(*M().Address(key), level);
  }
  bool CanChoose(TRefValSelector& selector) {
    TReadBlock read;
    return selector.CanChoose();
  }
  // A selector of the object's reference at the path, with the call path (attribute names from
  // the reference's value type).
  std::unique_ptr<TRefValSelector> Selector(const std::string& object, const std::string& type,
                                            const std::vector<std::string>& ref_path, const std::string& value_type,
                                            const std::vector<std::string>& call_path, bool direction = true) {
    auto selector = std::make_unique<TRefValSelector>(
        M().Address(object), M().Path(type, ref_path),
        call_path.empty() ? std::make_unique<TAtomPath>() : M().Path(value_type, call_path), direction);
    selector->ObjHierAvail = true;
    return selector;
  }
  std::unique_ptr<TRefValSelector> Street(const std::string& order, bool direction = true) {
    return StreetSelector(M(), order, direction);
  }

  std::unique_ptr<TModelFixture> model_;
};

}  // namespace qx::test
