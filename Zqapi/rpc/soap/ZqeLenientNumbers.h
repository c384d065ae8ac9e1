#pragma once
// The readers of xsd:int and xsd:unsignedInt that the generated code calls. The runtime fails an
// empty number element (`<Flags/>`, `<Flags></Flags>`, one with xsi:nil="true") with SOAP_EMPTY;
// a lenient context reads it as 0, as a missing element reads, and a strict one fails with the
// type error (SOAP_TYPE) that any other text a number cannot be gives.

#include "stdsoap2.h"

int* ZqeLenientIn_int(struct soap* soap, const char* tag, int* p, const char* type, int t);
unsigned int* ZqeLenientIn_unsignedInt(struct soap* soap, const char* tag, unsigned int* p, const char* type, int t);
