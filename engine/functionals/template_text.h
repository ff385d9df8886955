// The seam through which functionals lay values into template masks: the template engine lives
// above the data engine and installs itself here at start-up.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace qx {

class ITemplateText {
public:
  virtual ~ITemplateText() = default;
  // The value text laid into the template, with its prefix and suffix; the template engine's
  // errors travel up.
  virtual void ValueToTemplateText(std::string_view value_text, std::string_view template_text,
                                   std::string& text) = 0;
};

namespace template_text_detail {
inline std::atomic<ITemplateText*> installed{nullptr};
}

// The engine stays the caller's; nil uninstalls it.
inline void SetTemplateText(ITemplateText* engine) { template_text_detail::installed.store(engine); }
// The installed engine; without one raises "Шаблоны не подключены".
ITemplateText& TemplateText();

}  // namespace qx
