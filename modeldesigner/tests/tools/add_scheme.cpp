// Puts a scheme into the folder store of the current folder with the document's own writer, and
// names it as the scheme the schemes window reopens, for the program's end-to-end schemes test. The
// scheme holds two class boxes joined by a relation and a text.
//
// Usage: add_scheme <name>
// Ends with 1 and the reason on failure.
#include <cstdio>
#include <exception>
#include <string>

#include "foundation/cells/cells.h"
#include "foundation/registry/app_config.h"
#include "foundation/startup/startup.h"
#include "modeldesigner/schemes/dp_om_schemes.h"
#include "modeldesigner/schemes/scheme_document.h"
#include "modeldesigner/schemes/scheme_store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: add_scheme <name>\n");
    return 2;
  }
  qx::TUnitList units;
  qx::AddFoundationUnits(units);
  int code = 1;
  try {
    units.Initialize();
    qx::TQxschemeManager manager;
    qx::TQxschemeStdStore store;
    std::unique_ptr<qx::TQXSchemeElementCustom> root = manager.NewSchemeElement(argv[1]);
    auto first = manager.NewClassElement(29);
    auto second = manager.NewClassElement(29);
    std::unique_ptr<qx::TQXSchemeElementCustom> end;
    auto begin = manager.NewRelationPoints(29, 1, 0, end);
    qx::TQXSchemeElementCustom* a = first.get();
    qx::TQXSchemeElementCustom* b = second.get();
    manager.PlaceElement(*root, std::move(first), nullptr);
    manager.PlaceElement(*root, std::move(second), nullptr);
    manager.PlaceElement(*root, std::move(begin), a);
    manager.PlaceElement(*root, std::move(end), b);
    manager.PlaceElement(*root, manager.NewTextElement(), nullptr);
    auto keeper = store.NewKeeper();
    root->SaveToKeeper(&store, *keeper);
    qx::TConfigStore settings(qx::kSchemesDialogStore);
    settings.WriteValue("url", qx::StrCell(argv[1]));
    std::printf("%s\n", store.FullPath(argv[1]).c_str());
    code = 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  units.Finalize();
  return code;
}
