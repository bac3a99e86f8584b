// A test CA and server certificates, made with OpenSSL for each test process.
#include "tests/support/net/pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace kdwtest::net {
namespace {

// Owns both key pairs and both certificates that Make fills. The destructor frees each one, so a
// Make that fails midway leaks nothing, and members never set stay null, which the OpenSSL free
// calls accept.
struct Chain {
  EVP_PKEY* caKey = nullptr;
  X509* ca = nullptr;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Chain() {
    X509_free(cert);
    EVP_PKEY_free(key);
    X509_free(ca);
    EVP_PKEY_free(caKey);
  }
};

// Issuer and subject are set in the context because the key identifier values "hash" and "keyid"
// are computed from them. Returns false when the text does not parse or the add fails.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Version value 2 is X.509 v3, which extensions need. Validity runs from an hour back to two days
// ahead. Only the subject CN is set; issuer and signature are left to Make.
X509* NewCert(EVP_PKEY* key, const char* cn, long serial) {
  X509* c = X509_new();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 2 * 24 * 3600);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  return c;
}

// The CA is finished and signed first, because the server certificate's authority key identifier
// is read from the CA's subject key identifier and its signature uses the CA key. Both keys are
// P-256.
bool Make(const char* caName, const std::string& sans, Chain* out) {
  out->caKey = EVP_EC_gen("P-256");
  out->key = EVP_EC_gen("P-256");
  if (!out->caKey || !out->key) return false;
  out->ca = NewCert(out->caKey, caName, 1);
  X509_set_issuer_name(out->ca, X509_get_subject_name(out->ca));
  if (!AddExt(out->ca, out->ca, NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExt(out->ca, out->ca, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExt(out->ca, out->ca, NID_subject_key_identifier, "hash") ||
      X509_sign(out->ca, out->caKey, EVP_sha256()) == 0)
    return false;
  out->cert = NewCert(out->key, "kdw test server", 2);
  X509_set_issuer_name(out->cert, X509_get_subject_name(out->ca));
  return AddExt(out->cert, out->ca, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExt(out->cert, out->ca, NID_ext_key_usage, "serverAuth") &&
         AddExt(out->cert, out->ca, NID_subject_alt_name, sans.c_str()) &&
         AddExt(out->cert, out->ca, NID_authority_key_identifier, "keyid") &&
         X509_sign(out->cert, out->caKey, EVP_sha256()) != 0;
}

bool WriteCert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = PEM_write_X509(f, cert) == 1;
  return std::fclose(f) == 0 && ok;
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  // The key is written unencrypted, with no cipher or passphrase, so a server can load it
  // unattended.
  bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// For example, folder "/tmp/x" and stem "trusted" give "/tmp/x/trusted-ca.pem", "-cert.pem" and
// "-key.pem". The paths are set even when a write then fails, and the CA key is never written.
bool MakeChain(const std::string& folder, const std::string& stem, const char* caName, const std::string& sans,
               std::string* caPem, CertFiles* files) {
  Chain chain;
  if (!Make(caName, sans, &chain)) return false;
  *caPem = folder + "/" + stem + "-ca.pem";
  files->cert = folder + "/" + stem + "-cert.pem";
  files->key = folder + "/" + stem + "-key.pem";
  return WriteCert(*caPem, chain.ca) && WriteCert(files->cert, chain.cert) && WriteKey(files->key, chain.key);
}

}  // namespace kdwtest::net
