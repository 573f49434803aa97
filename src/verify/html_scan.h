#pragma once

#include <string_view>

// HTML read as a browser's parser reads it (libxml2's HTML parser, wrapped once here), as a
// stream of elements and text: nothing of a page is kept as a tree, so a page of any shape
// costs memory in proportion to its open elements only.
namespace linkcaster::verify {

// The attributes of one start tag, names in lower case, values with their references decoded.
class Attributes {
  public:
    explicit Attributes(const unsigned char* const* pairs) : pairs_(pairs) {}
    // The first value of `name` (empty for an attribute without one), or nullptr when absent.
    const char* find(std::string_view name) const;

  private:
    const unsigned char* const* pairs_;
};

class HtmlHandler {
  public:
    virtual ~HtmlHandler() = default;
    // Elements open and close in order; an element the page leaves open, or that the parser
    // closes for it (a <p> before a <div>), closes where the parser says.
    virtual void open(std::string_view name, const Attributes& attributes) = 0;
    virtual void close(std::string_view name) = 0;
    // Text in the page, references decoded; never the content of <script> or <style>.
    virtual void text(std::string_view utf8) = 0;
};

enum class HtmlInput {
    Utf8,    // valid UTF-8, read as that whatever the page declares
    Latin1,  // bytes of a charset not yet known, each read as one character: for its <meta>
};

// Whether this build has the HTML parser; without it scanHtml reads nothing.
bool canScanHtml();

// Reads `html` to its end, telling `handler` what it holds. Bad markup is read as browsers
// repair it, and the parser's complaints are not printed; throws std::bad_alloc when memory
// runs out part way (the page was not read whole), and what the handler throws.
void scanHtml(std::string_view html, HtmlInput input, HtmlHandler& handler);

}  // namespace linkcaster::verify
