#pragma once
// The file questions of the wizards. Each opens Qt's file dialog, or, with
// the test seam TAMSOR_TEST_AUTOANSWER set, takes its answer from that list
// (see autoanswer.h). An empty result is a cancelled dialog.

#include <QString>

class QWidget;

// An existing file to open.
QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
// A file to write. The dialog does not ask about an existing file: the
// caller's own checks do, once, before anything is written.
QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
// An existing folder to write into.
QString AskExistingFolder(QWidget *parent, const QString &caption, const QString &folder);
