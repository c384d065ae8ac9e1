# Copies the generated soapC.cpp with these rules of our writers and readers put in:
# - a byte buffer (Zqapi:Buffer, Zqapi:VpdItem, ZqDbg:RegisterAr) whose byte pointer is null is
#   left out of the message, while one with a pointer and no bytes is an empty element (the
#   generated writers wrote an empty element for both); so is a list (Zqapi:ZqStatisticAr,
#   Zqapi:ZqTransmitterAr, Zqapi:ZqConstelPointAr) whose item pointer is null;
# - a fixed array (m-Ip, m-SrcFltIp, m-Mac, m-IdXtra) starts through ZqeRecordRules.h, which gives
#   it the type attribute SOAP-ENC:Array besides the item type and size;
# - the readers of the compound records refuse an element whose xsi:type names another type
#   (ZqeRecordRules.h);
# - the readers of xsd:int and xsd:unsignedInt (xsd:unsignedLong is the same type here) go through
#   ZqeLenientNumbers.h, which reads an empty element as 0 in a lenient context, and so do those
#   of xsd:long and xsd:double, which take the leading number of the text, and that of
#   xsd:unsignedShort, for which an empty element is the type error (4) in either reading, as it
#   is for xsd:boolean;
# - after a response (or a fault) the elements that follow in the Body are read through the
#   dispatch by type or tag in every SOAP version, not only in SOAP 1.1, and the first one that no
#   type knows ends the reading with the tag mismatch (3) instead of being skipped;
# - a fixed array (an IPv4 or MAC address, four extra identifiers) that receives more items than
#   it holds fails with the index error (7) in a lenient context too, unless the context ignores
#   such items (SOAP_C_NOIOB): the runtime's lenient end tag passed over the surplus items;
# - an enumeration's text that names no value is read as a decimal number, and the empty text,
#   which is no number, is the type error (4) rather than SOAP_EMPTY. A lenient context would take
#   a number outside the enumeration too; the readers refuse it (4) in either mode, since the
#   enumeration's C++ type cannot hold a value beyond its enumerators' range.
# Run as: cmake -DIN=soapC.cpp -DOUT=soapC_rules.cpp -P ReaderRules.cmake
file(READ "${IN}" text)

foreach(type int unsignedInt LONG64 double unsignedShort)
  string(FIND "${text}" "soap_in${type}(soap, tag, a, type," at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ReaderRules: no reader soap_in${type} in ${IN}")
  endif()
  string(REPLACE "soap_in${type}(soap, tag, a, type," "ZqeLenientIn_${type}(soap, tag, a, type," text "${text}")
endforeach()

set(independent "\tif (soap->version == 1)\n\t{\tfor (;;)\n\t\t{\tif (!soap_getelement(soap, NULL, &t))\n\t\t\t\tif ((soap->error && soap->error != SOAP_TAG_MISMATCH) || soap_ignore_element(soap))\n\t\t\t\t\tbreak;\n\t\t}\n\t}\n")
string(FIND "${text}" "${independent}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "ReaderRules: soap_getindependent is not as expected in ${IN}")
endif()
string(REPLACE "${independent}" "\twhile (soap_getelement(soap, NULL, &t))\n\t\t;\n" text "${text}")

foreach(type Zqapi__Buffer Zqapi__VpdItem ZqDbg__RegisterAr Zqapi__ZqStatisticAr Zqapi__ZqTransmitterAr
             Zqapi__ZqConstelPointAr)
  set(head "soap_out_${type}(struct soap *soap, const char *tag, int id, const struct ${type} *a, const char *type)\n{\n")
  string(FIND "${text}" "${head}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ReaderRules: no writer soap_out_${type} in ${IN}")
  endif()
  string(REPLACE "${head}" "${head}\tif (!a->__ptr)\n\t\treturn SOAP_OK;\n" text "${text}")
endforeach()

foreach(array Array4OfunsignedByte Array6OfunsignedByte Array4Ofint)
  set(call "soap_array_begin_out(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_${array}),")
  string(FIND "${text}" "${call}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ReaderRules: no fixed-array writer soap_out_${array} in ${IN}")
  endif()
  string(REPLACE "${call}" "ZqeFixedArrayBegin(soap, tag, soap_embedded_id(soap, id, a, SOAP_TYPE_${array}),"
         text "${text}")
endforeach()

set(begin "\tif (soap_element_begin_in(soap, tag, 0, NULL))\n\t\treturn NULL;\n")
set(check "\tif (!ZqeRecordTypeFits(soap, type))\n\t{\tsoap->error = SOAP_TYPE;\n\t\treturn NULL;\n\t}\n")
foreach(type Zqapi__ZqeDeviceInfo Zqapi__ZqeDeviceInfoShort Zqapi__ZqTsIpPars Zqapi__ZqStatistic StatValues
             Zqapi__ZqTransmitter Zqapi__ZqConstelPoint)
  set(head "soap_in_${type}(struct soap *soap, const char *tag, struct ${type} *a, const char *type)\n{\n")
  string(FIND "${text}" "${head}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ReaderRules: no reader soap_in_${type} in ${IN}")
  endif()
  string(SUBSTRING "${text}" 0 ${at} before)
  string(SUBSTRING "${text}" ${at} -1 after)
  string(FIND "${after}" "${begin}" stop)
  if(stop EQUAL -1)
    message(FATAL_ERROR "ReaderRules: the reader soap_in_${type} is not as expected in ${IN}")
  endif()
  string(LENGTH "${begin}" length)
  math(EXPR cut "${stop} + ${length}")
  string(SUBSTRING "${after}" 0 ${cut} opened)
  string(SUBSTRING "${after}" ${cut} -1 rest)
  set(text "${before}${opened}${check}${rest}")
endforeach()

set(fixed "\t\telse if (soap_element_end_in(soap, tag))\n\t\t{\tif (soap->error == SOAP_SYNTAX_ERROR)\n\t\t\t\tsoap->error = SOAP_IOB;")
string(REGEX MATCHALL "else if \\(soap_element_end_in\\(soap, tag\\)\\)\n\t\t{\tif \\(soap->error == SOAP_SYNTAX_ERROR\\)" found "${text}")
list(LENGTH found n)
if(NOT n EQUAL 3)
  message(FATAL_ERROR "ReaderRules: ${n} fixed-array readers in ${IN}, 3 expected")
endif()
string(REPLACE "${fixed}" "\t\telse if (ZqeNoSurplusItem(soap) || soap_element_end_in(soap, tag))\n\t\t{\tif (soap->error == SOAP_SYNTAX_ERROR)\n\t\t\t\tsoap->error = SOAP_IOB;" text "${text}")

set(boolText "int err = soap_s2bool(soap, soap_value(soap), a);")
string(FIND "${text}" "${boolText}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "ReaderRules: soap_in_bool is not as expected in ${IN}")
endif()
string(REPLACE "${boolText}" "int err = ZqeBoolFromText(soap, soap_value(soap), a);" text "${text}")

set(enumEmpty "\telse if (!*s)\n\t\treturn soap->error = SOAP_EMPTY;\n\telse\n\t{\tint n;\n")
string(FIND "${text}" "${enumEmpty}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "ReaderRules: the enumeration readers are not as expected in ${IN}")
endif()
string(REPLACE "${enumEmpty}" "\telse if (!*s)\n\t\treturn soap->error = SOAP_TYPE;\n\telse\n\t{\tint n;\n" text "${text}")

file(WRITE "${OUT}"
     "#include \"Zqapi/rpc/soap/ZqeLenientNumbers.h\"\n#include \"Zqapi/rpc/soap/ZqeRecordRules.h\"\n${text}")
