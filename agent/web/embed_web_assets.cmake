# cmake -DASSETS=list.txt -DOUT=dir -P embed_web_assets.cmake
# list.txt: one "URL path|file|Content-Type" a line.
# Gzips every asset (reproducibly: no name, no time) and writes an assembler file that includes
# both forms as read-only data, and the C++ table that names them.

find_program(GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${OUT})

set(data "/* Generated from the browser page; do not edit. */\n\t.section .rodata\n")
set(declarations "")
set(entries "")
set(index 0)
file(STRINGS ${ASSETS} assets)
foreach(asset ${assets})
  string(REPLACE "|" ";" parts "${asset}")
  list(GET parts 0 url)
  list(GET parts 1 file)
  list(GET parts 2 type)
  if(type MATCHES "^text/")
    string(APPEND type "; charset=utf-8")
  endif()
  # Both forms and the tag come from one copy, so an edit during the build cannot split them.
  set(raw ${OUT}/asset_${index}.raw)
  set(gz ${OUT}/asset_${index}.gz)
  file(COPY_FILE ${file} ${raw})
  execute_process(COMMAND ${GZIP} -9 -n -c ${raw} OUTPUT_FILE ${gz} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
  file(SHA256 ${raw} hash)
  string(SUBSTRING ${hash} 0 20 tag)
  set(name vorlane_web_asset_${index})
  string(APPEND data "\t/* ${url} ${hash} */\n"
         "\t.balign 16\n\t.globl ${name}_raw\n\t.hidden ${name}_raw\n${name}_raw:\n"
         "\t.incbin \"${raw}\"\n\t.globl ${name}_raw_end\n\t.hidden ${name}_raw_end\n${name}_raw_end:\n"
         "\t.balign 16\n\t.globl ${name}_gz\n\t.hidden ${name}_gz\n${name}_gz:\n"
         "\t.incbin \"${gz}\"\n\t.globl ${name}_gz_end\n\t.hidden ${name}_gz_end\n${name}_gz_end:\n")
  string(APPEND declarations
         "extern const unsigned char ${name}_raw[], ${name}_raw_end[], ${name}_gz[], ${name}_gz_end[];\n")
  string(APPEND entries
         "    {\"${url}\", \"${type}\", bytes(${name}_raw, ${name}_raw_end),\n"
         "     bytes(${name}_gz, ${name}_gz_end), \"\\\"${tag}\\\"\", \"\\\"${tag}-gz\\\"\"},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND data "\t.section .note.GNU-stack,\"\",@progbits\n")

string(CONCAT table "// Generated from the browser page; do not edit.\n"
          "#include \"web/web_assets.hpp\"\n\n"
          "extern \"C\" {\n${declarations}}\n\n"
          "namespace vorlane {\nnamespace {\n"
          "std::span<const unsigned char> bytes(const unsigned char* begin, const unsigned char* end) {\n"
          "  return {begin, static_cast<std::size_t>(end - begin)};\n}\n}  // namespace\n\n"
          "std::span<const WebAsset> builtInWebAssets() {\n"
          "  static const WebAsset assets[] = {\n${entries}  };\n"
          "  return assets;\n}\n\n}  // namespace vorlane\n")

# Rewritten only when they change, so an unchanged page rebuilds nothing.
foreach(pair "web_assets_data.S|data" "web_assets_table.cpp|table")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 target)
  list(GET pair 1 variable)
  file(CONFIGURE OUTPUT ${OUT}/${target} CONTENT "${${variable}}" @ONLY)
endforeach()
