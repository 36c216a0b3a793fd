// Precompiled header of the test programs: the shared one (cmake/pch.h) and
// what most test units include on top of it, GoogleTest and the widget
// basics. Built at the test units' -O0, which the shared one (-O1) does not
// serve. The toolkit's test header stays out: it reads the folder
// definitions (QT_TESTCASE_BUILDDIR) that differ between test programs.
#pragma once
#include "pch.h"
#ifdef __cplusplus
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>
#endif
