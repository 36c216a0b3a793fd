# Layering check: fails when a folder includes a header of a folder it does not
# stand on, or when a folder that links no widgets includes a widget header.
#
#   cmake -DKWA_SOURCE_DIR=<top folder> [-DKWA_QT_WIDGETS_DIR=<QtWidgets headers>]
#         -P cmake/check_layers.cmake
#
# Each folder lists the folders right below it (kwa_stands_on_<folder>); it may
# include its own headers and those of every folder it stands on, directly or
# through another (polling stands on registers, which stands on core, so
# polling may include core). The lists form a graph without cycles: a cycle,
# or a name that is no folder of the list, fails the check. tests/, tools/,
# bench/ and fuzz/ may include anything. A subfolder belongs to its top
# folder (platform/ui is platform, registers/forms is registers).
#
# Adding a folder: add one line "set(kwa_stands_on_<folder> <folders below it>)"
# below and its name to kwa_layer_folders. A top folder with sources that is
# not listed fails the check, so a new folder cannot go unchecked.

cmake_minimum_required(VERSION 3.25)

set(kwa_layer_folders platform core registers registers_ui polling polling_ui reportdata reports programming
  programming_ui app installer)
# Folders that are no layer of the program and may include any layer.
set(kwa_free_folders tests tools bench fuzz cmake build scripts)

set(kwa_stands_on_platform "")
set(kwa_stands_on_core platform)
set(kwa_stands_on_registers core)
set(kwa_stands_on_registers_ui registers)
set(kwa_stands_on_polling registers)
set(kwa_stands_on_polling_ui polling registers_ui)
set(kwa_stands_on_reportdata registers)
set(kwa_stands_on_reports reportdata registers_ui)
set(kwa_stands_on_programming registers)
set(kwa_stands_on_programming_ui programming registers_ui)
set(kwa_stands_on_app polling_ui reports programming_ui)
set(kwa_stands_on_installer platform)

# allowed_<folder>: the folder itself and everything below it, computed from
# the lists above; a folder on the path being walked again is a cycle.
set(layer_problems "")
function(collect_below folder path)
  if(DEFINED allowed_${folder})
    return()
  endif()
  set(below ${folder})
  foreach(lower ${kwa_stands_on_${folder}})
    if(NOT lower IN_LIST kwa_layer_folders)
      set(layer_problems ${layer_problems} "kwa_stands_on_${folder} names ${lower}, which is no folder of kwa_layer_folders" PARENT_SCOPE)
      continue()
    endif()
    if(lower IN_LIST path OR lower STREQUAL folder)
      string(JOIN " -> " cycle ${path} ${folder} ${lower})
      set(layer_problems ${layer_problems} "the folders stand on each other in a cycle: ${cycle}" PARENT_SCOPE)
      continue()
    endif()
    collect_below(${lower} "${path};${folder}")
    set(layer_problems ${layer_problems} PARENT_SCOPE)
    list(APPEND below ${allowed_${lower}})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set(allowed_${folder} ${below} PARENT_SCOPE)
endfunction()
foreach(folder ${kwa_layer_folders})
  collect_below(${folder} "")
endforeach()
if(layer_problems)
  list(REMOVE_DUPLICATES layer_problems)
  string(REPLACE ";" "\n  " text "${layer_problems}")
  message(FATAL_ERROR "Layering check: the folder list is broken:\n  ${text}")
endif()

# Folders that link no widgets (the model libraries): they may include no
# header of the toolkit's widget module (<QWidget>, <QDialog>, <QtWidgets/...>,
# any class header of QtWidgets) and none of our window libraries
# (platform/ui/, platform/widgets/, platform/dataui/), except the headers of the
# widget-free message library that lives in platform/ui/. Those headers are
# checked as well. Their windows go to a window library above them
# (registers_ui for registers) and are reached through factories.
set(kwa_widget_free_folders core registers polling reportdata programming)
set(kwa_widget_free_ui_headers message_dialogs.h file_names.h test_answers.h)
set(kwa_window_include_roots platform/ui/ platform/widgets/ platform/dataui/)
# The widget module's class headers: every header of KWA_QT_WIDGETS_DIR when
# given (the build passes it), else the common ones.
set(kwa_widget_headers QtWidgets QWidget QDialog QApplication QMainWindow QMessageBox QLabel QPushButton
  QLineEdit QComboBox QCheckBox QListWidget QTableWidget QTreeWidget QProgressBar QLayout QBoxLayout
  QHBoxLayout QVBoxLayout QGridLayout QFormLayout QFileDialog QTableView QAbstractItemView QMenu QMenuBar
  QToolBar QStatusBar QSpinBox QGroupBox QRadioButton QFrame QScrollArea QTabWidget QTextEdit
  QPlainTextEdit QDialogButtonBox QHeaderView QStyledItemDelegate QSplitter QStackedWidget QToolButton)
if(KWA_QT_WIDGETS_DIR AND IS_DIRECTORY "${KWA_QT_WIDGETS_DIR}")
  file(GLOB qt_widget_entries RELATIVE "${KWA_QT_WIDGETS_DIR}" "${KWA_QT_WIDGETS_DIR}/Q*")
  foreach(entry ${qt_widget_entries})
    if(NOT entry MATCHES "\\.")
      list(APPEND kwa_widget_headers ${entry})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES kwa_widget_headers)
