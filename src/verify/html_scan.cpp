#include "verify/html_scan.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

namespace linkcaster::verify {

namespace {

// What the callbacks reach: the handler, and what it threw. An exception may not cross
// libxml2's C frames, so it is kept, the parse stopped, and it is thrown again after.
struct Scan {
    HtmlHandler& handler;
    htmlParserCtxtPtr parser = nullptr;
    std::exception_ptr failure;
    bool outOfMemory = false;
};

// libxml2 reports an allocation that failed and, in places, goes on trying without end (its
// content loop copies the element's name again and again): the first such report stops it.
void onError(void* data, xmlErrorPtr error) {
    if (error != nullptr && error->code == XML_ERR_NO_MEMORY) {
        auto& scan = *static_cast<Scan*>(data);
        scan.outOfMemory = true;
        xmlStopParser(scan.parser);
    }
}

// The thread's error handler while a page is read, and the one before it after.
class ErrorsTo {
  public:
    explicit ErrorsTo(Scan& scan)
        : previous_(xmlStructuredError), previousData_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(&scan, onError);
    }
    ~ErrorsTo() { xmlSetStructuredErrorFunc(previousData_, previous_); }
    ErrorsTo(const ErrorsTo&) = delete;
    ErrorsTo& operator=(const ErrorsTo&) = delete;

  private:
    xmlStructuredErrorFunc previous_;
    void* previousData_;
};

template <typename Call>
void deliver(void* context, Call call) {
    const auto parser = static_cast<htmlParserCtxtPtr>(context);
    auto& scan = *static_cast<Scan*>(parser->_private);
    try {
        call(scan.handler);
    } catch (...) {
        scan.failure = std::current_exception();
        xmlStopParser(parser);
    }
}

std::string_view viewOf(const xmlChar* s, int length) {
    return {reinterpret_cast<const char*>(s), static_cast<std::size_t>(length)};
}

void onOpen(void* context, const xmlChar* name, const xmlChar** attributes) {
    deliver(context, [&](HtmlHandler& h) {
        h.open(reinterpret_cast<const char*>(name), Attributes(attributes));
    });
}

void onClose(void* context, const xmlChar* name) {
    deliver(context, [&](HtmlHandler& h) { h.close(reinterpret_cast<const char*>(name)); });
}

void onText(void* context, const xmlChar* text, int length) {
    deliver(context, [&](HtmlHandler& h) { h.text(viewOf(text, length)); });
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

// IGNORE_ENC: a <meta charset> in the page does not switch the reading; the page's charset is
// decided before it is read.
constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC;

// A parser reading `html` in `input`'s encoding. UTF-8 is read as it is, without the copy of
// it a converter makes; but bytes that open as UTF-16 or UCS-4 would have the parser switch to
// those: they, and Latin-1, go through a converter set beforehand, which no guess replaces.
htmlParserCtxtPtr readerOf(std::string_view html, HtmlInput input) {
    // The fetch cuts a page long before this; what is past it is not read.
    const int size = static_cast<int>(std::min<std::size_t>(html.size(), INT_MAX));
    htmlParserCtxtPtr context = htmlCreateMemoryParserCtxt(html.data(), size);
    if (context == nullptr) {
        return nullptr;
    }
    const xmlCharEncoding opening =
        size >= 4 ? xmlDetectCharEncoding(reinterpret_cast<const xmlChar*>(html.data()), 4)
                  : XML_CHAR_ENCODING_NONE;
    if (input == HtmlInput::Utf8 &&
        (opening == XML_CHAR_ENCODING_NONE || opening == XML_CHAR_ENCODING_UTF8)) {
        // Else the first byte past ASCII would have the parser guess the page's charset.
        context->charset = XML_CHAR_ENCODING_UTF8;
        return context;
    }
    const char* encoding = input == HtmlInput::Utf8 ? "UTF-8" : "ISO-8859-1";
    if (xmlCharEncodingHandlerPtr converter = xmlFindCharEncodingHandler(encoding)) {
        xmlSwitchToEncoding(context, converter);
    }
    return context;
}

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
    if (html.empty()) {
        return;  // libxml2 makes no parser for nothing to read
    }
    const std::unique_ptr<htmlParserCtxt, ContextFree> context(readerOf(html, input));
    if (!context) {
        throw std::bad_alloc();  // no memory for even the parser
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
    Scan scan{.handler = handler, .parser = context.get(), .failure = nullptr};
    context->_private = &scan;
    htmlCtxtUseOptions(context.get(), kOptions);
    {
        const ErrorsTo errors(scan);
        htmlParseDocument(context.get());
    }
    if (scan.failure) {
        std::rethrow_exception(scan.failure);
    }
    // libxml2 ends a parse that runs out of memory as if the page ended there.
    if (scan.outOfMemory || context->errNo == XML_ERR_NO_MEMORY) {
        throw std::bad_alloc();
    }
}

}  // namespace linkcaster::verify
