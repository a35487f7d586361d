#pragma once
// What the explorer and the restore filter share around an image's file
// tree: the checks before a scan, the report of a scan that failed and the
// columns of the view. Boxes are translated in the caller's context (its
// class name), so each window keeps its own translations.

#include <QString>

class GivenPasswords;
class QTreeView;
class QWidget;

// Before a scan: the image opens, is a sound first volume, holds an NTFS
// partition (a FAT32 image keeps no file tree) and its password, when it has
// one, is given (or, with `given`, was given there before). False after a
// box that says why (the FAT32 case is logged too).
bool CheckImageForTree(QWidget *parent, const QString &path, const char *context, GivenPasswords *given = nullptr);

// After a failed scan: the box and the log line with the scan's reason. A
// scan that was stopped has no reason and says nothing.
void ReportScanFailure(QWidget *parent, const QString &path, const QString &why, const char *context);

// The look the explorer's and the filter's trees share (font, rows,
// header), set once when the view is made.
void PrepareTreeView(QTreeView *view);

// Once the view has its model: sizes and times whole (each can still be
// resized by the user) and the name in the width left, so that the view
// never scrolls sideways at its own size, in any language.
void SizeTreeColumns(QTreeView *view);
