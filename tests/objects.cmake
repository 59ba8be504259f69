# The mesh test reruns the generator (when it is built here, not taken from
# a native build) and compares its output with the headers the build used.
if(TARGET objects_test AND TARGET meshgen)
  target_compile_definitions(objects_test PRIVATE MESHGEN_PATH="$<TARGET_FILE:meshgen>"
                             DEMO_MESH_DIR="${DEMO_MESH_DIR}")
  add_dependencies(objects_test meshgen mesh_sources)
endif()
