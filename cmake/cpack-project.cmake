# Read by CPack as it packages (CPACK_PROJECT_CONFIG_FILE): the packages'
# time stamps come from the newest changelog entry, unless the caller has
# set SOURCE_DATE_EPOCH.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_MINGEN_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_MINGEN_SOURCE_DATE_EPOCH})
endif()
