set(KORVO_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# korvo_add_library(<name> [WHOLE_ARCHIVE] [DEPS <targets...>])
#
# One static library per top-level folder: sources are src/**/*.cpp (a larger library groups
# them in sub-folders of src/ by area), public headers live under include/<name>/, private
# headers under src/ (included by their path below src/, e.g. "zur/zur_internal.h"). Consumers
# link korvo::<name>. WHOLE_ARCHIVE keeps every object of the library in the final link, for
# libraries that carry start-up initialisers nobody references.
function(korvo_add_library name)
  cmake_parse_arguments(ARG "WHOLE_ARCHIVE" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  add_library(korvo_${name}_link INTERFACE)
  if(ARG_WHOLE_ARCHIVE)
    target_link_libraries(korvo_${name}_link INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  else()
    target_link_libraries(korvo_${name}_link INTERFACE ${name})
  endif()
  add_library(korvo::${name} ALIAS korvo_${name}_link)
endfunction()

# korvo_add_tests(<folder> DEPS <targets...> [TSAN_SUITES <patterns...>])
#
# Every tests/<folder>/*_test.cpp goes into one GoogleTest executable <folder>_tests, whose
# test suites CTest runs one by one (korvo_add_test_suites; TSAN_SUITES as there).
function(korvo_add_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS;TSAN_SUITES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${folder}_tests ${sources})
  target_link_libraries(${folder}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test bodies are glue around the code under test: compiled without optimisation and without
  # debug information they build about twice as fast and run as fast, since the libraries they
  # call keep the build's flags (a failure names its file and line by itself).
  target_compile_options(${folder}_tests PRIVATE -O0 -g0)
  # CTest starts the program once per test suite. Linked as a position-dependent executable it
  # has no relative relocations to apply at every start, which was half of each start's time.
  target_link_options(${folder}_tests PRIVATE -no-pie)
  korvo_add_test_suites(${folder}_tests TSAN_SUITES ${ARG_TSAN_SUITES})
endfunction()

# korvo_add_test_suites(<test program> [LABELS <labels...>] [ENVIRONMENT <VAR=value...>]
#                       [ENVIRONMENT_MODIFICATION <ops...>] [TSAN_SUITES <patterns...>])
#
# One CTest test per GoogleTest suite of the program, named <program>:<suite> and running
# --gtest_filter=<suite>.* in a process of its own. The suites are listed when the program is
# linked. A process per suite rather than per case keeps the cases of a suite together (they
# share their fixture's set-up code, not their state: each case still sets up its own) and
# starts the sanitized programs about four times less often, which was most of the suite's time.
#
# TSAN_SUITES names the suites of threaded code (regular expressions matched against the whole
# suite name; ".*" for every suite): they also get the label tsan, which the ThreadSanitizer
# pass runs (scripts/test.sh --tsan).
function(korvo_add_test_suites target)
  cmake_parse_arguments(ARG "" "" "LABELS;ENVIRONMENT;ENVIRONMENT_MODIFICATION;TSAN_SUITES"
                        ${ARGN})
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_ctest.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "SUITES_FILE=${suites_file}" -P "${KORVO_CMAKE_DIR}/korvo_list_suites.cmake"
    VERBATIM)
  set(props "WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==] TIMEOUT 600")
  foreach(prop ENVIRONMENT ENVIRONMENT_MODIFICATION)
    if(ARG_${prop})
      string(APPEND props " ${prop} [==[${ARG_${prop}}]==]")
    endif()
  endforeach()
  # The labels of a suite: those given, and tsan for the suites TSAN_SUITES names. (A CTest file
  # can only set properties whole, so each suite's list is chosen here.)
  set(labels "${ARG_LABELS}")
  set(tsan_labels "${ARG_LABELS}")
  list(APPEND tsan_labels tsan)
  set(tsan_pattern "a^")  # matches no suite
  if(ARG_TSAN_SUITES)
    list(JOIN ARG_TSAN_SUITES "|" tsan_pattern)
  endif()
  file(GENERATE OUTPUT "${ctest_file}" CONTENT "\
if(EXISTS [==[${suites_file}]==])
  include([==[${suites_file}]==])
  foreach(suite IN LISTS KORVO_SUITES)
    add_test(\"${target}:\${suite}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${suite}.*\")
    set_tests_properties(\"${target}:\${suite}\" PROPERTIES ${props})
    set(labels [==[${labels}]==])
    if(suite MATCHES [==[^(${tsan_pattern})$]==])
      set(labels [==[${tsan_labels}]==])
    endif()
    if(labels)
      set_tests_properties(\"${target}:\${suite}\" PROPERTIES LABELS \"\${labels}\")
    endif()
  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()

# korvo_add_xvfb_suites(<test program> PREFIX <test name prefix> SUITES <suites...>
#                       [SCREENS <suite>=<geometry>...])
#
# One CTest test per suite of a real-window program, named <prefix>.<suite>, each running
# --gtest_filter=<suite>.* in a process of its own under its own virtual X server (xvfb-run, a
# 1280x1024x24 screen unless SCREENS gives the suite another), label xvfb: a suite's cases share
# no process with another suite's, and a suite's time-out is its own. <prefix>.SuitesRegistered
# fails when the program has a suite that SUITES does not name, which would never run. The
# tests run with the xcb platform and the Qt leak suppressions; libxkbcommon-x11 (under Qt's xcb
# platform) hands strndup an unterminated buffer with its length, which AddressSanitizer's strict
# string checks report, so they are turned off for these tests alone, the other checks stay.
function(korvo_add_xvfb_suites target)
  cmake_parse_arguments(ARG "" "PREFIX" "SUITES;SCREENS" ${ARGN})
  foreach(suite IN LISTS ARG_SUITES)
    set(tela "1280x1024x24")
    foreach(screen IN LISTS ARG_SCREENS)
      if(screen MATCHES "^${suite}=(.+)$")
        set(tela "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    add_test(NAME ${ARG_PREFIX}.${suite}
             COMMAND xvfb-run -a -s "-screen 0 ${tela}" $<TARGET_FILE:${target}>
                     --gtest_filter=${suite}.*
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${ARG_PREFIX}.${suite} PROPERTIES
      TIMEOUT 300 LABELS "xvfb"
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;LSAN_OPTIONS=suppressions=${KORVO_LSAN_QT}"
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::strict_string_checks=0")
  endforeach()
  string(REPLACE ";" "," suites_text "${ARG_SUITES}")
  add_test(NAME ${ARG_PREFIX}.SuitesRegistered
           COMMAND ${CMAKE_COMMAND} -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
                   -D "SUITES=${suites_text}"
                   -P ${KORVO_CMAKE_DIR}/korvo_suites_registered.cmake)
endfunction()

# korvo_install(<targets...>)
#
# Installs what an installation runs: programs to bin/, shared libraries to lib/. The static
# libraries of the folders are build parts only and are not installed. The installed files find
# our shared libraries beside them whatever the prefix: a program looks in $ORIGIN/../lib (the
# path from bin/ to lib/), a library in its own folder ($ORIGIN); the build tree keeps its own
# run path until then.
file(RELATIVE_PATH KORVO_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
function(korvo_install)
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${KORVO_BIN_TO_LIB}")
    else()
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    endif()
  endforeach()
  install(TARGETS ${ARGN}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# korvo_add_shared_library(<name> SOURCES <sources or object lists...> EXPORTS <version script>
#                          [DEPS <targets...>] [CARRIED])
#
# A shared library lib<name>.so in the top of the build tree, exporting only what the version
# script lists, with every symbol resolved at link time (--no-undefined). DEPS are linked
# privately: link a folder's static target by its plain name (not korvo::<name>) so that only
# the objects the library calls come in, without the whole-archive start-up of the programs.
# The library is installed to lib/, unless CARRIED: its bytes travel inside another library.
function(korvo_add_shared_library name)
  cmake_parse_arguments(ARG "CARRIED" "EXPORTS" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${ARG_EXPORTS}"
                      "LINKER:--no-undefined")
  set_target_properties(${name} PROPERTIES
                        LINK_DEPENDS ${ARG_EXPORTS}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(NOT ARG_CARRIED)
    korvo_install(${name})
  endif()
endfunction()
