// Forms written to a file (".qxf") and read back into the same model or another one. The file is one
// packed object blob whose root record holds:
//   1 STR          the form's name
//   2 INT          the form type (1 form, 2 report, 3 desktop, 4 class desktop, 5 constructor form,
//                  6 folder)
//   3 INT          the purpose (1 object, 2 list)
//   4 object blob  the resource, uncompressed, with every object-model address in portable form; an
//                  empty blob for a form without a resource
//   5 STR          the task UID of the exporting model's declaration
// The addresses become this model's again on import when the task UIDs are equal; with another
// declaration they stay portable and show their texts.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cells/blob.h"
#include "model/om/om_addresses.h"

namespace qx {

class TOMForm;

// The fields of an exported form file, checked.
struct TExportedForm {
  std::string Name;
  uint8_t FormType = 0;
  uint8_t Purpose = 0;
  TObjHolder Resource;  // nil when the form had no resource
  std::string TaskUID;
};

// Reads and checks a ".qxf" file: a sound packed blob with a root record, fields 1 and 5 text, 2
// and 3 numbers of a byte, 4 a sound object blob or nothing. Anything else raises "Файл формы
// поврежден: ..." (a blob error of the file itself passes on as the blob unit raises it).
TExportedForm ReadExportedForm(const std::string& file_name);

// Writes the form's file, replacing an existing one whole. The resource comes from the form's
// resource file when there is one (then the notification "Внимание! Ресурс формы экспортирован из
// файла" is shown), else from the configuration (an inherited form gives its ancestor's); a
// compressed one is unpacked first. "Форма не найдена" for an address that names no form.
void ExportForm(const TOMFormAddr& form_addr, const std::string& file_name);

// Reads a file into a new form of the class (form_addr nil) or into the given form, inside one
// model change. Into a form of another type or purpose it asks first ("Импорт ресурса"); No ends the
// import silently (EAbort). The resource is stored compressed (cell type 17) through the form
// wrapper; an empty one stores nothing. On any error the model change is rolled back and the error
// passes on; the file is read and checked before anything changes.
TOMForm* ImportForm(const TOMTypeAddr& class_addr, const std::string& file_name, const TOMFormAddr* form_addr);

}  // namespace qx
