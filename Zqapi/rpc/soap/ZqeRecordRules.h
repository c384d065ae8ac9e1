#pragma once
// Two rules of the records' readers and writers that the generated code calls (see
// ReaderRules.cmake).
//
// ZqeFixedArrayBegin writes the start tag of a fixed array (the address arrays and the extra
// statistic ids): under SOAP 1.2 the element carries xsi:type "SOAP-ENC:Array" besides the item
// type and the size, the services' form of a fixed array; the runtime's own writer leaves the
// type attribute out. Other versions go through the runtime's writer.
//
// ZqeRecordTypeFits is called by the readers of the compound records (device descriptors, IP
// parameters, statistics and their values, transmitters, constellation points) once their element
// is open: an element whose xsi:type names another type than the one the field declares fails
// the read with the type error (SOAP_TYPE), as a number's does; without the attribute, or when
// the reader is given no type name, nothing is compared. The runtime's generated readers of
// records never look at the attribute. The type is taken by its local name where its prefix is
// not one of the context's: the channel services' tables have no entry for the shared record
// types, whose names then cannot be resolved.

#include "stdsoap2.h"

int ZqeFixedArrayBegin(struct soap* soap, const char* tag, int id, const char* type, const char* offset);
bool ZqeRecordTypeFits(struct soap* soap, const char* type);
