# What the Windows cross-build takes from outside the project: the header-only libraries of the
# Linux build (fmt header-only, tl::expected, nlohmann-json) read from their Debian -dev headers,
# GoogleTest compiled from Debian's source tree, and wine as the emulator that runs the tests.
# Debian has no mingw builds of these; none of them needs more than its headers or sources.

# Only the three libraries' folders are put on the include path, never the Linux system folder.
set(windows_header_dir "${CMAKE_BINARY_DIR}/linux-headers")
foreach(library fmt tl nlohmann)
  if(NOT EXISTS "/usr/include/${library}")
    message(FATAL_ERROR "/usr/include/${library} is missing: install the packages of tools/deps/windows.apt")
  endif()
  file(MAKE_DIRECTORY "${windows_header_dir}")
  file(CREATE_LINK "/usr/include/${library}" "${windows_header_dir}/${library}" SYMBOLIC)
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${windows_header_dir}")
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(tl::expected INTERFACE IMPORTED GLOBAL)
target_include_directories(tl::expected SYSTEM INTERFACE "${windows_header_dir}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${windows_header_dir}")

set(TAVELO_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory("${TAVELO_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# The tests run under wine, in a prefix of this build folder. The wine server is started once by
# a CTest fixture with its input and output off CTest's pipes (a server started by the first test
# would inherit them and keep every later test waiting for their end); the prefix's set-up writes
# to wine-start.log beside the prefix and is tried a second time when it fails once (seen once on a
# loaded machine, not reproduced).
set(TAVELO_WINE "/usr/lib/wine/wine64" CACHE FILEPATH "wine loader that runs the Windows tests")
set(TAVELO_WINESERVER "/usr/lib/wine/wineserver" CACHE FILEPATH "wine server")
set(wine_environment
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
set(CMAKE_CROSSCOMPILING_EMULATOR env ${wine_environment} "${TAVELO_WINE}")

add_test(NAME wine_server_start
  COMMAND sh -c "mkdir -p \"$WINEPREFIX\" && { \"$0\" -p </dev/null >/dev/null 2>&1; \"$1\" wineboot --init </dev/null >\"$2\" 2>&1 || \"$1\" wineboot --init </dev/null >>\"$2\" 2>&1 || { cat \"$2\"; false; }; }"
          "${TAVELO_WINESERVER}" "${TAVELO_WINE}" "${CMAKE_BINARY_DIR}/wine-start.log")
add_test(NAME wine_server_stop COMMAND sh -c "\"$0\" -k </dev/null >/dev/null 2>&1; true" "${TAVELO_WINESERVER}")
set_tests_properties(wine_server_start wine_server_stop PROPERTIES ENVIRONMENT "${wine_environment}" TIMEOUT 180)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)

# tavelo_add_windows_test(<executable>): the whole GoogleTest executable as one CTest test under
# wine (one wine start per executable; GoogleTest's own output lists every case).
function(tavelo_add_windows_test target)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine_server TIMEOUT 120 ${ARGN})
endfunction()

# The executable's identity (icon group, version resource, application manifest): an interface
# source, so that every executable linking app_lib compiles the resource file and links it.
enable_language(RC)
add_library(windows_identity INTERFACE)
target_sources(windows_identity INTERFACE "${CMAKE_SOURCE_DIR}/app/windows/tavelo.rc")
set_property(SOURCE "${CMAKE_SOURCE_DIR}/app/windows/tavelo.rc" APPEND PROPERTY OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/app/windows/tavelo.manifest" "${CMAKE_SOURCE_DIR}/app/icons/icon.ico")
