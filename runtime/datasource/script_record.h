// The parsed script of one computed column of a server data source, kept between rows and pages:
// the text is parsed again only when its MD5 digest differs from that of the text the tree was
// parsed from, so a column's formula is parsed once and reused until its text changes.
#pragma once

#include <string_view>

#include "foundation/identifiers/md5.h"
#include "platform/object.h"
#include "script/core/contexts.h"

namespace qx {

class TScriptRecord : public TObject {
public:
  TScriptRecord() = default;
  TScriptRecord(const TScriptRecord&) = delete;
  TScriptRecord& operator=(const TScriptRecord&) = delete;

  // nil until first parsed.
  TValue* Script() const { return script_.get(); }
  // All zero before the first parse.
  const TMD5Digest& Digest() const { return digest_; }

  // Makes Script current for the text, parsing it (in a child of the context, freed afterwards)
  // when its digest differs from Digest or no script is held. A text
  // that does not parse raises the parser's error and leaves no script (its digest is forgotten,
  // so the next call parses again).
  void Prepare(TContext* context, std::string_view text);
  // Releases the old script and keeps the new one.
  void SetScript(TValuePtr<> script) { script_ = std::move(script); }

private:
  TValuePtr<> script_;
  TMD5Digest digest_{};
};

}  // namespace qx
