# Shared build rules.
#
# The foundation (lib/) is built as static, position-independent libraries with
# hidden visibility, so that every deliverable that links them holds its own
# copy of their process-wide state (logger, settings map, HTTP core).

function(torvane_hidden target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# torvane_module(<name> [LIBS <libs...>] [EXCLUDE <regex>])
# A static foundation module from every .cpp/.h/.ui/.qrc in the current folder
# (files named *_win.cpp are for the Windows build and are skipped).
function(torvane_module name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.ui" "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  list(FILTER sources EXCLUDE REGEX "_win\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${sources})
    torvane_hidden(${name})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# Put a deliverable into the run-in-place tree and let it find libVestra.so
# beside itself. The build tree is the install tree, so it is linked with the
# install search path alone: CMake would otherwise add the build folder of
# every linked shared library, and a copied tree would then load libraries
# that someone put under that old path.
function(torvane_deliverable target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${TORVANE_BIN_DIR}"
    LIBRARY_OUTPUT_DIRECTORY "${TORVANE_BIN_DIR}"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE "LINKER:--enable-new-dtags")
endfunction()

# Instrumented builds (scripts/sanitize.sh) run several times slower; they
# scale every test's time limit instead of each test guessing its own.
set(TORVANE_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor applied to every test's time limit")

# torvane_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>]
#              [XVFB] [SERIAL] [TIMEOUT <seconds>])
# One GoogleTest executable per module. The shared test main gives each run
# its own HOME, XDG folders, TMPDIR and machine root. XVFB runs the test under
# xvfb-run with a real X server (browser tests) and labels it "xvfb", so that
# a run can pick these tests or leave them out; SERIAL keeps it from running
# beside other SERIAL tests.
function(torvane_test name)
  cmake_parse_arguments(ARG "XVFB;SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE torvane_test_main ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    BUILD_RPATH "${TORVANE_BIN_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  if(ARG_XVFB)
    add_test(NAME ${name}
      COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${name}>)
    set(platform "QT_QPA_PLATFORM=xcb")
    list(APPEND ARG_LABELS xvfb)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(platform "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${TORVANE_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${platform};TORVANE_BIN_DIR=${TORVANE_BIN_DIR};TORVANE_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;TORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    LABELS "${ARG_LABELS}")
  if(ARG_SERIAL)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK torvane_serial)
  endif()
endfunction()
