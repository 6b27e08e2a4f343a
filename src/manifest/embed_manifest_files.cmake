# Writes OUTPUT, a C++ source that returns the text of each manifest file under APP_DIR.
# Run at build time: cmake -DAPP_DIR=... -DOUTPUT=... -P embed_manifest_files.cmake
set(files
  app_config_json tavelo.conf.json
  main_capability_json capabilities/main.json
  builtin_permissions_json permissions/builtin.json)
set(body "// Generated from app/ by src/manifest/embed_manifest_files.cmake; do not edit.\n#include \"manifest/manifest_files.h\"\n\nnamespace manifest {\n")
list(LENGTH files count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR next "${i} + 1")
  list(GET files ${i} function)
  list(GET files ${next} file)
  file(READ "${APP_DIR}/${file}" text)
  if(text MATCHES "\\)manifest_json\"")
    message(FATAL_ERROR "${file} contains the raw string delimiter )manifest_json\"")
  endif()
  string(APPEND body "\nstd::string_view ${function}() {\n  return R\"manifest_json(${text})manifest_json\";\n}\n")
endforeach()
string(APPEND body "\n}  // namespace manifest\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
