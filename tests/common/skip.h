#pragma once
#include "testenv.h"

#include <QString>
#include <QtTest>

// Skips the current case for something this machine lacks: a tool, root, loop
// devices, FUSE, /dev/full, a fixture the tools could not build. Where all of
// them are promised (CI sets TAMSOR_NO_SKIP=1), the case fails instead, so a
// run cannot pass by skipping the tests on real file systems.
// Skips that depend on the data (not on the machine) use QSKIP directly.
#define TAMSOR_SKIP_MISSING(why)                                                                      \
    do {                                                                                              \
        const QString tamsorSkipWhy_ = QString(why);                                                  \
        if (testenv::skipsForbidden())                                                                \
            QFAIL(qPrintable(QStringLiteral("TAMSOR_NO_SKIP is set, yet: ") + tamsorSkipWhy_));       \
        QSKIP(qPrintable(tamsorSkipWhy_));                                                            \
    } while (false)
