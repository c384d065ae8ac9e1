#pragma once
// The readers of xsd:int, xsd:unsignedInt, xsd:long, xsd:double, xsd:unsignedShort and
// xsd:boolean, and the fixed arrays' start tag and end check, that the generated code calls
// (ReaderRules.cmake).
//
// xsd:int and xsd:unsignedInt: the runtime fails an empty number element (`<Flags/>`,
// `<Flags></Flags>`, one with xsi:nil="true") with SOAP_EMPTY; a lenient context reads it as 0, as
// a missing element reads, and a strict one fails with the type error (SOAP_TYPE) that any other
// text a number cannot be gives.
//
// xsd:long and xsd:double take the leading number of the text and ignore what follows it
// ("474000000Hz", "2.5dB"); a text without a leading number, the empty text among them, is the
// type error in either mode. xsi:nil reads as 0 in a lenient context (a strict one refuses it as
// the runtime does for every member that cannot be nil). The general rule of the record readers
// would fail any number with characters after it; the binding's own table of the primitive types,
// which defines these two readers, holds for them, and the rule stays for xsd:int and
// xsd:unsignedInt ("12x" is the type error there).

#include "stdsoap2.h"

// xsd:unsignedShort: the runtime's reader, with an empty element the type error (SOAP_TYPE) in
// either mode rather than the runtime's SOAP_EMPTY. The record types' own description reads an
// empty number as 0; for this type the binding's rules for primitive values hold, which define
// the value's forms: an empty port, like one above 65535 or with text after it, is no port.
unsigned short* ZqeLenientIn_unsignedShort(struct soap* soap, const char* tag, unsigned short* p, const char* type,
                                           int t);

// The text of an xsd:boolean: "false", "true", "0" or "1"; anything else, the empty text
// among it, is the type error (SOAP_TYPE; the runtime gave SOAP_EMPTY for the empty text).
int ZqeBoolFromText(struct soap* soap, const char* text, bool* value);

int* ZqeLenientIn_int(struct soap* soap, const char* tag, int* p, const char* type, int t);
unsigned int* ZqeLenientIn_unsignedInt(struct soap* soap, const char* tag, unsigned int* p, const char* type, int t);
LONG64* ZqeLenientIn_LONG64(struct soap* soap, const char* tag, LONG64* p, const char* type, int t);
double* ZqeLenientIn_double(struct soap* soap, const char* tag, double* p, const char* type, int t);

// Called by a fixed array's reader once it holds all its items or met the end of them: SOAP_IOB
// (7) when another element follows before the array's end tag, which the runtime's lenient end
// tag would pass over; SOAP_OK otherwise, leaving the end tag to the runtime. A context that
// ignores surplus items (SOAP_C_NOIOB) is left to the runtime's own skipping. (The record types'
// description says only that such an array stores at most its length; the schema's array rules
// define the surplus item as the index error, and they hold.)
int ZqeNoSurplusItem(struct soap* soap);

// The leading number of a text (white space before it allowed): false when there is none or it
// does not fit. "INF", "+INF" and "-INF" are the infinities, "NaN" not a number, as the runtime
// writes them.
bool ZqeLeadingLong(const char* text, LONG64& value);
bool ZqeLeadingDouble(const char* text, double& value);
