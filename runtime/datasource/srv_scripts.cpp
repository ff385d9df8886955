// Scripts on the server half: the row context, command 26 and the computed columns.
#include <exception>

#include "foundation/cells/errors.h"
#include "foundation/files/file_utils.h"
#include "model/atoms/atom_registry.h"
#include "model/om/om_data_reader.h"
#include "runtime/datasource/srv_data_source.h"
#include "script/exec/script_exec.h"
#include "script/modules/db_unit.h"
#include "script/modules/virtual_fs.h"
#include "script/parser/parser.h"

namespace qx {

namespace {

constexpr char kComputeFailed[] = "### ошибка вычисления";
constexpr char kCurObjectVar[] = "__CUROBJECT";
constexpr char kParamVar[] = "PARAM";

// The script file system of a local start's scripts, which run in the user's own program: the
// disk ("file") and the start-up folder ("work"). A remote peer's scripts run on the server and get
// none, so that FILE fails there with "Не удалось получить хранилище файлов".
class TSourceScriptFiles : public TObject {
public:
  TSourceScriptFiles() : work_(GetStartupDir()) {
    root_.AddDrive("file", &disk_);
    root_.AddDrive("work", &work_);
  }
  TVFSRoot* Root() { return &root_; }

private:
  // The root names the drives: it goes first.
  TVFSFile disk_;
  TVFSFile work_;
  TVFSRoot root_;
};

}  // namespace

void TScriptRecord::Prepare(TContext* context, std::string_view text) {
  const TMD5Digest digest = MD5String(text);
  if (script_ != nullptr && MD5Equal(digest, digest_)) return;
  digest_ = TMD5Digest{};
  script_.reset();
  // Parsed in a child of the context, so that the tree kept between rows names nothing of a row's
  // context, which lives for one row only.
  TContext parse_context(context);
  TFunctionParser parser;
  TValuePtr<> parsed = parser.Parse(&parse_context, text);
  digest_ = digest;
  SetScript(std::move(parsed));
}

std::unique_ptr<TContext> TSrvDataSource::RowContext(const TAtomDataAddr& object, TCachedReader& reader) {
  if (script_context_ == nullptr) {
    std::unique_ptr<TContext> root = CreateScriptContext();
    TDSSrvGroup* group = SrvGroup();
    if (group != nullptr && !group->RemotePeer) {
      auto files = std::make_unique<TSourceScriptFiles>();
      root->SetItem(kFileStoreItem, std::make_unique<TRefObj>(files->Root()), true);
      script_files_ = std::move(files);
    }
    script_context_ = std::move(root);
  }
  auto context = std::make_unique<TContext>(script_context_.get());
  auto params = std::make_unique<TFuncGetParams>();
  params->Reader = &reader;
  params->ObjectAddr = &object;
  // The scripts act for the seance's authenticated user, never as the system.
  params->User = SeanceUser();
  context->SetItem(kDBParamsItem, std::move(params), true);
  SetScriptVar(context.get(), kCurObjectVar, TValuePtr<>::Adopt(new TValueAtom(object.Clone())), true);
  return context;
}

TValuePtr<> TSrvDataSource::RunScript(const std::string& text, TValue* param) {
  TCachedReader reader;
  // Without a current object the script runs on an empty object address.
  const TOMDObjAddr* current = CurrentObjectAddr();
  std::unique_ptr<TAtomDataAddr> object =
      current != nullptr && current->HeldDataAddr() != nullptr ? CloneDataAddr(current->HeldDataAddr())
                                                               : std::make_unique<TAtomDataAddr>();
  std::unique_ptr<TContext> row = RowContext(*object, reader);
  TValuePtr<> script;
  {
    TContext parse_context(row.get());
    TFunctionParser parser;
    script = parser.Parse(&parse_context, text);
  }
  SetScriptVar(row.get(), kParamVar, TValuePtr<>::Share(param), true);
  TValuePtr<> result = ExecuteScript(row.get(), script.get(), text);
  script.reset();
  row.reset();
  return result;
}

void TSrvDataSource::ComputeColumns(const TAtomDataAddr& object, TCachedReader& reader, TDSSelectionRow& row) {
  std::unique_ptr<TContext> context;
  for (int i = 0; i < ASCList().Count(); ++i) {
    TAttrSelectionContext* column = ASCList().Item(i);
    if (column == nullptr || column->ScriptText().empty()) continue;
    if (context == nullptr) context = RowContext(object, reader);
    if (static_cast<int>(column_scripts_.size()) < i + 1) column_scripts_.resize(static_cast<size_t>(i + 1));
    std::unique_ptr<TScriptRecord>& record = column_scripts_[static_cast<size_t>(i)];
    if (record == nullptr) record = std::make_unique<TScriptRecord>();
    try {
      record->Prepare(context.get(), column->ScriptText());
      TValuePtr<> result = ExecuteScript(context.get(), record->Script(), column->ScriptText());
      TValueAtomCustom* atom = result != nullptr ? result->AsAtomValue() : nullptr;
      if (atom != nullptr && atom->GetAtom() != nullptr) row.SetValue(i + 1, AtomValueToCell(atom->GetAtom()).release());
    } catch (const std::exception&) {
      row.SetValue(i + 1, AtomValueToCell(TAtomString::CreateFrom(kComputeFailed).get()).release());
    }
  }
}

}  // namespace qx
