#pragma once

// Registers the report forms of the Kwa 3000 reports under their class names,
// so that a report object whose form class names one creates it.
void RegisterKwa3000ReportForms();
