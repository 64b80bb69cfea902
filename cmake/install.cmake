# What `cmake --install` (and so `make install`) puts under the prefix, the `uninstall` target
# that takes exactly that away again, and the Debian package built from the same rules.
#
#   bin/                                 the three programs
#   share/man/man1, man5/                the manual pages, the release's version written into
#                                        them, compressed with gzip -9n
#   share/bash-completion/completions/   bash completion for the three programs, a file each
#   share/quorble/examples/              the example sources
#   share/doc/quorble/                   README.md (the users' part of the source tree's),
#                                        LICENSE, and NEWS as changelog.gz
#
# The package adds its own copyright file and changelog.Debian.gz to share/doc/quorble (the
# `debian` component, which a plain install leaves out). Benchmarks and tests are not installed,
# and a build without the tests builds only what it installs.
include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)

set(QUORBLE_PROGRAMS quorble quorble-print quorble-check)
set(QUORBLE_MAN_PAGES man/quorble.1 man/quorble-print.1 man/quorble-check.1 man/quorble.5)
file(GLOB QUORBLE_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.txt)
set(QUORBLE_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/quorble/examples)

# Every file a plain install puts in place, relative to the prefix, for the uninstall script.
set(installed_files)
# The folders that belong to Quorble alone, deepest first: uninstall removes them once empty.
set(own_folders ${QUORBLE_EXAMPLES_DIR} ${CMAKE_INSTALL_DATADIR}/quorble ${CMAKE_INSTALL_DOCDIR})

