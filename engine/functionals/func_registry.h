// The positions of the functional registry: every functional class of the three kinds, in the fixed
// order that gives each its run-time index. The unit's initialization fills the global TFuncManager
// once, before any metadata is read: the outgoing list first, then the incoming list, then the
// source list. A position whose class is built registers the declaration its class makes; every
// other position is registered by name with the declaration of its kind's bare base and makes a
// placeholder of that base until a later unit plugs its class in (TFuncManager::PlugFuncClass),
// so positions and stored names never depend on which classes exist. The bare bases TIncomingFunc,
// TOutgoingFunc and TSourceFunc have positions of their own and are the placeholder classes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// The class names of the positions of a kind, in position order (1-based position = index + 1).
const std::vector<std::string>& FuncPositionNames(uint8_t kind);

// The script functional's class name: the bytes "TInFunc_S", D1, 81 (its letter es in UTF-8),
// "ript" — 15 bytes, compared byte for byte.
extern const char kScriptFuncClassName[];

class TFuncManager;

// Registers every position into an empty registry (else "Алгоритмическая ошибка ... реестр
// функционалов уже заполнен") and names its kinds' bare bases.
void FillFuncManager(TFuncManager& manager);
// Fills the global registry (once; later calls do nothing) and names the kinds' bare bases.
void FuncManagerInitialize();
// The registry lives for the whole run: nothing to free before the process ends.
void FuncManagerFinalize();

}  // namespace qx
