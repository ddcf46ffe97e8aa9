# Writes OUT, the notices of the others' code that the program MAP is the
# link map of takes in (cmake/linked.cmake): for each Debian package, its
# copyright file, whole, then the full text of each licence that those
# files only point to in /usr/share/common-licenses. With CRLF, lines end
# in CR LF, as Windows' text files do.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/linked.cmake)
linked(${MAP})

set(text "The mingen program in this folder is under the MIT licence (LICENSE). It also
holds code of the following libraries, linked into it when it was built,
each under its own terms. Their copyright notices and licences follow, as
the Debian packages they were linked from give them, and after them the
full text of each licence that those notices name.

Each library's source is that of the Debian source package named, at the
version named, which Debian's archive keeps (apt-get source NAME=VERSION,
or snapshot.debian.org). The source of mingen itself, to rebuild the
program with a changed library, is the release's source tarball.

")
set(common "")
foreach(p IN LISTS linked_packages)
    set(files "")
    foreach(f IN LISTS linked_${p}_files)
        get_filename_component(name "${f}" NAME)
        string(APPEND files " ${name}")
    endforeach()
    string(APPEND text "  ${linked_${p}_name} ${linked_${p}_version} (${linked_${p}_arch}), "
        "from the source ${linked_${p}_source} ${linked_${p}_source_version}: "
        "${linked_${p}_license}\n   linked in:${files}\n")
endforeach()
foreach(p IN LISTS linked_packages)
    file(READ ${linked_${p}_copyright} copyright)
    string(APPEND text "\n\n==== ${linked_${p}_name} ${linked_${p}_version}: "
        "${linked_${p}_copyright}\n\n${copyright}")
    string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]+" named "${copyright}")
    foreach(license IN LISTS named)
        string(REGEX REPLACE "\\.$" "" license "${license}")
        # GPL is GPL-3, and so on: each text once, by its own name.
        if(EXISTS ${license})
            file(REAL_PATH ${license} license)
            list(APPEND common ${license})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES common)
list(SORT common)
foreach(license IN LISTS common)
    file(READ ${license} body)
    string(APPEND text "\n\n==== ${license}\n\n${body}")
endforeach()
if(CRLF)
    string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUT} "${text}")
