# Prints the licence of each Debian package of PACKAGES (a list), a line
# each, as the notices and the bill of materials give it
# (cmake/linked.cmake): scripts/check-docs holds the README's table to it.
#
#   cmake -DPACKAGES="libc6-dev;libgcc-12-dev" -P cmake/licences.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/linked.cmake)
foreach(name IN LISTS PACKAGES)
    execute_process(COMMAND dpkg-query -W -f=\${source:Package} ${name}
        OUTPUT_VARIABLE source RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
        message(FATAL_ERROR "${name} is not installed: its licence cannot be told")
    endif()
    linked_license(license ${name} ${source})
    if(NOT license)
        message(FATAL_ERROR "${name} (source ${source}): no licence is known")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${license}")
endforeach()
