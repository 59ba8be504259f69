# The chompy scene's meshes: tools/meshgen builds the teeth, gums, glass and
# table, checks them against the layout they must meet, and writes one
# vertex-data header per mesh into ${DEMO_MESH_DIR}, with the list of them
# (mesh_list.h) that src/objects.cpp, src/chompy.cpp and the tests read.
# Regenerate with: cmake --build <build> --target mesh_sources
# Four views of the set, drawn in software: cmake --build <build> --target
# mesh_preview (writes <build>/meshes.png). objects_test draws the set on
# the GL into <build>/teeth.png.
set(MESHGEN_DIR ${CMAKE_CURRENT_LIST_DIR}/meshgen)
set(DEMO_MESH_DIR ${CMAKE_BINARY_DIR}/generated/meshes)
set(DEMO_MESH_DIR ${DEMO_MESH_DIR} PARENT_SCOPE)
file(MAKE_DIRECTORY ${DEMO_MESH_DIR})

if(NOT DEMO_HOST_TOOLS_DIR)
  file(GLOB MESHGEN_SOURCES CONFIGURE_DEPENDS ${MESHGEN_DIR}/*.cpp)
  add_executable(meshgen ${MESHGEN_SOURCES})
  target_link_libraries(meshgen PRIVATE tool_common m)
  # Optimised even in debug builds, since it runs in every build; no fused
  # multiply-add, so every host writes the very same bytes.
  target_compile_options(meshgen PRIVATE -O2 -ffp-contract=off)
endif()
demo_host_tool_path(MESHGEN_TOOL meshgen)
if(DEMO_HOST_TOOLS_DIR)
  set(MESHGEN_DEPENDS ${MESHGEN_TOOL})
else()
  set(MESHGEN_DEPENDS meshgen)
endif()

# The generator writes every data header at once, with mesh_list.h (the
# list of meshes that the code reads) and mesh_data.h (which includes them).
set(DEMO_MESH_HEADERS ${DEMO_MESH_DIR}/mesh_list.h ${DEMO_MESH_DIR}/mesh_data.h)
add_custom_command(OUTPUT ${DEMO_MESH_HEADERS}
                   COMMAND ${MESHGEN_TOOL} ${DEMO_MESH_DIR}
                   DEPENDS ${MESHGEN_DEPENDS}
                   COMMENT "Building the teeth, gums, glass and table")
add_custom_target(mesh_sources DEPENDS ${DEMO_MESH_HEADERS})

add_custom_target(mesh_preview
                  COMMAND ${MESHGEN_TOOL} --preview ${CMAKE_BINARY_DIR}/meshes.png
                  DEPENDS ${MESHGEN_DEPENDS}
                  COMMENT "Drawing the meshes into meshes.png")
