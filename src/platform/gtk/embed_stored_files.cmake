# Writes the C++ table of the stored page files.
# Inputs: MANIFEST (lines "key|compressed file"), OUTPUT (the .cpp to write).
file(STRINGS "${MANIFEST}" entries)
set(arrays "")
set(rows "")
set(index 0)
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} key)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${entry}" ${after} -1 path)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const std::uint8_t kFile${index}[] = {\n${bytes}};\n")
  string(APPEND rows "    {\"${key}\", kFile${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from frontend/. Do not edit.
#include \"platform/gtk/stored_files.h\"

#include <array>

namespace qk::platform::gtk {
namespace {
${arrays}
const std::array<StoredFile, ${index}> kFiles = {{
${rows}}};
}  // namespace

std::span<const StoredFile> stored_files() { return kFiles; }

}  // namespace qk::platform::gtk
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
