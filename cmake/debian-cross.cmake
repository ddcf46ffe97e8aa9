# Cross build for one of Debian's architectures with Debian's cross
# compiler (g++-TRIPLE), named as dpkg names it: -DDEB_HOST_ARCH=arm64.
# Its programs run under QEMU's user mode (qemu-user) with the cross
# toolchain's own libraries, or directly where this machine runs them.
if(NOT DEB_HOST_ARCH)
    message(FATAL_ERROR "Name the architecture to build for: -DDEB_HOST_ARCH=arm64")
endif()
# try_compile projects read this file again and need the name too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEB_HOST_ARCH)

# Its names, as scripts/arches gives them: the GNU type, whose CPU is
# CMake's processor, and QEMU's.
foreach(name gnu qemu)
    execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/arches ${name} ${DEB_HOST_ARCH}
        OUTPUT_VARIABLE ${name} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(triple ${gnu})
string(REGEX REPLACE "-.*" "" gnu_cpu ${triple})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${gnu_cpu})
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Where this machine's kernel runs its programs (scripts/arches runs), as
# users run them, with the file offsets their build gives them: QEMU
# would hide a fault there.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/arches runs ${DEB_HOST_ARCH}
    OUTPUT_VARIABLE runs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT runs STREQUAL "native")
    find_program(MINGEN_QEMU qemu-${qemu})
    if(MINGEN_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${MINGEN_QEMU} -L /usr/${triple})
    endif()
    # A static program runs under a static QEMU (qemu-user-static), which
    # needs no library either, where there is none (tests/bare-root).
    find_program(MINGEN_QEMU_STATIC qemu-${qemu}-static)
endif()
