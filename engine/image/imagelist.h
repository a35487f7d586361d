#pragma once
// The image catalogue "ImageList.xml": the paths of the images this program
// made, newest first. Each call reads the whole file and, when it changes
// anything, writes the whole file again, through a temporary file that takes
// the catalogue's name only once it is complete. Changes are made one at a
// time, also by jobs of other processes, so none is lost to another that
// read the file before it was written. Nothing here logs: the
// result, and the note a change may hand back, are the only reports.

#include <QString>
#include <QStringList>

// Name of the catalogue file inside the catalogue or log folder.
constexpr char kImageListFileName[] = "ImageList.xml";

// Fills `list` with the Image entries in file order. False, with `list`
// untouched, when the file is missing or cannot be opened. A malformed
// document keeps the entries read before the error and the whole entries
// after it.
bool ReadImageList(QString catalogPath, QStringList* list);

// The changes below never write a catalogue that could not be read in full
// (an XML error part-way) over the only copy of it: before it is written
// again with the entries that could be read, it is copied beside itself
// as "ImageList.xml.damaged-<time>". `note`, when given, receives the line
// for the log that says so (or why the catalogue was left as it was); it is
// emptied when there is nothing to say.

// Puts `imagePath` first (exact match): an image already listed moves to the
// top, as a backup made over it is the newest. False when an existing
// catalogue cannot be opened or the file cannot be written.
bool AddImageToList(QString catalogPath, QString imagePath, QString* note = nullptr);
// Removes every entry equal to `imagePath`.
bool RemoveImageFromList(QString catalogPath, QString imagePath, QString* note = nullptr);
// Removes every entry equal to one of `imagePaths`; rewrites the file.
bool RemoveImagesFromList(QString catalogPath, QStringList imagePaths, QString* note = nullptr);
