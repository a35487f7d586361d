#pragma once
// The image catalogue "ImageList.xml": the paths of the images this program
// made, newest first. Each call reads the whole file and, when it changes
// anything, writes the whole file again. Nothing here logs; the result is the
// only report.

#include <QString>
#include <QStringList>

// Name of the catalogue file inside the catalogue or log folder.
constexpr char kImageListFileName[] = "ImageList.xml";

// Fills `list` with the Image entries in file order. False, with `list`
// untouched, when the file is missing or cannot be opened. A malformed
// document keeps the entries read before the error.
bool ReadImageList(QString catalogPath, QStringList* list);
// Puts `imagePath` first. False when it is already listed (exact match; the
// file is not rewritten), when an existing catalogue cannot be read, or when
// the file cannot be written.
bool AddImageToList(QString catalogPath, QString imagePath);
// Removes every entry equal to `imagePath`.
bool RemoveImageFromList(QString catalogPath, QString imagePath);
// Removes every entry equal to one of `imagePaths`; rewrites the file.
bool RemoveImagesFromList(QString catalogPath, QStringList imagePaths);
