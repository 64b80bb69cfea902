# libquorble: the engine and the checker behind a C interface, lib/quorble.h.in (installed as
# quorble.h, with the release's version written in) and lib/quorble.cpp over quorble_core.
#
#   libquorble.so.MAJOR.MINOR   the shared library, SONAME libquorble.so.MAJOR, exporting only the
#                               names of quorble.h (hidden visibility and lib/quorble.map)
#   libquorble.a                the same code as one object, every other name made local, so that
#                               a program linked with it meets none of the engine's names
#   quorble.pc                  for pkg-config, written at install time for the prefix installed to
#
# The three programs do not use the library: they link quorble_core themselves.

set(QUORBLE_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
configure_file(${CMAKE_SOURCE_DIR}/lib/quorble.h.in ${QUORBLE_INCLUDE_DIR}/quorble.h @ONLY)

# Compiled once for both libraries.
add_library(quorble_api OBJECT ${CMAKE_SOURCE_DIR}/lib/quorble.cpp)
target_include_directories(quorble_api PUBLIC ${QUORBLE_INCLUDE_DIR})
target_link_libraries(quorble_api PRIVATE quorble_core)
set_target_properties(quorble_api PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

set(QUORBLE_VERSION_SCRIPT ${CMAKE_SOURCE_DIR}/lib/quorble.map)
add_library(quorble_shared SHARED $<TARGET_OBJECTS:quorble_api>)
target_link_libraries(quorble_shared PRIVATE quorble_core)
target_include_directories(quorble_shared INTERFACE ${QUORBLE_INCLUDE_DIR})
target_link_options(quorble_shared PRIVATE "LINKER:--version-script=${QUORBLE_VERSION_SCRIPT}")
# Every name it needs is in the libraries it names; not under the sanitizers, whose runtime the
# program that loads it brings.
if(NOT QUORBLE_SANITIZE AND NOT QUORBLE_FUZZ AND NOT QUORBLE_TSAN)
  target_link_options(quorble_shared PRIVATE "LINKER:--no-undefined")
endif()
set_target_properties(quorble_shared PROPERTIES
  OUTPUT_NAME quorble
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINKER_LANGUAGE CXX
  LINK_DEPENDS ${QUORBLE_VERSION_SCRIPT})

# The static library: the interface and the members of quorble_core it needs linked into one
# relocatable object, whose hidden names (all but quorble.h's) are then made local.
set(QUORBLE_STATIC_LIBRARY ${CMAKE_BINARY_DIR}/libquorble.a)
set(static_object ${CMAKE_BINARY_DIR}/lib/quorble.o)
add_custom_command(OUTPUT ${QUORBLE_STATIC_LIBRARY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
  COMMAND ${CMAKE_LINKER} -r -o ${static_object} $<TARGET_OBJECTS:quorble_api>
          $<TARGET_FILE:quorble_core>
  COMMAND ${CMAKE_OBJCOPY} --localize-hidden ${static_object}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QUORBLE_STATIC_LIBRARY}
  COMMAND ${CMAKE_AR} qcD ${QUORBLE_STATIC_LIBRARY} ${static_object}
  COMMAND ${CMAKE_RANLIB} -D ${QUORBLE_STATIC_LIBRARY}
  DEPENDS quorble_api quorble_core $<TARGET_OBJECTS:quorble_api>
  COMMENT "Linking the static library libquorble.a"
  COMMAND_EXPAND_LISTS
  VERBATIM)
add_custom_target(quorble_static ALL DEPENDS ${QUORBLE_STATIC_LIBRARY})

# The library's tests: its interface in a unit test of its own, and many threads at once, both
# linked with the shared library as a program links it.
if(QUORBLE_TESTS OR QUORBLE_TSAN)
  find_package(Threads REQUIRED)
  add_executable(quorble_threads_test ${CMAKE_SOURCE_DIR}/tests/library/threads_test.c)
  target_link_libraries(quorble_threads_test PRIVATE quorble_shared Threads::Threads)
  set_target_properties(quorble_threads_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                        C_EXTENSIONS OFF)
  # Under the sanitizers the program brings their runtime for the library, the C++ part too.
  if(QUORBLE_SANITIZE OR QUORBLE_FUZZ OR QUORBLE_TSAN)
    set_target_properties(quorble_threads_test PROPERTIES LINKER_LANGUAGE CXX)
  endif()
endif()
if(QUORBLE_TESTS)
  add_executable(quorble_library_tests ${CMAKE_SOURCE_DIR}/tests/library/library_test.cpp)
  target_link_libraries(quorble_library_tests PRIVATE quorble_shared GTest::gtest GTest::gtest_main)
  target_compile_definitions(quorble_library_tests PRIVATE
    QUORBLE_VERSION="${PROJECT_VERSION}"
    QUORBLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(quorble_library_tests DISCOVERY_TIMEOUT 60)
  # quorble_all() through the shared library, against a plain loop over the start states made
  # with the engine itself (linked in beside the library, whose own copy it cannot reach).
  add_executable(quorble_library_all_tests ${CMAKE_SOURCE_DIR}/tests/library/all_texts_test.cpp)
  target_link_libraries(quorble_library_all_tests PRIVATE quorble_shared quorble_core GTest::gtest
                        GTest::gtest_main)
  target_compile_definitions(quorble_library_all_tests PRIVATE
    QUORBLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(quorble_library_all_tests DISCOVERY_TIMEOUT 60)

  # The conformance cases (tests/conformance/), which every host runs: quorble-print still writes
  # their expected files, and the C interface makes the same bytes.
  set(QUORBLE_CONFORMANCE_CASES ${CMAKE_SOURCE_DIR}/tests/conformance/cases)
  add_executable(quorble_conformance_c ${CMAKE_SOURCE_DIR}/tests/conformance/c_runner.c)
  target_link_libraries(quorble_conformance_c PRIVATE quorble_shared)
  set_target_properties(quorble_conformance_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                         C_EXTENSIONS OFF)
  if(QUORBLE_SANITIZE OR QUORBLE_FUZZ)
    set_target_properties(quorble_conformance_c PROPERTIES LINKER_LANGUAGE CXX)
  endif()
  add_test(NAME Conformance.QuorblePrintWritesTheExpectedFiles
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/conformance/regenerate --check
                   $<TARGET_FILE:quorble-print>)
  add_test(NAME Conformance.CInterface
           COMMAND quorble_conformance_c ${QUORBLE_CONFORMANCE_CASES})

  set(thread_test_sources ${CMAKE_SOURCE_DIR}/examples/bestiary.txt
      ${CMAKE_SOURCE_DIR}/examples/poem.txt ${CMAKE_SOURCE_DIR}/examples/tavern.txt
      ${CMAKE_SOURCE_DIR}/examples/weather.txt)
  add_test(NAME Library.ThreadsGiveEachStreamItsOwnTexts
           COMMAND quorble_threads_test ${thread_test_sources})
  if(NOT QUORBLE_SANITIZE)
    # The same under ThreadSanitizer, in BUILD/tsan: only the library and that test are built
    # there, once, then kept up to date.
    add_test(NAME Library.ThreadsUnderThreadSanitizer
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/library/tsan_test.sh ${CMAKE_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR}/tsan ${thread_test_sources})
    # Through its installed files: the header, pkg-config, both libraries, quorble(3)'s examples,
    # against what the programs write.
    add_test(NAME Library.InstalledAsAProgramUsesIt
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/library/api_test.sh ${CMAKE_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR})
    # Neither is for the quick loop (make check): one is a sanitizer build, the other an install.
    set_tests_properties(Library.ThreadsUnderThreadSanitizer Library.InstalledAsAProgramUsesIt
                         PROPERTIES TIMEOUT 600 ENVIRONMENT QUORBLE_VERSION=${PROJECT_VERSION})
    set_tests_properties(Library.ThreadsUnderThreadSanitizer PROPERTIES LABELS "library;sanitizer")
    set_tests_properties(Library.InstalledAsAProgramUsesIt PROPERTIES LABELS "library;install")
  endif()
endif()
