/*
 * Turns libcurl results into the transport's own error codes and builds the text an error carries.
 * Many curl results fold into one code, and those without a case of their own become unknown.
 */
#include "platform/net/URLError.h"

#include <cerrno>
#include <curl/curl.h>

namespace platform {

// detail_ is initialised before what_, so the text is built from the member and not from the
// moved-from parameter. A timedOut with detail "slow" reads "URLError -1001: slow"; without detail
// the colon goes too.
URLError::URLError(Code code, std::string detail)
    : code_(code), detail_(std::move(detail)),
      what_("URLError " + std::to_string(static_cast<int>(code)) + (detail_.empty() ? "" : ": " + detail_)) {}

URLError::Code URLError::fromCurl(int curlCode, int osErrno) {
    switch (static_cast<CURLcode>(curlCode)) {
    // Success has no failure code, so passing it here yields unknown.
    case CURLE_OK:
        return Code::unknown;
    case CURLE_ABORTED_BY_CALLBACK:
        return Code::cancelled;
    case CURLE_URL_MALFORMAT:
        return Code::badURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Code::unsupportedURL;
    case CURLE_OPERATION_TIMEDOUT:
        return Code::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        // The errno matters only for a failed connect: ENETUNREACH and ENETDOWN blame the local
        // network, while the default 0 blames the host.
        if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return Code::notConnectedToInternet;
        return Code::cannotConnectToHost;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return Code::networkConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
        return Code::httpTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_RANGE_ERROR:
        return Code::badServerResponse;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ISSUER_ERROR:
        return Code::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return Code::secureConnectionFailed;
    default:
        return Code::unknown;
    }
}

}  // namespace platform
