#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace qk::test {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// A certificate authority made for one test run, and a server certificate it signed for
// 127.0.0.1 and localhost. Nothing is read from or trusted by the system.
class TestCertificates {
 public:
  TestCertificates();  // throws std::runtime_error

  X509* server_certificate() const { return server_cert_.get(); }
  EVP_PKEY* server_key() const { return server_key_.get(); }
  // The authority's certificate as PEM text: what a client must trust to reach the server.
  std::string ca_pem() const;
  // Writes ca_pem() to `path`.
  void write_ca_file(const std::string& path) const;

 private:
  std::unique_ptr<EVP_PKEY, PkeyFree> ca_key_;
  std::unique_ptr<X509, X509Free> ca_cert_;
  std::unique_ptr<EVP_PKEY, PkeyFree> server_key_;
  std::unique_ptr<X509, X509Free> server_cert_;
};

}  // namespace qk::test
