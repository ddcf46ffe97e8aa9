# 32-bit Windows (Debian: g++-mingw-w64-i686-posix; Wine runs its programs
# with wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
