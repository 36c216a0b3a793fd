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
    registers/ecr_ui.cpp)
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
message(STATUS "check_layers refuses widget includes in the model libraries")
