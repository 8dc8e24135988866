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

# korvo_add_tests(<folder> DEPS <targets...>)
#
# Every tests/<folder>/*_test.cpp goes into one GoogleTest executable <folder>_tests, whose
# cases CTest discovers one by one.
function(korvo_add_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${folder}_tests ${sources})
  target_link_libraries(${folder}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${folder}_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()

# korvo_install(<targets...>)
#
# Installs what an installation runs: programs to bin/, shared libraries to lib/. The static
# libraries of the folders are build parts only and are not installed.
function(korvo_install)
  install(TARGETS ${ARGN}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# korvo_add_shared_library(<name> SOURCES <sources or object lists...> EXPORTS <version script>
#                          [DEPS <targets...>])
#
# A shared library lib<name>.so in the top of the build tree, exporting only what the version
# script lists, with every symbol resolved at link time (--no-undefined). DEPS are linked
# privately: link a folder's static target by its plain name (not korvo::<name>) so that only
# the objects the library calls come in, without the whole-archive start-up of the programs.
function(korvo_add_shared_library name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${ARG_EXPORTS}"
                      "LINKER:--no-undefined")
  set_target_properties(${name} PROPERTIES
                        LINK_DEPENDS ${ARG_EXPORTS}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  korvo_install(${name})
endfunction()
