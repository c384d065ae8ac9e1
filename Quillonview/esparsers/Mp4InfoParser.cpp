/*
 * Gives the base class a callable default that changes nothing.
 */
#include "Quillonview/esparsers/Mp4InfoParser.h"

void Mp4InfoParser::ReadCodecInfo(const Mp4Segment&, AudioEsInfo&)
{
}
