/*
 * Owns five class lists and lends them out as raw pointers. The entity and action-mapper lists
 * share one initialize and finalize pair, while each of the other three has its own, so the halves
 * of the program can start and stop independently. A borrowed pointer goes stale at the matching
 * finalizer, and also when the initializer runs again, since that puts a new empty list in place
 * of the old one.
 */
#include "runtime/core/class_registries.h"

#include <memory>

namespace qx {

namespace {

std::unique_ptr<TClassList> g_entity_classes;
std::unique_ptr<TClassList> g_action_mapper_classes;
std::unique_ptr<TClassList> g_server_plugin_classes;
std::unique_ptr<TClassList> g_data_part_classes;
std::unique_ptr<TClassList> g_editable_field_classes;

}  // namespace

TClassList* EntityClasses() { return g_entity_classes.get(); }
TClassList* ActionMapperClasses() { return g_action_mapper_classes.get(); }
TClassList* ServerPluginClasses() { return g_server_plugin_classes.get(); }
TClassList* DataPartClasses() { return g_data_part_classes.get(); }
TClassList* EditableFieldClasses() { return g_editable_field_classes.get(); }

void ClientClassesInitialize() {
  g_entity_classes = std::make_unique<TClassList>();
  g_action_mapper_classes = std::make_unique<TClassList>();
}

void ClientClassesFinalize() {
  g_action_mapper_classes.reset();
  g_entity_classes.reset();
}

void ServerClassesInitialize() { g_server_plugin_classes = std::make_unique<TClassList>(); }

void ServerClassesFinalize() { g_server_plugin_classes.reset(); }

void DataPartClassesInitialize() { g_data_part_classes = std::make_unique<TClassList>(); }

void DataPartClassesFinalize() { g_data_part_classes.reset(); }

void EditableFieldClassesInitialize() { g_editable_field_classes = std::make_unique<TClassList>(); }

void EditableFieldClassesFinalize() { g_editable_field_classes.reset(); }

}  // namespace qx
