# The test command's fresh build (scripts/test) compiles each target's sources
# in batches (CMAKE_UNITY_BUILD): one unit per batch parses the shared headers
# once. Other build folders compile source by source, so the compiler cache
# shares their units between checkouts.
#
# A source stays out of the batches when it defines, in an anonymous namespace
# or as a static, a name that another source of its target defines too (the
# batch would see both), or when it leaves macros defined for the sources
# after it. Listed by the folder that creates the target; a new source that
# clashes in a batch goes here, not renamed.

function(kwa_unity_exclude dir)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/${dir}/ OUTPUT_VARIABLE files)
  set_source_files_properties(${files} DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

kwa_unity_exclude(core value_formats.cpp)
kwa_unity_exclude(installer install_run.cpp)
kwa_unity_exclude(app calendar_files.cpp)
kwa_unity_exclude(platform/ui input_hold.cpp)
kwa_unity_exclude(polling history.cpp machine.cpp)
kwa_unity_exclude(programming
  kwa3000_time_attendance.cpp kwa3000_prices.cpp kwa3000_plu.cpp kwa3000_list_tables.cpp
  kwa3000_fnct_kys.cpp kwa3000_groups.cpp kwa3000_system_options.cpp)
kwa_unity_exclude(programming_ui
  frm_ecr_prg_mnt_grd_qr.cpp frm_ecr_prg_kwa3000_recipes_fm.cpp frm_ecr_prg_kwa3000_sys_optns.cpp
  frm_ecr_prg_kwa3000_ta_qr.cpp frm_ecr_prg_kwa3000_plu_fm.cpp)
kwa_unity_exclude(registers
  ecr_prg_kwa3000_memalloc.cpp stored_polls.cpp ecr_data_access.cpp ecr_prg_kwa3000.cpp
  kwa3000_program_classes.cpp kwa3000_report_classes.cpp)
kwa_unity_exclude(reportdata
  kwa3000_cashier_reports.cpp kwa3000_coupon_punch_reports.cpp kwa3000_financial_reports.cpp
  kwa3000_group_reports.cpp kwa3000_plu_reports.cpp kwa3000_product_reports.cpp
  kwa3000_report_decoding.cpp kwa3000_stock_order_reports.cpp kwa3000_time_keeping_reports.cpp)
kwa_unity_exclude(reports
  all_polls_browser.cpp kwa3000_time_period_forms.cpp consolidation.cpp inventory_update.cpp
  kwa3000_item_forms.cpp)

if(KWA_BUILD_TESTS)
  kwa_unity_exclude(tests/app schedule_commands_test.cpp)
  kwa_unity_exclude(tests/programming fnct_kys_test.cpp list_tables_test.cpp peripherals_test.cpp)
  kwa_unity_exclude(tests/programming_ui
    condiment_tax_windows_test.cpp func_keys_windows_test.cpp item_windows_test.cpp
    kbd_layout_window_test.cpp plu_module_test.cpp prg_windows_test.cpp
    register_table_windows_test.cpp sys_optns_windows_test.cpp ta_windows_test.cpp)
  kwa_unity_exclude(tests/registers
    comm_kwa_program_test.cpp ecr_prg_kwa3000_test.cpp comm_kwa_report_test.cpp
    firmware_lists_test.cpp ecr_test.cpp)
  kwa_unity_exclude(tests/registers_ui ecr_select_forms_test.cpp)
  kwa_unity_exclude(tests/reportdata kwa3000_report_decode_test.cpp)
  kwa_unity_exclude(tests/reports consolidation_test.cpp kwa3000_cashier_forms_test.cpp)
  kwa_unity_exclude(tests/tools simulator_test.cpp)
endif()
