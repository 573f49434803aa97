/*
 * Parses a report with libxml2's HTML parser and boils the tree down to strings and one count that
 * a test can compare. XPath expressions pick the elements, nodes() turns each result into a plain
 * vector, and textOf() copies the text out. The returned report therefore holds nothing of the
 * tree, which is freed at the end.
 */
#include "support/html_report.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

namespace linkcaster::testing {

namespace {

std::string textOf(xmlNodePtr node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

// The pointers still belong to the document: freeing the XPath result frees only the list, so they
// hold until xmlFreeDoc(). A failed expression gives an empty vector, just like one without
// matches.
std::vector<xmlNodePtr> nodes(xmlXPathContextPtr xpath, const char* expression) {
    std::vector<xmlNodePtr> found;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expression, xpath);
    if (result != nullptr && result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            found.push_back(result->nodesetval->nodeTab[i]);
        }
    }
    xmlXPathFreeObject(result);
    return found;
}

}  // namespace

HtmlReport readHtmlReport(const std::string& html) {
    HtmlReport report;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "report.html",
                                    "UTF-8", HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (doc == nullptr) {
        return report;
    }
    xmlXPathContextPtr xpath = xmlXPathNewContext(doc);
    for (xmlNodePtr stage : nodes(xpath, "//g[@class='stage']")) {
        std::string words;
        for (xmlNodePtr child = stage->children; child != nullptr; child = child->next) {
            if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST "text")) {
                words += (words.empty() ? "" : " ") + textOf(child);
            }
        }
        report.stages.push_back(words);
    }
    // The [td] condition leaves out heading rows made of th cells alone.
    for (xmlNodePtr row : nodes(xpath, "//table[@id='rows']/tr[td]")) {
        std::string cells;
        for (xmlNodePtr td = row->children; td != nullptr; td = td->next) {
            if (td->type == XML_ELEMENT_NODE) {
                const std::string cell = textOf(td);
                // Empty cells add no space: "a", "", "b" becomes "a b".
                cells += cells.empty() ? cell : (cell.empty() ? "" : " " + cell);
            }
        }
        report.rows.push_back(cells);
    }
    // A union holds each node once, so a script with a src counts as one.
    report.external = static_cast<int>(
        nodes(xpath, "//script | //*[@src] | //link | //*[@href] | //iframe | //object").size());
    xmlXPathFreeContext(xpath);
    xmlFreeDoc(doc);
    return report;
}

}  // namespace linkcaster::testing
