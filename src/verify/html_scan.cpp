#include "verify/html_scan.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace linkcaster::verify {

namespace {

HtmlHandler& handlerOf(void* context) {
    return *static_cast<HtmlHandler*>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

std::string_view viewOf(const xmlChar* s, int length) {
    return {reinterpret_cast<const char*>(s), static_cast<std::size_t>(length)};
}

void onOpen(void* context, const xmlChar* name, const xmlChar** attributes) {
    handlerOf(context).open(reinterpret_cast<const char*>(name), Attributes(attributes));
}

void onClose(void* context, const xmlChar* name) {
    handlerOf(context).close(reinterpret_cast<const char*>(name));
}

void onText(void* context, const xmlChar* text, int length) {
    handlerOf(context).text(viewOf(text, length));
}

void onScriptOrStyle(void*, const xmlChar*, int) {}

struct ContextFree {
    void operator()(htmlParserCtxtPtr context) const {
        if (context->myDoc != nullptr) {
            xmlFreeDoc(context->myDoc);
        }
        htmlFreeParserCtxt(context);
    }
};

// Whether `name` is the C string `key`, without measuring `key` first.
bool sameName(std::string_view name, const char* key) {
    for (const char c : name) {
        if (*key == '\0' || *key != c) {
            return false;
        }
        ++key;
    }
    return *key == '\0';
}

constexpr int kOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;

}  // namespace

bool canScanHtml() {
    return true;
}

const char* Attributes::find(std::string_view name) const {
    for (auto* p = pairs_; p != nullptr && p[0] != nullptr; p += 2) {
        if (sameName(name, reinterpret_cast<const char*>(p[0]))) {
            return p[1] != nullptr ? reinterpret_cast<const char*>(p[1]) : "";
        }
    }
    return nullptr;
}

void scanHtml(std::string_view html, HtmlInput input, HtmlHandler& handler) {
    static std::once_flag once;
    std::call_once(once, xmlInitParser);
    // The fetch cuts a page long before this; what is past it is not read.
    const int size = static_cast<int>(std::min<std::size_t>(html.size(), INT_MAX));
    const std::unique_ptr<htmlParserCtxt, ContextFree> context(
        htmlCreateMemoryParserCtxt(html.data(), size));
    if (!context) {
        return;  // no memory for even the parser: the page reads as empty
    }
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = 1;
    sax.startElement = onOpen;
    sax.endElement = onClose;
    sax.characters = onText;
    sax.ignorableWhitespace = onText;
    sax.cdataBlock = onScriptOrStyle;
    std::memcpy(context->sax, &sax, sizeof sax);
    context->_private = &handler;
    htmlCtxtUseOptions(context.get(), kOptions);
    // A converter set here is kept: a <meta charset> in the page no longer switches it.
    const char* encoding = input == HtmlInput::Utf8 ? "UTF-8" : "ISO-8859-1";
    if (xmlCharEncodingHandlerPtr converter = xmlFindCharEncodingHandler(encoding)) {
        xmlSwitchToEncoding(context.get(), converter);
    }
    htmlParseDocument(context.get());
}

}  // namespace linkcaster::verify
