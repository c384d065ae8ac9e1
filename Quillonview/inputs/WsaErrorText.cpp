#include "Quillonview/inputs/IpSocket.h"

#include <cerrno>
#include <string>

namespace {

struct WsaError {
    int code;
    const char* text;  // "(NAME) description"
};

// The socket error texts the operator sees in the logs, by the socket-library error number.
constexpr WsaError kWsaErrors[] = {
    {10004, "(WSAEINTR) A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "(WSAEBADF) The file handle supplied is not valid."},
    {10013, "(WSAEACCES) An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "(WSAEFAULT) The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "(WSAEINVAL) An invalid argument was supplied."},
    {10024, "(WSAEMFILE) Too many open sockets."},
    {10035, "(WSAEWOULDBLOCK) A non-blocking socket operation could not be completed immediately."},
    {10036, "(WSAEINPROGRESS) A blocking operation is currently executing."},
    {10037, "(WSAEALREADY) An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "(WSAENOTSOCK) An operation was attempted on something that is not a socket."},
    {10039, "(WSAEDESTADDRREQ) A required address was omitted from an operation on a socket."},
    {10040, "(WSAEMSGSIZE) A message sent on a datagram socket was larger than the internal message buffer or some "
            "other network limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041, "(WSAEPROTOTYPE) A protocol was specified in the socket function call that does not support the semantics "
            "of the socket type requested."},
    {10042, "(WSAENOPROTOOPT) An unknown, invalid, or unsupported option or level was specified in a getsockopt or "
            "setsockopt call."},
    {10043, "(WSAEPROTONOSUPPORT) The requested protocol has not been configured into the system, or no "
            "implementation for it exists."},
    {10044, "(WSAESOCKTNOSUPPORT) The support for the specified socket type does not exist in this address family."},
    {10045, "(WSAEOPNOTSUPP) The attempted operation is not supported for the type of object referenced."},
    {10046, "(WSAEPFNOSUPPORT) The protocol family has not been configured into the system or no implementation for "
            "it exists."},
    {10047, "(WSAEAFNOSUPPORT) An address incompatible with the requested protocol was used."},
    {10048, "(WSAEADDRINUSE) Only one usage of each socket address (protocol/network address/port) is normally "
            "permitted."},
    {10049, "(WSAEADDRNOTAVAIL) The requested address is not valid in its context."},
    {10050, "(WSAENETDOWN) A socket operation encountered a dead network."},
    {10051, "(WSAENETUNREACH) A socket operation was attempted to an unreachable network."},
    {10052, "(WSAENETRESET) The connection has been broken due to keep-alive activity detecting a failure while the "
            "operation was in progress."},
    {10053, "(WSAECONNABORTED) An established connection was aborted by the software in your host machine."},
    {10054, "(WSAECONNRESET) An existing connection was forcibly closed by the remote host."},
    {10055, "(WSAENOBUFS) An operation on a socket could not be performed because the system lacked sufficient "
            "buffer space or because a queue was full."},
    {10056, "(WSAEISCONN) A connect request was made on an already connected socket."},
    {10057, "(WSAENOTCONN) A request to send or receive data was disallowed because the socket is not connected and "
            "(when sending on a datagram socket using a sendto call) no address was supplied."},
    {10058, "(WSAESHUTDOWN) A request to send or receive data was disallowed because the socket had already been "
            "shut down in that direction with a previous shutdown call."},
    {10059, "(WSAETOOMANYREFS) Too many references to some kernel object."},
    {10060, "(WSAETIMEDOUT) A connection attempt failed because the connected party did not properly respond after a "
            "period of time, or established connection failed because connected host has failed to respond."},
    {10061, "(WSAECONNREFUSED) No connection could be made because the target machine actively refused it."},
    {10062, "(WSAELOOP) Cannot translate name."},
    {10063, "(WSAENAMETOOLONG) Name component or name was too long."},
    {10064, "(WSAEHOSTDOWN) A socket operation failed because the destination host was down."},
    {10065, "(WSAEHOSTUNREACH) A socket operation was attempted to an unreachable host."},
    {10066, "(WSAENOTEMPTY) Cannot remove a directory that is not empty."},
    {10067, "(WSAEPROCLIM) A Windows Sockets implementation may have a limit on the number of applications that may "
            "use it simultaneously."},
    {10068, "(WSAEUSERS) Ran out of quota."},
    {10069, "(WSAEDQUOT) Ran out of disk quota."},
    {10070, "(WSAESTALE) File handle reference is no longer available."},
    {10071, "(WSAEREMOTE) Item is not available locally."},
    {10091, "(WSASYSNOTREADY) WSAStartup cannot function at this time because the underlying system it uses to "
            "provide network services is currently unavailable."},
    {10092, "(WSAVERNOTSUPPORTED) The Windows Sockets version requested is not supported."},
    {10093, "(WSANOTINITIALISED) Either the application has not called WSAStartup, or WSAStartup failed."},
    {10101, "(WSAEDISCON) Returned by WSARecv or WSARecvFrom to indicate the remote party has initiated a graceful "
            "shutdown sequence."},
    {10102, "(WSAENOMORE) No more results can be returned by WSALookupServiceNext."},
    {10103, "(WSAECANCELLED) A call to WSALookupServiceEnd was made while this call was still processing. The call "
            "has been canceled."},
    {10104, "(WSAEINVALIDPROCTABLE) The procedure call table is invalid."},
    {10105, "(WSAEINVALIDPROVIDER) The requested service provider is invalid."},
    {10106, "(WSAEPROVIDERFAILEDINIT) The requested service provider could not be loaded or initialized."},
    {10107, "(WSASYSCALLFAILURE) A system call that should never fail has failed."},
    {10108, "(WSASERVICE_NOT_FOUND) No such service is known. The service cannot be found in the specified name "
            "space."},
    {10109, "(WSATYPE_NOT_FOUND) The specified class was not found."},
    {10110, "(WSA_E_NO_MORE) No more results can be returned by WSALookupServiceNext."},
    {10111, "(WSA_E_CANCELLED) A call to WSALookupServiceEnd was made while this call was still processing. The call "
            "has been canceled."},
    {10112, "(WSAEREFUSED) A database query failed because it was actively refused."},
    {11001, "(WSAHOST_NOT_FOUND) No such host is known."},
    {11002, "(WSATRY_AGAIN) This is usually a temporary error during hostname resolution and means that the local "
            "server did not receive a response from an authoritative server."},
    {11003, "(WSANO_RECOVERY) A non-recoverable error occurred during a database lookup."},
    {11004, "(WSANO_DATA) The requested name is valid, but no data of the requested type was found."},
    {11005, "(WSA_QOS_RECEIVERS) At least one reserve has arrived."},
    {11006, "(WSA_QOS_SENDERS) At least one path has arrived."},
    {11007, "(WSA_QOS_NO_SENDERS) There are no senders."},
    {11008, "(WSA_QOS_NO_RECEIVERS) There are no receivers."},
    {11009, "(WSA_QOS_REQUEST_CONFIRMED) Reserve has been confirmed."},
    {11010, "(WSA_QOS_ADMISSION_FAILURE) Error due to lack of resources."},
    {11011, "(WSA_QOS_POLICY_FAILURE) Rejected for administrative reasons - bad credentials."},
    {11012, "(WSA_QOS_BAD_STYLE) Unknown or conflicting style."},
    {11013, "(WSA_QOS_BAD_OBJECT) Problem with some part of the filterspec or providerspecific buffer in general."},
    {11014, "(WSA_QOS_TRAFFIC_CTRL_ERROR) Problem with some part of the flowspec."},
    {11015, "(WSA_QOS_GENERIC_ERROR) General QOS error."},
    {11016, "(WSA_QOS_ESERVICETYPE) An invalid or unrecognized service type was found in the flowspec."},
    {11017, "(WSA_QOS_EFLOWSPEC) An invalid or inconsistent flowspec was found in the QOS structure."},
    {11018, "(WSA_QOS_EPROVSPECBUF) Invalid QOS provider-specific buffer."},
    {11019, "(WSA_QOS_EFILTERSTYLE) An invalid QOS filter style was used."},
    {11020, "(WSA_QOS_EFILTERTYPE) An invalid QOS filter type was used."},
    {11021, "(WSA_QOS_EFILTERCOUNT) An incorrect number of QOS FILTERSPECs were specified in the FLOWDESCRIPTOR."},
    {11022, "(WSA_QOS_EOBJLENGTH) An object with an invalid ObjectLength field was specified in the QOS "
            "provider-specific buffer."},
    {11023, "(WSA_QOS_EFLOWCOUNT) An incorrect number of flow descriptors was specified in the QOS structure."},
    {11024, "(WSA_QOS_EUNKOWNPSOBJ) An unrecognized object was found in the QOS provider-specific buffer."},
    {11025, "(WSA_QOS_EPOLICYOBJ) An invalid policy object was found in the QOS provider-specific buffer."},
    {11026, "(WSA_QOS_EFLOWDESC) An invalid QOS flow descriptor was found in the flow descriptor list."},
    {11027, "(WSA_QOS_EPSFLOWSPEC) An invalid or inconsistent flowspec was found in the QOS provider specific "
            "buffer."},
    {11028, "(WSA_QOS_EPSFILTERSPEC) An invalid FILTERSPEC was found in the QOS provider-specific buffer."},
    {11029, "(WSA_QOS_ESDMODEOBJ) An invalid shape discard mode object was found in the QOS provider specific "
            "buffer."},
    {11030, "(WSA_QOS_ESHAPERATEOBJ) An invalid shaping rate object was found in the QOS provider-specific buffer."},
    {11031, "(WSA_QOS_RESERVED_PETYPE) A reserved policy element was found in the QOS provider-specific buffer."},
    {11032, "(WSA_SECURE_HOST_NOT_FOUND) No such host is known securely."},
    {11033, "(WSA_IPSEC_NAME_POLICY_ERROR) Name based IPSEC policy could not be added."},
};

struct ErrnoMapping {
    int err;
    int wsa;
};

// errno values of the POSIX socket calls, as the socket-library numbers the texts are keyed by.
constexpr ErrnoMapping kErrnoToWsa[] = {
    {EINTR, 10004}, {EBADF, 10009}, {EACCES, 10013}, {EPERM, 10013}, {EFAULT, 10014}, {EINVAL, 10022},
    {EMFILE, 10024}, {ENFILE, 10024}, {EAGAIN, 10035}, {EINPROGRESS, 10036}, {EALREADY, 10037},
    {ENOTSOCK, 10038}, {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040}, {EPROTOTYPE, 10041}, {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051}, {ENETRESET, 10052}, {ECONNABORTED, 10053}, {ECONNRESET, 10054}, {ENOBUFS, 10055},
    {ENOMEM, 10055}, {EISCONN, 10056}, {ENOTCONN, 10057}, {ESHUTDOWN, 10058}, {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {ELOOP, 10062}, {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066}, {EUSERS, 10068}, {EDQUOT, 10069}, {ESTALE, 10070},
    {EREMOTE, 10071},
};

}  // namespace

std::string WsaErrorText(int code)
{
    for (const WsaError& e : kWsaErrors)
        if (e.code == code)
            return e.text;
    return std::to_string(code);
}

std::string SocketErrorText(const char* operation, int code)
{
    return std::string(operation) + ": " + WsaErrorText(code);
}

int WsaErrorFromErrno(int err)
{
    for (const ErrnoMapping& m : kErrnoToWsa)
        if (m.err == err)
            return m.wsa;
    return err;
}
