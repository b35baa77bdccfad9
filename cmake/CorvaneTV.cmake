# Project-wide helpers: one static library per folder, one test binary per folder.

set(CRVN_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # gcc's -Wall does not warn of a virtual hidden by an overload either. The
  # receiver devices inherit sendAppInformationUpdate twice, by value and by
  # reference, and override the one their callers use.
  list(APPEND CRVN_WARNINGS -Wno-overloaded-virtual)
endif()

# crvn_regex_sources(RESULT SOURCES...): the sources that include <regex>.
function(crvn_regex_sources result)
  set(found "")
  foreach(source IN LISTS ARGN)
    if(source MATCHES "\\.cpp$")
      file(STRINGS ${source} includes_regex REGEX "^#include <regex>")
      if(includes_regex)
        list(APPEND found ${source})
      endif()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# gcc 12's std::regex, built with AddressSanitizer, warns of a maybe-uninitialized
# std::function while moving its automaton's states (a false positive inside
# libstdc++, gcc bug 105562). In that build only, the warning is silenced for
# exactly the sources that include <regex>.
function(crvn_silence_regex_warning)
  if(NOT CRVN_ASAN OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  crvn_regex_sources(regex_sources ${ARGN})
  if(regex_sources)
    set_source_files_properties(${regex_sources} PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
  endif()
endfunction()

# Sources are compiled in units (NAME_unitN.cpp in the build folder, each
# including its sources): a unit reads the headers once for all its sources
# and makes the code of each inline function they share once, where doing so
# again for each source was most of what a build cost. A source's unit is
# fixed by its own path alone (a digest of it, modulo the target's count of
# units), so that adding, removing or renaming a source moves no other source
# into another unit: a clash of file-local names shows in the unit of the
# source that brought it. CRVN_UNITS=OFF compiles every source on its own, as
# a check that each one includes what it uses.
option(CRVN_UNITS "Compile the sources of each library and test binary in units" ON)

# crvn_units(RESULT NAME DIR COUNT SOURCES...): the units of the C++ sources
# below DIR, spread over COUNT units; the sources themselves are left out of
# the build. A unit includes its sources in the order of their paths, by their
# path below the checkout, so that ccache finds its object from any clone.
# Without CRVN_UNITS, no units.
function(crvn_units result name dir count)
  set(${result} "" PARENT_SCOPE)
  if(NOT CRVN_UNITS)
    return()
  endif()
  foreach(index RANGE 1 ${count})
    set(batch_${index} "")
  endforeach()
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH key ${dir} ${source})
    string(MD5 digest "${key}")
    string(SUBSTRING "${digest}" 0 7 digest)
    math(EXPR index "0x${digest} % ${count} + 1")
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    string(APPEND batch_${index} "#include \"${relative}\"\n")
  endforeach()
  set(units "")
  foreach(index RANGE 1 ${count})
    set(unit "${CMAKE_CURRENT_BINARY_DIR}/${name}_unit${index}.cpp")
    if(batch_${index} STREQUAL "")
      file(REMOVE "${unit}")
      continue()
    endif()
    # Written only when it changes, so that a new configure rebuilds nothing.
    file(WRITE "${unit}.new" "${batch_${index}}")
    file(COPY_FILE "${unit}.new" "${unit}" ONLY_IF_DIFFERENT)
    file(REMOVE "${unit}.new")
    # gcc takes the included sources for headers, and would warn of every
    # class whose member or base lies in an anonymous namespace.
    set_property(SOURCE ${unit} APPEND PROPERTY
                 COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    list(APPEND units ${unit})
  endforeach()
  set_source_files_properties(${ARGN} PROPERTIES HEADER_FILE_ONLY ON)
  set(${result} ${units} PARENT_SCOPE)
endfunction()

# crvn_alone_sources(RESULT NAME DIR SOURCES...): the paths below DIR of the
# SOURCES, which must exist.
function(crvn_alone_sources result name dir)
  set(alone "")
  foreach(source IN LISTS ARGN)
    if(NOT EXISTS ${dir}/${source})
      message(FATAL_ERROR "${name}: no source ${dir}/${source}")
    endif()
    list(APPEND alone ${dir}/${source})
  endforeach()
  set(${result} ${alone} PARENT_SCOPE)
endfunction()

# crvn_add_library(NAME DIR [UNITS count] [ALONE source ...] [DEPS ...]): a
# static library of every source below DIR, compiled in UNITS units (one
# without it); ALONE names, relative to DIR, the sources compiled on their
# own: those whose file-local names clash with another's in the same unit.
function(crvn_add_library name dir)
  cmake_parse_arguments(ARG "" "EXCLUDE;UNITS" "DEPS;PRIVATE_DEPS;ALONE" ${ARGN})
  if(NOT ARG_EXCLUDE)
    set(ARG_EXCLUDE "^$")
  endif()
  if(NOT ARG_UNITS)
    set(ARG_UNITS 1)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.c ${dir}/*.h ${dir}/*.hpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX ".*\\.(cpp|c)$")
  if(NOT compiled)
    # A folder whose subsystem has no sources yet: nothing to compile, but
    # its dependents may already name it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  set(batched ${compiled})
  list(FILTER batched INCLUDE REGEX ".*\\.cpp$")
  crvn_alone_sources(alone ${name} ${dir} ${ARG_ALONE})
  crvn_regex_sources(regex_sources ${batched})
  list(APPEND alone ${regex_sources})
  if(alone)
    list(REMOVE_ITEM batched ${alone})
  endif()
  crvn_units(units ${name} ${dir} ${ARG_UNITS} ${batched})
  add_library(${name} STATIC ${sources} ${units})
  crvn_silence_regex_warning(${compiled})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${CRVN_WARNINGS})
  if(CRVN_PRECOMPILED)
    target_precompile_headers(${name} PRIVATE ${CRVN_PRECOMPILED})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# crvn_add_test(NAME DIR [DEPS ...] [LABELS ...] [PEERS "SUITE:peer,peer" ...]
#               [UNITS count] [ALONE source ...]):
# one GoogleTest binary of every source below DIR, registered with CTest one
# test per suite. The cases of a PEERS suite also carry the labels of the real
# peers they start. The sources are compiled in UNITS units (one without it);
# ALONE names, relative to DIR, those compiled on their own: sources whose
# file-local names clash with another's in the same unit.
function(crvn_add_test name dir)
  cmake_parse_arguments(ARG "" "TIMEOUT;UNITS" "DEPS;LABELS;PEERS;ALONE" ${ARGN})
  if(NOT ARG_UNITS)
    set(ARG_UNITS 1)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  list(SORT sources)
  crvn_alone_sources(alone ${name} ${dir} ${ARG_ALONE})
  # Sources that match with std::regex keep the optimizer (below) and so
  # are compiled on their own too.
  crvn_regex_sources(regex_sources ${sources})
  list(APPEND alone ${regex_sources})
  set(batched ${sources})
  if(alone)
    list(REMOVE_ITEM batched ${alone})
  endif()
  crvn_units(units ${name} ${dir} ${ARG_UNITS} ${batched})
  if(CRVN_TEST_SYNTAX_ONLY)
    # The test command's plain tree: gcc reads the tests as it would compile
    # them, with every error and warning of its front end, and makes no code;
    # the sanitizer trees build and run them. The launcher leaves an empty
    # object behind each unit, so that the check is not made again. A
    # precompiled header would cost more to make and to load than it saves.
    add_library(${name} OBJECT ${sources} ${units})
    target_compile_options(${name} PRIVATE -fsyntax-only)
  else()
    add_executable(${name} ${sources} ${units})
    target_precompile_headers(${name} PRIVATE ${CRVN_PRECOMPILED_TESTS} <gtest/gtest.h>)
  endif()
  crvn_silence_regex_warning(${sources})
  target_compile_options(${name} PRIVATE ${CRVN_WARNINGS} ${CRVN_TEST_CODE_OPTIONS})
  if(CRVN_TEST_CODE_OPTIONS AND NOT CRVN_TEST_SYNTAX_ONLY)
    # std::regex is all templates, compiled into the test: without the
    # optimizer, matching a long ffmpeg trace takes a sanitized test minutes.
    # These sources keep -O1, and so cannot use the target's -O0 header.
    if(regex_sources)
      set_property(SOURCE ${regex_sources} APPEND PROPERTY COMPILE_OPTIONS -O1)
      set_property(SOURCE ${regex_sources} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} crvn_testsupport GTest::gmock GTest::gtest_main)
  if(CRVN_TEST_SYNTAX_ONLY)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if("concurrency" IN_LIST ARG_LABELS)
    # The ThreadSanitizer build makes only these binaries.
    if(NOT TARGET concurrency_tests)
      add_custom_target(concurrency_tests)
    endif()
    add_dependencies(concurrency_tests ${name})
  endif()
  # One CTest test per GoogleTest suite (cmake/GTestSuites.cmake), listed when
  # the binary is linked. Its time-out is the per-case time-out times the
  # suite's cases, and the cases of a PEERS suite also carry the labels of the
  # real peers they start.
  set(rules "${CMAKE_CURRENT_BINARY_DIR}/${name}_rules.cmake")
  set(suites "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(peer_rules "")
  foreach(entry IN LISTS ARG_PEERS)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 suite)
    list(GET parts 1 peers)
    string(REPLACE "," ";" peers "${peers}")
    string(APPEND peer_rules "if(suite STREQUAL [==[${suite}]==])\n  list(APPEND labels [==[${peers}]==])\nendif()\n")
  endforeach()
  file(WRITE "${rules}"
    "set(labels [==[${ARG_LABELS}]==])\n"
    "${peer_rules}"
    "math(EXPR timeout \"${ARG_TIMEOUT} * \${cases}\")\n"
    "set_tests_properties(\"\${t}\" PROPERTIES TIMEOUT \${timeout} LABELS \"\${labels}\"\n"
    "  WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "  ENVIRONMENT [==[CRVN_SOURCE_DIR=${CMAKE_SOURCE_DIR};CRVN_BUILD_DIR=${CMAKE_BINARY_DIR}]==])\n")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${name}> -DOUTPUT=${suites} -DRULES=${rules}
            -P ${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake
    BYPRODUCTS ${suites} VERBATIM)
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${include}"
    "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\n"
    "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()
