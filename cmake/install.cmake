# What `cmake --install` (and so `make install`) puts under the prefix, the `uninstall` target
# that takes exactly that away again, and the Debian package built from the same rules.
#
#   bin/                                 the four programs
#   share/man/man1, man3, man5/          the manual pages, the release's version written into
#                                        them, compressed with gzip -9n
#   lib/ (LIBDIR)                        libquorble: libquorble.so.MAJOR.MINOR, its SONAME link
#                                        libquorble.so.MAJOR and the link libquorble.so,
#                                        libquorble.a, and pkgconfig/quorble.pc
#   include/                             quorble.h
#   share/bash-completion/completions/   bash completion for the programs people type, a file
#                                        each (not quorble-lsp, which an editor starts)
#   share/quorble/examples/              the example sources
#   share/quorble/quorble.tmLanguage.json  the TextMate grammar of the sources
#   share/vim/vimfiles/                  the Vim files: syntax, ftdetect, ftplugin and compiler,
#                                        each quorble.vim (Debian's Vim reads this folder)
#   share/nvim/site/                     the same four for Neovim, links to the Vim files (one of
#                                        the folders Neovim reads, for /usr and /usr/local alike)
#   share/emacs/site-lisp/               quorble-mode.el, on Emacs's load-path for /usr and
#                                        /usr/local
#   share/doc/quorble/                   README.md (the users' part of the source tree's),
#                                        LICENSE, and NEWS as changelog.gz
#
# make deb builds three packages from them, a component group each: quorble (the programs, pages
# 1 and 5, the completion, the examples, the editor files and the documents: the `programs`
# component), libquorble1
# (the shared library: `library`) and libquorble-dev (the rest of libquorble and quorble(3):
# `headers`). Each package adds its own copyright file and changelog.Debian.gz to
# share/doc/PACKAGE (the `*-docs` components, which a plain install leaves out). Benchmarks and
# tests are not installed, and a build without the tests builds only what it installs.
include(GNUInstallDirs)
# What names no component of its own belongs to the programs' package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)

find_program(GZIP_PROGRAM gzip REQUIRED)

set(QUORBLE_PROGRAMS quorble quorble-print quorble-check quorble-lsp)
# The programs people type, which bash completes (an editor starts quorble-lsp).
set(QUORBLE_COMPLETED_PROGRAMS quorble quorble-print quorble-check)
set(QUORBLE_MAN_PAGES man/quorble.1 man/quorble-print.1 man/quorble-check.1 man/quorble-lsp.1
                      man/quorble.3 man/quorble.5)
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
# if there is one, as Debian's dh_strip does; for the programs here, for the shared library below.
function(quorble_strip_notes component)  # quorble_strip_notes COMPONENT PATH... (under the prefix)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(relative ${ARGN})
        set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${relative}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                                --remove-section=.note \"\${path}\" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR \"Could not strip the notes from \${path}\")
        endif()
      endforeach()
    endif()" COMPONENT ${component})
endfunction()
set(installed_programs)
foreach(program ${QUORBLE_PROGRAMS})
  list(APPEND installed_programs ${CMAKE_INSTALL_BINDIR}/${program})
endforeach()
quorble_strip_notes(programs ${installed_programs})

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
  # The library's page goes with its header.
  if(section STREQUAL 3)
    set(component headers)
  else()
    set(component programs)
  endif()
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
  list(APPEND installed_files ${CMAKE_INSTALL_MANDIR}/man${section}/${name}.gz)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${compressed_pages})

foreach(example ${QUORBLE_EXAMPLES})
  get_filename_component(name ${example} NAME)
  install(FILES ${example} DESTINATION ${QUORBLE_EXAMPLES_DIR})
  list(APPEND installed_files ${QUORBLE_EXAMPLES_DIR}/${name})
endforeach()

