// A local designer session over a small model for the tests of the variables page and the
// data-source dialog: goods with a name, a price, a flag and a firm, scenario variables of the three
// kinds made as the designer makes them, client sources, and a runner that answers the dialogs the
// pages open, one step per dialog, in order.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/dialogs.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "forms/tests/form_session.h"
#include "model/atoms/value_physic.h"
#include "model/om/om_global.h"
#include "model/om/om_vars.h"
#include "platform/ui/test_support.h"
#include "runtime/datasource/cl_data_source.h"
#include "runtime/records/om_value.h"
#include "runtime/records/var_list.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {

class DSDialogFixture : public FormSessionFixture {
protected:
  void SetUp() override {
    FormSessionFixture::SetUp();
    StartDesigner();
    TModelTables t;
    t.Classes = {{"Фирма"}, {"Товар"}};
    t.Attrs = {{"Фирма", "Название", "строка"}, {"Товар", "Имя", "строка"}, {"Товар", "Цена", "Число"},
               {"Товар", "Есть", "Логика"}};
    t.Relations = {{"Товар", "Фирма", "Фирма", "Товары"}};
    model_.Build(t, {});
  }
  void TearDown() override {
    owned_.clear();
    FormSessionFixture::TearDown();
  }

  TOMType* Class(const std::string& name) { return OMGlobal()->TypeByID(model_.Type(name)->IDT); }
  std::unique_ptr<TOMTypeAddr> ClassAddr(const std::string& name) { return TOMTypeAddr::CreateFor(model_.Type(name)->IDT); }
  std::unique_ptr<TOMAttrAddr> AttrAddr(const std::string& cls, const std::string& attr) {
    return TOMAttrAddr::CreateFor(model_.Type(cls)->IDT, model_.IDA(cls, attr), 0);
  }

  // A variable of the model of the kind ("global", "local"; "ref" refers to the global variable
  // named by type), committed; its address.
  std::unique_ptr<TOMVarAddr> NewVar(const std::string& kind, const std::string& name, const std::string& type) {
    TOMCustomVar* var = nullptr;
    if (kind == "ref") {
      auto* ref = new TOMRefVar;
      ref->GlobalVar = dynamic_cast<TOMGlobalVar*>(VarNamed(type));
      ref->GlobalVarID = ref->GlobalVar->Key;
      var = ref;
    } else {
      TOMStoredVar* stored = kind == "global" ? static_cast<TOMStoredVar*>(new TOMGlobalVar) : new TOMLocalVar;
      stored->SetName(name);
      stored->SetVarType(OMGlobal()->TypeByID(model_.Type(type)->IDT));
      stored->SetValPhys(PhysicSingle);
      var = stored;
    }
    var->Commit();
    return TOMVarAddr::CreateFor(var->Key);
  }
  // A global variable listed among the session's.
  std::unique_ptr<TOMVarAddr> SessionGlobal(const std::string& name, const std::string& type) {
    std::unique_ptr<TOMVarAddr> addr = NewVar("global", name, type);
    Session()->Variables()->Add(addr->Clone());
    return addr;
  }
  static TOMCustomVar* VarNamed(const std::string& name) {
    for (TOMEntity* var = nullptr; OMGlobal()->NextVar(var);)
      if (auto* custom = dynamic_cast<TOMCustomVar*>(var); custom != nullptr && custom->GetName() == name) return custom;
    return nullptr;
  }
  static std::string ValueText(TSCVarList& list, const TOMVarAddr& addr) {
    return list.GetValue(&addr)->GetValue()->GetText();
  }

  TClDataSource* NewSource(const std::string& name, const char* cls, bool is_list) {
    auto* source = new TClDataSource(nullptr);
    source->SetName(name);
    if (cls != nullptr) source->SetClassAddr(ClassAddr(cls));
    source->SetIsList(is_list);
    owned_.emplace_back(source);
    return source;
  }

  // The captions of a tree's items in a column.
  static std::vector<std::string> Column(TQXTree* tree, int32_t column) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < tree->Items()->Count(); ++i) {
      auto* value = dynamic_cast<TQXItemValue*>(tree->Items()->GetItem(i)->GetValue(column));
      out.push_back(value != nullptr && value->TextIfAny() != nullptr ? value->TextIfAny()->Text() : std::string());
    }
    return out;
  }
  static void SelectRow(TQXTree* tree, const std::string& caption, int32_t column = 0) {
    for (int32_t i = 0; i < tree->Items()->Count(); ++i)
      if (Column(tree, column)[static_cast<size_t>(i)] == caption) {
        tree->SetSelected(tree->Items()->GetItem(i));
        return;
      }
    ADD_FAILURE() << "no row " << caption;
  }

  // The next dialog's answer: shown (BeforeShow), then the step decides; true stands for Ok.
  using TStep = std::function<bool(TQXCustomDialog& dialog)>;
  std::function<bool(TQXCustomDialog& dialog)> Runner() {
    return [this](TQXCustomDialog& dialog) {
      if (steps_.empty()) {
        ADD_FAILURE() << "unexpected dialog " << dialog.ClassName();
        return false;
      }
      TStep step = std::move(steps_.front());
      steps_.pop_front();
      dialog.BeforeShow();
      return step(dialog);
    };
  }
  // A step that applies the dialog of type T after fill, as its Ok does.
  template <class T>
  static TStep Ok(std::function<void(T&)> fill) {
    return [fill = std::move(fill)](TQXCustomDialog& dialog) {
      auto* typed = dynamic_cast<T*>(&dialog);
      EXPECT_NE(typed, nullptr) << dialog.ClassName();
      if (typed == nullptr) return false;
      fill(*typed);
      return dialog.Apply();
    };
  }

  // The window's picture in the test output folder.
  static void Picture(TWinControl* window, const std::string& file) {
    Application->ProcessMessages();
    TBitmap picture;
    ASSERT_TRUE(GrabWindowPixels(window, picture));
    ASSERT_TRUE(picture.SaveToPngFile((std::filesystem::path(TestOutputDir()) / file).string()));
  }

  TModelFixture model_;
  std::deque<TStep> steps_;
  std::vector<std::unique_ptr<TClDataSource>> owned_;
};

}  // namespace qx::test
