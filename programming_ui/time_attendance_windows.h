#pragma once

// Registers the windows and print layouts of the time-and-attendance tables
// and the employees by their class names: TFrmEcrPrgKwa3000TaFiles,
// TFrmEcrPrgKwa3000AuthLvls, TFrmEcrPrgKwa3000AuthLvls304,
// TfrmEcrPrgKwa3000Employee; TFrmEcrPrgKwa3000JobCodesQr,
// TFrmEcrPrgKwa3000PayRatesQr, TFrmEcrPrgKwa3000AuthLvlsQr,
// TfrmEcrPrgKwa3000EmployeeQr.
void RegisterTimeAttendanceWindows();
