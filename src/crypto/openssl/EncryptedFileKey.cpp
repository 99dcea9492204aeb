#include "crypto/openssl/EncryptedFileKey.h"

#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstring>

#include "common/Logger.h"
#include "crypto/Certificate.h"
#include "crypto/CryptoCodes.h"
#include "crypto/Exception.h"
#include "crypto/Secret.h"
#include "crypto/SecretPrompt.h"
#include "crypto/openssl/CertificateOpenSSL.h"
#include "crypto/openssl/KeySession.h"

namespace Crypto {

namespace {

void FreeSafes(STACK_OF(PKCS7) * safes) noexcept {
    sk_PKCS7_pop_free(safes, PKCS7_free);
}
using PKCS7StackPtr = std::unique_ptr<STACK_OF(PKCS7), FreeWith<&FreeSafes>>;
void FreeBags(STACK_OF(PKCS12_SAFEBAG) * bags) noexcept {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
using BagStackPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), FreeWith<&FreeBags>>;

// Hands OpenSSL the passphrase given as user data; none means "do not open"
// (OpenSSL would otherwise ask on the terminal).
int PassphraseCallback(char* buffer, int size, int /*rwflag*/, void* userdata) {
    const char* passphrase = static_cast<const char*>(userdata);
    if (passphrase == nullptr || size <= 0) return -1;
    const std::size_t length = std::min<std::size_t>(std::strlen(passphrase), static_cast<std::size_t>(size));
    std::memcpy(buffer, passphrase, length);
    return static_cast<int>(length);
}

// Many PKCS#12 files still protect their contents with RC2 or other
// algorithms that OpenSSL 3 keeps in its legacy provider. It is loaded on
// the first file that needs it, with the default provider kept beside it.
bool LoadLegacyProvider() {
    using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, FreeWith<&OSSL_PROVIDER_unload>>;
    static const ProviderPtr legacy(OSSL_PROVIDER_try_load(nullptr, "legacy", 1));  // unloaded at exit
    if (!legacy) ERR_clear_error();
    return legacy != nullptr;
}

bool ParsePKCS12(PKCS12* p12, const char* passphrase, EVPPKeyPtr& key, X509Ptr& cert) {
    EVP_PKEY* rawKey = nullptr;
    X509* rawCert = nullptr;
    STACK_OF(X509)* rawChain = nullptr;
    const bool parsed = PKCS12_parse(p12, passphrase, &rawKey, &rawCert, &rawChain) == 1;
    key.reset(rawKey);
    cert.reset(rawCert);
    const X509StackPtr chain(rawChain);
    if (!parsed) ERR_clear_error();
    return parsed;
}

const ASN1_TYPE* LocalKeyId(const PKCS12_SAFEBAG* bag) {
    return PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
}

bool IsAuthority(X509* cert) {
    return X509_check_ca(cert) != 0;
}

}  // namespace

EncryptedFileKey::EncryptedFileKey(std::shared_ptr<KeySession> session, std::string fileId, std::string bytes,
                                   Format format)
    : _session(std::move(session)), _fileId(std::move(fileId)), _bytes(std::move(bytes)), _format(format) {}

EncryptedFileKey::~EncryptedFileKey() = default;

EVPPKeyPtr EncryptedFileKey::ReadPEMKey(const std::string& bytes, const char* passphrase) {
    const BIOPtr in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    EVPPKeyPtr key;
    if (in)
        key.reset(
            PEM_read_bio_PrivateKey(in.get(), nullptr, &PassphraseCallback, const_cast<char*>(passphrase)));
    ERR_clear_error();
    return key;
}

bool EncryptedFileKey::HasEncryptedPEMKey(const std::string& bytes) {
    return bytes.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
           bytes.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

bool EncryptedFileKey::OpenPKCS12(PKCS12* p12, const char* passphrase, EVPPKeyPtr& key, X509Ptr& cert) {
    if (passphrase == nullptr) passphrase = "";  // "" also tries without one
    if (ParsePKCS12(p12, passphrase, key, cert)) return true;
    return LoadLegacyProvider() && ParsePKCS12(p12, passphrase, key, cert);
}

X509Ptr EncryptedFileKey::ReadableCertificate(PKCS12* p12, bool& keyPresent) {
    keyPresent = false;
    const PKCS7StackPtr safes(PKCS12_unpack_authsafes(p12));
    ERR_clear_error();
    if (!safes) return nullptr;
    std::vector<std::pair<X509Ptr, const ASN1_TYPE*>> certs;
    std::vector<BagStackPtr> keep;  // the bags own the attributes compared below
    const ASN1_TYPE* keyId = nullptr;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data) continue;  // encrypted: not readable now
        BagStackPtr bags(PKCS12_unpack_p7data(safe));
        if (!bags) continue;
        for (int b = 0; b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
            const int nid = PKCS12_SAFEBAG_get_nid(bag);
            if (nid == NID_pkcs8ShroudedKeyBag || nid == NID_keyBag) {
                keyPresent = true;
                if (keyId == nullptr) keyId = LocalKeyId(bag);
            } else if (nid == NID_certBag && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
                if (cert) certs.emplace_back(std::move(cert), LocalKeyId(bag));
            }
        }
        keep.push_back(std::move(bags));
    }
    ERR_clear_error();
    if (keyId != nullptr)
        for (auto& [cert, id] : certs)
            if (id != nullptr && ASN1_TYPE_cmp(id, keyId) == 0) return std::move(cert);
    for (auto& [cert, id] : certs)
        if (!IsAuthority(cert.get())) return std::move(cert);
    return certs.empty() ? nullptr : std::move(certs.front().first);
}

