/*
 * Keeps one text memo for each opened script file and shows one at a time. OpenFile looks among
 * the open pages first and reads the file only for a new path; ShowPage then switches the memos.
 * ApplyChanges writes back the hidden pages as well as the shown one.
 */
#include "forms/fields/script_editor.h"

#include <exception>

#include "controls/dialogs/layout_builder.h"
#include "controls/dialogs/message_box.h"
#include "controls/widgets/small_widgets.h"
#include "foundation/cells/cells.h"
#include "platform/format.h"
#include "script/modules/virtual_fs.h"

namespace qx {

TScriptEditor::TScriptEditor(TComponent* owner) : TQXPropPanelCustom(owner) {
  TLayoutScope scope;
  OpenLayout(this, lkColumn, 0, 4);
}

void TScriptEditor::OpenFile(std::string_view path) {
  for (const auto& [open_path, page] : pages_)
    if (open_path == path) {
      ShowPage(page);
      return;
    }
  if (FileSystem == nullptr || !FileSystem->FileExists(path)) return;
  TCellHolder content = FileSystem->ReadFile(path);
  const std::string text = CellToStr(content.get());
  TQXMemo* page = nullptr;
  {
    TLayoutScope scope;
    // The constructor's layout scope has long ended, so the editor's own layout is made current
    // again for the memo to land in it.
    SetCurrentLayout(OwnLayout());
    page = CreateMemo(true, "", 4);
  }
  page->SetTextSilently(text);
  pages_.emplace_back(std::string(path), page);
  ShowPage(page);
}

void TScriptEditor::ShowPage(TQXMemo* page) {
  for (const auto& entry : pages_) entry.second->SetVisible(entry.second == page);
  current_ = page;
}

bool TScriptEditor::ApplyChanges() {
  if (!TQXPropPanelCustom::ApplyChanges()) return false;
  if (FileSystem == nullptr) return true;
  for (const auto& [path, page] : pages_) {
    try {
      TCellHolder cell(StrCell(page->Text()->Text()));
      FileSystem->WriteFile(path, cell.get());
    } catch (const std::exception&) {
      // A failed write is reported but does not turn the result to false.
      ShowError(Format("Не удалось сохранить \"%s\"", path), "");
    }
  }
  return true;
}

}  // namespace qx
