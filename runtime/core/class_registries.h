// The class registries of the client and the server halves, besides the plug-ins' own
// (PluginClasses, plugins.h): scenario-entity classes and action-mapper classes ("SC_Client") and
// server plug-in classes ("SC_Server"), and those of the form components: value-source classes
// ("SC_DataPart") and field-kind classes ("DataField"). Each is a class list without a base-class restriction,
// kept sorted by class name, made by its unit's initialization and freed by its finalization; the
// units that define the classes register them in between.
#pragma once

#include "foundation/components/class_list.h"

namespace qx {

// nil outside the unit's life.
TClassList* EntityClasses();
TClassList* ActionMapperClasses();
TClassList* ServerPluginClasses();
TClassList* DataPartClasses();
TClassList* EditableFieldClasses();

void ClientClassesInitialize();
void ClientClassesFinalize();
void ServerClassesInitialize();
void ServerClassesFinalize();
void DataPartClassesInitialize();
void DataPartClassesFinalize();
void EditableFieldClassesInitialize();
void EditableFieldClassesFinalize();

}  // namespace qx
