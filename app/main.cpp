/*
 * Builds the application, lets PrepareRun take the arguments it handles, then runs unattended or
 * interactively depending on what remains.
 */
#include <QApplication>

#include "maindlg.h"
#include "startup.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList rest = PrepareRun(app, app.arguments());
    if (IsUnattendedRun(rest))
        return RunUnattended();
    return RunInteractive(app);
}
