/*
 * Gives scripts LOAD, which finds the published file store through the context, reads the named
 * file from it and returns the content as a string value.
 */
#include "script/modules/file_unit.h"

#include <memory>
#include <string>

#include "script/core/typed_decl.h"
#include "script/modules/virtual_fs.h"

namespace qx {

namespace {

class TFD_Load : public TTypedFunctionDecl {
public:
  TFD_Load()
      : TTypedFunctionDecl("LOAD", "Загрузить файл FILENAME в строку. Возвращает полученную строку.", {"FILENAME"},
                           {}, AtomType("TAtomString"), AtomType("TAtomString")) {}

  TValuePtr<> Execute(TContext* context, const TParams& params) override {
    // The store is looked up before FILENAME is evaluated, so without one the script gets this
    // error whatever the name expression would do.
    auto* ref = dynamic_cast<TRefObj*>(context->Find(kFileStoreItem));
    auto* store = ref == nullptr ? nullptr : dynamic_cast<TVFSCustom*>(ref->Obj);
    if (store == nullptr) throw EScript("Не удалось получить хранилище файлов");
    const std::string name = GetParamText(params, context, "FILENAME");
    // The holder keeps the cell alive while its text is taken out.
    TCellHolder content = store->ReadFile(name);
    return NewStringValue(CellToStr(content.get()));
  }
};

}  // namespace

void TFuncUnitFile::RegisterFunctions(TContext* context) { DeclareFunction(context, std::make_unique<TFD_Load>()); }

}  // namespace qx
