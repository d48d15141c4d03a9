#include "services/account/http_client_roots.h"

#include <curl/curl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <mutex>
#include <string>

namespace qk::services::account {
namespace {

// What libcurl checks by default besides the chain itself: trusted certificates are preferred
// while building the chain, and a trusted intermediate is enough.
constexpr unsigned long kVerifyFlags = X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN;

// The certificates of the system's CA bundle, parsed once. Null when there is no bundle.
X509_STORE* system_bundle() {
  static X509_STORE* const bundle = [] {
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    if (curl == nullptr || curl->cainfo == nullptr) return static_cast<X509_STORE*>(nullptr);
    X509_STORE* store = X509_STORE_new();
    if (store != nullptr) (void)X509_STORE_load_file(store, curl->cainfo);  // a missing bundle trusts nothing
    return store;
  }();
  return bundle;
}

// The DER bytes of the extra certificates, one after the other: equal sets give equal keys.
std::string key_of(const std::vector<X509*>& extra_roots) {
  std::string key;
  for (X509* cert : extra_roots) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    if (length > 0) key.append(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    key.push_back('\n');
  }
  return key;
}

X509_STORE* make_store(const std::vector<X509*>& extra_roots) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  if (X509_STORE* bundle = system_bundle()) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(bundle);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
      if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) X509_STORE_add_cert(store, cert);
  }
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  if (curl != nullptr && curl->capath != nullptr) (void)X509_STORE_load_path(store, curl->capath);  // looked up lazily
  for (X509* cert : extra_roots) X509_STORE_add_cert(store, cert);
  X509_STORE_set_flags(store, kVerifyFlags);
  return store;
}

}  // namespace

X509_STORE* trusted_roots(const std::vector<X509*>& extra_roots) {
  static std::mutex mutex;
  static auto* const stores = new std::map<std::string, X509_STORE*>;
  const std::string key = key_of(extra_roots);
  std::lock_guard lock(mutex);
  X509_STORE*& store = (*stores)[key];
  if (store == nullptr) store = make_store(extra_roots);
  return store;
}

}  // namespace qk::services::account
