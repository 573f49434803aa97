#include "verify/html_scan.h"

namespace linkcaster::verify {

bool canScanHtml() {
    return false;
}

const char* Attributes::find(std::string_view) const {
    return nullptr;
}

void scanHtml(std::string_view, HtmlInput, HtmlHandler&) {}

}  // namespace linkcaster::verify
