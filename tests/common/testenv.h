#pragma once
#include <QString>

// Paths every test may need: the source tree, the build tree and the folder
// where fixture disk images are cached between tests.
namespace testenv {
QString sourceDir();
QString binaryDir();
QString fixtureDir();
// TAMSOR_NO_SKIP=1: this machine has every tool and privilege (see skip.h).
bool skipsForbidden();
}
