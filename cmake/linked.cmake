# What the program links in of others' code, read off the linker's map of
# its link (-Map, which CMakeLists.txt asks for) and named as Debian names
# it: included for cmake/notices.cmake and cmake/cpack-bom.cmake.
#
# linked(MAP) sets, for the Debian packages whose files the link took in
# (every start file it loaded, every archive of which it took a member):
#   linked_packages            the packages, as dpkg names them, : written /
#                              as CMake's names need (libc6-dev/amd64)
#   linked_<p>_name, _arch     the package's name and architecture
#   linked_<p>_version         its version
#   linked_<p>_files           the files taken from it
#   linked_<p>_copyright       its copyright file
#   linked_<p>_source          the source package its files were built from,
#   linked_<p>_source_version  and its version: for a cross package the one
#                              named in its Built-Using, not its own
#   linked_<p>_license         the licence, as an SPDX expression
# The licence is that of the copyright file's "Files: *" where the file is
# machine-readable, else the table below's for the source package; a
# package that has neither is an error, naming it.

# Debian source packages whose copyright files are not machine-readable,
# each with the source whose code its libraries are and that code's
# licence. The cross toolchains' packages are built from glibc's and GCC's
# own sources, which their Built-Using names.
set(linked_table
    "glibc|glibc|LGPL-2.1-or-later"
    "cross-toolchain-base|glibc|LGPL-2.1-or-later"
    "cross-toolchain-base-ports|glibc|LGPL-2.1-or-later"
    "cross-toolchain-base-mipsen|glibc|LGPL-2.1-or-later"
    "gcc-12|gcc-12|GPL-3.0-or-later WITH GCC-exception-3.1"
    "gcc-12-cross|gcc-12|GPL-3.0-or-later WITH GCC-exception-3.1"
    "gcc-12-cross-ports|gcc-12|GPL-3.0-or-later WITH GCC-exception-3.1"
    "gcc-12-cross-mipsen|gcc-12|GPL-3.0-or-later WITH GCC-exception-3.1"
    "gcc-mingw-w64|gcc-12|GPL-3.0-or-later WITH GCC-exception-3.1")

# Debian's short names of licences, where SPDX's differ.
set(linked_spdx
    "Expat|MIT" "BSD-2-clause|BSD-2-Clause" "BSD-3-clause|BSD-3-Clause"
    "GPL-2+|GPL-2.0-or-later" "GPL-3+|GPL-3.0-or-later" "LGPL-2.1+|LGPL-2.1-or-later"
    "LGPL-3+|LGPL-3.0-or-later" "public-domain|LicenseRef-public-domain")

