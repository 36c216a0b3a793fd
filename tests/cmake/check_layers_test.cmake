# Runs cmake/check_layers.cmake on small source trees made here and checks
# what it refuses and what it lets pass.
#
#   cmake -DKWA_SOURCE_DIR=<top folder> -DKWA_WORK_DIR=<scratch folder>
#         [-DKWA_QT_WIDGETS_DIR=<QtWidgets headers>] -P tests/cmake/check_layers_test.cmake

cmake_minimum_required(VERSION 3.25)

set(problems "")

# Writes a tree of files (pairs of relative path and text) under `root`.
function(write_tree root)
  file(REMOVE_RECURSE "${root}")
  set(args ${ARGN})
  list(LENGTH args count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR text_index "${index} + 1")
    list(GET args ${index} path)
    list(GET args ${text_index} text)
    file(WRITE "${root}/${path}" "${text}\n")
  endforeach()
endfunction()

function(run_check root result_var output_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DKWA_SOURCE_DIR=${root} -DKWA_QT_WIDGETS_DIR=${KWA_QT_WIDGETS_DIR}
      -P ${KWA_SOURCE_DIR}/cmake/check_layers.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

# Widget headers and window libraries in the model libraries are refused.
set(bad "${KWA_WORK_DIR}/widgets_in_models")
write_tree("${bad}"
  "core/core_dialog.cpp" "#include <QDialog>"
  "registers/ecr_window.h" "#include <QWidget>"
  "registers/ecr_boxes.cpp" "#include \"platform/ui/message_boxes.h\""
  "registers/ecr_module.cpp" "#include <QtWidgets>"
  "reportdata/report_label.cpp" "#include <QtWidgets/QLabel>"
  "reportdata/report_grid.cpp" "#include \"platform/dataui/db_grid.h\""
  "reportdata/report_edit.cpp" "#include \"platform/widgets/vantill_edit.h\""
  "core/core_list.cpp" "#include <QListWidget>"
  "registers/ecr_ui.cpp" "#include \"registers_ui/wait_windows.h\""
  "polling/machine_box.cpp" "#include \"platform/ui/message_boxes.h\""
  "programming/prg_window.h" "#include <QWidget>"
  # Allowed: widget-free headers, and widgets above the model libraries.
  "core/core_prompt.cpp" "#include \"platform/ui/message_dialogs.h\"\n#include <QString>\n#include <QtCore/QTimer>"
  "registers/ecr_answers.cpp" "#include \"platform/ui/test_answers.h\""
  "registers_ui/window.cpp" "#include <QDialog>\n#include \"registers/ecr.h\""
  "platform/ui/message_boxes.h" "#include <QMessageBox>"
  "platform/ui/message_dialogs.h" "#include <QString>")
run_check("${bad}" result output)
if(result EQUAL 0)
  list(APPEND problems "widget includes in the model libraries passed the check")
endif()
foreach(refused core/core_dialog.cpp registers/ecr_window.h registers/ecr_boxes.cpp registers/ecr_module.cpp
    reportdata/report_label.cpp reportdata/report_grid.cpp reportdata/report_edit.cpp core/core_list.cpp
    registers/ecr_ui.cpp polling/machine_box.cpp programming/prg_window.h)
  string(FIND "${output}" "${refused}:" at)
  if(at EQUAL -1)
    list(APPEND problems "${refused} was not refused")
  endif()
endforeach()
foreach(allowed core/core_prompt.cpp registers/ecr_answers.cpp registers_ui/window.cpp platform/ui/message_boxes.h)
  string(FIND "${output}" "${allowed}:" at)
  if(NOT at EQUAL -1)
    list(APPEND problems "${allowed} was refused")
  endif()
endforeach()

# A widget-free header of platform/ui that takes in widgets is refused too.
set(smuggled "${KWA_WORK_DIR}/smuggled_widgets")
write_tree("${smuggled}"
  "platform/ui/message_dialogs.h" "#include <QWidget>"
  "core/core_prompt.cpp" "#include \"platform/ui/message_dialogs.h\"")
run_check("${smuggled}" result output)
string(FIND "${output}" "platform/ui/message_dialogs.h:" at)
if(result EQUAL 0 OR at EQUAL -1)
  list(APPEND problems "a widget include in platform/ui/message_dialogs.h passed the check")
endif()

# Each folder includes only the folders it stands on, directly or through
# another: a side step between folders of one height is refused as a step up.
set(steps "${KWA_WORK_DIR}/steps")
write_tree("${steps}"
  "polling/session.cpp" "#include \"app/main_menu.h\""
  "polling_ui/history_form.cpp" "#include \"reports/all_polls_browser.h\""
  "reports/report_form.cpp" "#include \"programming/kwa3000_plu.h\""
  "reportdata/decoding.cpp" "#include \"registers_ui/wait_windows.h\""
  "programming/plu.cpp" "#include \"programming_ui/plu_grid.h\""
  "registers_ui/chooser.cpp" "#include \"polling/machine.h\""
  "installer/routines.cpp" "#include \"core/settings_file.h\""
  "extras/helper.cpp" "#include \"core/settings_file.h\""
  "core/settings_file.h" "#pragma once"
  # Allowed: a folder below a folder below, and the top folder on all of them.
  "programming_ui/grid.cpp" "#include \"core/settings_file.h\"\n#include \"registers_ui/wait_windows.h\""
  "polling_ui/machine_form.cpp" "#include \"registers_ui/ecr_select_forms.h\"\n#include \"polling/machine.h\""
  "reports/browser.cpp" "#include \"reportdata/poll_export.h\"\n#include \"platform/db/table.h\""
  "app/main_menu.cpp" "#include \"polling_ui/machine_windows.h\"\n#include \"programming/kwa3000_plu.h\"\n#include \"reports/browser.h\""
  "installer/setup.cpp" "#include \"platform/paths/paths.h\"")
run_check("${steps}" result output)
if(result EQUAL 0)
  list(APPEND problems "includes of folders not stood on passed the check")
endif()
foreach(refused polling/session.cpp polling_ui/history_form.cpp reports/report_form.cpp reportdata/decoding.cpp
    programming/plu.cpp registers_ui/chooser.cpp installer/routines.cpp extras/)
  string(FIND "${output}" "${refused}:" at)
  if(at EQUAL -1)
    list(APPEND problems "${refused} was not refused")
  endif()
endforeach()
foreach(allowed programming_ui/grid.cpp polling_ui/machine_form.cpp reports/browser.cpp app/main_menu.cpp
    installer/setup.cpp)
  string(FIND "${output}" "${allowed}:" at)
  if(NOT at EQUAL -1)
    list(APPEND problems "${allowed} was refused")
  endif()
endforeach()

# A folder list with a cycle, or naming no folder, fails the check whatever
# the sources.
file(READ "${KWA_SOURCE_DIR}/cmake/check_layers.cmake" check_text)
foreach(broken "core platform polling" "core platform extras")
  string(REPLACE "set(kwa_stands_on_core platform)" "set(kwa_stands_on_core ${broken})" broken_text "${check_text}")
  if(broken_text STREQUAL check_text)
    list(APPEND problems "the test no longer finds the line kwa_stands_on_core in the check")
  endif()
  string(REPLACE " " "_" name "${broken}")
  file(WRITE "${KWA_WORK_DIR}/check_${name}.cmake" "${broken_text}")
  write_tree("${KWA_WORK_DIR}/lists_${name}" "core/core.cpp" "#include \"platform/paths/paths.h\"")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DKWA_SOURCE_DIR=${KWA_WORK_DIR}/lists_${name} -P ${KWA_WORK_DIR}/check_${name}.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(result EQUAL 0)
    list(APPEND problems "the folder list \"kwa_stands_on_core ${broken}\" passed the check")
  endif()
endforeach()
string(FIND "${err}" "no folder" at)
if(at EQUAL -1)
  list(APPEND problems "a list naming no folder was not named: ${err}")
endif()

# The engines' client headers are refused everywhere but in platform/db.
set(engines "${KWA_WORK_DIR}/engine_headers")
write_tree("${engines}"
  "core/pg_use.cpp" "#include <libpq-fe.h>"
  "registers/lite_use.cpp" "#include <sqlite3.h>"
  "platform/dbconfig/server.cpp" "#include \"libpq/libpq-fs.h\""
  "platform/db/pg_backend.cpp" "#include <libpq-fe.h>\n#include <sqlite3.h>")
run_check("${engines}" result output)
if(result EQUAL 0)
  list(APPEND problems "engine headers outside platform/db passed the check")
endif()
foreach(refused core/pg_use.cpp registers/lite_use.cpp platform/dbconfig/server.cpp)
  string(FIND "${output}" "${refused}:" at)
  if(at EQUAL -1)
    list(APPEND problems "${refused} was not refused")
  endif()
endforeach()
string(FIND "${output}" "platform/db/pg_backend.cpp:" at)
if(NOT at EQUAL -1)
  list(APPEND problems "platform/db/pg_backend.cpp was refused")
endif()

# A clean tree passes.
set(clean "${KWA_WORK_DIR}/clean")
write_tree("${clean}"
  "core/core_prompt.cpp" "#include \"platform/ui/message_dialogs.h\""
  "registers/ecr.cpp" "#include \"core/core_prompt.h\"\n#include <QObject>"
  "registers_ui/window.cpp" "#include <QDialog>\n#include \"platform/ui/message_boxes.h\""
  "platform/ui/message_dialogs.h" "#include <QString>")
run_check("${clean}" result output)
if(NOT result EQUAL 0)
  list(APPEND problems "a clean tree failed the check: ${output}")
endif()

if(problems)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "check_layers: ${text}")
endif()
message(STATUS "check_layers refuses includes of folders not stood on and widget includes in the model libraries")
