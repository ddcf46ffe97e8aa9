# What is installed, and the packages CPack makes of it: a Debian package
# on Linux, a zip on Windows, a tarball for a static build.

include(GNUInstallDirs)

# The one version number: the manual page's header and the package names
# come from project(), and the changelog's newest entry must agree. The
# manual's date is that entry's.
file(STRINGS packaging/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^mingen \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog begins with '${newest}', not version ${PROJECT_VERSION}")
endif()
file(STRINGS packaging/changelog signed REGEX "^ -- " LIMIT_COUNT 1)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT signed MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/changelog's newest entry has no date as Debian writes it: ${signed}")
endif()
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${month}" digits)
if(digits EQUAL 1)
    set(month 0${month})
endif()
set(MINGEN_DATE ${CMAKE_MATCH_3}-${month}-${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/changelog)

# Every time stamp in a package is the newest changelog entry's, so that
# each build of one source makes the same bytes; a SOURCE_DATE_EPOCH that
# the caller sets when packaging wins (cmake/cpack-project.cmake).
find_program(MINGEN_PARSECHANGELOG dpkg-parsechangelog)
if(MINGEN_PARSECHANGELOG)
    execute_process(
        COMMAND ${MINGEN_PARSECHANGELOG} -l ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
                -STimestamp
        OUTPUT_VARIABLE CPACK_MINGEN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
else()
    message(STATUS "dpkg-parsechangelog was not found: packages take the time they are made")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-project.cmake)
configure_file(man/mingen.1.in mingen.1 @ONLY)
set(gen ${CMAKE_CURRENT_BINARY_DIR})

# A program that carries others' code, linked statically, ships their
# notices beside it, taken from what the link took in. They are written
# where the package is made (cmake/cpack-staging.cmake), since tracing the
# libraries to their packages needs Debian's package tools, which a build
# does not.
if(WIN32 OR MINGEN_STATIC)
    set(CPACK_MINGEN_NOTICES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/notices.cmake)
    set(CPACK_MINGEN_CMAKE ${CMAKE_COMMAND})
    set(CPACK_MINGEN_CRLF OFF)
    if(WIN32)
        set(CPACK_MINGEN_CRLF ON)
    endif()
endif()

if(WIN32)
    # Everything side by side at the top of the zip.
    install(TARGETS mingen RUNTIME DESTINATION .)
    # Text files with Windows' line ends, CR LF.
    foreach(doc LICENSE README.md)
        file(READ ${doc} text)
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${gen}/${doc} "${text}")
        install(FILES ${gen}/${doc} DESTINATION .)
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE README.md)
    find_program(MINGEN_GROFF groff)
    if(MINGEN_GROFF)
        add_custom_command(OUTPUT mingen.txt
            COMMAND ${CMAKE_COMMAND} -DGROFF=${MINGEN_GROFF} -DIN=${gen}/mingen.1
                    -DOUT=${gen}/mingen.txt -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/render.cmake
            DEPENDS ${gen}/mingen.1 cmake/render.cmake VERBATIM)
        add_custom_target(mingen_txt ALL DEPENDS mingen.txt)
        install(FILES ${gen}/mingen.txt DESTINATION .)
    else()
        message(WARNING "groff was not found: the manual is left out of the install")
    endif()
elseif(MINGEN_STATIC)
    # One folder to unpack anywhere, with the manual page beside the program.
    install(TARGETS mingen RUNTIME DESTINATION .)
    install(FILES LICENSE README.md ${gen}/mingen.1 DESTINATION .)
else()
    install(TARGETS mingen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Compressed here, without a name or time stamp, as Debian ships them.
    configure_file(packaging/changelog changelog COPYONLY)
    add_custom_command(OUTPUT mingen.1.gz changelog.gz
        COMMAND gzip -9nkf mingen.1 changelog
        DEPENDS ${gen}/mingen.1 ${gen}/changelog VERBATIM)
    add_custom_target(mingen_docs ALL DEPENDS mingen.1.gz changelog.gz)
    install(FILES ${gen}/mingen.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES packaging/copyright ${gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(MINGEN_MAINTAINER "The mingen developers <mingen@example.org>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")

set(CPACK_PACKAGE_NAME mingen)
set(CPACK_PACKAGE_VENDOR "The mingen developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test data for the minimum of an integer polynomial")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "mingen writes the test data of one numeric problem: the smallest value of\n"
    "f(x) = a*x^2 + b*x + c at an integer x, where a line is taken over the\n"
    "integers from -100000000 to 100000000. Its 20 test cases are built in;\n"
    "each run writes an input file (.N.in) and an expected-output file (.N.out)\n"
    "per case into the current directory.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-staging.cmake)
if(NOT WIN32)
    set(CPACK_MINGEN_ELF_STRIP ${CMAKE_STRIP})
endif()
find_program(MINGEN_STRIP_NONDETERMINISM strip-nondeterminism)
set(CPACK_MINGEN_STRIP_NONDETERMINISM ${MINGEN_STRIP_NONDETERMINISM})
# Normalized first: a bill of materials names the package by its hash.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-normalize.cmake
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-bom.cmake ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-list.cmake)
set(CPACK_MINGEN_MAP ${CMAKE_CURRENT_BINARY_DIR}/mingen.map)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
elseif(MINGEN_STATIC)
    # Named for the architecture as Debian names it, which a cross build
    # gives (cmake/debian-cross.cmake), else dpkg when the package is made
    # (cmake/cpack-project.cmake).
    set(CPACK_GENERATOR TGZ)
    set(CPACK_MINGEN_FILE_STEM ${PROJECT_NAME}-${PROJECT_VERSION}-linux-)
    set(CPACK_MINGEN_ARCH ${DEB_HOST_ARCH})
else()
    set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MINGEN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(DEB_HOST_ARCH)
    # A cross build (cmake/debian-cross.cmake): CPack would name this
    # machine's architecture.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEB_HOST_ARCH})
endif()

include(CPack)
