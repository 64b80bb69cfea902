# The JavaScript module: libquorble (lib/quorble.cpp over quorble_core, the very sources of the C
# library) compiled to WebAssembly by Debian's emscripten, in a tree configured with emcmake
# (make wasm), and written as an npm package into BUILD/package:
#
#   quorble.mjs     an ES module: js/load.js, the code emcc writes, js/api.js (its interface)
#   quorble.wasm    the compiled library, which quorble.mjs loads itself
#   quorble.d.ts    the TypeScript declarations
#   package.json    "name": "quorble", the release's version; `npm pack` in the folder makes the
#   README.md       tarball a user installs
#   LICENSE
#
# With QUORBLE_TESTS the tree also runs the module's tests under node --test (tests/js), which
# compare texts with a native quorble-print: give its path as QUORBLE_PRINT_PROGRAM.

set(QUORBLE_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/lib/quorble.h.in ${CMAKE_BINARY_DIR}/include/quorble.h @ONLY)

# What js/api.js calls: the C interface and the gatherers of js/quorble_js.cpp.
set(QUORBLE_JS_EXPORTS
  malloc free
  quorble_version quorble_error_kind_name
  quorble_grammar_read quorble_grammar_free
  quorble_texts_from_word quorble_texts_from_value quorble_wide_seed quorble_texts_from_wide
  quorble_texts_seek quorble_texts_next quorble_texts_free
  quorble_js_passes_new quorble_js_passes_free quorble_js_passes_count quorble_js_passes_text
  quorble_js_passes_size quorble_js_texts_next_passes
  quorble_js_all_texts quorble_js_all_free quorble_js_all_result quorble_js_all_count
  quorble_js_all_text quorble_js_all_size quorble_js_all_states quorble_js_all_lowest_state
  quorble_js_check quorble_js_findings_free quorble_js_findings_result quorble_js_findings_count
  quorble_js_finding_number quorble_js_finding_kind quorble_js_finding_message)
list(TRANSFORM QUORBLE_JS_EXPORTS PREPEND _)
list(JOIN QUORBLE_JS_EXPORTS "," exported_functions)

set(js_parts ${CMAKE_SOURCE_DIR}/js/load.js ${CMAKE_SOURCE_DIR}/js/api.js)
add_executable(quorble_js ${CMAKE_SOURCE_DIR}/lib/quorble.cpp ${CMAKE_SOURCE_DIR}/js/quorble_js.cpp)
target_include_directories(quorble_js PRIVATE ${CMAKE_BINARY_DIR}/include)
target_link_libraries(quorble_js PRIVATE quorble_core)
set_target_properties(quorble_js PROPERTIES
  OUTPUT_NAME quorble
  SUFFIX .mjs
  RUNTIME_OUTPUT_DIRECTORY ${QUORBLE_PACKAGE_DIR}
  LINK_DEPENDS "${js_parts}")
target_link_options(quorble_js PRIVATE
  # Plain script code (no module wrapper of emcc's own) between the two parts, which make it the
  # ES module; web code, which runs in Node too once load.js hands it the wasm bytes.
  --oformat=js
  -sENVIRONMENT=web
  -sMODULARIZE=0
  "SHELL:--extern-pre-js ${CMAKE_SOURCE_DIR}/js/load.js"
  "SHELL:--extern-post-js ${CMAKE_SOURCE_DIR}/js/api.js"
  -sEXPORTED_FUNCTIONS=${exported_functions}
  -sEXPORTED_RUNTIME_METHODS=[]
  # Grammars and checks as large as memory allows; malloc answers NULL when it runs out, which
  # the interface reports as the error "memory".
  -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=2GB
  -sABORTING_MALLOC=0
  # uint64_t as BigInt across the boundary.
  -sWASM_BIGINT=1
  # No file system (the module reads no file) and no eval, so pages with a strict
  # Content-Security-Policy can load it.
  -sFILESYSTEM=0
  -sDYNAMIC_EXECUTION=0)

configure_file(${CMAKE_SOURCE_DIR}/js/package.json.in ${QUORBLE_PACKAGE_DIR}/package.json @ONLY)
foreach(file js/quorble.d.ts js/README.md LICENSE)
  get_filename_component(name ${file} NAME)
  configure_file(${CMAKE_SOURCE_DIR}/${file} ${QUORBLE_PACKAGE_DIR}/${name} COPYONLY)
endforeach()

if(QUORBLE_TESTS)
  enable_testing()
  if(NOT QUORBLE_PRINT_PROGRAM)
    message(FATAL_ERROR "The JavaScript module's tests compare with a native quorble-print: "
                        "give its path as -DQUORBLE_PRINT_PROGRAM=..., or -DQUORBLE_TESTS=OFF")
  endif()
  find_program(NODE_PROGRAM node REQUIRED)
  find_program(NPM_PROGRAM npm REQUIRED)
  file(GLOB js_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/js/*.test.mjs)
  foreach(test ${js_tests})
    get_filename_component(name ${test} NAME_WE)
    add_test(NAME JavaScript.${name} COMMAND ${NODE_PROGRAM} --test ${test})
    set_tests_properties(JavaScript.${name} PROPERTIES ENVIRONMENT
      "QUORBLE_MODULE=${QUORBLE_PACKAGE_DIR}/quorble.mjs;QUORBLE_PRINT=${QUORBLE_PRINT_PROGRAM};QUORBLE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
  # The package as a user gets it: packed, installed into a scratch folder, and run.
  add_test(NAME JavaScript.package
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/js/package_test.sh ${QUORBLE_PACKAGE_DIR}
                   ${QUORBLE_PRINT_PROGRAM} ${CMAKE_SOURCE_DIR})
endif()
