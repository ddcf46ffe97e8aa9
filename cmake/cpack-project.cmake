# Read by CPack as it packages (CPACK_PROJECT_CONFIG_FILE): the packages'
# time stamps come from the newest changelog entry, unless the caller has
# set SOURCE_DATE_EPOCH.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_MINGEN_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_MINGEN_SOURCE_DATE_EPOCH})
endif()

# A static program's tarball, named for the architecture as dpkg names it.
if(CPACK_MINGEN_FILE_STEM)
    set(arch ${CPACK_MINGEN_ARCH})
    if(NOT arch)
        execute_process(COMMAND dpkg --print-architecture
            OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "The tarball is named for the architecture as Debian names it, "
                "which needs dpkg --print-architecture, or DEB_HOST_ARCH set at configure")
        endif()
    endif()
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_MINGEN_FILE_STEM}${arch})
endif()
