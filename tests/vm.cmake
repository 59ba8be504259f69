# The demo on a kernel display and sound card in a QEMU virtual machine
# (tests/vm/). One test that boots once for all its cases, labelled "vm":
# ./run-tests runs it in a stage of its own, after the other tests.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(vm_test vm/vm_test.cpp vm/guest.cpp vm/media.cpp)
  target_link_libraries(vm_test PRIVATE test_support sound_locate GTest::gtest_main)
  target_compile_definitions(vm_test PRIVATE
    DEMO_ASSETS_DIR="${DEMO_ASSETS_DIR}"
    DEMO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    DEMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(vm_test demo capture adpcm-decode)
  add_test(NAME vm_console COMMAND vm_test)
  set_tests_properties(vm_console PROPERTIES LABELS vm TIMEOUT 900
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
