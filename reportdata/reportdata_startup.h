#pragma once

// Registers the decoding of every report the report decoding library gives
// its records, tables and forms to (tKwa3000RptDecoding, by report class
// name). The program calls it once at start-up, after
// RegisterRegisterClasses; further calls do nothing.
void RegisterReportDataClasses();
