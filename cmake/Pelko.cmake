# Helpers shared by every target of our own.

function(pelko_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PELKO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# pelko_library(<name> <folder> [DEPS <targets...>])
# One static library per source folder; the folder's .cpp files are picked up by glob,
# so adding a file needs no CMake change.
function(pelko_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    pelko_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# pelko_test(<name> <folder> DEPS <targets...>)
# One GoogleTest executable per test folder.
function(pelko_test name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    PELKO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${folder}"
    PELKO_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  pelko_warnings(${name})
  if(PELKO_SANITIZE)
    # The sanitizers' checks make test sources twice as slow to compile at -O2; the libraries under test
    # keep the build's level, and -O1 is the level the sanitizers are meant for.
    target_compile_options(${name} PRIVATE -O1)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${name})
endfunction()

# A source that includes JUCE spends most of its compile time in JUCE's headers, so the targets built on
# JUCE compile their sources in batches that read those headers once (PELKO_UNITY=OFF compiles each
# source on its own, for quicker rebuilds of a single file).
option(PELKO_UNITY "Compile the JUCE-using targets in batches of sources" ON)
function(pelko_unity)
  if(NOT PELKO_UNITY)
    return()
  endif()
  foreach(target ${ARGN})
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
  endforeach()
endfunction()
