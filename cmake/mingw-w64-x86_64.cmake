# Cross-building the Windows x64 programs on Debian with MinGW-w64 (the posix thread model, for
# std::thread). The third-party libraries come from the cache that scripts/windows-deps fills;
# pass its prefix as VORN_WINDOWS_PREFIX. Test programs run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VORN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VORN_MINGW}-windres)

# The prefix reaches CMake's own compiler checks too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORN_WINDOWS_PREFIX)
# Qt (when the cache holds it) sits in its own folder of the prefix; its host tools (moc, rcc, uic)
# are the machine's own Qt of the same version.
set(CMAKE_FIND_ROOT_PATH ${VORN_WINDOWS_PREFIX} ${VORN_WINDOWS_PREFIX}/qt6 /usr/${VORN_MINGW})
set(CMAKE_PREFIX_PATH ${VORN_WINDOWS_PREFIX} ${VORN_WINDOWS_PREFIX}/qt6)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs link the MinGW runtime statically (CMakeLists.txt), but for those that use Qt's DLLs.

# ctest runs the test programs through Wine (Debian puts wine64 outside PATH).
find_program(VORN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VORN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VORN_WINE})
endif()
