# Writes the package's lintian overrides: dist/lintian-overrides, and the
# override of a split literal (dist/lintian-overrides-split-literal) only when
# one of the built programs holds the piece "mor" as a word of its own, so
# that a build whose compiler keeps the literal whole has no unused override.
# -DSOURCE_DIR=... -DOUTPUT=... -DBINARIES=a;b
file(READ ${SOURCE_DIR}/dist/lintian-overrides text)
foreach(binary ${BINARIES})
  file(STRINGS ${binary} pieces REGEX "(^|[^A-Za-z])mor([^A-Za-z]|$)")
  if(pieces)
    file(READ ${SOURCE_DIR}/dist/lintian-overrides-split-literal split)
    string(APPEND text "${split}")
    break()
  endif()
endforeach()
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
