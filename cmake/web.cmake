# The playground page in the WebAssembly tree: scripts/build-web puts web/, the JavaScript module
# and the TextMate grammar into BUILD/web, static files only (make web writes the same into
# build-web). With QUORBLE_TESTS, tests/web/playground_test.py drives the page in headless
# Chromium and compares what it shows with the native quorble-print and quorble-check.

set(QUORBLE_WEB_DIR ${CMAKE_BINARY_DIR}/web)
file(GLOB web_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
add_custom_command(
  OUTPUT ${QUORBLE_WEB_DIR}/index.html
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-web ${QUORBLE_PACKAGE_DIR} ${QUORBLE_WEB_DIR}
  DEPENDS quorble_js ${web_sources} ${CMAKE_SOURCE_DIR}/scripts/build-web
          ${CMAKE_SOURCE_DIR}/editors/textmate/quorble.tmLanguage.json
  COMMENT "The playground page in ${QUORBLE_WEB_DIR}")
add_custom_target(playground ALL DEPENDS ${QUORBLE_WEB_DIR}/index.html)

if(QUORBLE_TESTS)
  get_filename_component(native_dir ${QUORBLE_PRINT_PROGRAM} DIRECTORY)
  add_test(NAME Playground.browser
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/web/playground_test.py
                   ${QUORBLE_WEB_DIR} ${QUORBLE_PRINT_PROGRAM} ${native_dir}/quorble-check)
  # Chromium starts several processes of its own.
  set_tests_properties(Playground.browser PROPERTIES PROCESSORS 2)
endif()
