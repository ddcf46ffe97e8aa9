# Run by CPack once it has installed into its staging folder, before it
# packs (CPACK_PRE_BUILD_SCRIPTS). The folders it made there took their
# modes from the builder's umask, which CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
# does not get past, and a package copies them: each is set to 0755 here,
# as Debian has folders. The files have the modes the install rules give.
# A Linux program, which CPack stripped as plain strip does, also loses its
# .comment section, the compilers' names, as dh_strip takes it out. A
# program linked statically gets its NOTICES beside it (cmake/notices.cmake).
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN ITEMS "${CPACK_TEMPORARY_DIRECTORY}" LISTS entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        continue()
    endif()
    if(CPACK_MINGEN_ELF_STRIP AND entry MATCHES "/mingen$")
        execute_process(COMMAND ${CPACK_MINGEN_ELF_STRIP} --remove-section=.comment "${entry}"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
    if(CPACK_MINGEN_NOTICES AND entry MATCHES "/mingen(\\.exe)?$")
        get_filename_component(dir "${entry}" DIRECTORY)
        execute_process(COMMAND ${CPACK_MINGEN_CMAKE} -DMAP=${CPACK_MINGEN_MAP}
                -DOUT=${dir}/NOTICES -DCRLF=${CPACK_MINGEN_CRLF} -P ${CPACK_MINGEN_NOTICES}
            COMMAND_ERROR_IS_FATAL ANY)
        file(CHMOD "${dir}/NOTICES" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
