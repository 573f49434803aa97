#include "submit/modern/trust.h"

#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>

#ifdef LINKCASTER_HAVE_OPENSSL
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#elif defined(_WIN32)
#include <windows.h>
// windows.h first: wincrypt.h needs its types.
#include <wincrypt.h>

#include <vector>
#endif

#include "submit/run_settings.h"

namespace linkcaster::modern {

namespace {

// The bytes of the regular file `name`, refused with words for the user when it is not one, is
// larger than kMaxCaFileBytes or cannot be read.
std::string readBoundedFile(const std::string& name) {
    const auto path = std::filesystem::u8path(name);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        throw std::runtime_error("cannot read the CA file " + name + ": " + error.message());
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw std::runtime_error("the CA file " + name + " is not a regular file");
    }
    // Read a piece at a time, so that the file costs its own size and no more: the size the
    // file system gives is a hint only, as the file may grow while it is read.
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    bytes.reserve(error ? 0 : static_cast<std::size_t>(std::min(size, kMaxCaFileBytes + 1)));
    char piece[64 * 1024];
    while (in && bytes.size() <= kMaxCaFileBytes) {
        in.read(piece, sizeof piece);
        bytes.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad() || (!in && !in.eof())) {
        throw std::runtime_error("cannot read the CA file " + name);
    }
    if (bytes.size() > kMaxCaFileBytes) {
        throw std::runtime_error("the CA file " + name + " is larger than 16 MiB");
    }
    return bytes;
}

constexpr std::string_view kPemBegin = "-----BEGIN CERTIFICATE-----";

// Whether at least one PEM certificate in `pem` reads as a certificate, not only looks like one.
bool holdsCertificate(const std::string& pem) {
#ifdef LINKCASTER_HAVE_OPENSSL
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) {
        return false;
    }
    bool found = false;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_free(certificate);
        found = true;
    }
    ERR_clear_error();  // the end of the file reads as an error; it is none of the next one's
    return found;
#elif defined(_WIN32)
    // Each block read by Windows' own decoder, as curl over Schannel reads the file.
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    for (std::size_t at = pem.find(kPemBegin); at != std::string::npos;
         at = pem.find(kPemBegin, at + kPemBegin.size())) {
        const std::size_t end = pem.find(kEnd, at);
        if (end == std::string::npos) {
            return false;
        }
        const auto length = static_cast<DWORD>(end + kEnd.size() - at);
        DWORD size = 0;
        if (!CryptStringToBinaryA(pem.data() + at, length, CRYPT_STRING_BASE64HEADER, nullptr,
                                  &size, nullptr, nullptr)) {
            continue;
        }
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(pem.data() + at, length, CRYPT_STRING_BASE64HEADER, der.data(),
                                  &size, nullptr, nullptr)) {
            continue;
        }
        if (const PCCERT_CONTEXT certificate =
                CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size)) {
            CertFreeCertificateContext(certificate);
            return true;
        }
    }
    return false;
#else
    return pem.find(kPemBegin) != std::string::npos;
#endif
}

}  // namespace

Trust trustFor(const std::string& caFile) {
    if (caFile.empty()) {
        return {};
    }
    const std::string extra = readBoundedFile(caFile);
    if (!holdsCertificate(extra)) {
        throw std::runtime_error("the CA file " + caFile +
                                 " holds no PEM certificate that can be read");
    }
    std::string systemFile, systemDirectory;
    if (CURL* probe = curl_easy_init()) {
        char* text = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &text) == CURLE_OK && text != nullptr) {
            systemFile = text;
        }
        text = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &text) == CURLE_OK && text != nullptr) {
            systemDirectory = text;
        }
        curl_easy_cleanup(probe);
    }
    std::error_code error;
    if (!systemDirectory.empty() && std::filesystem::is_directory(systemDirectory, error)) {
        return {caFile, {}};
    }
    return {{}, (systemFile.empty() ? std::string() : readBoundedFile(systemFile)) + "\n" + extra};
}

}  // namespace linkcaster::modern