install(TARGETS ${QUORBLE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program ${QUORBLE_PROGRAMS})
  list(APPEND installed_files ${CMAKE_INSTALL_BINDIR}/${program})
endforeach()
# A stripped install (the package's) also drops the .comment section, which holds only the names
# of the compilers (the C library's start files bring it into every program), and a .note section
# if there is one, as Debian's dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${QUORBLE_PROGRAMS})
      set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\${path}\" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"Could not strip the notes from \${path}\")
      endif()
    endforeach()
  endif()")

# Compressed without a name or a time stamp, so the same page always gives the same bytes; written
# beside and then renamed, so an interrupted build leaves no half page.
function(quorble_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$1\" -9n <\"$2\" >\"$3.part\" && mv \"$3.part\" \"$3\""
            sh ${GZIP_PROGRAM} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

# The pages as installed, BUILD/man/NAME, are the source pages with @PROJECT_VERSION@ replaced by
# the release's version; the lint and the tests read these.
set(QUORBLE_BUILT_MAN_PAGES)
set(compressed_pages)
foreach(page ${QUORBLE_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\." "" section ${name})
  set(built ${CMAKE_BINARY_DIR}/man/${name})
  configure_file(${CMAKE_SOURCE_DIR}/${page} ${built} @ONLY)
  list(APPEND QUORBLE_BUILT_MAN_PAGES ${built})
  set(compressed ${built}.gz)
  quorble_gzip(${built} ${compressed})
  list(APPEND compressed_pages ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND installed_files ${CMAKE_INSTALL_MANDIR}/man${section}/${name}.gz)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${compressed_pages})

foreach(example ${QUORBLE_EXAMPLES})
  get_filename_component(name ${example} NAME)
  install(FILES ${example} DESTINATION ${QUORBLE_EXAMPLES_DIR})
  list(APPEND installed_files ${QUORBLE_EXAMPLES_DIR}/${name})
endforeach()

set(QUORBLE_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
foreach(program ${QUORBLE_PROGRAMS})
  install(FILES ${CMAKE_SOURCE_DIR}/completions/${program} DESTINATION ${QUORBLE_COMPLETIONS_DIR})
  list(APPEND installed_files ${QUORBLE_COMPLETIONS_DIR}/${program})
endforeach()

# The users' README: README.md up to the line that says where the developers' part begins, read
# again whenever README.md changes, and written only when its text did.
set(readme_marker "<!-- The part above is installed as the users' README; the rest stays here. -->")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
file(READ ${CMAKE_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "${readme_marker}" users_end)
if(users_end LESS 0)
  message(FATAL_ERROR "README.md has no line \"${readme_marker}\" to end the users' part")
endif()
string(SUBSTRING "${readme}" 0 ${users_end} users_readme)
string(REGEX REPLACE "\n+$" "\n" users_readme "${users_readme}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/README.md.new "${users_readme}")
configure_file(${CMAKE_BINARY_DIR}/doc/README.md.new ${CMAKE_BINARY_DIR}/doc/README.md COPYONLY)

# NEWS, the changes by release, under the name Debian gives an upstream changelog.
quorble_gzip(${CMAKE_SOURCE_DIR}/NEWS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(news ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)

foreach(doc ${CMAKE_BINARY_DIR}/doc/README.md ${CMAKE_SOURCE_DIR}/LICENSE
            ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  get_filename_component(name ${doc} NAME)
  install(FILES ${doc} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  list(APPEND installed_files ${CMAKE_INSTALL_DOCDIR}/${name})
endforeach()

# `cmake --build BUILD --target uninstall`, with the same DESTDIR in the environment as for the
# install; `cmake -DCMAKE_INSTALL_PREFIX=PREFIX -P BUILD/uninstall.cmake` after an install with
# another --prefix.
list(JOIN installed_files "\n" installed_list)
list(JOIN own_folders "\n" folder_list)
file(WRITE ${CMAKE_BINARY_DIR}/installed-files.txt "${installed_list}\n")
file(WRITE ${CMAKE_BINARY_DIR}/installed-folders.txt "${folder_list}\n")
configure_file(${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake.in ${CMAKE_BINARY_DIR}/uninstall.cmake @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/uninstall.cmake
  COMMENT "Removing what the install put under ${CMAKE_INSTALL_PREFIX}"
  VERBATIM)

# The Debian package: the files above under /usr, and the package's own documents.
set(QUORBLE_MAINTAINER "Quorble developers <quorble@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian
               @ONLY)
quorble_gzip(${CMAKE_BINARY_DIR}/debian/changelog.Debian ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
# Built for the package alone (make deb names it), as a plain install has no use for it.
add_custom_target(debian-changelog DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorble)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package holding the plain install and the package's documents.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORBLE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "random texts from a file of templates")
# The synopsis above comes first; CPack indents these lines and marks the blank one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quorble reads a file of templates, each a name and a list of alternative
texts that may refer to other templates, and makes random texts from them:
descriptions of creatures, menus, weather reports, poems, or whatever the
templates describe. The same seed word always gives the same texts.

The package holds three programs: quorble shows the texts full-screen in a
terminal, with a debug mode that shows how each text grows; quorble-print
writes them to standard output for scripts and pipelines; quorble-check
finds the mistakes in a source file. The manual page quorble(5) is a guide
to the format, and examples come in /usr/share/quorble/examples.")
include(CPack)

# The manual pages' lint, the bash completion called as bash calls it, and the install and the
# package tried from the source tree in folders of their own (once: the sanitizer build has nothing
# to add to them).
if(QUORBLE_TESTS AND NOT QUORBLE_SANITIZE)
  add_test(NAME ManPages.LintCleanAt80Columns
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/lint-man-pages ${QUORBLE_BUILT_MAN_PAGES})
  add_test(NAME Completion.OffersOptionsKindsAndFiles
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/completion/completion_test.sh ${CMAKE_SOURCE_DIR}
                   $<TARGET_FILE_DIR:quorble>)
  add_test(NAME Install.PutsItsFilesInPlaceAndUninstallTakesThemAway
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_SOURCE_DIR})
  add_test(NAME Install.DebianPackage
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/package_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(Install.PutsItsFilesInPlaceAndUninstallTakesThemAway Install.DebianPackage
                       PROPERTIES LABELS install TIMEOUT 600
                                  ENVIRONMENT QUORBLE_VERSION=${PROJECT_VERSION})
endif()
