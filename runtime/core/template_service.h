// The template engine of the script layer installed as the functionals' template seam
// (engine/functionals/template_text.h), by the start-up unit "QXMask".
#pragma once

namespace qx {

void TemplateServiceInitialize();
void TemplateServiceFinalize();

}  // namespace qx
