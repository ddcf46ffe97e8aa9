# Run by CPack last (CPACK_POST_BUILD_SCRIPTS): where MINGEN_PACKAGE_LIST
# names a file, appends to it each package that CPack made, by the full
# path it then copies it to, a line each, for what ships or checks them
# (scripts/build-packages).
if(DEFINED ENV{MINGEN_PACKAGE_LIST})
    foreach(package IN LISTS CPACK_PACKAGE_FILES)
        get_filename_component(name "${package}" NAME)
        file(APPEND "$ENV{MINGEN_PACKAGE_LIST}" "${CPACK_PACKAGE_DIRECTORY}/${name}\n")
    endforeach()
endif()
