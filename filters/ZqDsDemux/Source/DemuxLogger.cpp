/*
 * Keeps one logger, built on the first call of DemuxLogger.
 */
#include "filters/ZqDsDemux/Source/DemuxLogger.h"

ZqDsLogger& DemuxLogger()
{
    static ZqDsLogger logger;
    return logger;
}
