#include "disklist.h"
QStringList g_LogList;
QMutex g_LogListMutex;
