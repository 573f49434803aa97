#include "submit/modern/trust.h"

#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace linkcaster::modern {

namespace {

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

Trust trustFor(const std::string& caFile) {
    if (caFile.empty()) {
        return {};
    }
    const std::string extra = readFile(caFile);
    if (extra.empty() && !std::ifstream(caFile)) {
        throw std::runtime_error("cannot read the CA file " + caFile);
    }
    if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        throw std::runtime_error("the CA file " + caFile + " holds no PEM certificate");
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
    return {{}, readFile(systemFile) + "\n" + extra};
}

}  // namespace linkcaster::modern
