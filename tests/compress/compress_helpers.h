#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

class TamsorCompress;

namespace compresstest {

enum class Shape { Random, Text, Zeros, Runs, Mixed };
QString shapeName(Shape s);

// Reproducible test data of the given shape (the seed varies random parts).
QByteArray makeData(Shape shape, qsizetype size, quint32 seed = 1);

// One data set pushed through the calling protocol: pieces of `piece` bytes
// with finish false, len-0 calls while `more` is set, then finishing calls.
// Stops at the first non-zero result or when the call count passes maxCalls
// (a compressor that never clears `more`).
struct DriveResult {
    int rc = 0;
    bool runaway = false;
    QByteArray out;
    QList<unsigned int> outSizes;   // size of every non-empty output
    int calls = 0;
};
DriveResult drive(TamsorCompress& c, bool compress, const QByteArray& in, qsizetype piece,
                  int maxCalls = 1000000);

// The whole file at tests/data/quicklz/<name>.
QByteArray vector(const QString& name);
QStringList vectorNames();

}
