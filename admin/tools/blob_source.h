// The documents in objects (unit "DP_Blob", log channel "DP_Blob"): an attribute of the type
// "Документ" holds a document of the document store as an external atom whose four data bytes are
// the blob identifier (model/values/blob_refs.h).
//
// TBlobTypePlugin makes sure that every model has the type "Документ" below "Внешние данные" under
// kBlobTypeGUID (model/declared/declaration.h).
//
// TDPBlob is the value source of a field on such an attribute: it shows the current object's
// document and offers seven actions, in this order: "aNewBlob" (a file becomes a new document in the
// attribute), "aOpenView" (the latest version read-only), "aOpenModify" (after a question, opened for
// editing), "aApplyModify" and "aCancelModify" (after a question, the edit checked in or cancelled),
// "aSelectExistBlob" (a document of the catalogue into the attribute) and "aDialog" (the document's
// information window). Without a session or in design mode all are disabled; in run mode without a
// document only the first and the picker; with one, viewing and the information window as the
// document exists, editing while it is free or the current user's, applying and cancelling only
// while it is the current user's. A failing check-in is an error, and the local copy stays.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "forms/fields/attr_source.h"
#include "model/om/om_startup.h"

namespace qx {

class TDPAction;

inline constexpr char kBlobTypeName[] = "Документ";

class TBlobTypePlugin : public TCustomTypePlugin {
public:
  // Mode 0 makes the type when it is missing (in an alteration of its own); mode 1 only looks it up.
  // "не удалось получить предка" without "Внешние данные", "передок не атомарный тип" when that
  // GUID names no atomic type.
  void Execute(int32_t mode) override;
};

class TDPBlob : public TDPAttr {
  QX_CLASS(TDPBlob, TDPAttr)

public:
  explicit TDPBlob(TComponent* owner);

  // The current object's document: cached until the part reports a change; 0 without a data
  // source, without objects or with an empty attribute.
  int32_t GetBlobID();
  // The document into the current object's attribute: an open modification applied first (without
  // closing), a new one begun, the new value sent, every source of the session's group read again.
  // The modification stays open.
  void SetBlob(int32_t blob_id);

  TDPAction* NewBlobAction() const { return new_blob_; }
  TDPAction* OpenViewAction() const { return open_view_; }
  TDPAction* OpenModifyAction() const { return open_modify_; }
  TDPAction* ApplyModifyAction() const { return apply_modify_; }
  TDPAction* CancelModifyAction() const { return cancel_modify_; }
  TDPAction* SelectExistBlobAction() const { return select_exist_; }
  TDPAction* DialogAction() const { return dialog_; }

  bool CanModify() override { return true; }
  bool AllowsTextInput() override { return false; }
  void DoChanged() override;
  // The document's name: the atom's own text names no document. Empty without a document, or
  // while the store does not know it.
  void GetText(std::string& text) override;
  void GetKindDescription(std::string& text) override { text = "Внешний документ"; }
  void UpdateActions() override;
  static void GetKindCaption(TClass, std::string& text) { text = "Внешний документ"; }

  // How the questions are asked (tests); unset, Yes/No boxes next to the invoking component.
  static inline bool (*Ask)(const std::string& caption, const std::string& text) = nullptr;

private:
  bool Question(const std::string& text);
  // UpdateActions, then the data source refreshed.
  void AfterAction();

  int32_t blob_id_ = 0;
  TDPAction* new_blob_;
  TDPAction* open_view_;
  TDPAction* open_modify_;
  TDPAction* apply_modify_;
  TDPAction* cancel_modify_;
  TDPAction* select_exist_;
  TDPAction* dialog_;
};

// Registers the type plug-in (the model's start runs it) and the value source, also as the one a
// field placed on a document attribute gets, and makes the log channel "DP_Blob".
void BlobSourceInitialize();

}  // namespace qx
