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
