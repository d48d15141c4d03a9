/*
 * Builds a short-lived certificate chain in memory with OpenSSL: a self-signed authority, then a
 * server certificate signed with that authority's key. One builder makes both, and a null issuer
 * selects the self-signed form. The authority must be complete first, because the server
 * certificate takes its issuer name and key identifier from it. Failed checks throw
 * std::runtime_error.
 */
#include "support/fake_service/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace qk::test {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

std::unique_ptr<EVP_PKEY, PkeyFree> make_key() {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "key generation failed");
  return key;
}

// Parses `value` in OpenSSL's configuration syntax. The context names both certificates because
// values such as "hash" and "keyid" are derived from the subject or the issuer.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "bad extension");
  const int added = X509_add_ext(cert, extension, -1);
  // X509_add_ext stores its own copy, so this one is freed before the check that may throw.
  X509_EXTENSION_free(extension);
  check(added == 1, "cannot add extension");
}

std::unique_ptr<X509, X509Free> make_certificate(const char* common_name, EVP_PKEY* key, X509* issuer,
                                                 EVP_PKEY* issuer_key) {
  std::unique_ptr<X509, X509Free> cert(X509_new());
  check(cert != nullptr, "X509_new failed");
  // X.509 counts versions from zero: 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "no random serial");
  // With the top bit clear the serial stays positive in DER without an extra leading zero byte:
  // 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  // Starting an hour back tolerates clocks that run slightly behind; validity ends three days from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3 * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Hashes the public key, so X509_set_pubkey must come first. The server certificate's
    // "keyid:always" later needs this identifier.
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signing failed");
  return cert;
}

}  // namespace

// Members are initialised in their declaration order, and server_cert_ needs the other three.
TestCertificates::TestCertificates()
    : ca_key_(make_key()),
      ca_cert_(make_certificate("Quarvelin Test CA", ca_key_.get(), nullptr, nullptr)),
      server_key_(make_key()),
      server_cert_(make_certificate("127.0.0.1", server_key_.get(), ca_cert_.get(), ca_key_.get())) {}

std::string TestCertificates::ca_pem() const {
  std::unique_ptr<BIO, BioFree> memory(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(memory.get(), ca_cert_.get()) == 1, "cannot write PEM");
  char* data = nullptr;
  // `data` points into the BIO's own buffer and has no terminating zero, so the text is copied by
  // size before the BIO is freed.
  const long size = BIO_get_mem_data(memory.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

void TestCertificates::write_ca_file(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << ca_pem();
  check(static_cast<bool>(out), "cannot write the CA file");
}

}  // namespace qk::test
