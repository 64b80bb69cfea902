# The Python module quorble (python/): an extension over libquorble's shared library, so that a
# Python program makes the very texts of the programs, with quorble.pyi, its stub, beside it.
#
# Built for Debian's own interpreter, /usr/bin/python3, unless -DPython3_EXECUTABLE names another:
# the python3 first on PATH may be one that Debian's packages (and this one's) are not for. The
# module goes where that interpreter looks without PYTHONPATH: PREFIX/lib/python3/dist-packages
# for PREFIX=/usr (Debian's place for packages), PREFIX/lib/python3.X/dist-packages for any other
# prefix (/usr/local's, which Debian's python searches too).
#
# Not in the sanitizer trees: an interpreter built without the sanitizers cannot load a module
# built with them.
option(QUORBLE_PYTHON "Build the Python module quorble" ON)
if(NOT QUORBLE_PYTHON OR QUORBLE_SANITIZE OR QUORBLE_FUZZ OR QUORBLE_TSAN)
  return()
endif()

if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)

set(QUORBLE_PYTHON_BUILD_DIR ${CMAKE_BINARY_DIR}/python)
Python3_add_library(quorble_python MODULE WITH_SOABI ${CMAKE_SOURCE_DIR}/python/quorble_module.cpp)
target_link_libraries(quorble_python PRIVATE quorble_shared)
target_compile_definitions(quorble_python PRIVATE QUORBLE_PYTHON_VERSION="${PROJECT_VERSION}")
set_target_properties(quorble_python PROPERTIES
  OUTPUT_NAME quorble
  LIBRARY_OUTPUT_DIRECTORY ${QUORBLE_PYTHON_BUILD_DIR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# The stub beside the module, in the build tree as installed.
configure_file(${CMAKE_SOURCE_DIR}/python/quorble.pyi ${QUORBLE_PYTHON_BUILD_DIR}/quorble.pyi
               COPYONLY)

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(QUORBLE_PYTHON_DIR lib/python3/dist-packages)
else()
  set(QUORBLE_PYTHON_DIR lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages)
endif()

# The module's tests: pytest, run by the interpreter the module is for (Debian's python3-pytest),
# a ctest test for each file of tests/python/, on the module in the build tree. They leave
# nothing in the source tree (no bytecode, no pytest cache).
if(QUORBLE_TESTS)
  file(GLOB python_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/python/test_*.py)
  foreach(test ${python_tests})
    get_filename_component(name ${test} NAME_WE)
    string(REGEX REPLACE "^test_" "" name ${name})
    string(SUBSTRING ${name} 0 1 first)
    string(SUBSTRING ${name} 1 -1 rest)
    string(TOUPPER ${first} first)
    set(name Python.${first}${rest})
    add_test(NAME ${name}
             COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${test})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "PYTHONPATH=${QUORBLE_PYTHON_BUILD_DIR};PYTHONDONTWRITEBYTECODE=1;QUORBLE_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUORBLE_BUILD_DIR=${CMAKE_BINARY_DIR};QUORBLE_PRINT=$<TARGET_FILE:quorble-print>;QUORBLE_CHECK=$<TARGET_FILE:quorble-check>;QUORBLE_VERSION=${PROJECT_VERSION}")
  endforeach()
  # From an install of this tree: not for the quick loop, as the library's own install test.
  set_tests_properties(Python.Installed PROPERTIES LABELS "python;install")
endif()