endif()

if(NOT KWA_SOURCE_DIR)
  get_filename_component(KWA_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# Every top folder that is a layer or could name a header.
file(GLOB top_entries RELATIVE "${KWA_SOURCE_DIR}" "${KWA_SOURCE_DIR}/*")
set(header_roots "")
foreach(entry ${top_entries})
  if(IS_DIRECTORY "${KWA_SOURCE_DIR}/${entry}" AND NOT entry MATCHES "^\\.")
    list(APPEND header_roots ${entry})
  endif()
endforeach()

set(failures "")
foreach(folder ${header_roots})
  if(folder IN_LIST kwa_free_folders OR folder MATCHES "^build")
    continue()
  endif()
  file(GLOB_RECURSE sources
    "${KWA_SOURCE_DIR}/${folder}/*.h" "${KWA_SOURCE_DIR}/${folder}/*.hpp"
    "${KWA_SOURCE_DIR}/${folder}/*.cpp" "${KWA_SOURCE_DIR}/${folder}/*.cc")
  if(NOT sources)
    continue()
  endif()
  if(NOT folder IN_LIST kwa_layer_folders)
    list(APPEND failures "${folder}/: a folder with sources that has no layer (add it to cmake/check_layers.cmake)")
    continue()
  endif()
  set(allowed ${allowed_${folder}})
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z0-9_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([A-Za-z0-9_]+)/.*$" "\\1" root "${line}")
      if(NOT root IN_LIST header_roots)
        continue() # a library's header (<QtCore/QString>, <gtest/gtest.h>)
      endif()
      if(NOT root IN_LIST allowed)
        file(RELATIVE_PATH where "${KWA_SOURCE_DIR}" "${source}")
        string(STRIP "${line}" line)
        string(JOIN ", " allowed_text ${allowed})
        list(APPEND failures "${where}: ${line} (${folder}/ may include only: ${allowed_text})")
      endif()
    endforeach()
  endforeach()
endforeach()

# Widget includes in the folders that link no widgets, and in the headers of
# the widget-free message library that they may include.
set(widget_free_sources "")
string(JOIN ", " widget_free_names ${kwa_widget_free_folders})
foreach(folder ${kwa_widget_free_folders})
  file(GLOB_RECURSE folder_sources
    "${KWA_SOURCE_DIR}/${folder}/*.h" "${KWA_SOURCE_DIR}/${folder}/*.hpp"
    "${KWA_SOURCE_DIR}/${folder}/*.cpp" "${KWA_SOURCE_DIR}/${folder}/*.cc")
  list(APPEND widget_free_sources ${folder_sources})
endforeach()
foreach(header ${kwa_widget_free_ui_headers})
  if(EXISTS "${KWA_SOURCE_DIR}/platform/ui/${header}")
    list(APPEND widget_free_sources "${KWA_SOURCE_DIR}/platform/ui/${header}")
  endif()
endforeach()
foreach(source ${widget_free_sources})
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
    set(refused FALSE)
    if(path MATCHES "^QtWidgets(/|$)" OR path IN_LIST kwa_widget_headers)
      set(refused TRUE)
    endif()
    foreach(root ${kwa_window_include_roots})
      string(LENGTH "${root}" root_length)
      string(SUBSTRING "${path}" 0 ${root_length} start)
      if(start STREQUAL root)
        string(SUBSTRING "${path}" ${root_length} -1 rest)
        if(NOT (root STREQUAL "platform/ui/" AND rest IN_LIST kwa_widget_free_ui_headers))
          set(refused TRUE)
        endif()
      endif()
    endforeach()
    if(refused)
      file(RELATIVE_PATH where "${KWA_SOURCE_DIR}" "${source}")
      string(STRIP "${line}" line)
      list(APPEND failures "${where}: ${line} (a widget header where no widgets are linked: ${widget_free_names})")
    endif()
  endforeach()
endforeach()

# The database engines' client headers belong to the table layer alone
# (platform/db): nothing above it may know which engine holds the tables.
set(kwa_engine_header_regex "^(libpq-fe\\.h|libpq/|libpq-events\\.h|postgres_ext\\.h|pg_config|sqlite3\\.h|sqlite3ext\\.h)")
foreach(folder ${kwa_layer_folders})
  file(GLOB_RECURSE folder_sources
    "${KWA_SOURCE_DIR}/${folder}/*.h" "${KWA_SOURCE_DIR}/${folder}/*.hpp"
    "${KWA_SOURCE_DIR}/${folder}/*.cpp" "${KWA_SOURCE_DIR}/${folder}/*.cc")
  foreach(source ${folder_sources})
    file(RELATIVE_PATH where "${KWA_SOURCE_DIR}" "${source}")
    if(where MATCHES "^platform/db/")
      continue()
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
      if(path MATCHES "${kwa_engine_header_regex}")
        string(STRIP "${line}" line)
        list(APPEND failures "${where}: ${line} (a database engine's header outside platform/db)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(LENGTH failures count)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "Layering check: ${count} problem(s), a folder including one it does not stand on, or a widget header:\n  ${text}")
endif()
message(STATUS "Layering check: every folder includes only the folders it stands on, and the model libraries no widgets")
