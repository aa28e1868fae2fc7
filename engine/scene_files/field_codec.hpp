#pragma once
// Field values as JSON, for scene files, the scenario runner and tools. The one place that knows
// how each field kind is written: numbers, [x, y, z] vectors, [r, g, b(, a)] colours 0..1, enum
// names or indices, object paths for references, {"target", "op", "arg"} for bindings.
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/reflect.hpp"
#include "engine/scene_files/json_tree.hpp"

namespace engine {

using json = nlohmann::json;

/// Current value of field `f` of `c` (null `c` for a class-wide field); references as object
/// paths, null when empty.
json readField(const FieldInfo& f, const Component* c);
/// Sets the value from JSON; returns "" or the reason it was refused, in which case the field
/// keeps its old value. References can only be set with a resolver (while a scene loads).
std::string writeField(const FieldInfo& f, Component* c, const json& j, const RefResolver* refs);
/// The same from a value as the scene loader read it, with the same rules and the same words.
std::string writeField(const FieldInfo& f, Component* c, JsonView v, const RefResolver* refs);
/// An [x, y, z] triple into `out`; returns "" or the reason (then `out` is unchanged).
std::string decodeVec3(JsonView v, Vec3& out);

}  // namespace engine
