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

# Sets out to the name of the variable that holds what is known of path.
function(linked_slot out path)
    string(MD5 hash "${path}")
    set(${out} linked_slot_${hash} PARENT_SCOPE)
endfunction()

# Sets linked_owner_<n> to the package that owns the n-th of the files, as
# a key (libc6-dev/amd64), asked of dpkg once for all of them. dpkg names a
# file by the path it installed, which may be the file's own or, on a
# merged /usr, the one without /usr; a path that two packages share names
# neither.
macro(linked_owners)
    set(linked_tries "")
    foreach(file IN ITEMS ${ARGN})
        get_filename_component(plain "${file}" ABSOLUTE)
        file(REAL_PATH "${file}" real)
        foreach(path IN ITEMS "${plain}" "${real}")
            string(REGEX REPLACE "^/usr/" "/" unmerged "${path}")
            list(APPEND linked_tries "${path}" "${unmerged}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES linked_tries)
    # It fails where some path is no package's, and says which: not an error here.
    execute_process(COMMAND dpkg-query -S ${linked_tries}
        OUTPUT_VARIABLE found ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" found "${found}")
    foreach(line IN LISTS found)
        if(line MATCHES "^([^:, ]+(:[a-z0-9-]+)?): (/.*)$")
            string(REPLACE ":" "/" key "${CMAKE_MATCH_1}")
            linked_slot(slot "${CMAKE_MATCH_3}")
            set(${slot} "${key}")
        endif()
    endforeach()
    set(n 0)
    foreach(file IN ITEMS ${ARGN})
        set(linked_owner_${n} "")
        get_filename_component(plain "${file}" ABSOLUTE)
        file(REAL_PATH "${file}" real)
        foreach(path IN ITEMS "${plain}" "${real}")
            string(REGEX REPLACE "^/usr/" "/" unmerged "${path}")
            foreach(try IN ITEMS "${path}" "${unmerged}")
                linked_slot(slot "${try}")
                if(NOT linked_owner_${n} AND ${slot})
                    set(linked_owner_${n} "${${slot}}")
                endif()
            endforeach()
        endforeach()
        if(NOT linked_owner_${n})
            message(FATAL_ERROR "${file}, linked into the program, belongs to no Debian package: "
                "nothing can be said of its licence")
        endif()
        math(EXPR n "${n} + 1")
    endforeach()
endmacro()

# Sets, for each package key, linked_<key>_name, _arch, _version,
# _own_source, _own_source_version and _built_using, asked of dpkg once for
# all of them.
macro(linked_fields)
    set(names "")
    foreach(p IN ITEMS ${ARGN})
        string(REPLACE "/" ":" name "${p}")
        list(APPEND names "${name}")
    endforeach()
    # One line a package, its fields apart by a character none of them holds.
    set(format "\${Package}|\${Architecture}|\${Version}|\${source:Package}|")
    string(APPEND format "\${source:Version}|\${Built-Using}\\n")
    execute_process(COMMAND dpkg-query -W -f=${format} ${names}
        OUTPUT_VARIABLE rows RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "dpkg-query cannot tell the fields of ${names}")
    endif()
    string(REPLACE ";" "\\;" rows "${rows}")
    string(REPLACE "\n" ";" rows "${rows}")
    foreach(row IN LISTS rows)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 name)
        list(GET fields 1 arch)
        # As the key names it: with its architecture, or without where
        # dpkg names it so (a package for all architectures).
        set(key ${name}/${arch})
        if(NOT key IN_LIST linked_packages)
            set(key ${name})
        endif()
        list(GET fields 0 linked_${key}_name)
        list(GET fields 1 linked_${key}_arch)
        list(GET fields 2 linked_${key}_version)
        list(GET fields 3 linked_${key}_own_source)
        list(GET fields 4 linked_${key}_own_source_version)
        list(GET fields 5 linked_${key}_built_using)
    endforeach()
endmacro()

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

# Sets source and license to the table's row for the source package
# own_source: the source its code is (own_source itself where the table
# has no row) and that code's licence ("" where it has none).
function(linked_row source license own_source)
    set(${source} ${own_source} PARENT_SCOPE)
    set(${license} "" PARENT_SCOPE)
    foreach(row IN LISTS linked_table)
        string(REPLACE "|" ";" row "${row}")
        list(GET row 0 key)
        if(key STREQUAL own_source)
            list(GET row 1 code)
            list(GET row 2 terms)
            set(${source} ${code} PARENT_SCOPE)
            set(${license} "${terms}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# Sets out to the licence of the Debian package name, built from the
# source package own_source: its copyright file's "Files: *" where that is
# machine-readable, else the table's for own_source, else "".
function(linked_license out name own_source)
    linked_dep5(license /usr/share/doc/${name}/copyright)
    if(NOT license)
        linked_row(source license ${own_source})
    endif()
    set(${out} "${license}" PARENT_SCOPE)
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
    linked_owners(${linked_inputs})
    set(n 0)
    foreach(file IN LISTS linked_inputs)
        set(p ${linked_owner_${n}})
        math(EXPR n "${n} + 1")
        if(NOT p IN_LIST linked_packages)
            list(APPEND linked_packages ${p})
            set(linked_${p}_files "")
        endif()
        get_filename_component(file "${file}" ABSOLUTE)
        list(APPEND linked_${p}_files "${file}")
    endforeach()
    list(SORT linked_packages)
    linked_fields(${linked_packages})

    foreach(p IN LISTS linked_packages)
        list(SORT linked_${p}_files)
        set(own_source ${linked_${p}_own_source})
        set(own_source_version ${linked_${p}_own_source_version})
        set(built_using "${linked_${p}_built_using}")
        set(linked_${p}_copyright /usr/share/doc/${linked_${p}_name}/copyright)
        if(NOT EXISTS ${linked_${p}_copyright})
            message(FATAL_ERROR "${linked_${p}_name}, linked into the program, has no copyright file "
                "${linked_${p}_copyright}")
        endif()

        # The source its code is: the table's for the package's source, or
        # its own; a version from Built-Using where that names it.
        linked_row(linked_${p}_source table_license ${own_source})
        set(linked_${p}_source_version ${own_source_version})
        if(NOT linked_${p}_source STREQUAL own_source)
            if(NOT built_using MATCHES "(^|, )${linked_${p}_source} \\(= ([^)]+)\\)")
                message(FATAL_ERROR "${linked_${p}_name} names no ${linked_${p}_source} in its "
                    "Built-Using: "
                    "the source it was built from is not known")
            endif()
            set(linked_${p}_source_version ${CMAKE_MATCH_2})
        endif()

        linked_license(linked_${p}_license ${linked_${p}_name} ${own_source})
        if(NOT linked_${p}_license)
            message(FATAL_ERROR "${linked_${p}_name}:${linked_${p}_arch} (source ${own_source}), "
                "linked into the program: its "
                "copyright file is not machine-readable and cmake/linked.cmake's table has no "
                "licence for ${own_source}")
        endif()
    endforeach()
endmacro()
