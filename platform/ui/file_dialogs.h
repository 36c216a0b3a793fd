#pragma once

#include <QString>

// File dialogs. Every file dialog of the program goes through these functions, so
// that a test can answer it through `TestAnswers` (test_answers.h); without that
// hook the real dialog is shown modally. Each returns the chosen path, or an empty
// text when the user cancels.

namespace kwa::ui {

struct FileDialogOptions
{
    QString caption = {};
    QString folder = {}; // the folder shown first
    QString fileName = {}; // the name proposed
    // Pairs of a description and its patterns, all separated by "|", the patterns
    // of one pair by ";": "Text files (*.txt)|*.txt|All Files|*.*".
    QString filter = {};
    // Added with a dot to a chosen name that has no extension ("txt", ".txt" and
    // "*.txt" are the same).
    QString defaultExt = {};
    // Save only: ask before replacing an existing file.
    bool overwritePrompt = false;
};

// Asks for an existing file.
QString getOpenFileName(const FileDialogOptions &options);
// Asks for a file to write.
QString getSaveFileName(const FileDialogOptions &options);
// Asks for an existing folder.
QString getExistingDirectory(const QString &caption, const QString &folder = QString());

// The filter in the form the dialog takes: "Text files (*.txt);;All Files (*)".
// "*.*" stands for every file; each pattern is matched in its upper and lower case
// too, as names were matched without case. Patterns already shown in a
// description's trailing brackets are not repeated; a description without patterns
// is dropped.
QString toDialogFilter(const QString &filter);

// The name with the default extension added when it has none; empty stays empty.
QString withDefaultExtension(const QString &fileName, const QString &defaultExt);
// A default extension without its leading "*" and "." ("*.txt" gives "txt").
QString bareExtension(QString ext);

} // namespace kwa::ui