# The editor files (editors/). Neovim reads share/nvim/site where Vim reads share/vim/vimfiles:
# there each file is a link to Vim's, so the two never differ.
set(QUORBLE_VIM_DIR ${CMAKE_INSTALL_DATADIR}/vim/vimfiles)
set(QUORBLE_NVIM_DIR ${CMAKE_INSTALL_DATADIR}/nvim/site)
foreach(kind syntax ftdetect ftplugin compiler)
  install(FILES ${CMAKE_SOURCE_DIR}/editors/vim/${kind}/quorble.vim
          DESTINATION ${QUORBLE_VIM_DIR}/${kind})
  set(link ${CMAKE_BINARY_DIR}/editors/nvim/${kind}/quorble.vim)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/editors/nvim/${kind})
  file(CREATE_LINK ../../../vim/vimfiles/${kind}/quorble.vim ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${QUORBLE_NVIM_DIR}/${kind})
  list(APPEND installed_files ${QUORBLE_VIM_DIR}/${kind}/quorble.vim
                              ${QUORBLE_NVIM_DIR}/${kind}/quorble.vim)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/editors/emacs/quorble-mode.el
        DESTINATION ${CMAKE_INSTALL_DATADIR}/emacs/site-lisp)
install(FILES ${CMAKE_SOURCE_DIR}/editors/textmate/quorble.tmLanguage.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quorble)
list(APPEND installed_files ${CMAKE_INSTALL_DATADIR}/emacs/site-lisp/quorble-mode.el
                            ${CMAKE_INSTALL_DATADIR}/quorble/quorble.tmLanguage.json)

