#pragma once
#include <openssl/types.h>

#include <vector>

namespace qk::services::account {

// The authorities a client trusts: the system's roots (the CA bundle and folder libcurl was
// built to use) plus the client's extra certificates. Parsing the system bundle costs tens of
// milliseconds of CPU, so it is parsed once per process, and one store is made for each
// distinct set of extra certificates and shared, read-only, by every TLS context that trusts
// exactly that set. A client never trusts another client's extra certificates.
//
// The store is never freed (a request may still run while the process exits). Answers null
// when OpenSSL cannot make the store.
X509_STORE* trusted_roots(const std::vector<X509*>& extra_roots);

}  // namespace qk::services::account
