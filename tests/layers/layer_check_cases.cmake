# Runs the layering check on the real tree (must pass) and on small trees holding one include
# each (must pass or fail as the table says).
cmake_minimum_required(VERSION 3.25)

function(run_check root expect_ok label)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_ok AND NOT rc EQUAL 0)
    message(SEND_ERROR "${label}: the check failed but should pass:\n${err}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(SEND_ERROR "${label}: the check passed but should fail")
  endif()
endfunction()

run_check("${SOURCE_ROOT}" TRUE "source tree")

# file that includes | included header | passes
set(cases
  "orvandel/src/a.cpp|runtime/runtime.h|FALSE"
  "orvandel/src/a.cpp|xmp/xmp_packet.hpp|TRUE"
  "src/base/a.cpp|runtime/runtime.h|FALSE"
  "src/runtime/a.cpp|platform/event_sink.h|FALSE"
  "src/runtime/a.h|main/dispatcher.h|FALSE"
  "src/utils/a.cpp|services/catalogue/sqlite_service.h|FALSE"
  "src/platform/gtk/a.cpp|main/command_table.h|FALSE"
  "src/platform/gtk/a.cpp|runtime/runtime.h|TRUE"
  "src/services/catalogue/a.cpp|main/commands/catalogue_db.h|FALSE"
  "src/services/catalogue/a.cpp|services/files/file_service.h|FALSE"
  "src/services/files/a.cpp|services/imaging/jpeg_encoder.h|TRUE"
  "src/services/imaging/a.cpp|services/files/file_service.h|FALSE"
  "src/services/keywords/a.cpp|services/editing/x.h|TRUE"
  "src/services/editing/a.cpp|services/keywords/x.h|FALSE"
  "src/services/account/a.cpp|platform/gtk/shell.h|FALSE"
  "src/services/account/a.cpp|platform/event_sink.h|TRUE"
  "src/http/a.cpp|main/dispatcher.h|FALSE"
  "src/main/a.cpp|http/server.h|TRUE")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  list(GET parts 2 passes)
  math(EXPR n "${n} + 1")
  set(root "${WORK}/case-${n}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/${file}" "#include <vector>\n  #  include \"${header}\"\n")
  run_check("${root}" ${passes} "${file} including ${header}")
endforeach()