function(linked_query out key field)
    string(REPLACE "/" ":" package "${key}")
    execute_process(COMMAND dpkg-query -W -f=\${${field}} ${package}
        OUTPUT_VARIABLE value RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "dpkg-query cannot tell ${field} of ${package}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The package that owns file: dpkg names a file by the path it installed,
# which may be the file's own or, on a merged /usr, the one without /usr.
function(linked_owner out file)
    get_filename_component(plain "${file}" ABSOLUTE)
    file(REAL_PATH "${file}" real)
    foreach(path IN ITEMS "${plain}" "${real}")
        string(REGEX REPLACE "^/usr/" "/" unmerged "${path}")
        foreach(try IN ITEMS "${path}" "${unmerged}")
            execute_process(COMMAND dpkg-query -S ${try}
                OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(NOT failed AND owner MATCHES "^([^:, ]+(:[a-z0-9-]+)?): ")
                string(REPLACE ":" "/" key "${CMAKE_MATCH_1}")
                set(${out} "${key}" PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
    message(FATAL_ERROR "${file}, linked into the program, belongs to no Debian package: "
        "nothing can be said of its licence")
endfunction()

# The licence of "Files: *" in a machine-readable copyright file, or "".
function(linked_dep5 out copyright)
    set(${out} "" PARENT_SCOPE)
    file(STRINGS "${copyright}" lines)
    list(GET lines 0 first)
    if(NOT first MATCHES "^Format: .*copyright-format")
        return()
    endif()
    set(in_star FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "^Files: *(.*)$")
            string(STRIP "${CMAKE_MATCH_1}" files)
            set(in_star FALSE)
            if(files STREQUAL "*")
                set(in_star TRUE)
            endif()
        elseif(in_star AND line MATCHES "^License: *(.+)$")
            string(STRIP "${CMAKE_MATCH_1}" license)
            foreach(pair IN LISTS linked_spdx)
                string(REPLACE "|" ";" pair "${pair}")
                list(GET pair 0 debian)
                list(GET pair 1 spdx)
                if(license STREQUAL debian)
                    set(license ${spdx})
                endif()
            endforeach()
            set(${out} "${license}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

macro(linked map)
    find_program(linked_dpkg_query dpkg-query)
    if(NOT linked_dpkg_query)
        message(FATAL_ERROR "The notices and the bill of materials name the Debian package of "
            "every library linked into the program, and dpkg-query, which traces a file to its "
            "package, was not found: make the packages on Debian 12, where scripts/install-deps "
            "installs what they need")
    endif()
    file(STRINGS "${map}" members REGEX "^/[^ (]+\\.a\\([^)]*\\) *$")
    file(STRINGS "${map}" loads REGEX "^LOAD /.*\\.o$")
    set(linked_inputs "")
    foreach(line IN LISTS members)
        string(REGEX REPLACE "\\(.*$" "" file "${line}")
        list(APPEND linked_inputs "${file}")
    endforeach()
    foreach(line IN LISTS loads)
        string(REGEX REPLACE "^LOAD " "" file "${line}")
        list(APPEND linked_inputs "${file}")
    endforeach()
    list(REMOVE_DUPLICATES linked_inputs)

    set(linked_packages "")
    foreach(file IN LISTS linked_inputs)
        linked_owner(p "${file}")
        if(NOT p IN_LIST linked_packages)
            list(APPEND linked_packages ${p})
            set(linked_${p}_files "")
        endif()
        get_filename_component(file "${file}" ABSOLUTE)
        list(APPEND linked_${p}_files "${file}")
    endforeach()
    list(SORT linked_packages)

    foreach(p IN LISTS linked_packages)
        list(SORT linked_${p}_files)
        linked_query(linked_${p}_name ${p} Package)
        linked_query(linked_${p}_arch ${p} Architecture)
        linked_query(linked_${p}_version ${p} Version)
        linked_query(own_source ${p} source:Package)
        linked_query(own_source_version ${p} source:Version)
        linked_query(built_using ${p} Built-Using)
        set(linked_${p}_copyright /usr/share/doc/${linked_${p}_name}/copyright)
        if(NOT EXISTS ${linked_${p}_copyright})
            message(FATAL_ERROR "${linked_${p}_name}, linked into the program, has no copyright file "
                "${linked_${p}_copyright}")
        endif()

        # The source its code is: the table's for the package's source, or
        # its own; a version from Built-Using where that names it.
        set(linked_${p}_source ${own_source})
        set(table_license "")
        foreach(row IN LISTS linked_table)
            string(REPLACE "|" ";" row "${row}")
            list(GET row 0 key)
            if(key STREQUAL own_source)
                list(GET row 1 linked_${p}_source)
                list(GET row 2 table_license)
            endif()
        endforeach()
        set(linked_${p}_source_version ${own_source_version})
        if(NOT linked_${p}_source STREQUAL own_source)
            if(NOT built_using MATCHES "(^|, )${linked_${p}_source} \\(= ([^)]+)\\)")
                message(FATAL_ERROR "${linked_${p}_name} names no ${linked_${p}_source} in its "
                    "Built-Using: "
                    "the source it was built from is not known")
            endif()
            set(linked_${p}_source_version ${CMAKE_MATCH_2})
        endif()

        linked_dep5(linked_${p}_license ${linked_${p}_copyright})
        if(NOT linked_${p}_license)
            set(linked_${p}_license "${table_license}")
        endif()
        if(NOT linked_${p}_license)
            message(FATAL_ERROR "${linked_${p}_name}:${linked_${p}_arch} (source ${own_source}), "
                "linked into the program: its "
                "copyright file is not machine-readable and cmake/linked.cmake's table has no "
                "licence for ${own_source}")
        endif()
    endforeach()
endmacro()
