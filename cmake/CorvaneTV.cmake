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

# crvn_add_library(NAME DIR [DEPS ...]): a static library of every source below DIR.
function(crvn_add_library name dir)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_EXCLUDE)
    set(ARG_EXCLUDE "^$")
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
  add_library(${name} STATIC ${sources})
  crvn_silence_regex_warning(${compiled})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${CRVN_WARNINGS})
  if(CRVN_PRECOMPILED)
    target_precompile_headers(${name} PRIVATE ${CRVN_PRECOMPILED})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# crvn_add_test(NAME DIR [DEPS ...] [LABELS ...] [PEERS "SUITE:peer,peer" ...]):
# one GoogleTest binary of every source below DIR, registered with CTest one
# test per suite. The cases of a PEERS suite also carry the labels of the real
# peers they start.
function(crvn_add_test name dir)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS;PEERS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(CRVN_TEST_SYNTAX_ONLY)
    # The test command's plain tree: gcc reads the tests as it would compile
    # them, with every error and warning of its front end, and makes no code;
    # the sanitizer trees build and run them. The launcher leaves an empty
    # object behind each source, so that the check is not made again. A
    # precompiled header would cost more to make and to load than it saves.
    add_library(${name} OBJECT ${sources})
    set_property(SOURCE ${sources} APPEND PROPERTY COMPILE_OPTIONS -fsyntax-only)
  else()
    add_executable(${name} ${sources})
    target_precompile_headers(${name} PRIVATE ${CRVN_PRECOMPILED_TESTS} <gtest/gtest.h>)
  endif()
  crvn_silence_regex_warning(${sources})
  target_compile_options(${name} PRIVATE ${CRVN_WARNINGS} ${CRVN_TEST_CODE_OPTIONS})
  if(CRVN_TEST_CODE_OPTIONS AND NOT CRVN_TEST_SYNTAX_ONLY)
    # std::regex is all templates, compiled into the test: without the
    # optimizer, matching a long ffmpeg trace takes a sanitized test minutes.
    # These sources keep -O1, and so cannot use the target's -O0 header.
    crvn_regex_sources(regex_sources ${sources})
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
