# Run by CPack once a package is made (CPACK_POST_BUILD_SCRIPTS). CPack 3.25
# has no options for what still differs between builders: a zip's entries
# carry the builder's user and group and local times, a .deb's ar members
# modes from the builder's umask. strip-nondeterminism, Debian's tool for
# this, writes root, UTC and fixed modes instead, with the same time stamp.
# It has no normalizer for tar, whose entries carry the builder's user and
# group too: a tarball is packed again by GNU tar, with root as owner,
# fixed modes, the one time stamp and its entries in order.
set(stamp "")
set(mtime "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(stamp --timestamp $ENV{SOURCE_DATE_EPOCH})
    set(mtime --mtime=@$ENV{SOURCE_DATE_EPOCH})
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.tar\\.gz$")
        set(tree ${package}.tree)
        file(REMOVE_RECURSE ${tree})
        file(MAKE_DIRECTORY ${tree})
        execute_process(COMMAND tar -xpzf ${package} -C ${tree} COMMAND_ERROR_IS_FATAL ANY)
        file(GLOB top RELATIVE ${tree} ${tree}/*)
        execute_process(
            COMMAND tar --create --format=gnu --sort=name --owner=root:0 --group=root:0
                    --mode=u=rwX,go=rX ${mtime} -C ${tree} ${top}
            COMMAND gzip -9n
            OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
        file(REMOVE_RECURSE ${tree})
        continue()
    endif()
    if(NOT CPACK_MINGEN_STRIP_NONDETERMINISM)
        message(FATAL_ERROR "Packaging needs strip-nondeterminism (Debian: strip-nondeterminism), "
            "or the package would depend on the builder's user, umask and time zone")
    endif()
    if(package MATCHES "\\.deb$")
        # Its ar normalizer is off by default, binutils' ar being reproducible.
        set(type --normalizers=+ar --type ar)
    else()
        set(type --type zip)
    endif()
    execute_process(COMMAND ${CPACK_MINGEN_STRIP_NONDETERMINISM} ${type} ${stamp} ${package}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
