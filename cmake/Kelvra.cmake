# Build rules shared by every component folder.

set(KELVRA_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")
if(KELVRA_SANITIZE)
  add_compile_options(-fsanitize=${KELVRA_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${KELVRA_SANITIZE})
  if(KELVRA_SANITIZE MATCHES "undefined")
    # Undefined behaviour fails the test that hits it instead of only printing a line.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Test properties of every test. No test may wait on a message box, not even under Xvfb.
# (gtest_discover_tests splits a list value, so each property holds one variable.)
set(KELVRA_TEST_PROPERTIES TIMEOUT 120 ENVIRONMENT KELVRA_HEADLESS_DIALOGS=1)
if(KELVRA_SANITIZE MATCHES "address")
  # Leaks inside system libraries (see the file) are not ours to fix.
  list(APPEND KELVRA_TEST_PROPERTIES ENVIRONMENT_MODIFICATION
       "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
endif()

set(KELVRA_WARNINGS -Wall -Wextra)

# kelvra_component(<target> <folder> [EXCLUDE files...] [DEPS libs...])
# One static library from the C and C++ sources of one folder (not recursive).
function(kelvra_component target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${excluded}$")
  endforeach()
  if(NOT sources)
    # A folder whose first source is still to come: headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/SDK ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
    return()
  endif()
  add_library(${target} STATIC ${sources})
  # The component libraries call each other: let the linker see the cycle often enough.
  set_property(TARGET ${target} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/SDK ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KELVRA_WARNINGS}>)
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# kelvra_tests(<name> <folder> [DEPS libs...])
# One GoogleTest executable from the sources of one tests folder.
function(kelvra_tests name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${KELVRA_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    KELVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KELVRA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KELVRA_TOOLS_DIR="${PROJECT_SOURCE_DIR}/tests/tools"
    KELVRA_BIN_DIR="${KELVRA_BIN_DIR}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvra_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${KELVRA_TEST_PROPERTIES})
endfunction()
