/*
 * Resolves the test paths from build-time macros and the environment, creating the fixture folder
 * on request.
 */
#include "testenv.h"
#include <QDir>

namespace testenv {
QString sourceDir() { return QStringLiteral(TAMSOR_SOURCE_DIR); }
QString binaryDir() { return QStringLiteral(TAMSOR_BINARY_DIR); }
QString fixtureDir()
{
    QString d = qEnvironmentVariable("TAMSOR_FIXTURE_DIR", binaryDir() + QStringLiteral("/fixtures"));
    QDir().mkpath(d);
    return d;
}
// Any non-zero integer turns skips into failures; unset or non-numeric values read as 0.
bool skipsForbidden() { return qEnvironmentVariableIntValue("TAMSOR_NO_SKIP") != 0; }
}
