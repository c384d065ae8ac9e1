/*
 * Creates the library's one shared logger on first use.
 */
#include "filters/ZqDsDolbyDec/Source/DolbyLogger.h"

ZqDsLogger& DolbyLogger()
{
    static ZqDsLogger logger;
    return logger;
}
