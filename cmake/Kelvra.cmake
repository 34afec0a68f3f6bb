# Build rules shared by every component folder.

# A shared library goes into a program only when the program calls it, also in
# the sanitizer builds (where the compiler's driver leaves this out).
add_link_options(LINKER:--as-needed)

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
# The time limit catches a test that hangs, not a slow one: on a machine whose cores
# are all busy beside the run, the scenario tests took four times their usual time.
# (gtest_discover_tests splits a list value, so each property holds one variable.)
set(KELVRA_TEST_PROPERTIES TIMEOUT 300 ENVIRONMENT KELVRA_HEADLESS_DIALOGS=1)
# The variables of the sanitizer, for every test (a test that sets its own
# ENVIRONMENT_MODIFICATION adds these to it); one, as a build has one sanitizer
# that reads variables.
set(KELVRA_SANITIZER_ENVIRONMENT)
if(KELVRA_SANITIZE MATCHES "address")
  # Leaks inside system libraries (see the file) are not ours to fix. Every
  # process a test starts inherits the variable, and with it the same list.
  list(APPEND KELVRA_SANITIZER_ENVIRONMENT "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
elseif(KELVRA_SANITIZE MATCHES "thread")
  # Races inside system libraries (see the file, each with its reason) are not
  # ours to fix; every process a test starts inherits the options.
  list(APPEND KELVRA_SANITIZER_ENVIRONMENT
       "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp second_deadlock_stack=1")
endif()
if(KELVRA_SANITIZER_ENVIRONMENT)
  list(APPEND KELVRA_TEST_PROPERTIES ENVIRONMENT_MODIFICATION "${KELVRA_SANITIZER_ENVIRONMENT}")
endif()

set(KELVRA_WARNINGS -Wall -Wextra)
if(KELVRA_WERROR)
  list(APPEND KELVRA_WARNINGS -Werror)
endif()

# kelvra_component(<target> <folder> [FOLDERS folders...] [EXCLUDE files...] [DEPS libs...])
# One static library from the C and C++ sources of one folder (not recursive), or
# of several folders that form one component.
function(kelvra_component target folder)
  cmake_parse_arguments(ARG "" "" "FOLDERS;EXCLUDE;DEPS" ${ARGN})
  set(sources)
  foreach(part ${folder} ${ARG_FOLDERS})
    file(GLOB part_sources CONFIGURE_DEPENDS ${part}/*.cpp ${part}/*.c)
    list(APPEND sources ${part_sources})
  endforeach()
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
  if(KELVRA_SANITIZE)
    # The instrumentation makes g++ see uninitialised uses inside std::regex that
    # are not there; the plain build keeps the warning.
    target_compile_options(${name} PRIVATE -Wno-maybe-uninitialized)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvra_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${KELVRA_TEST_PROPERTIES})
endfunction()

# kelvra_project_targets(<variable>)
# The project's own targets, of every folder.
function(kelvra_project_targets variable)
  set(directories ${PROJECT_SOURCE_DIR})
  set(targets)
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    get_property(directory_targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND directories ${subdirectories})
    list(APPEND targets ${directory_targets})
  endwhile()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

# kelvra_keep_libraries_loaded()
# In an address-sanitizer build, every program keeps the libraries it opens
# until it ends (see the source), so that the leak checker still sees them.
function(kelvra_keep_libraries_loaded)
  if(NOT KELVRA_SANITIZE MATCHES "address")
    return()
  endif()
  kelvra_project_targets(targets)
  add_library(kelvra_keep_libraries_loaded OBJECT
              ${PROJECT_SOURCE_DIR}/SDK/Coeur/Platform/sanitizer/zePlatformKeepLibrariesLoaded.c)
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:kelvra_keep_libraries_loaded>)
      # The libraries' calls reach the program's own dlclose.
      target_link_options(${target} PRIVATE LINKER:--export-dynamic-symbol=dlclose)
    endif()
  endforeach()
endfunction()

# kelvra_check_link_cycles()
# Fails the configuration when the link dependencies of the project's own targets
# form a cycle, naming the targets of the cycle.
function(kelvra_check_link_cycles)
  kelvra_project_targets(targets)
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    set(edges_${target})
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link IN_LIST targets)
        list(APPEND edges_${target} ${link})
      endif()
    endforeach()
  endforeach()
  # Depth-first walk; a target met again while it is on the path closes a cycle.
  set(done)
  foreach(root ${targets})
    if(root IN_LIST done)
      continue()
    endif()
    set(path ${root})
    set(pending_${root} ${edges_${root}})
    while(path)
      list(GET path -1 current)
      if(NOT pending_${current})
        list(POP_BACK path)
        list(APPEND done ${current})
        continue()
      endif()
      list(POP_FRONT pending_${current} next)
      if(next IN_LIST done)
        continue()
      endif()
      if(next IN_LIST path)
        list(FIND path ${next} start)
        list(SUBLIST path ${start} -1 cycle)
        list(APPEND cycle ${next})
        list(JOIN cycle " -> " text)
        message(FATAL_ERROR "The libraries link in a cycle: ${text}")
      endif()
      list(APPEND path ${next})
      set(pending_${next} ${edges_${next}})
    endwhile()
  endforeach()
endfunction()
