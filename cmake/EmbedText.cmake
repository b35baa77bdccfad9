# cmake -DOUTPUT=file.cpp -DNAMES="kA|kB" -DFILES="a.txt|b.txt" -P EmbedText.cmake
# Writes a C++ source defining each file's text as a NUL-terminated array
# crvn::embedded::<name>, so that data files of the project are compiled in.
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
set(content "// Generated from the project's data files; do not edit.\nnamespace crvn::embedded {\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ ${file} text)
  string(APPEND content "extern const char ${name}[];\nconst char ${name}[] = R\"crvnembed(${text})crvnembed\";\n")
endforeach()
string(APPEND content "}  // namespace crvn::embedded\n")
file(WRITE ${OUTPUT} "${content}")
