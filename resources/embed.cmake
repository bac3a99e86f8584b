# Writes a C++ source that embeds resource files and registers them with
# platform/ui before main(). Run by kdw_resource_bundle() with
#   -DLIST=<file holding "path-in-bundle|full path" lines> -DOUT=<source to write>
file(STRINGS "${LIST}" entries)
set(code "// Generated from resources/; do not edit.\n#include \"platform/ui/resource.h\"\n\nnamespace {\n")
set(calls "")
set(n 0)
foreach(entry ${entries})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  file(SIZE "${path}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
  # A trailing zero keeps empty files valid C++ and text files terminated.
  string(APPEND code "const unsigned char data${n}[] = {\n  ${bytes}0x00};\n")
  string(APPEND calls "    ui::RegisterResourceFile(\"${name}\", data${n}, ${size});\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND code "\nstruct Registrar {\n  Registrar() {\n${calls}  }\n} registrar;\n\n}  // namespace\n")
file(WRITE "${OUT}.tmp" "${code}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
