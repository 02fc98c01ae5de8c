# Run by lunvex_embed_files (cmake -P): writes OUTPUT, a C++ source holding FILES below BASE.
string(REPLACE "|" ";" FILES "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(file ${FILES})
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(RELATIVE_PATH path ${BASE} ${file})
  string(APPEND arrays "alignas(16) const unsigned char file_${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"/${path}\", lunvex::http::content_type_for(\"${path}\"),\n"
    "     std::string_view(reinterpret_cast<const char*>(file_${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by embed_files_generate.cmake; do not edit.\n"
  "#include <array>\n#include <span>\n#include \"static_files.hpp\"\n"
  "namespace {\n${arrays}}\n"
  "std::span<const lunvex::http::EmbeddedFile> ${FUNCTION}();\n"
  "std::span<const lunvex::http::EmbeddedFile> ${FUNCTION}() {\n"
  "  static const std::array<lunvex::http::EmbeddedFile, ${index}> files{{\n${entries}  }};\n"
  "  return files;\n}\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
