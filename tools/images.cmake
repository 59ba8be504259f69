# The demo's pictures, painted by tools/imagegen into the assets folder:
# the sunset photograph, the wood of the table and the greetings.
set(DEMO_GREETS_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf CACHE FILEPATH
    "Font the greetings are set in")

if(NOT DEMO_HOST_TOOLS_DIR)
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  file(GLOB IMAGEGEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/imagegen/*.cpp)
  add_executable(imagegen ${IMAGEGEN_SOURCES})
  target_link_libraries(imagegen PRIVATE tool_common PkgConfig::FREETYPE m)
endif()
demo_host_tool_path(IMAGEGEN imagegen)
# Naming the tool (target or file) as a dependency repaints the pictures
# whenever the tool changes.
if(DEMO_HOST_TOOLS_DIR)
  set(IMAGEGEN_DEPENDS ${IMAGEGEN})
else()
  set(IMAGEGEN_DEPENDS imagegen)
endif()

set(DEMO_IMAGES)
foreach(image sunset:zivoravu.png wood:wood.png greets:greets.png)
  string(REPLACE ":" ";" pair ${image})
  list(GET pair 0 kind)
  list(GET pair 1 file)
  set(extra)
  if(kind STREQUAL "greets")
    set(extra ${DEMO_GREETS_FONT})
  endif()
  add_custom_command(OUTPUT ${DEMO_ASSETS_DIR}/${file}
                     COMMAND ${IMAGEGEN} ${kind} ${DEMO_ASSETS_DIR}/${file} ${extra}
                     DEPENDS ${IMAGEGEN_DEPENDS} ${extra}
                     COMMENT "Painting ${file}")
  list(APPEND DEMO_IMAGES ${DEMO_ASSETS_DIR}/${file})
endforeach()
add_custom_target(demo_images DEPENDS ${DEMO_IMAGES})
add_dependencies(demo_generated_assets demo_images)
