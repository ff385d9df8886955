// Operations on one form across the form configurations of a manager (form_conf_manager.h), for the
// form designer's configuration dialogs: copying and deleting a form, comparing its histories,
// reading its declaration, history, caption and its class's default forms. A form is three entries
// of a configuration: declaration, resource and history. Configurations are named by GUID text
// (empty: the current one). Objects read are the caller's; missing entries read as nil; errors of
// the stores pass on. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metaedit/persist/form_conf_manager.h"
#include "model/forms/form_decls.h"
#include "model/forms/form_keys.h"

namespace qx {

// The declaration and the resource, then (unless keep_history) the history, each when the source
// has it; with keep_history the entries are written unpacked. The class's default forms that are
// the copied form in the source become it in the destination too. The class's cached form lists are
// dropped.
void CopyFormToConfiguration(TFRConfManager& manager, const std::string& src_guid, const std::string& dest_guid,
                             const TFormResKey& key, bool keep_history);
void DeleteFormFromConfiguration(TFRConfManager& manager, const std::string& conf_guid, const TFormResKey& key);

// How the form's histories in A and B relate.
enum TFormHistoryRelation : uint8_t {
  fhrNoHistory = 0,    // a configuration has the declaration but no history (A tested first)
  fhrEqual = 1,
  fhrNoForm = 2,       // a configuration has neither (A tested first)
  fhrANewer = 3,       // B's history is a proper beginning of A's
  fhrBNewer = 4,       // A's history is a proper beginning of B's
  fhrDiffer = 5,       // they differ within their common length
};
TFormHistoryRelation CompareFormHistories(TFRConfManager& manager, const std::string& conf_a,
                                          const std::string& conf_b, const TFormResKey& key);

std::unique_ptr<TFormDecl> LoadFormDecl(TFRConfManager& manager, const std::string& conf_guid, const TFormResKey& key);
std::unique_ptr<TFormHistory> LoadFormHistory(TFRConfManager& manager, const std::string& conf_guid,
                                              const TFormResKey& key);
// "<class name>.<form caption>".
void FormCaption(TFRConfManager& manager, const std::string& conf_guid, const TFormResKey& key, std::string& text);
std::unique_ptr<TFormTypeDecl> LoadTypeDecl(TFRConfManager& manager, const std::string& conf_guid, int32_t idt);
void SaveTypeDecl(TFRConfManager& manager, const std::string& conf_guid, int32_t idt, const TFormTypeDecl& decl);

}  // namespace qx