set(QUORBLE_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
foreach(program ${QUORBLE_COMPLETED_PROGRAMS})
  install(FILES ${CMAKE_SOURCE_DIR}/completions/${program} DESTINATION ${QUORBLE_COMPLETIONS_DIR})
  list(APPEND installed_files ${QUORBLE_COMPLETIONS_DIR}/${program})
endforeach()

# libquorble (cmake/library.cmake). The shared library itself in its own package, what a program
# is built with in the other.
set(library_file libquorble.so.${PROJECT_VERSION})
install(TARGETS quorble_shared
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT headers)
quorble_strip_notes(library ${CMAKE_INSTALL_LIBDIR}/${library_file})
install(FILES ${QUORBLE_STATIC_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT headers)
# Stripped of its debugging sections where the programs are stripped, as dh_strip strips a static
# library (its names stay: a program is linked with them).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libquorble.a\"
            RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"Could not strip libquorble.a\")
    endif()
  endif()" COMPONENT headers)
install(FILES ${QUORBLE_INCLUDE_DIR}/quorble.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT headers)
# quorble.pc is written at install time, so that it names the prefix installed to, which
# cmake --install --prefix may change.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(PROJECT_VERSION ${PROJECT_VERSION})
  foreach(dir libdir includedir)
    if(dir STREQUAL libdir)
      set(relative \"${CMAKE_INSTALL_LIBDIR}\")
    else()
      set(relative \"${CMAKE_INSTALL_INCLUDEDIR}\")
    endif()
    if(IS_ABSOLUTE \"\${relative}\")
      set(\${dir} \"\${relative}\")
    else()
      set(\${dir} \"\\\${prefix}/\${relative}\")
    endif()
  endforeach()
  set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/quorble.pc\")
  message(STATUS \"Installing: \${pc}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/lib/quorble.pc.in\" \"\${pc}\" @ONLY)" COMPONENT headers)
foreach(file ${library_file} libquorble.so.${PROJECT_VERSION_MAJOR} libquorble.so libquorble.a
             pkgconfig/quorble.pc)
  list(APPEND installed_files ${CMAKE_INSTALL_LIBDIR}/${file})
endforeach()
list(APPEND installed_files ${CMAKE_INSTALL_INCLUDEDIR}/quorble.h)

# The Python module (cmake/python.cmake) with its stub, in a package of its own.
if(TARGET quorble_python)
  set(python_module quorble.${Python3_SOABI}${CMAKE_SHARED_MODULE_SUFFIX})
  install(TARGETS quorble_python LIBRARY DESTINATION ${QUORBLE_PYTHON_DIR} COMPONENT python)
  install(FILES ${CMAKE_SOURCE_DIR}/python/quorble.pyi DESTINATION ${QUORBLE_PYTHON_DIR}
          COMPONENT python)
  quorble_strip_notes(python ${QUORBLE_PYTHON_DIR}/${python_module})
  list(APPEND installed_files ${QUORBLE_PYTHON_DIR}/${python_module}
       ${QUORBLE_PYTHON_DIR}/quorble.pyi)
endif()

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

# The Debian packages: the files above under /usr, and each package's own documents.
set(QUORBLE_MAINTAINER "Quorble developers <quorble@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian
               @ONLY)
quorble_gzip(${CMAKE_BINARY_DIR}/debian/changelog.Debian ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs-docs EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libquorble1 COMPONENT library-docs
        EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libquorble-dev COMPONENT headers-docs
        EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-quorble COMPONENT python-docs
        EXCLUDE_FROM_ALL)

# The shared library's control files: shlibs, symbols, the ldconfig trigger,
# and a postinst and a postrm of our own, which do nothing, since CPack's would call ldconfig
# themselves where the trigger does it. The symbols are those of packaging/libquorble1.symbols,
# and dpkg-gensymbols fails when the library exports one more or one less.
set(library_control ${CMAKE_BINARY_DIR}/debian/libquorble1)
set(gensymbols_folder ${CMAKE_BINARY_DIR}/debian/gensymbols)
file(MAKE_DIRECTORY ${gensymbols_folder}/debian)
file(WRITE ${gensymbols_folder}/debian/control "Source: quorble\n\nPackage: libquorble1\n")
add_custom_command(OUTPUT ${library_control}/symbols
  COMMAND ${CMAKE_COMMAND} -E make_directory ${library_control}
  COMMAND dpkg-gensymbols -plibquorble1 -v${PROJECT_VERSION} -c4
          -I${CMAKE_SOURCE_DIR}/packaging/libquorble1.symbols -e$<TARGET_FILE:quorble_shared>
          -O${library_control}/symbols
  DEPENDS quorble_shared ${CMAKE_SOURCE_DIR}/packaging/libquorble1.symbols
  WORKING_DIRECTORY ${gensymbols_folder}
  COMMENT "Checking the symbols of libquorble1"
  VERBATIM)
foreach(script postinst postrm)
  file(WRITE ${library_control}/${script}
       "#!/bin/sh\n# The ldconfig trigger (triggers) updates the loader's cache.\nset -e\n")
  file(CHMOD ${library_control}/${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
file(WRITE ${library_control}/triggers "activate-noawait ldconfig\n")
# The shlibs file, written here rather than by CPack, which would write one for every package
# and warn of the Python module, a shared object that has no SONAME.
file(WRITE ${library_control}/shlibs
     "libquorble ${PROJECT_VERSION_MAJOR} libquorble1 (>= ${PROJECT_VERSION}-1)\n")
# Built for the package alone (make deb names it), as a plain install has no use for them.
add_custom_target(debian-files
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz ${library_control}/symbols)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorble)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Three packages, one a group: the programs', the shared library's, the developers'.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs programs-docs library library-docs headers headers-docs)
if(TARGET quorble_python)
  list(APPEND CPACK_COMPONENTS_ALL python python-docs)
endif()
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE quorble)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORBLE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Each package's synopsis is the first line of its description (none for all of them, which would
# come before each); CPack indents the other lines and marks the blank ones.
set(CPACK_DEBIAN_QUORBLE_PACKAGE_NAME quorble)
set(CPACK_DEBIAN_QUORBLE_PACKAGE_SECTION text)
set(CPACK_DEBIAN_QUORBLE_DESCRIPTION
"random texts from a file of templates
Quorble reads a file of templates, each a name and a list of alternative
texts that may refer to other templates, and makes random texts from them:
descriptions of creatures, menus, weather reports, poems, or whatever the
templates describe. The same seed word always gives the same texts.

The package holds four programs: quorble shows the texts full-screen in a
terminal, with a debug mode that shows how each text grows; quorble-print
writes them to standard output for scripts and pipelines; quorble-check
finds the mistakes in a source file; quorble-lsp is a language server that
shows those mistakes in an editor as the source is typed, with go to
definition, hover, completion and rename. The manual page quorble(5) is a
guide to the format, and examples come in /usr/share/quorble/examples.

For writing sources it brings highlighting, comment settings and checking
through quorble-check for Vim, Neovim (:compiler quorble) and Emacs
(quorble-mode, with Flymake), and a TextMate grammar for other editors.")
set(library_description
"libquorble makes the texts of the Quorble programs, byte for byte, for other
programs: a game, a bot, a script through its foreign-function interface. It
reads a file of templates, each a name and a list of alternative texts that
may refer to other templates, makes random texts from it for a seed, and
finds the mistakes in it that quorble-check finds.")
set(CPACK_DEBIAN_LIBQUORBLE1_PACKAGE_NAME libquorble1)
set(CPACK_DEBIAN_LIBQUORBLE1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBQUORBLE1_PACKAGE_CONTROL_EXTRA
    ${library_control}/shlibs ${library_control}/symbols ${library_control}/triggers
    ${library_control}/postinst ${library_control}/postrm)
set(CPACK_DEBIAN_LIBQUORBLE1_DESCRIPTION
"random texts from a file of templates, as a C library
${library_description}

This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquorble-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libquorble1 (= ${PROJECT_VERSION}-1)")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"random texts from a file of templates, as a C library (development files)
${library_description}

This package holds what a program is built with: the header quorble.h, the
static library, the file for pkg-config and the manual page quorble(3).")
if(TARGET quorble_python)
  # The Python module: for the interpreter it was built for, whose version the module's file name
  # holds (quorble.cpython-3XX-...so), and so for no other.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quorble)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  math(EXPR python_next_minor "${Python3_VERSION_MINOR} + 1")
  # dpkg-shlibdeps finds libquorble.so.1 in the build folder, but not its shlibs, which only the
  # package being built has: the dependency on libquorble1 is the one that shlibs gives.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
  set(python_version ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "libquorble1 (>= ${PROJECT_VERSION}-1), python3 (>= ${python_version}~), python3 (<< ${Python3_VERSION_MAJOR}.${python_next_minor})")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"random texts from a file of templates, as a Python module
${library_description}

This package holds the Python 3 module quorble, over libquorble: grammars read
from a file, bytes or a string, their texts for a seed word or value as
iterators, and the checker's findings. help(quorble) tells the rest.")
endif()
include(CPack)
cpack_add_component_group(quorble)
cpack_add_component_group(libquorble1)
cpack_add_component_group(development)
cpack_add_component(programs GROUP quorble)
cpack_add_component(programs-docs GROUP quorble)
cpack_add_component(library GROUP libquorble1)
cpack_add_component(library-docs GROUP libquorble1)
cpack_add_component(headers GROUP development)
cpack_add_component(headers-docs GROUP development)
if(TARGET quorble_python)
  cpack_add_component_group(python)
  cpack_add_component(python GROUP python)
  cpack_add_component(python-docs GROUP python)
endif()

# The manual pages' lint, the bash completion called as bash calls it, and the install and the
# package tried from the source tree in folders of their own (once: the sanitizer build has nothing
# to add to them).
if(QUORBLE_TESTS AND NOT QUORBLE_SANITIZE)
  add_test(NAME ManPages.LintCleanAt80Columns
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/lint-man-pages ${QUORBLE_BUILT_MAN_PAGES})
  add_test(NAME Completion.OffersOptionsKindsAndFiles
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/completion/completion_test.sh ${CMAKE_SOURCE_DIR}
                   $<TARGET_FILE_DIR:quorble>)
  # Both tests need the project compiled in Release, which takes longer than all the others
  # together: they share one build, make deb's (tests/install/package_build.sh), made before them
  # and removed after them. The package test packs it; the install test runs make install in it.
  # It is started first, being the longest.
  set(package_build_folder ${CMAKE_BINARY_DIR}/package-build)
  add_test(NAME Install.BuildForThePackageAndTheInstall
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/package_build.sh ${CMAKE_SOURCE_DIR}
                   ${package_build_folder})
  add_test(NAME Install.RemoveTheBuildForThePackageAndTheInstall
           COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_build_folder})
  set_tests_properties(Install.BuildForThePackageAndTheInstall PROPERTIES
                       FIXTURES_SETUP package_build COST 10000)
  set_tests_properties(Install.RemoveTheBuildForThePackageAndTheInstall PROPERTIES
                       FIXTURES_CLEANUP package_build)
  add_test(NAME Install.PutsItsFilesInPlaceAndUninstallTakesThemAway
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_SOURCE_DIR}
                   ${package_build_folder})
  add_test(NAME Install.DebianPackage
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/package_test.sh ${CMAKE_SOURCE_DIR}
                   ${package_build_folder})
  set_tests_properties(Install.PutsItsFilesInPlaceAndUninstallTakesThemAway Install.DebianPackage
                       PROPERTIES FIXTURES_REQUIRED package_build
                                  ENVIRONMENT QUORBLE_VERSION=${PROJECT_VERSION})
  set_tests_properties(Install.BuildForThePackageAndTheInstall
                       Install.RemoveTheBuildForThePackageAndTheInstall
                       Install.PutsItsFilesInPlaceAndUninstallTakesThemAway Install.DebianPackage
                       PROPERTIES LABELS install TIMEOUT 600)
endif()
