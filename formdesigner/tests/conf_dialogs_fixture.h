// The configuration dialogs over the base and a derived configuration ("Производная", in the main
// store) of a local designer session: the dialogs' questions answered from a list, histories
// written by hand, the form rows read back as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/notification.h"
#include "controls/widgets/tree.h"
#include "controls/widgets/tree_items.h"
#include "formdesigner/scenario/conf_props.h"
#include "formdesigner/scenario/form_sync.h"
#include "formdesigner/scenario/res_conf.h"
#include "forms/tests/designer_fixture.h"
#include "foundation/identifiers/guid_text.h"
#include "metaedit/persist/form_conf_manager.h"
#include "metaedit/persist/form_conf_ops.h"
#include "modeldesigner/constructor/dp_constructor.h"
#include "platform/string_list.h"
#include "runtime/tests/model_tables.h"

namespace qx::test {

class ConfDialogsFixture : public DesignerFormsFixture {
protected:
  void RegisterPlugins() override {
    DesignFormsInitialize();
    StdActionsInitialize();
    ConstructorInitialize();
    ResConfInitialize();
  }
  void SetUp() override {
    DesignerFormsFixture::SetUp();
    StartWithModel(Tables(), {});
    ASSERT_NE(Manager(), nullptr);
    auto configuration = std::make_unique<TFRConfiguration>();
    configuration->Name = "Производная";
    configuration->GUID = NewGUIDHex();
    configuration->ParentGUID = Manager()->BaseConfiguration()->GUID;
    derived_ = Manager()->AddConfiguration(std::move(configuration));
  }
  void TearDown() override {
    sync_.reset();
    props_.reset();
    DesignerFormsFixture::TearDown();
  }
  // The model's classes; none but the standard ones unless a test names them.
  virtual TModelTables Tables() const { return {}; }
  static TFRConfManager* Manager() { return FormConfManager(); }
  // Properties of the configuration, shown; the questions answered from answers_ (Yes when empty).
  TConfProps* Open(TFRConfiguration* configuration) {
    {
      TLayoutScope scope;
      props_.reset(new TConfProps(nullptr));
    }
    props_->Configuration = configuration;
    props_->Session = Session();
    props_->Ask = [this](const std::string& caption, const std::string& text) { return Answer(caption, text); };
    props_->RunSelect = [this](TConfSelectDialog& dialog) {
      dialog.BeforeShow();
      dialog.ConfTree()->SetSelected(FindConfigurationItem(dialog.ConfTree(), target_));
      return true;
    };
    props_->BeforeShow();
    return props_.get();
  }
  static TFormResKey KeyOf(const TOMFormAddr& addr) {
    TFormResKey key;
    MakeFormResKey(addr.IDT, addr.FormGUID, key);
    return key;
  }
  // Each item: its level in blanks and its caption.
  static std::vector<std::string> Rows(TQXTree* tree) {
    std::vector<std::string> rows;
    TQXTreeItemList* top = tree->Items();
    for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
      rows.push_back(std::string(static_cast<size_t>(2 * item->GetLevel()), ' ') +
                     static_cast<TQXTreeItem*>(item)->Caption());
    return rows;
  }
  static TQXCustomTreeItem* ItemOf(TQXTree* tree, const std::string& caption) {
    TQXTreeItemList* top = tree->Items();
    for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
      if (static_cast<TQXTreeItem*>(item)->Caption() == caption) return item;
    return nullptr;
  }
  static std::string Notified() {
    return NotificationWindow() != nullptr ? NotificationWindow()->MessagePanel()->Text()->Text() : "<none>";
  }
  // One more saved change of the form in the configuration's own history.
  static void AddHistoryRecord(const std::string& conf_guid, const TFormResKey& key, const std::string& author) {
    std::unique_ptr<TFormHistory> history = LoadFormHistory(*Manager(), conf_guid, key);
    if (history == nullptr) history = std::make_unique<TFormHistory>();
    TFormHistoryRec rec;
    rec.Time = 46000.5 + history->Count();
    rec.UserName = author;
    rec.Checksum = 1000 + history->Count();
    history->Items.push_back(rec);
    TCellHolder blob(history->ToBlob());
    Manager()->WriteEntry(fekHistory, key, conf_guid, blob.get());
  }

  // Every form the base holds now copied into the derived configuration (the constructor desktop
  // among them), so that only the forms a test makes differ.
  void CopyBaseForms() {
    const std::string base = Manager()->BaseConfiguration()->GUID;
    for (TOMType* type = nullptr; OMGlobal()->NextType(type);) {
      TStringList guids;
      Manager()->ListEntries(fekDecl, type->Decl->IDT, base, guids);
      for (int32_t i = 0; i < guids.Count(); ++i) {
        TGUID guid{};
        ASSERT_TRUE(HexToGUID(guids.Get(i), guid));
        TFormResKey key;
        MakeFormResKey(type->Decl->IDT, guid, key);
        CopyFormToConfiguration(*Manager(), base, derived_->GUID, key, false);
      }
    }
  }
  TFormSyncDialog* OpenSync() {
    {
      TLayoutScope scope;
      sync_.reset(new TFormSyncDialog(nullptr));
    }
    sync_->SourceGUID = Manager()->BaseConfiguration()->GUID;
    sync_->TargetGUID = derived_->GUID;
    sync_->BeforeShow();
    return sync_.get();
  }
  // The form rows: the source caption, the state's picture and ">" when marked; the session's
  // constructor desktop (a declaration without history on both sides) left out.
  static std::vector<std::string> SyncRows(TFormSyncDialog* dialog) {
    std::vector<std::string> rows;
    TQXTreeItemList* top = dialog->Tree()->Items();
    for (TQXCustomTreeItem* item = top->Count() > 0 ? top->GetItem(0) : nullptr; item != nullptr; item = item->GetNext())
      if (TFSFormRec* rec = TFormSyncDialog::RowOf(item); rec != nullptr && static_cast<TQXTreeItem*>(item)->Caption() != "Рабочий стол конструктора") {
        auto cell = [item](int32_t i) { return static_cast<TQXItemValue*>(item->GetValue(i)); };
        rows.push_back(cell(0)->GetTextContainer()->Text() + " " + cell(1)->GetImageContainer(0)->ImageName() +
                       (rec->Copy ? " >" : ""));
        EXPECT_EQ(cell(2)->GetImageContainer(0)->ImageName(), rec->Copy ? "right" : "");
      }
    return rows;
  }

  // The questions asked, "<caption>: <text>", answered from answers_ (Yes when empty).
  bool Answer(const std::string& caption, const std::string& text) {
    asked_.push_back(caption + ": " + text);
    if (answers_.empty()) return true;
    const bool answer = answers_.front();
    answers_.erase(answers_.begin());
    return answer;
  }

  TFRConfiguration* derived_ = nullptr;
  TFRConfiguration* target_ = nullptr;
  std::unique_ptr<TFormSyncDialog> sync_;
  std::unique_ptr<TConfProps> props_;
  std::vector<bool> answers_;
  std::vector<std::string> asked_;
};

}  // namespace qx::test