std::string EncryptedFileKey::FileId(const std::string& path, const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        ERR_clear_error();
        return path;
    }
    return path + "#" + Certificate::ByteBufferToHex(std::vector<unsigned char>(digest, digest + length));
}

EVPPKeyPtr EncryptedFileKey::Decrypt(const char* passphrase) const {
    if (_format == PEM) return ReadPEMKey(_bytes, passphrase);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(_bytes.data());
    const PKCS12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(_bytes.size())));
    ERR_clear_error();
    EVPPKeyPtr key;
    X509Ptr cert;
    if (!p12 || !OpenPKCS12(p12.get(), passphrase, key, cert)) return nullptr;
    return key;
}

void EncryptedFileKey::Unlock(const CertificateOpenSSL& certificate, const PromptContext& context) {
    if (_key) return;
    if (EVP_PKEY* opened = _session->OpenedKey(_fileId); opened != nullptr && EVP_PKEY_up_ref(opened) == 1) {
        _key.reset(opened);
        return;
    }
    SecretRequest request;
    request.kind = SecretRequest::Passphrase;
    request.certificate = certificate.Subject();
    request.origin = context.origin;
    request.language = context.language;
    EVPPKeyPtr key;
    const SecretPrompt::Outcome outcome =
        SecretPrompt::AskUntilAccepted(request, [&](const Secret& passphrase) {
            key = Decrypt(passphrase.CStr());
            return key != nullptr;
        });
    switch (outcome) {
        case SecretPrompt::Accepted:
            break;
        case SecretPrompt::Refused:
            throw Exception(Code::kWrongPassphrase, "The passphrase does not open the key");
        case SecretPrompt::Declined:
            throw Exception(Code::kCancelled, "The passphrase was not given");
        case SecretPrompt::NoSecret:
            throw Exception(Code::kSecretUnavailable,
                            std::string("No passphrase for the key (no window, ") +
                                SecretPrompt::EnvironmentName(SecretRequest::Passphrase) + " not set)");
    }
    if (certificate.X509Handle() == nullptr ||
        X509_check_private_key(certificate.X509Handle(), key.get()) != 1) {
        ERR_clear_error();
        throw Exception(Code::kKeyUnusable, "The key of the file does not belong to the certificate");
    }
    _session->KeepOpened(_fileId, key.get(), nullptr);
    _key = std::move(key);
    Logger::Get()->SetFunc("EncryptedFileKey::Unlock");
    Logger::Get()->Log("The key of %s is open", certificate.Subject().c_str());
}

}  // namespace Crypto
