// The upgrade of the metadata constructor: a model saved at an older constructor level brought to
// the current one, and the maintenance passes that also run on models in use (the correction of
// connection activity, of simple-equality functionals fed through a logic locker, and the
// compaction of deleted socket slots). The steps edit types and attributes and read the sources of
// sockets through the routes, the parts this one stands on.
#pragma once

#include <cstdint>
#include <memory>

#include "metaedit/constructor/attr_editing.h"
#include "metaedit/constructor/meta_core.h"
#include "metaedit/constructor/sources.h"
#include "metaedit/constructor/type_editing.h"

namespace qx {

class TConnection;

class TMetaUpgrade : public virtual TMetaTypeEditing,
                     public virtual TMetaAttrEditing,
                     public virtual TMetaSourceRoutes {
public:
  virtual ~TMetaUpgrade() = default;

    // Brings the loaded model to kCurrentConstructorLevel: nothing at that level; a newer model
  // raises "конструктор метаданных младше метаданных"; an older one runs, in one session, every
  // upgrade step its level calls for, then takes the current level and is saved. An error ends the
  // session without saving (the model stays as loaded) and passes on.
  void UpgradeMetadata();
  // The activity adjustment of every connection (the incoming main sockets in base slots that are
  // switched on, in the order of types, attributes and sockets), the walk started again after each
  // one that changed (logged "Осуществлена коррекция соединения: ..." and applied), until a walk
  // finds nothing. More corrections than three times the connections of the model stop it with the
  // algorithm error "CorrectConnections: коррекция соединений не сходится": connections that keep
  // changing each other would never settle. A change of the number of live types or attributes
  // raises "(tc1 <> tc2) or (ac1 <> ac2)".
  void CorrectConnections();
  // The attribute's main functional is exactly TInFunc_AnySimpleEqualWithoutUnset and the socket,
  // own and incoming main, is fed straight from an end socket (no further link) whose outgoing
  // functional is TOutFunc_EqualWithLogicLocker: the value may be unset, the functional must take it.
  bool NeedsFuncCorrection(const TType* type, int32_t ida, int32_t ids);
  // The main functional := TInFunc_AnySimpleEqual, the socket activated again, one log line
  // "<type>.<attr>: автоматическая корректировка функционала".
  void CorrectFunc(int32_t type_idt, int32_t ida, int32_t ids);
  void CorrectFuncIfNeeded(const TType* type, int32_t ida, int32_t ids);
  // The sockets NeedsFuncCorrection holds for, over the live types and their own attributes.
  std::unique_ptr<TAddrList> FuncCorrectionList();
  void CorrectAllFuncs();
  // Removes the socket slots that are holes or deleted sockets in the whole family of their
  // attribute, the later sockets moving down; logged on the constructor's channel. The session
  // opens at the first removal and is saved at the end; an error after it ends the session without
  // saving and passes on, one before it ends the pass silently.
  void OptimizeSockets();

protected:
  // The step of CorrectConnections that judges one connection: its automatic activity rule.
  virtual void AdjustConnection(TConnection& connection, bool& changed);
};

}  // namespace qx
